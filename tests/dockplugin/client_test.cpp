// The dock client against a small loopback server: what it reads from the
// data folder, what it asks, how it backs off and what it reports.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "dockplugin/client.h"
#include "fake_http.h"
#include "suite.h"

using namespace quarro;

namespace {
// The version goes in as quoted text, while serverNow and view are pasted in as raw JSON. That
// lets a caller pass a number with a fraction, such as 1700000000123.9, or a whole view object.
// Nothing is escaped, so the pieces must already be valid JSON.
QByteArray reply(const QByteArray& version, const QByteArray& view = "{\"schema\":1,\"dock\":\"score\"}",
                 const QByteArray& serverNow = "1700000000000") {
  return "{\"version\":\"" + version + "\",\"serverNow\":" + serverNow + ",\"view\":" + view + "}";
}
// Takes everything after the first "v=", so it relies on the version being the last thing in the
// target. A request without a version and one with an empty version both give an empty array.
QByteArray queryV(const FakeRequest& r) {
  int at = r.target.indexOf("v=");
  return at < 0 ? QByteArray() : r.target.mid(at + 2);
}
}  // namespace

// Most network tests here follow one pattern: a DataFolder is pointed at a FakeHttp server with
// connectTo, the server's handler picks its reply by counting requests, and signal spies record
// what the client reports. The reply {0, {}, true} leaves a request hanging. Since a client has at
// most one poll in flight, such a reply freezes the request count at a known number and lets the
// test compare it exactly.
class ClientTest : public QObject {
  Q_OBJECT
 private slots:
  // An empty connection or token column means the file is not written, which is how the "missing"
  // and "no token file" rows differ from a file with bad content. The port has to be a JSON number
  // from 1 to 65535: 65535 passes, while 0, 65536 and the text "8787" fail. A token of nothing but
  // white space counts as no token.
  void readConnection_data() {
    QTest::addColumn<QByteArray>("connection");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("ok");
    QTest::newRow("good") << QByteArray("{\"port\":8787,\"pid\":3}") << QByteArray(" abc \n") << true;
    QTest::newRow("missing") << QByteArray() << QByteArray("abc") << false;
    QTest::newRow("not json") << QByteArray("{port:") << QByteArray("abc") << false;
    QTest::newRow("port as text") << QByteArray("{\"port\":\"8787\"}") << QByteArray("abc") << false;
    QTest::newRow("port 0") << QByteArray("{\"port\":0}") << QByteArray("abc") << false;
    QTest::newRow("port 65536") << QByteArray("{\"port\":65536}") << QByteArray("abc") << false;
    QTest::newRow("port 65535") << QByteArray("{\"port\":65535}") << QByteArray("abc") << true;
    QTest::newRow("no port") << QByteArray("{\"pid\":3}") << QByteArray("abc") << false;
    QTest::newRow("empty token") << QByteArray("{\"port\":8787}") << QByteArray(" \n") << false;
    QTest::newRow("no token file") << QByteArray("{\"port\":8787}") << QByteArray() << false;
  }
  void readConnection() {
    QFETCH(QByteArray, connection);
    QFETCH(QByteArray, token);
    QFETCH(bool, ok);
    DataFolder data;
    if (!connection.isEmpty()) data.write("connection.json", connection);
    if (!token.isEmpty()) data.write("token", token);
    // The qualified name is needed because this slot has the same name and would hide the function
    // under test.
    AppEndpoint ep = quarro::readConnection(data.path());
    QCOMPARE(ep.ok, ok);
    // The address and token are compared for accepted rows alone. The "good" row writes " abc \n"
    // and expects "abc", so the token file is trimmed.
    if (ok) {
      QVERIFY(ep.baseUrl.startsWith("http://127.0.0.1:"));
      QCOMPARE(ep.token, QString("abc"));
    }
  }

  // QUARRO_LIVE_DATA names the folder itself and is used as it stands, whereas XDG_CONFIG_HOME
  // names a parent: /tmp/cfg becomes /tmp/cfg/zumra-live.
  void dataFolderFollowsEnvironment() {
    qputenv("QUARRO_LIVE_DATA", "/tmp/somewhere");
    QCOMPARE(dataFolder(), QString("/tmp/somewhere"));
    // The override has to go before the second half, or the folder under XDG_CONFIG_HOME would not
    // be what is asked for.
    qunsetenv("QUARRO_LIVE_DATA");
    // The environment is shared by the whole process, so the value is remembered before it is
    // replaced.
    QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
    QCOMPARE(dataFolder(), QString("/tmp/cfg/zumra-live"));
    qputenv("XDG_CONFIG_HOME", old);
  }

  void appPathIsTrimmed() {
    DataFolder data;
    // Asked before app-path.txt is written, so this covers the missing file, which reads as an
    // empty path and not as an error.
    QCOMPARE(readAppPath(data.path()), QString());
    data.write("app-path.txt", "  /opt/quarro-live\n");
    QCOMPARE(readAppPath(data.path()), QString("/opt/quarro-live"));
  }

  // A damaged connection file: the poll waits and retries, an action is
  // refused, nothing reaches any server.
  void damagedConnectionSendsNothing() {
    DataFolder data;
    // The port is text here, one of the rows readConnection refuses, although a valid token lies
    // next to it.
    data.write("connection.json", "{\"port\":\"8787\"}");
    data.write("token", "abc");
    DockClient c("score");
    QSignalSpy conn(&c, &DockClient::connectionChanged);
    QSignalSpy notFound(&c, &DockClient::appNotFound);
    QSignalSpy failed(&c, &DockClient::actionFailed);
    c.startPolling();
    // There is no waiting between startPolling and these checks, so the signals have to be emitted
    // inside the call. A client that reported the bad file later, from the event loop, would fail
    // here.
    QCOMPARE(notFound.count(), 1);
    QCOMPARE(conn.count(), 1);
    QCOMPARE(conn[0][0].toBool(), false);
    QCOMPARE(conn[0][1].toString(), QString("Đang chờ ZUMRA Live…"));
    c.sendAction(QJsonObject{{"method", "POST"}, {"path", "/api/command"}});
    // The refusal is also immediate. It has its own message, different from the waiting text of
    // the poll, because a pressed button is not retried.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed[0][0].toString(), QString("ZUMRA Live chưa chạy."));
    // Polling goes on retrying after a bad connection file, so it has to be stopped explicitly.
    c.stopPolling();
  }

  // Walks one client through five polls. The replies are a full view, an "unchanged" note, a new
  // version without a view, a view with a fractional clock, and a hanging request. Each poll must
  // carry the version from the reply before it, so the versions asked with are none, aaa, aaa, bbb
  // and ccc.
  void pollCarriesVersionAndToken() {
    DataFolder data;
    int n = 0;
    FakeHttp server([&](const FakeRequest&) -> FakeReply {
      n++;
      if (n == 1) return {200, reply("aaa")};
      if (n == 2) return {200, "{\"version\":\"aaa\",\"serverNow\":1,\"unchanged\":true}"};
      if (n == 3) return {200, "{\"version\":\"bbb\",\"serverNow\":1}"};  // no view
      if (n == 4) return {200, reply("ccc", "{\"root\":{}}", "1700000000123.9")};
      // The fifth poll is never answered, which keeps the count at five for the checks below.
      return {0, {}, true};
    });
    data.connectTo(server.port());
    DockClient c("broadcast");
    QSignalSpy views(&c, &DockClient::viewReceived);
    QSignalSpy conn(&c, &DockClient::connectionChanged);
    c.startPolling();
    QTRY_COMPARE(server.requests.size(), 5);
    // The whole target is compared, which also proves that the first poll has no version
    // parameter.
    QCOMPARE(server.requests[0].target, QByteArray("/api/dock/broadcast"));
    QCOMPARE(server.requests[0].headers.value("x-zumra-token"), QByteArray("tok-123"));
    QCOMPARE(queryV(server.requests[1]), QByteArray("aaa"));
    QCOMPARE(queryV(server.requests[2]), QByteArray("aaa"));
    // The third reply had no view, yet its version bbb is taken over and sent with the next poll.
    QCOMPARE(queryV(server.requests[3]), QByteArray("bbb"));
    QCOMPARE(queryV(server.requests[4]), QByteArray("ccc"));
    // Four good replies give two views: "unchanged" and the reply without a view emit nothing.
    QCOMPARE(views.count(), 2);
    QCOMPARE(views[0][1].toLongLong(), 1700000000000LL);
    QCOMPARE(views[1][1].toLongLong(), 1700000000123LL);  // truncated
    // The signal marks a change of state, not each reply, so four successes in a row report the
    // connection once.
    QCOMPARE(conn.count(), 1);
    QCOMPARE(conn[0][0].toBool(), true);
    // One poll in flight at most: starting again asks nothing more.
    c.startPolling();
    // A request that must not come cannot be waited for, so the test allows it time to arrive and
    // then counts again.
    QTest::qWait(100);
    QCOMPARE(server.requests.size(), 5);
    c.stopPolling();
  }

  // versionKept says what the poll after the failure asks with. An error status such as 401 or 503
  // makes the client forget its version, so it asks again from scratch. A 200 with an unusable
  // body keeps v1. Both kinds count as a lost connection and differ in the message.
  void failuresReportTheirMessage_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("versionKept");
    QTest::newRow("401") << 401 << QByteArray("unauthorized") << QString("Không có quyền truy cập ZUMRA Live.") << false;
    QTest::newRow("503") << 503 << QByteArray("busy") << QString("Đang chờ ZUMRA Live…") << false;
    QTest::newRow("200 not json") << 200 << QByteArray("<html>") << QString("ZUMRA Live trả lời không đúng.") << true;
    QTest::newRow("200 without version") << 200 << QByteArray("{\"view\":{}}") << QString("ZUMRA Live trả lời không đúng.")
                                         << true;
  }
  void failuresReportTheirMessage() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(bool, versionKept);
    DataFolder data;
    int n = 0;
    FakeHttp server([&](const FakeRequest&) -> FakeReply {
      // The counter is raised in this first condition, so the next line already sees the new
      // number.
      if (++n == 1) return {200, reply("v1")};
      if (n == 2) return {status, body};
      return {0, {}, true};
    });
    data.connectTo(server.port());
    DockClient c("score");
    QSignalSpy conn(&c, &DockClient::connectionChanged);
    c.startPolling();
    // The first report is the connection made by the good reply; the second, at index 1, is the
    // failure under test.
    QTRY_COMPARE(conn.count(), 2);
    QCOMPARE(conn[1][0].toBool(), false);
    QCOMPARE(conn[1][1].toString(), message);
    // The third request comes after the retry wait and shows which version survived the failure.
    // It is left hanging so that no further reports follow.
    QTRY_COMPARE(server.requests.size(), 3);
    QCOMPARE(queryV(server.requests[2]), versionKept ? QByteArray("v1") : QByteArray());
    c.stopPolling();
  }

  // 503, 503, 503, then good, then 503: waits 500, 1000, 2000, then 500
  // again; the delays keep doubling up to 5 s.
  void backoffDoublesAndResets() {
    DataFolder data;
    int n = 0;
    FakeHttp server([&](const FakeRequest&) -> FakeReply {
      n++;
      if (n == 4) return {200, reply("x")};
      if (n == 5) return {200, "{\"version\":\"x\",\"serverNow\":1,\"unchanged\":true}"};
      // Requests 4 and 5 have been answered above, so this covers 1, 2, 3 and 6.
      if (n <= 6) return {503, "busy"};
      return {0, {}, true};
    });
    data.connectTo(server.port());
    DockClient c("score");
    c.startPolling();
    // The waits alone add up to 500 + 1000 + 2000 + 500 = 4000 ms, too close to the macro's usual
    // 5 s, hence the longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 7, 10000);
    // gap(i) is the time between request i - 1 and request i, counted from zero. gap(1) to gap(3)
    // are the waits after the three failures, gap(5) follows the "unchanged" reply, and gap(6)
    // follows the 503 that comes after the good ones.
    auto gap = [&](int i) { return server.requests[i].atMs - server.requests[i - 1].atMs; };
    const int expected[] = {500, 1000, 2000};
    for (int i = 1; i <= 3; i++) {
      // Each wait may be 20 ms short, to allow for timer precision, and up to 400 ms long for a
      // slow machine. The first gap must therefore lie between 480 and 899 ms, still clearly apart
      // from the next step of 1000.
      QVERIFY2(gap(i) >= expected[i - 1] - 20 && gap(i) < expected[i - 1] + 400,
               qPrintable(QString("gap %1 was %2 ms").arg(i).arg(gap(i))));
    }
    QVERIFY(gap(5) < 300);  // a good reply polls again at once
    QVERIFY2(gap(6) >= 480 && gap(6) < 900, qPrintable(QString("after the reset %1 ms").arg(gap(6))));
    c.stopPolling();

    // The cap, without waiting for it: no connection file fails at once.
    DataFolder none;
    DockClient d("score");
    QList<int> seen;
    d.startPolling();
    // backoffMs is the wait for the next failure, not the one now running. startPolling has
    // already failed once and begun its 500 ms wait, so the first value seen is 1000.
    seen << d.backoffMs();
    QElapsedTimer t;
    t.start();
    // The four values appear within about 3.5 s (500 + 1000 + 2000), well inside the limit.
    // Looking every 50 ms cannot miss one, since the shortest wait is ten times that.
    while (seen.size() < 4 && t.elapsed() < 9000) {
      QTest::qWait(50);
      if (d.backoffMs() != seen.last()) seen << d.backoffMs();
    }
    // After 4000 the doubled value would be 8000, which is cut to 5000.
    QCOMPARE(seen, (QList<int>{1000, 2000, 4000, 5000}));
    d.stopPolling();
  }

  // A program that hangs past the transfer time-out: the poll is retried with
  // the waiting message instead of ending the dock's polling.
  void hungPollIsRetried() {
    DataFolder data;
    FakeHttp server([&](const FakeRequest&) -> FakeReply { return {0, {}, true}; });
    data.connectTo(server.port());
    DockClient c("score");
    // Set before polling starts so that the first request already has the short time-out. That
    // poll ends after about 300 ms and the retry follows 500 ms later, so the second request is
    // due at roughly 800 ms.
    c.setPollTimeoutMs(300);
    QSignalSpy conn(&c, &DockClient::connectionChanged);
    c.startPolling();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 2, 3000);
    // The second poll hangs too, but the client is already reported as waiting, so there is still
    // a single report.
    QCOMPARE(conn.count(), 1);
    QCOMPARE(conn[0][1].toString(), QString("Đang chờ ZUMRA Live…"));
    QVERIFY(c.isRunning());
    c.stopPolling();
  }

  // A stopped poll's end is never handled: no report, no retry.
  void stopEndsQuietly() {
    DataFolder data;
    FakeHttp server([&](const FakeRequest&) -> FakeReply { return {0, {}, true}; });
    data.connectTo(server.port());
    DockClient c("score");
    QSignalSpy conn(&c, &DockClient::connectionChanged);
    c.startPolling();
    QTRY_COMPARE(server.requests.size(), 1);
    c.stopPolling();
    // Checked with no event loop turn after stopPolling: the poll has to be given up at once, not
    // when its reply object finishes.
    QVERIFY(!c.pollInFlight());
    // Longer than the first retry wait of 500 ms, so a retry started by mistake would show up in
    // the request count.
    QTest::qWait(800);
    QCOMPARE(conn.count(), 0);
    QCOMPARE(server.requests.size(), 1);
  }

  // Stopped during a retry wait and started again before it fires: one poll;
  // the late timer finds it in flight.
  void restartDuringRetryPollsOnce() {
    DataFolder data;
    int n = 0;
    FakeHttp server([&](const FakeRequest&) -> FakeReply {
      if (++n == 1) return {503, "busy"};
      return {0, {}, true};
    });
    data.connectTo(server.port());
    DockClient c("score");
    c.startPolling();
    QTRY_COMPARE(server.requests.size(), 1);
    // Long enough for the 503 to be handled and the retry wait to begin, yet far short of the 500
    // ms at which the timer fires.
    QTest::qWait(50);
    c.stopPolling();
    c.startPolling();
    QTRY_COMPARE(server.requests.size(), 2);
    // Runs past the moment the old timer fires. The second request is left hanging, so a third
    // could come from that timer alone.
    QTest::qWait(700);
    QCOMPARE(server.requests.size(), 2);
    c.stopPolling();
  }

  // POST and PUT are accepted in any letter case. The path must begin with /api/ in lower case and
  // may carry a query, while ".." and "//" are refused. Each refused row breaks one rule and keeps
  // the other column valid, so a failure points at that rule.
  void actionsAreChecked_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sent");
    QTest::newRow("post") << "POST" << "/api/command" << true;
    QTest::newRow("lower-case put") << "put" << "/api/settings" << true;
    QTest::newRow("with query") << "POST" << "/api/dock/page?x=1" << true;
    QTest::newRow("get") << "GET" << "/api/command" << false;
    QTest::newRow("delete") << "DELETE" << "/api/command" << false;
    QTest::newRow("no method") << "" << "/api/command" << false;
    QTest::newRow("dot dot") << "POST" << "/api/../secret" << false;
    QTest::newRow("double slash") << "POST" << "/api//command" << false;
    QTest::newRow("outside api") << "POST" << "/admin" << false;
    QTest::newRow("capital api") << "POST" << "/API/command" << false;
    QTest::newRow("no path") << "POST" << "" << false;
  }
  void actionsAreChecked() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(bool, sent);
    DataFolder data;
    FakeHttp server([&](const FakeRequest&) -> FakeReply { return {200, "{}"}; });
    data.connectTo(server.port());
    DockClient c("score");
    QSignalSpy failed(&c, &DockClient::actionFailed);
    // The client was never told to poll, so this also shows that an action does not depend on
    // polling or on an earlier connection report.
    c.sendAction(QJsonObject{{"method", method}, {"path", path}});
    if (sent) {
      QTRY_COMPARE(server.requests.size(), 1);
      // The method goes out in capitals whatever the description holds: "put" arrives as "PUT".
      QCOMPARE(server.requests[0].method, method.toUpper().toUtf8());
      QCOMPARE(server.requests[0].target, path.toUtf8());
      QCOMPARE(server.requests[0].headers.value("content-type"), QByteArray("application/json"));
      QCOMPARE(server.requests[0].headers.value("x-zumra-token"), QByteArray("tok-123"));
      // The request has arrived, but its reply may still be on the way. The pause lets the client
      // handle it before the absence of a failure is checked.
      QTest::qWait(50);
      QCOMPARE(failed.count(), 0);
    } else {
      // A refused action fails inside sendAction, so no waiting is needed. The pause after it
      // gives a request sent by mistake time to reach the server.
      QCOMPARE(failed.count(), 1);
      QCOMPARE(failed[0][0].toString(), QString("Lệnh không hợp lệ."));
      QTest::qWait(50);
      QCOMPARE(server.requests.size(), 0);
    }
  }

  // A missing or null body is sent as an empty object. Objects and arrays go out as compact JSON
  // with an object's keys in sorted order, so "team" comes before "type" although it is given
  // second. A bare number is neither: the request is still sent, with no body at all.
  void actionBodies_data() {
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QByteArray("{}");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray("{}");
    QTest::newRow("object") << QJsonValue(QJsonObject{{"type", "point"}, {"team", 1}})
                            << QByteArray("{\"team\":1,\"type\":\"point\"}");
    QTest::newRow("array") << QJsonValue(QJsonArray({1, 2})) << QByteArray("[1,2]");
    QTest::newRow("number") << QJsonValue(5) << QByteArray();
  }
  void actionBodies() {
    QFETCH(QJsonValue, body);
    QFETCH(QByteArray, sent);
    DataFolder data;
    FakeHttp server([&](const FakeRequest&) -> FakeReply { return {200, "{}"}; });
    data.connectTo(server.port());
    DockClient c("score");
    QJsonObject action{{"method", "POST"}, {"path", "/api/command"}};
    // Undefined stands for a key that is not there, so the "absent" row leaves "body" out of the
    // action.
    if (!body.isUndefined()) action["body"] = body;
    c.sendAction(action);
    QTRY_COMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].body, sent);
  }

  // The reply's text is shown trimmed if something is left and it is at most 200 characters long.
  // Blank or longer text is replaced by the general message; it is not cut. The rows of 200 and
  // 201 sit on either side of that limit.
  void actionErrorsShowTheProgramsText_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QByteArray() << QString("Không thực hiện được.");
    QTest::newRow("blank") << QByteArray("  \n") << QString("Không thực hiện được.");
    QTest::newRow("plain") << QByteArray("invalid: trận đã kết thúc\n") << QString("invalid: trận đã kết thúc");
    QTest::newRow("200 chars") << QByteArray(200, 'x') << QString(200, 'x');
    QTest::newRow("201 chars") << QByteArray(201, 'x') << QString("Không thực hiện được.");
  }
  void actionErrorsShowTheProgramsText() {
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    DataFolder data;
    FakeHttp server([&](const FakeRequest&) -> FakeReply { return {422, body}; });
    data.connectTo(server.port());
    DockClient c("score");
    QSignalSpy failed(&c, &DockClient::actionFailed);
    c.sendAction(QJsonObject{{"method", "POST"}, {"path", "/api/command"}});
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed[0][0].toString(), shown);
  }

  // Only loopback is asked, whatever proxy the environment names.
  void proxyIsNeverUsed() {
    // Set before the client is created, so that a client reading the proxy at construction would
    // see it as well. If the proxy were obeyed, the request would go to port 9 and never reach the
    // loopback server.
    qputenv("http_proxy", "http://127.0.0.1:9");
    DataFolder data;
    FakeHttp server([&](const FakeRequest&) -> FakeReply { return {200, "{}"}; });
    data.connectTo(server.port());
    DockClient c("score");
    QSignalSpy failed(&c, &DockClient::actionFailed);
    c.sendAction(QJsonObject{{"method", "POST"}, {"path", "/api/command"}});
    QTRY_COMPARE(server.requests.size(), 1);
    qunsetenv("http_proxy");
  }
};

// The moc file has to be included below because a class with Q_OBJECT is defined in a source file,
// not in a header.
DOCK_SUITE(ClientTest)
#include "client_test.moc"
