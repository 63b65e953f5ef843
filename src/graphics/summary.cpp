/*
 * Follows the store's snapshots on a thread and shows or hides the summary panel when the winner
 * field crosses between negative and not.
 */
#include "graphics/summary.h"

#include "graphics/graphics.h"

namespace quarro::graphics {

std::unique_ptr<SummaryWatcher> SummaryWatcher::Start(store::Store& store, Manager& graphics,
                                                      std::function<bool()> summaryAuto) {
  std::unique_ptr<SummaryWatcher> w(new SummaryWatcher());
  w->sub_ = store.Subscribe();
  // A match already decided at the start is no transition, so it brings up no summary.
  bool decided = store.Snapshot().state.winner >= 0;
  auto queue = w->sub_.queue;
  w->task_ = std::thread([&graphics, summaryAuto = std::move(summaryAuto), queue, decided]() mutable {
    while (auto snap = queue->pop()) {
      bool now = (*snap)->state.winner >= 0;
      if (now && !decided) {
        if (summaryAuto()) {
          Panel p;
          p.kind = "summary";
          (void)graphics.Show(p);
        }
      } else if (!now && decided) {
        // Another panel put on air since then stays.
        if (graphics.Snapshot().On("summary")) graphics.Hide();
      }
      decided = now;
    }
  });
  return w;
}

SummaryWatcher::~SummaryWatcher() {
  // Closing the queue ends the thread's loop, so it must precede the join.
  sub_.queue->close();
  if (task_.joinable()) task_.join();
  sub_.cancel();
}

}  // namespace quarro::graphics
