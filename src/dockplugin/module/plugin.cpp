// The OBS module: the two docks in OBS's main window, the front-end events
// that start and stop their clients, the one-time start of the program and
// the docks' placement. Everything runs on OBS's user-interface thread.
#include <obs-frontend-api.h>
#include <obs-module.h>
#include <util/config-file.h>
#include <util/text-lookup.h>

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "dockplugin/client.h"
#include "dockplugin/dock_widget.h"
#include "dockplugin/log.h"
#include "dockplugin/placement.h"

OBS_DECLARE_MODULE()

namespace {

using namespace quarro;

const char* const configSection = "ZUMRALive";
const char* const versionText = "2.0.0";

// Weak: on OBS 29 the docks and their widgets are already gone when the
// module is unloaded, and plain pointers would dangle.
QPointer<DockWidget> scoreDockWidget;
QPointer<DockWidget> broadcastDockWidget;
#if LIBOBS_API_MAJOR_VER < 30
QPointer<QDockWidget> scoreDock, broadcastDock;
QPointer<QAction> scoreDockAction, broadcastDockAction;
#endif
bool obsLoaded = false;
lookup_t* moduleLookup = nullptr;
// Parent of every timer and of the placement, so nothing of this module
// fires after it is unloaded.
QPointer<QObject> moduleContext;
QPointer<DockPlacement> placement;

QString moduleText(const char* key) {
  const char* out = nullptr;
  if (moduleLookup && text_lookup_getstr(moduleLookup, key, &out) && out) return QString::fromUtf8(out);
  return QString::fromUtf8(key);
}

QMainWindow* mainWindow() { return static_cast<QMainWindow*>(obs_frontend_get_main_window()); }

config_t* userConfig() {
#if LIBOBS_API_MAJOR_VER >= 31
  return obs_frontend_get_user_config();
#else
  // Before 31 the user's keys live in the global configuration.
  return obs_frontend_get_global_config();
#endif
}

bool docksPlacedBefore() {
  config_t* cfg = userConfig();
  return cfg && config_get_bool(cfg, configSection, "DocksPlacedV3");
}

QString savedDockLayout() {
  config_t* cfg = userConfig();
  if (!cfg) return {};
  const char* s = config_get_string(cfg, configSection, "DockLayoutApplied");
  return s ? QString::fromUtf8(s) : QString();
}

void saveDockFlags() {
  config_t* cfg = userConfig();
  if (!cfg) return;
  config_set_bool(cfg, configSection, "DocksPlacedV3", true);
  QString applied = placement ? placement->appliedLayout() : QString();
  if (!applied.isEmpty()) config_set_string(cfg, configSection, "DockLayoutApplied", applied.toUtf8().constData());
  config_save_safe(cfg, "tmp", nullptr);
}

void startAllClients() {
  for (DockWidget* w : {scoreDockWidget.data(), broadcastDockWidget.data()}) {
    if (w) w->startClient();
  }
}

void stopAllClients() {
  for (DockWidget* w : {scoreDockWidget.data(), broadcastDockWidget.data()}) {
    if (w) w->stopClient();
  }
}

void later(int ms, void (*fn)()) {
  if (moduleContext) QTimer::singleShot(ms, moduleContext.data(), fn);
}

void onFrontendEvent(enum obs_frontend_event event, void*) {
  switch (event) {
    case OBS_FRONTEND_EVENT_FINISHED_LOADING:
      obsLoaded = true;
      later(6000, [] {
        if (placement) placement->autoLayoutIfUnplaced();
      });
      later(1500, startAllClients);
      later(1500, [] { launchAppIfNeeded(dataFolder()); });
      break;
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
    case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
      if (obsLoaded) later(500, startAllClients);
      break;
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
    case OBS_FRONTEND_EVENT_PROFILE_CHANGING:
      stopAllClients();
      break;
    case OBS_FRONTEND_EVENT_SCRIPTING_SHUTDOWN:
      // Closing: OBS has written its window and dock state by now, and what
      // follows (clearing the scenes) can still crash or hang; the flags are
      // written here too so a run that ends badly there still counts.
    case OBS_FRONTEND_EVENT_EXIT:
      stopAllClients();
      saveDockFlags();
      break;
    default:
      break;
  }
}

#if LIBOBS_API_MAJOR_VER >= 30
bool addDock(const char* id, const QString& title, DockWidget* widget) {
  return obs_frontend_add_dock_by_id(id, title.toUtf8().constData(), widget);
}
void removeDock(const char* id) { obs_frontend_remove_dock(id); }
#else
// OBS 29 takes a ready dock: made here, named by its id so findDock finds it.
bool addDock(const char* id, const QString& title, DockWidget* widget) {
  auto* dock = new QDockWidget(mainWindow());
  dock->setObjectName(id);
  dock->setWindowTitle(title);
  dock->setWidget(widget);
  auto* action = static_cast<QAction*>(obs_frontend_add_dock(dock));
  if (!action) {
    dock->setWidget(nullptr);
    delete dock;
    return false;
  }
  bool score = QString::fromUtf8(id) == scoreDockId;
  (score ? scoreDock : broadcastDock) = dock;
  (score ? scoreDockAction : broadcastDockAction) = action;
  return true;
}
void removeDock(const char* id) {
  bool score = QString::fromUtf8(id) == scoreDockId;
  QPointer<QDockWidget>& dock = score ? scoreDock : broadcastDock;
  QPointer<QAction>& action = score ? scoreDockAction : broadcastDockAction;
  if (dock) {
    if (QMainWindow* main = mainWindow()) main->removeDockWidget(dock);
    delete dock.data();
  }
  delete action.data();
}
#endif

void obsLog(int level, const QByteArray& line) { blog(level, "%s", line.constData()); }

}  // namespace

MODULE_EXPORT void obs_module_set_locale(const char* locale) {
  if (moduleLookup) text_lookup_destroy(moduleLookup);
  moduleLookup = obs_module_load_locale(obs_current_module(), "vi-VN", locale);
}

MODULE_EXPORT void obs_module_free_locale(void) {
  if (moduleLookup) text_lookup_destroy(moduleLookup);
  moduleLookup = nullptr;
}

MODULE_EXPORT bool obs_module_get_string(const char* key, const char** out) {
  // OBS may ask before a locale was set, or after it was freed.
  return moduleLookup && text_lookup_getstr(moduleLookup, key, out);
}

MODULE_EXPORT const char* obs_module_description(void) { return "ZUMRA Live native OBS docks: Score and Broadcast"; }

MODULE_EXPORT bool obs_module_load(void) {
  setLogHook(obsLog);
  auto* score = new DockWidget("score");
  if (!addDock(scoreDockId, dockTitle(moduleText("Dock.Score")), score)) {
    delete score;
    dockLog(LogError, "could not register the score dock");
    return false;
  }
  scoreDockWidget = score;
  auto* broadcast = new DockWidget("broadcast");
  if (!addDock(broadcastDockId, dockTitle(moduleText("Dock.Broadcast")), broadcast)) {
    removeDock(scoreDockId);
    scoreDockWidget.clear();
    delete broadcast;
    dockLog(LogError, "could not register the broadcast dock");
    return false;
  }
  broadcastDockWidget = broadcast;
  moduleContext = new QObject;
  placement = new DockPlacement({mainWindow, docksPlacedBefore, savedDockLayout}, moduleContext);
  for (DockWidget* w : {score, broadcast}) {
    QObject::connect(w, &DockWidget::layoutReceived, w, [](const QString& layout) {
      if (placement) placement->applyDockLayout(layout);
    });
  }
  obs_frontend_add_event_callback(onFrontendEvent, nullptr);
  dockLog(LogInfo, QStringLiteral("docks loaded (version %1)").arg(versionText));
  return true;
}

MODULE_EXPORT void obs_module_unload(void) {
  obs_frontend_remove_event_callback(onFrontendEvent, nullptr);
  stopAllClients();
  removeDock(scoreDockId);
  removeDock(broadcastDockId);
  scoreDockWidget.clear();
  broadcastDockWidget.clear();
  delete moduleContext.data();
  setLogHook(nullptr);
}
