// The dock client and the dock widget against the real program, on a free
// loopback port with a data folder of its own: its long poll, a program
// found once its connection file appears, and a press that changes the
// match. (The program lets loopback callers in whatever their token, so its
// 401 is only ever seen from the small server of the client tests.)
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "dockplugin/client.h"
#include "dockplugin/dock_widget.h"
#include "dockplugin/renderer.h"
#include "suite.h"

using namespace quarro;

namespace {

int freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// quarro-live -port P -bind 127.0.0.1 -data <folder>, in a HOME of its own.
struct Program {
  QTemporaryDir home;
  QTemporaryDir data;
  QProcess process;
  int port = freePort();
  bool start() {
    QString bin = qEnvironmentVariable("QUARRO_LIVE_BIN");
    if (bin.isEmpty()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.remove("DISPLAY");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(bin, {"-port", QString::number(port), "-bind", "127.0.0.1", "-data", data.path()});
    if (!process.waitForStarted(5000)) return false;
    // Up once it has told where it answers.
    for (int i = 0; i < 100; i++) {
      if (QFile::exists(data.path() + "/connection.json") && QFile::exists(data.path() + "/token")) return true;
      QTest::qWait(100);
    }
    return false;
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(10000)) process.kill();
    process.waitForFinished(2000);
  }
};

}  // namespace

class RealProgramTest : public QObject {
  Q_OBJECT
  Program* program_ = nullptr;

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("QUARRO_LIVE_BIN")) QSKIP("the program is not built in this tree");
    program_ = new Program;
    QVERIFY2(program_->start(), program_->process.readAll().constData());
  }
  void cleanupTestCase() { delete program_; }

  void longPollBringsBothDescriptions() {
    qputenv("QUARRO_LIVE_DATA", program_->data.path().toUtf8());
    for (const char* mode : {"score", "broadcast"}) {
      DockClient client(mode);
      QSignalSpy views(&client, &DockClient::viewReceived);
      QSignalSpy states(&client, &DockClient::connectionChanged);
      client.startPolling();
      QVERIFY(views.wait(5000));
      QJsonObject view = views[0][0].toJsonObject();
      QCOMPARE(view.value("dock").toString(), QString(mode));
      QCOMPARE(view.value("root").toObject().value("id").toString(), QString("root"));
      // serverNow is the program's clock in Unix ms.
      QVERIFY(qAbs(views[0][1].toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 5000);
      QCOMPARE(states.count(), 1);
      QCOMPARE(states[0][0].toBool(), true);
      QVERIFY(!client.version().isEmpty());
      client.stopPolling();
    }
    qunsetenv("QUARRO_LIVE_DATA");
  }

  // The connection file is read for every poll: a program that comes up
  // while the dock waits is found by the next retry, without a restart.
  void programFoundOnceItsFileAppears() {
    QTemporaryDir other;
    QFile::copy(program_->data.path() + "/token", other.path() + "/token");
    auto writeConnection = [&](int port) {
      QFile f(other.path() + "/connection.json");
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("{\"port\":" + QByteArray::number(port) + "}");
    };
    writeConnection(freePort());  // nobody listens there
    qputenv("QUARRO_LIVE_DATA", other.path().toUtf8());
    DockClient client("score");
    QSignalSpy views(&client, &DockClient::viewReceived);
    QSignalSpy states(&client, &DockClient::connectionChanged);
    client.startPolling();
    QVERIFY(states.wait(5000));
    QCOMPARE(states[0][0].toBool(), false);
    QCOMPARE(states[0][1].toString(), QString("Đang chờ ZUMRA Live…"));
    writeConnection(program_->port);
    QVERIFY(views.wait(5000));
    QCOMPARE(states.last()[0].toBool(), true);
    client.stopPolling();
    qunsetenv("QUARRO_LIVE_DATA");
  }

  // A press on the score dock's "+1" reaches the program, whose next
  // description shows the new score in the same label.
  void pressChangesTheMatch() {
    qputenv("QUARRO_LIVE_DATA", program_->data.path().toUtf8());
    DockWidget dock("score");
    dock.resize(320, 900);
    dock.show();
    dock.startClient();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QLabel*>(dock.renderer()->widgetFor("score0")), 5000);
    auto* score = qobject_cast<QLabel*>(dock.renderer()->widgetFor("score0"));
    QString before = score->text();
    QVERIFY(dock.renderer()->pressNode("point0"));
    QTRY_COMPARE_WITH_TIMEOUT(score->text(), QString::number(before.toInt() + 1), 5000);
    // Updated in place: the same label object.
    QCOMPARE(dock.renderer()->widgetFor("score0"), static_cast<QWidget*>(score));
    QVERIFY(dock.statusLabel()->isHidden());
    dock.stopClient();
    qunsetenv("QUARRO_LIVE_DATA");
  }
};

DOCK_SUITE(RealProgramTest)
#include "real_program_test.moc"
