// Dock placement by layout name in a plain main window, and the one-time
// start of the program.
#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QTcpServer>
#include <QTest>

#include "dockplugin/placement.h"
#include "suite.h"

using namespace quarro;

namespace {

struct Window {
  QMainWindow main;
  QDockWidget* score = new QDockWidget("score", &main);
  QDockWidget* broadcast = new QDockWidget("broadcast", &main);
  bool placedBefore = false;
  QString saved;
  // The lambdas read the fields at the time of the call, so a test may change placedBefore or
  // saved after construction. They capture this, so a Window has to stay where it was built.
  // Declared last, placement is destroyed before the window it refers to.
  DockPlacement placement{{[this] { return &main; }, [this] { return placedBefore; }, [this] { return saved; }}};
  explicit Window(bool show = true) {
    score->setObjectName(scoreDockId);
    broadcast->setObjectName(broadcastDockId);
    score->setWidget(new QWidget);
    broadcast->setWidget(new QWidget);
    // As OBS 29 adds them: in the main window, but floating and hidden.
    main.addDockWidget(Qt::RightDockWidgetArea, score);
    main.addDockWidget(Qt::RightDockWidgetArea, broadcast);
    score->setFloating(true);
    broadcast->setFloating(true);
    score->hide();
    broadcast->hide();
    main.setCentralWidget(new QWidget);
    main.resize(1600, 900);
    if (show) main.show();
  }
};

}  // namespace

// Qt Test runs the private slots in order. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once per row.
class PlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void autoLayoutByScreenHeight() {
    // The limit lies between these two heights: 899 still gives columns, 900 already stacks.
    QCOMPARE(layoutForHeight(899), QString("columns"));
    QCOMPARE(layoutForHeight(900), QString("stack-control"));
    QCOMPARE(layoutForHeight(1000), QString("stack-control"));
    QCOMPARE(resolveDockLayout("columns", nullptr), QString("columns"));
    // An unknown name passes through unchanged; it is the placing that treats it like stack-score,
    // as the "unknown name" row below shows.
    QCOMPARE(resolveDockLayout("whatever", nullptr), QString("whatever"));
    // The result for "auto" depends on the screen the test runs on, so either name is accepted.
    QString resolved = resolveDockLayout("auto", nullptr);
    QVERIFY(resolved == "columns" || resolved == "stack-control");
  }

  void titleAndFind() {
    Window w;
    QCOMPARE(dockTitle("ZUMRA Tỷ số"), QString("ZUMRA Tỷ số - 1024-1838"));
    QCOMPARE(findDock(&w.main, scoreDockId), w.score);
    QCOMPARE(findDock(nullptr, scoreDockId), nullptr);
    QCOMPARE(findDock(&w.main, "other"), nullptr);
  }

  void layoutsPlaceTheDocks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scoreArea");
    QTest::addColumn<int>("broadcastArea");
    QTest::addColumn<bool>("scoreOnTop");
    QTest::newRow("stack-score") << "stack-score" << int(Qt::RightDockWidgetArea) << int(Qt::RightDockWidgetArea) << true;
    QTest::newRow("unknown name") << "diagonal" << int(Qt::RightDockWidgetArea) << int(Qt::RightDockWidgetArea) << true;
    QTest::newRow("stack-control") << "stack-control" << int(Qt::RightDockWidgetArea) << int(Qt::RightDockWidgetArea) << false;
    // The last value is not used for this row, because the order is compared only when both docks
    // share an area.
    QTest::newRow("columns") << "columns" << int(Qt::RightDockWidgetArea) << int(Qt::LeftDockWidgetArea) << false;
  }
  void layoutsPlaceTheDocks() {
    QFETCH(QString, name);
    QFETCH(int, scoreArea);
    QFETCH(int, broadcastArea);
    QFETCH(bool, scoreOnTop);
    Window w;
    w.placement.applyDockLayout(name);
    // The name is kept as it was asked for, so "diagonal" stays "diagonal" although it is placed
    // like stack-score.
    QCOMPARE(w.placement.appliedLayout(), name);
    QCOMPARE(w.placement.placeAttempts(), 1);
    QVERIFY(!w.score->isFloating() && w.score->isVisible());
    QVERIFY(!w.broadcast->isFloating() && w.broadcast->isVisible());
    QCOMPARE(int(w.main.dockWidgetArea(w.score)), scoreArea);
    QCOMPARE(int(w.main.dockWidgetArea(w.broadcast)), broadcastArea);
    if (scoreArea == broadcastArea) QCOMPARE(w.score->y() < w.broadcast->y(), scoreOnTop);
  }

  // The previous run's layout, unchanged, is left to OBS; the same name
  // again does nothing; another name places anew.
  void restoredLayoutIsLeftAlone() {
    Window w;
    w.placedBefore = true;
    w.saved = "columns";
    // The expected message has to be announced before the call that logs it. Qt Test also fails
    // the function if the message never comes, so this checks the log line too.
    QTest::ignoreMessage(QtInfoMsg, "[ZUMRA Live] dock layout 'columns' (restored by OBS)");
    w.placement.applyDockLayout("columns");
    QCOMPARE(w.placement.appliedLayout(), QString("columns"));
    QCOMPARE(w.placement.placeAttempts(), 0);
    // Still floating as the constructor left it, which shows that the docks were not touched.
    QVERIFY(w.score->isFloating());
    w.placement.applyDockLayout("columns");
    QCOMPARE(w.placement.placeAttempts(), 0);
    QTest::ignoreMessage(QtInfoMsg, "[ZUMRA Live] dock layout 'stack-score'");
    w.placement.applyDockLayout("stack-score");
    QCOMPARE(w.placement.placeAttempts(), 1);
    w.placement.applyDockLayout("stack-score");
    QCOMPARE(w.placement.placeAttempts(), 1);
  }

  void aFirstRunPlacesEvenTheSavedName() {
    Window w;
    // The saved name alone does not count as a restored layout; placedBefore must be true as well.
    w.saved = "columns";  // DocksPlacedV3 not set
    w.placement.applyDockLayout("columns");
    QCOMPARE(w.placement.placeAttempts(), 1);
  }

  void missingDocksRetryLater() {
    Window w;
    // Deleting the dock also takes it out of its parent, so main will not delete it again. The
    // pointer in w dangles from here on and must not be used.
    delete w.broadcast;
    w.placement.applyDockLayout("columns");
    // A layout that could not be placed is not recorded as applied.
    QCOMPARE(w.placement.appliedLayout(), QString());
    w.placement.applyDockLayout("");
    QCOMPARE(w.placement.appliedLayout(), QString());
  }

  // Docks that cannot be shown yet are tried again every 400 ms; a newer
  // layout stops the older one's tries.
  void retriesStopForANewerLayout() {
    // The main window is never shown, so its docks cannot become visible and the tries go on.
    Window w(false);
    w.placement.applyDockLayout("columns");
    QCOMPARE(w.placement.placeAttempts(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.placement.placeAttempts(), 2, 1000);
    w.placement.applyDockLayout("stack-score");
    QCOMPARE(w.placement.placeAttempts(), 3);
    QTest::qWait(900);
    // Only the newer one's tries go on: two more at most, never the older's.
    QVERIFY2(w.placement.placeAttempts() <= 5, qPrintable(QString::number(w.placement.placeAttempts())));
    // At least one try after the third shows that the newer layout has a timer of its own running.
    // With 400 ms steps, 900 ms has room for two.
    QVERIFY(w.placement.placeAttempts() >= 4);
  }

  void autoLayoutOnlyOnTheFirstRun() {
    Window first;
    first.placement.autoLayoutIfUnplaced();
    // The name recorded is "auto" itself, not the layout it was resolved to.
    QCOMPARE(first.placement.appliedLayout(), QString("auto"));
    Window later;
    later.placedBefore = true;
    later.placement.autoLayoutIfUnplaced();
    QCOMPARE(later.placement.appliedLayout(), QString());
  }

  void launch_data() {
    QTest::addColumn<bool>("connection");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("appPath");
    QTest::addColumn<bool>("started");
    // "SCRIPT" is replaced in launch() by the path of the script, which is known only once the
    // data folder exists.
    QTest::newRow("no connection file") << false << false << QByteArray("SCRIPT") << true;
    QTest::newRow("port closed") << true << false << QByteArray("SCRIPT") << true;
    QTest::newRow("program answers") << true << true << QByteArray("SCRIPT") << false;
    QTest::newRow("no app path") << false << false << QByteArray() << false;
    // Unlike the empty path above, this one is written to app-path.txt, so the blank text is
    // really read.
    QTest::newRow("blank app path") << false << false << QByteArray("  \n") << false;
    QTest::newRow("no such file") << false << false << QByteArray("/nonexistent/quarro-live") << false;
  }
  void launch() {
    QFETCH(bool, connection);
    QFETCH(bool, listening);
    QFETCH(QByteArray, appPath);
    QFETCH(bool, started);
    DataFolder data;
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // The port must be read before close(), since a closed server reports 0. Closing it then
    // leaves a port number on which this server no longer answers.
    quint16 port = server.serverPort();
    if (!listening) server.close();
    if (connection) data.connectTo(port);
    QString marker = data.path() + "/started";
    QString script = data.path() + "/app.sh";
    {
      // The inner block closes the file before the launch, so the script is complete on disk and
      // no longer open for writing when it is run.
      QFile f(script);
      f.open(QIODevice::WriteOnly);
      f.write(("#!/bin/sh\necho x >> '" + marker + "'\n").toUtf8());
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (appPath == "SCRIPT") appPath = script.toUtf8();
    if (!appPath.isEmpty()) data.write("app-path.txt", appPath);
    QCOMPARE(launchAppIfNeeded(data.path()), started);
    if (started) {
      QTRY_VERIFY(QFile::exists(marker));
    } else {
      // Gives a script started by mistake time to write its marker before its absence is checked.
      QTest::qWait(100);
      QVERIFY(!QFile::exists(marker));
    }
  }
};

// Q_OBJECT in a .cpp file needs the generated .moc included at the end, after the class is known.
DOCK_SUITE(PlacementTest)
#include "placement_test.moc"
