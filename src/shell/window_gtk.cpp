// The window host on Linux: GTK 3 with a WebKitGTK web view. Without a
// display or without WebKit it reports ErrNoWebView2, which the window mode
// answers with its browser fallback, as on a PC without WebView2.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/files.h"
#include "shell/shell.h"

namespace quarro::shell {

namespace {
bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

bool gtkReady() {
  static bool ok = [] {
    if (!haveDisplay()) return false;
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ok;
}

struct UiCall {
  GtkWidget* view;
  std::string uri;   // navigate when not empty
  std::string html;  // otherwise show this text
};

gboolean runOnUi(gpointer data) {
  std::unique_ptr<UiCall> call(static_cast<UiCall*>(data));
  if (!call->uri.empty()) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(call->view), call->uri.c_str());
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(call->view), call->html.c_str(), nullptr);
  }
  return G_SOURCE_REMOVE;
}

gboolean noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }
}  // namespace

std::pair<bool, base::Status> Run(const Options& opts) {
  int width = opts.Width ? opts.Width : 1280;
  int height = opts.Height ? opts.Height : 820;

  SingleInstance single("zumra-live-window");
  if (!single.acquired()) {
    bringToFront(opts.Title);
    return {false, {}};
  }
  if (!opts.DataDir.empty()) (void)base::makeDirs(opts.DataDir);
  if (!gtkReady()) return {false, base::Error::plain(ErrNoWebView2, std::string(ErrNoWebView2.text))};

  WebKitWebsiteDataManager* data = nullptr;
  if (!opts.DataDir.empty()) {
    std::string dir = opts.DataDir;
    data = webkit_website_data_manager_new("base-data-directory", (dir + "/data").c_str(), "base-cache-directory",
                                           (dir + "/cache").c_str(), nullptr);
  }
  WebKitWebContext* ctx = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view, "context-menu", G_CALLBACK(noContextMenu), nullptr);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), opts.Title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  gtk_widget_set_size_request(win, 1100, 700);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), TRUE);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page(opts.Title, StartingMessage).c_str(), nullptr);
  gtk_widget_show_all(win);

  std::atomic<bool> cancelled{false};
  std::thread ready([&] {
    bool ok = opts.Ready ? waitReady(cancelled, opts.Ready, std::chrono::milliseconds(250), std::chrono::seconds(40))
                         : true;
    if (cancelled) return;
    auto* call = new UiCall{view, ok ? opts.URL : std::string(), ok ? std::string() : page(opts.Title, FailureMessage)};
    g_idle_add(runOnUi, call);
  });

  gtk_main();
  cancelled = true;
  ready.join();
  // The readiness task may have queued a call after the loop ended.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (data) g_object_unref(data);
  g_object_unref(ctx);
  return {true, {}};
}

void Notify(const std::string& title, const std::string& text) {
  if (!gtkReady()) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return;
  }
  GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dlg), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_destroy(dlg);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace quarro::shell
