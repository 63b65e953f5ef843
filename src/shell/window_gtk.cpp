// The window host on Linux, loaded by the program only in window mode: GTK 3
// with a WebKitGTK web view. Without a display it reports that no window can
// be made, which the window mode answers with its browser fallback, as on a
// PC without WebView2.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/window_module.h"

namespace {

bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

bool gtkReady() {
  static bool ok = [] {
    if (!haveDisplay()) return false;
    if (gtk_init_check(nullptr, nullptr) == TRUE) return true;
    const char* d = std::getenv("DISPLAY");
    std::fprintf(stderr, "window: cannot open display %s\n", d ? d : "");
    return false;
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

extern "C" __attribute__((visibility("default"))) int quarro_window_run(const quarro_window_args* a) {
  if (!gtkReady()) return 1;
  std::string title = a->title, url = a->url, dir = a->data_dir ? a->data_dir : "";

  WebKitWebsiteDataManager* data = nullptr;
  if (!dir.empty()) {
    data = webkit_website_data_manager_new("base-data-directory", (dir + "/data").c_str(), "base-cache-directory",
                                           (dir + "/cache").c_str(), nullptr);
  }
  WebKitWebContext* ctx = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view, "context-menu", G_CALLBACK(noContextMenu), nullptr);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), a->width, a->height);
  gtk_widget_set_size_request(win, 1100, 700);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), TRUE);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), a->starting_html, nullptr);
  gtk_widget_show_all(win);

  std::atomic<bool> cancelled{false};
  std::string failure = a->failure_html;
  std::thread ready([&] {
    bool ok = a->wait_ready ? a->wait_ready(a->ready_ctx, &cancelled) != 0 : true;
    if (cancelled) return;
    auto* call = new UiCall{view, ok ? url : std::string(), ok ? std::string() : failure};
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
  return 0;
}

extern "C" __attribute__((visibility("default"))) void quarro_window_notify(const char* title, const char* text) {
  if (!gtkReady()) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    return;
  }
  GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dlg), title);
  gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_destroy(dlg);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}
