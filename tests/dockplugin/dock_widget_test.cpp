// The dock widget: status line, held-back descriptions, shortcuts and the
// dispatch of presses (confirmations, prompts, picks, wizards), with the
// requests caught by a loopback server.
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QDockWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include "dockplugin/client.h"
#include "dockplugin/dock_widget.h"
#include "dockplugin/renderer.h"
#include "fake_http.h"
#include "modal_script.h"
#include "suite.h"

using namespace quarro;

namespace {

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Builds a small valid description with one label "l" and one button "b" whose press posts a
// point. The keys are given as JSON text; the default empty list binds no shortcuts.
QJsonObject view(const QString& label, const char* keys = "[]") {
  QJsonObject v = parse(R"({"schema":1,"dock":"score","root":{"t":"col","id":"root","c":[
      {"t":"label","id":"l"},{"t":"button","id":"b","text":"+1","do":{"method":"POST","path":"/api/command","body":{"type":"point"}}}]}})");
  // Qt's JSON objects and arrays are values, so these are copies. Each changed level has to be
  // stored back into the one above it, from the label up to the view, or the new text would be
  // lost.
  QJsonObject root = v["root"].toObject();
  QJsonArray c = root["c"].toArray();
  QJsonObject l = c[0].toObject();
  l["text"] = label;
  c[0] = l;
  root["c"] = c;
  v["root"] = root;
  v["keys"] = QJsonDocument::fromJson(keys).array();
  return v;
}

// The members are built in this order and destroyed in reverse, so the dock goes away while its
// server and data folder still exist. The fixture does not start polling, which is why tests can
// expect exactly 0 or 1 requests from a press.
struct Fixture {
  DataFolder data;
  FakeHttp server{[](const FakeRequest&) -> FakeReply { return {200, "{}"}; }};
  DockWidget dock{"score"};
  Fixture() {
    data.connectTo(server.port());
    dock.resize(320, 500);
    dock.show();
  }
  // Joins method, target and body with spaces so that one comparison covers the whole request. The
  // request must have arrived already, so callers wait for the count first.
  QByteArray sent(int i) const {
    return server.requests[i].method + " " + server.requests[i].target + " " + server.requests[i].body;
  }
};

// Shared by the tests as the pressed button's action. Its body has team 0, which lets a test see
// whether an answer overwrites a value already there. When sent, "team" comes before "type"
// because keys are sorted.
const QJsonObject action{{"method", "POST"}, {"path", "/api/command"}, {"body", QJsonObject{{"type", "goal"}, {"team", 0}}}};

}  // namespace

// Most tests call dispatchAction directly with an action, a confirmation text and a prompt. An
// empty text skips the question and an empty prompt skips the dialog. Descriptions are handed in
// through onViewReceived, so no polling is needed except where the connection itself matters.
class DockWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  void sizesAndStatus() {
    DockWidget score("score"), broadcast("broadcast");
    QCOMPARE(score.minimumSizeHint().width(), 220);
    QCOMPARE(broadcast.minimumSizeHint().width(), 290);
    QVERIFY(score.sizeHint().width() >= 300);
    QVERIFY(broadcast.sizeHint().width() >= 320);
    QCOMPARE(score.statusLabel()->text(), QString("Đang kết nối…"));
    score.onConnectionChanged(false, "Đang chờ ZUMRA Live…");
    QCOMPARE(score.statusLabel()->text(), QString("Đang chờ ZUMRA Live…"));
    // isHidden tells whether the label itself was hidden. isVisible would be false in any case,
    // since this dock is never shown.
    QVERIFY(!score.statusLabel()->isHidden());
    score.onConnectionChanged(true, "");
    QVERIFY(score.statusLabel()->isHidden());
  }

  void layoutIsReported() {
    DockWidget dock("broadcast");
    QSignalSpy layouts(&dock, &DockWidget::layoutReceived);
    QJsonObject v = view("x");
    // This view has no layout, so it must not emit the signal. The count of 1 below therefore
    // belongs to the second view alone.
    dock.onViewReceived(v, 0);
    v["layout"] = "columns";
    dock.onViewReceived(v, 0);
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(layouts[0][0].toString(), QString("columns"));
  }

  // A description arriving while a confirmation is open waits for it to
  // close; only the newest is shown; its keys are bound at once.
  void descriptionsWaitForDialogs() {
    Fixture f;
    f.dock.onViewReceived(view("first"), 0);
    // The pointer is kept and read again after later descriptions, so the renderer has to update
    // this label in place and not create a new one.
    auto* label = qobject_cast<QLabel*>(f.dock.renderer()->widgetFor("l"));
    QCOMPARE(label->text(), QString("first"));
    QString whileOpen;
    int shortcutsWhileOpen = 0;
    ModalScript script({[&](QWidget* box) {
      f.dock.onViewReceived(view("second"), 0);
      f.dock.onViewReceived(view("third", R"([{"key":"A","node":"b"}])"), 0);
      // Runs the event loop with the box still open, giving a dock that does not hold descriptions
      // back the time to show one.
      QTest::qWait(400);
      whileOpen = label->text();
      // One shortcut exists while the label still reads "first": the keys of the third description
      // work before its content is shown.
      shortcutsWhileOpen = f.dock.shortcuts().size();
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
    }});
    f.dock.dispatchAction(action, "Chắc chắn?", {});
    QCOMPARE(whileOpen, QString("first"));
    QCOMPARE(shortcutsWhileOpen, 1);
    // The box has closed and dispatchAction has returned, yet the description is still held. It is
    // applied a moment later from the event loop, so the next check has to wait.
    QVERIFY(f.dock.hasPendingView());
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("third"), 400);
    QTest::qWait(100);
    QCOMPARE(f.server.requests.size(), 0);  // answered No
  }

  void confirmationYesSends() {
    Fixture f;
    ModalScript script({[&](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); }});
    f.dock.dispatchAction(action, "Chắc chắn?", {});
    QTRY_COMPARE(f.server.requests.size(), 1);
    // With no prompt the body goes out exactly as the action has it.
    QCOMPARE(f.sent(0), QByteArray(R"(POST /api/command {"team":0,"type":"goal"})"));
  }

  // The typed text is trimmed and stored in the body under the prompt's field, or under "text" if
  // none is named. Accepting an empty text still sends the request, unlike cancelling. In the
  // "overwrites" row the number 0 under "team" becomes the text "1". An empty expected value means
  // that nothing may be sent.
  void textPrompts_data() {
    QTest::addColumn<QByteArray>("prompt");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("named field") << QByteArray(R"({"title":"Tên","label":"Nhập","value":"cũ","field":"label"})") << "  Chung kết  "
                                 << true << QByteArray(R"(POST /api/command {"label":"Chung kết","team":0,"type":"goal"})");
    QTest::newRow("empty text") << QByteArray(R"({"title":"Tên","field":"label"})") << "" << true
                                << QByteArray(R"(POST /api/command {"label":"","team":0,"type":"goal"})");
    QTest::newRow("no field") << QByteArray(R"({"title":"Tên"})") << "x" << true
                              << QByteArray(R"(POST /api/command {"team":0,"text":"x","type":"goal"})");
    QTest::newRow("overwrites") << QByteArray(R"({"title":"Tên","field":"team"})") << "1" << true
                                << QByteArray(R"(POST /api/command {"team":"1","type":"goal"})");
    QTest::newRow("cancelled") << QByteArray(R"({"title":"Tên","field":"label"})") << "x" << false << QByteArray();
  }
  void textPrompts() {
    QFETCH(QByteArray, prompt);
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QByteArray, sent);
    Fixture f;
    ModalScript script({[&](QWidget* d) {
      auto* input = qobject_cast<QInputDialog*>(d);
      // Replaces the whole text, including the value the prompt filled in beforehand.
      input->setTextValue(typed);
      accept ? input->accept() : input->reject();
    }});
    f.dock.dispatchAction(action, "", QJsonDocument::fromJson(prompt).object());
    if (sent.isEmpty()) {
      QTest::qWait(100);
      QCOMPARE(f.server.requests.size(), 0);
    } else {
      QTRY_COMPARE(f.server.requests.size(), 1);
      QCOMPARE(f.sent(0), sent);
    }
  }

  // "own" is the action's request without any answer added. In the normal mode the choice is
  // merged into that one request, an unknown player sends it unchanged, and closing sends nothing.
  // In the "after" mode it goes out before the dialog opens, so closing cannot hold it back, and a
  // chosen player causes a second request built from "then".
  void picks_data() {
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QList<QByteArray>>("sent");
    const QByteArray own = R"(POST /api/command {"team":0,"type":"goal"})";
    QTest::newRow("item") << false << "9 · Minh"
                          << QList<QByteArray>{R"(POST /api/command {"number":9,"team":0,"type":"goal"})"};
    QTest::newRow("unknown player") << false << "Không rõ cầu thủ" << QList<QByteArray>{own};
    QTest::newRow("closed") << false << "Đóng" << QList<QByteArray>{};
    QTest::newRow("after, item") << true << "9 · Minh"
                                 << QList<QByteArray>{own, R"(POST /api/scorer {"number":9,"side":1})"};
    QTest::newRow("after, unknown player") << true << "Không rõ cầu thủ" << QList<QByteArray>{own};
    QTest::newRow("after, closed") << true << "Đóng" << QList<QByteArray>{own};
  }
  void picks() {
    QFETCH(bool, after);
    QFETCH(QString, choice);
    QFETCH(QList<QByteArray>, sent);
    Fixture f;
    // "then" is present in every row. The plain "item" row still sends its number to /api/command,
    // so "then" has no effect without "when" set to "after".
    QJsonObject prompt = parse(R"({"title":"Bàn thắng","field":"number","mode":"pick",
        "groups":[{"title":"ĐỘI A","items":[{"label":"9 · Minh","value":9}]}],
        "then":{"method":"POST","path":"/api/scorer","body":{"side":1}}})");
    if (after) prompt["when"] = "after";
    int sentBeforeChoice = -1;
    // Requests sent take their time to arrive on a busy machine: the ones
    // expected are waited for, then a moment more for any that should not come.
    auto arrive = [&](int count) {
      // Waits up to 10 s (100 times 100 ms) for the expected number, then a fixed 200 ms in which
      // a surplus request would show.
      for (int i = 0; i < 100 && f.server.requests.size() < count; i++) QTest::qWait(100);
      QTest::qWait(200);
    };
    ModalScript script({[&](QWidget* d) {
      arrive(after ? 1 : 0);
      // Counted while the dialog is open and before the click: 1 in the "after" mode and 0
      // otherwise, which proves the order of sending and asking.
      sentBeforeChoice = f.server.requests.size();
      click(d, choice);
    }});
    f.dock.dispatchAction(action, "", prompt);
    QCOMPARE(sentBeforeChoice, after ? 1 : 0);
    arrive(sent.size());
    QCOMPARE(f.server.requests.size(), sent.size());
    for (int i = 0; i < sent.size(); i++) QCOMPARE(f.sent(i), sent[i]);
  }

  void wizardAnswersOverwriteTheBody() {
    Fixture f;
    QJsonObject prompt = parse(R"({"title":"Thẻ","mode":"wizard","steps":[{"title":"Cầu thủ","field":"number","groupField":"team",
        "groups":[{"title":"ĐỘI B","value":1,"items":[{"label":"8 · Bình","value":8}]}]}]})");
    ModalScript script({[&](QWidget* d) { click(d, "8 · Bình"); }, [&](QWidget* d) { click(d, "Xác nhận"); }});
    f.dock.dispatchAction(action, "", prompt);
    QTRY_COMPARE(f.server.requests.size(), 1);
    // The group's value 1 replaces the body's team 0, the number is added, and the type is kept.
    QCOMPARE(f.sent(0), QByteArray(R"(POST /api/command {"number":8,"team":1,"type":"goal"})"));
  }

  // The same bindings in every description leave the shortcut objects alone
  // (and the log quiet); another order rebuilds them; keys that do not parse
  // are skipped. Each new set of keys is logged once.
  void shortcuts() {
    Fixture f;
    // The expected message has to be announced before the call that logs it. QTest fails the test
    // if it never appears, so this line also checks the text and the order of the keys.
    QTest::ignoreMessage(QtInfoMsg, "[ZUMRA Live] score dock keys: A Ctrl+Shift+R Space");
    f.dock.onViewReceived(view("x", R"([{"key":"A","node":"b"},{"key":"Ctrl+Shift+R","node":"b"},{"key":"Space","node":"b"}])"), 0);
    QList<QShortcut*> first = f.dock.shortcuts();
    QCOMPARE(first.size(), 3);
    QCOMPARE(first[2]->key(), QKeySequence(Qt::Key_Space));
    // Holding a key down must not send the action again and again.
    QVERIFY(!first[0]->autoRepeat());
    // With this context the keys work whichever of the application's windows is active, not just
    // when the dock has the focus.
    QCOMPARE(first[0]->context(), Qt::ApplicationShortcut);
    f.dock.onViewReceived(view("y", R"([{"key":"A","node":"b"},{"key":"Ctrl+Shift+R","node":"b"},{"key":"Space","node":"b"}])"), 0);
    // Compares the pointers, so equal but newly made shortcuts would fail.
    QCOMPARE(f.dock.shortcuts(), first);
    // Becomes null when the shortcut is destroyed. It is checked right after the next description,
    // so the old object has to be deleted at once and not left for the event loop.
    QPointer<QShortcut> old = first[0];
    QTest::ignoreMessage(QtInfoMsg, "[ZUMRA Live] score dock keys: Space A");
    // Four entries come in and two remain: one has an empty key, the other an empty node.
    f.dock.onViewReceived(view("y", R"([{"key":"Space","node":"b"},{"key":"A","node":"b"},{"key":"","node":"b"},{"key":"B","node":""}])"), 0);
    QVERIFY(old.isNull());
    QCOMPARE(f.dock.shortcuts().size(), 2);
    // Fires the signal directly, with no key press or window focus needed. Index 1 is "A", and its
    // request is that of button "b" in the description.
    emit f.dock.shortcuts()[1]->activated();
    QTRY_COMPARE(f.server.requests.size(), 1);
    QCOMPARE(f.sent(0), QByteArray(R"(POST /api/command {"type":"point"})"));
    QTest::ignoreMessage(QtInfoMsg, "[ZUMRA Live] score dock keys: none");
    f.dock.onViewReceived(view("z"), 0);
    QVERIFY(f.dock.shortcuts().isEmpty());
  }

  // A description taller than the dock scrolls inside it: the dock's minimum
  // height stays small and the main window keeps its size, every button
  // keeps the height it needs; a short one again fills the dock, unscrolled.
  void tallDescriptionsScrollInsideTheDock() {
    // Makes a column of numbered buttons with ids b0, b1 and so on, so the last of 40 is b39.
    auto column = [](int buttons) {
      QJsonArray c;
      for (int i = 0; i < buttons; i++)
        c.append(QJsonObject{{"t", "button"}, {"id", QString("b%1").arg(i)}, {"text", QString::number(i)}});
      return QJsonObject{{"schema", 1}, {"dock", "score"}, {"root", QJsonObject{{"t", "col"}, {"id", "root"}, {"c", c}}}};
    };
    QMainWindow main;
    main.setCentralWidget(new QWidget);
    auto* frame = new QDockWidget(&main);
    auto* dock = new DockWidget("score");
    frame->setWidget(dock);
    main.addDockWidget(Qt::RightDockWidgetArea, frame);
    main.resize(900, 500);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    dock->onConnectionChanged(true, "");
    // Forty buttons need far more than the 500 pixels of the window, so the dock either has to
    // scroll or push the window taller.
    dock->onViewReceived(column(40), 0);
    QScrollBar* bar = dock->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTest::qWait(50);
    QCOMPARE(main.height(), 500);
    QVERIFY2(dock->minimumSizeHint().height() < 150, QByteArray::number(dock->minimumSizeHint().height()));
    // An explicit minimum height counts separately from the size hint and could force the window
    // to grow by itself, so both are checked.
    QVERIFY(dock->minimumHeight() < 150);
    QWidget* last = dock->renderer()->widgetFor("b39");
    // The last button must not be squeezed to make the column fit.
    QVERIFY(last->height() >= last->minimumSizeHint().height());
    dock->onViewReceived(column(2), 0);
    QTRY_COMPARE(bar->maximum(), 0);
    // Without the stretch, a short column would keep its own height and leave part of the dock
    // empty.
    QTRY_COMPARE(dock->renderer()->rootWidget()->height(), dock->scrollArea()->viewport()->height());
    QCOMPARE(main.height(), 500);
  }

  // An action error shown while connected goes after 5 s.
  void actionErrorFades() {
    Fixture f;
    f.dock.onConnectionChanged(true, "");
    f.dock.client()->startPolling();
    f.server.handler = [](const FakeRequest& r) -> FakeReply {
      // Polls that carry a version are tested for first, since they also start with /api/dock/.
      // They are left hanging, so that no later poll result can change the status line while the
      // error is timed.
      if (r.target.contains("v=")) return {0, {}, true};
      if (r.target.startsWith("/api/dock/"))
        return {200, R"({"version":"a","serverNow":1,"view":{"schema":1,"root":{"t":"col","id":"root"}}})"};
      return {422, "invalid: không được"};
    };
    // The error fades while the dock is connected, so the first good poll has to be in before the
    // action is sent.
    QTRY_VERIFY(f.dock.client()->isConnected());
    f.dock.client()->sendAction(action);
    QTRY_COMPARE(f.dock.statusLabel()->text(), QString("invalid: không được"));
    QVERIFY(!f.dock.statusLabel()->isHidden());
    // Checks 5 s from both sides: the message is still there after 4.5 s and must be gone within
    // another 1.5 s.
    QTest::qWait(4500);
    QVERIFY(!f.dock.statusLabel()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(f.dock.statusLabel()->isHidden(), 1500);
    // Ends the hanging poll before the fixture takes the dock and the server apart.
    f.dock.stopClient();
  }
};

DOCK_SUITE(DockWidgetTest)
#include "dock_widget_test.moc"
