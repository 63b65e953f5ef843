/*
 * Places the score and broadcast docks in a main window by layout name, and starts a program when
 * its port does not answer. A name passes from applyDockLayout, which remembers it, to
 * tryApplyDockLayout, which repeats placeDocks on a timer until both docks are shown in place.
 * placeDocks turns "auto" into a real layout and schedules sizeDocks for the widths. The
 * remembered name ties these steps together: retries for another name end by themselves.
 */
#include "placement.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMainWindow>
#include <QNetworkProxy>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>

#include "client.h"
#include "log.h"

namespace quarro {

QString dockTitle(const QString& text) { return text + " - " + "1024-1838"; }

QDockWidget* findDock(QMainWindow* main, const QString& objectName) {
  if (!main) return nullptr;
  return main->findChild<QDockWidget*>(objectName, Qt::FindChildrenRecursively);
}

QString layoutForHeight(int availableHeight) { return availableHeight < 900 ? "columns" : "stack-control"; }

// Only "auto" is resolved; every other name passes through unchanged, even an unknown one. Without
// a screen the height counts as 1000, which gives "stack-control".
QString resolveDockLayout(const QString& name, QWidget* widget) {
  if (name != "auto") return name;
  QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  int height = screen ? screen->availableGeometry().height() : 1000;
  dockLog(LogInfo, QStringLiteral("auto layout: %1 px of screen height available").arg(height));
  return layoutForHeight(height);
}

bool launchAppIfNeeded(const QString& folder) {
  AppEndpoint ep = readConnection(folder);
  if (ep.ok) {
    QTcpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(ep.port));
    // Blocks the calling thread for up to 500 ms. A listener on the port is enough; nothing is
    // exchanged with it.
    if (probe.waitForConnected(500)) {
      probe.close();
      return false;
    }
  }
  QString path = readAppPath(folder);
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  QProcess::startDetached(path, QStringList());
  return true;
}

DockPlacement::DockPlacement(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {}

void DockPlacement::applyDockLayout(const QString& name) {
  if (name.isEmpty() || name == appliedLayout_) return;
  QMainWindow* main = config_.mainWindow();
  if (!main || !findDock(main, scoreDockId) || !findDock(main, broadcastDockId)) return;
  // Only the first layout can count as restored: later appliedLayout_ is set, so the docks are
  // moved even if the saved name matches.
  bool restored = appliedLayout_.isEmpty() && config_.docksPlacedBefore() && config_.savedDockLayout() == name;
  // Set before the first try, because tryApplyDockLayout gives up when the names differ.
  appliedLayout_ = name;
  dockLog(LogInfo, QStringLiteral("dock layout '%1'%2").arg(name, restored ? " (restored by OBS)" : ""));
  if (!restored) tryApplyDockLayout(name, 10);
}

// With 10 tries left at first and 400 ms between tries, placing is attempted at most 11 times over
// about 4 seconds.
void DockPlacement::tryApplyDockLayout(const QString& name, int triesLeft) {
  if (name != appliedLayout_) return;
  if (placeDocks(name)) return;
  if (triesLeft <= 0) return;
  QTimer::singleShot(400, this, [this, name, triesLeft] { tryApplyDockLayout(name, triesLeft - 1); });
}

bool DockPlacement::placeDocks(const QString& name) {
  attempts_++;
  QMainWindow* main = config_.mainWindow();
  QString resolved = resolveDockLayout(name, main);
  QDockWidget* broadcast = findDock(main, broadcastDockId);
  QDockWidget* score = findDock(main, scoreDockId);
  if (!main || !broadcast || !score) return false;
  for (QDockWidget* d : {broadcast, score}) {
    d->setAllowedAreas(Qt::AllDockWidgetAreas);
    d->setFloating(false);
  }
  if (resolved == "stack-control") {
    main->addDockWidget(Qt::RightDockWidgetArea, broadcast);
    // splitDockWidget needs its first dock already in the window, so broadcast is added before
    // score goes below it.
    main->splitDockWidget(broadcast, score, Qt::Vertical);
  } else if (resolved == "columns") {
    main->addDockWidget(Qt::RightDockWidgetArea, score);
    main->addDockWidget(Qt::LeftDockWidgetArea, broadcast, Qt::Horizontal);
  } else {
    main->addDockWidget(Qt::RightDockWidgetArea, score);
    main->splitDockWidget(score, broadcast, Qt::Vertical);
  }
  broadcast->show();
  score->show();
  for (int ms : {400, 1500, 3500}) QTimer::singleShot(ms, this, [this] { sizeDocks(); });
  // isVisible is false while the main window itself is hidden, so a placement made then is tried
  // again.
  return !broadcast->isFloating() && !score->isFloating() && broadcast->isVisible() && score->isVisible();
}

void DockPlacement::sizeDocks() {
  QMainWindow* main = config_.mainWindow();
  QDockWidget* score = findDock(main, scoreDockId);
  QDockWidget* broadcast = findDock(main, broadcastDockId);
  if (!main || !score || !broadcast) return;
  main->resizeDocks({score, broadcast}, {320, 330}, Qt::Horizontal);
}

void DockPlacement::autoLayoutIfUnplaced() {
  if (appliedLayout_.isEmpty() && !config_.docksPlacedBefore()) applyDockLayout("auto");
}

}  // namespace quarro
