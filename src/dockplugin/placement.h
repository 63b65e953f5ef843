#pragma once
// The docks' places in OBS's main window, by the layout name the program
// sends, and the one-time start of the program. Kept apart from OBS's own
// interface so it runs against a plain main window too.
#include <QObject>
#include <QString>
#include <functional>

class QDockWidget;
class QMainWindow;
class QWidget;

namespace quarro {

inline constexpr const char* scoreDockId = "quarro-live-score";
inline constexpr const char* broadcastDockId = "quarro-live-broadcast";

QString dockTitle(const QString& text);
QDockWidget* findDock(QMainWindow* main, const QString& objectName);
// "columns" on a screen shorter than 900 px, else "stack-control".
QString layoutForHeight(int availableHeight);
QString resolveDockLayout(const QString& name, QWidget* widget);
// Starts the program named by app-path.txt unless it answers on its port;
// true when a start was asked for.
bool launchAppIfNeeded(const QString& folder);

class DockPlacement : public QObject {
 public:
  struct Config {
    std::function<QMainWindow*()> mainWindow;
    std::function<bool()> docksPlacedBefore;
    std::function<QString()> savedDockLayout;
  };
  explicit DockPlacement(Config config, QObject* parent = nullptr);

  void applyDockLayout(const QString& name);
  void autoLayoutIfUnplaced();
  bool placeDocks(const QString& name);
  void sizeDocks();
  QString appliedLayout() const { return appliedLayout_; }
  int placeAttempts() const { return attempts_; }

 private:
  void tryApplyDockLayout(const QString& name, int triesLeft);

  Config config_;
  QString appliedLayout_;
  int attempts_ = 0;
};

}  // namespace quarro
