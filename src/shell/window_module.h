#pragma once
// The boundary between the program and its window host, a module loaded only
// in window mode: the background server never maps the toolkit and web view
// libraries, and a machine without them simply has no window (the host's
// "WebView2 missing").
#ifdef __cplusplus
extern "C" {
#endif

struct quarro_window_args {
  const char* title;
  const char* url;
  const char* data_dir;  // browser profile folder, already made; may be empty
  int width;
  int height;
  const char* starting_html;
  const char* failure_html;
  // Waits for readiness; returns 1 when ready, 0 when the limit passed. It
  // gives up at once when *cancelled (a std::atomic<bool>) turns true.
  int (*wait_ready)(void* ctx, const void* cancelled);
  void* ready_ctx;
};

// 0 after a window was shown and closed; 1 when no window can be made.
typedef int (*quarro_window_run_fn)(const struct quarro_window_args*);
typedef void (*quarro_window_notify_fn)(const char* title, const char* text);
// 1 when a top-level window with this title was restored and raised.
typedef int (*quarro_window_front_fn)(const char* title);

#ifdef __cplusplus
}
#endif
