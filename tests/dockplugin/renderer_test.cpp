// The renderer: in-place updates versus rebuilds, layout stretches, the
// depth limit, selects, clocks and presses.
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "dockplugin/client.h"
#include "dockplugin/fit_widgets.h"
#include "dockplugin/renderer.h"
#include "suite.h"

using namespace quarro;

namespace {

// Feeds small JSON trees to UiRenderer and checks the widgets that come out: whether they are
// updated or rebuilt, what they show and which requests their presses send. Most tests make a
// Host, render a first tree, look widgets up by node id, then render a second tree and compare. A
// tree with the same structure key keeps its widgets, so pointers taken after the first render
// stay usable; any other tree replaces them. Clock texts are also checked directly through
// clockText with a fixed time, without widgets.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The widget is declared first so that it outlives the renderer, which holds a pointer to it. It
// also owns the layout, so nothing here is deleted by hand. Showing it matters to the press tests,
// since a hidden button refuses a press.
struct Host {
  QWidget widget;
  QVBoxLayout* layout = new QVBoxLayout(&widget);
  UiRenderer renderer{&widget};
  Host() {
    widget.resize(320, 600);
    widget.show();
  }
  // The default time is taken anew at each call. Tests with clocks pass their own.
  void render(const char* json, qint64 now = QDateTime::currentMSecsSinceEpoch()) {
    renderer.renderView(parse(json), now);
  }
};

QJsonObject clock(const char* mode, qint64 base, bool running, qint64 started, qint64 limit) {
  // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above Unix times in
  // milliseconds.
  return QJsonObject{{"mode", mode}, {"baseMs", double(base)}, {"running", running},
                     {"startedAt", double(started)}, {"limitMs", double(limit)}};
}

}  // namespace

// As in every Qt Test class, the _data slots fill the rows for the slots they are named after.
class RendererTest : public QObject {
  Q_OBJECT
 private slots:
  void structureKeyIsKindsAndIds() {
    // Each node gives kind:id, and its children follow in brackets, each closed by a comma. Texts
    // are left out, so a new text does not change the key.
    QCOMPARE(UiRenderer::structureKey(parse(
                 R"({"t":"col","id":"root","c":[{"t":"label","id":"a","text":"x"},{"t":"button","id":"b"}]})")),
             QString("col:root(label:a,button:b,)"));
    QCOMPARE(UiRenderer::structureKey(parse(R"({"t":"future","id":"f"})")), QString("future:f"));
    // A missing id becomes empty, and an empty child list adds no brackets.
    QCOMPARE(UiRenderer::structureKey(parse(R"({"t":"row","c":[]})")), QString("row:"));
  }

  void updateInPlaceOrRebuild_data() {
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("sameWidgets");
    const char* base = R"({"t":"col","id":"root","c":[{"t":"label","id":"a","text":"one"},{"t":"button","id":"b","text":"go"}]})";
    // Text, style and "off" all change here, but kinds, ids and order do not, so the widgets must
    // stay.
    QTest::newRow("text changed") << QByteArray(R"({"t":"col","id":"root","c":[{"t":"label","id":"a","text":"two","style":"huge"},{"t":"button","id":"b","text":"stop","off":true}]})") << true;
    QTest::newRow("same") << QByteArray(base) << true;
    QTest::newRow("node added") << QByteArray(R"({"t":"col","id":"root","c":[{"t":"label","id":"a"},{"t":"button","id":"b"},{"t":"sep","id":"s"}]})") << false;
    QTest::newRow("node removed") << QByteArray(R"({"t":"col","id":"root","c":[{"t":"label","id":"a"}]})") << false;
    QTest::newRow("reordered") << QByteArray(R"({"t":"col","id":"root","c":[{"t":"button","id":"b"},{"t":"label","id":"a"}]})") << false;
    QTest::newRow("id changed") << QByteArray(R"({"t":"col","id":"root","c":[{"t":"label","id":"a2"},{"t":"button","id":"b"}]})") << false;
    // Only the root differs, col:root(...) against row:root(...), and that is enough to rebuild
    // the whole tree.
    QTest::newRow("kind changed") << QByteArray(R"({"t":"row","id":"root","c":[{"t":"label","id":"a"},{"t":"button","id":"b"}]})") << false;
  }
  void updateInPlaceOrRebuild() {
    QFETCH(QByteArray, second);
    QFETCH(bool, sameWidgets);
    Host h;
    h.render(R"({"t":"col","id":"root","c":[{"t":"label","id":"a","text":"one"},{"t":"button","id":"b","text":"go"}]})");
    // QPointer turns null when its widget is deleted, which the rebuild branch relies on.
    QPointer<QWidget> root = h.renderer.rootWidget();
    QPointer<QWidget> label = h.renderer.widgetFor("a");
    int children = h.widget.findChildren<QWidget*>().size();
    h.renderer.renderView(QJsonDocument::fromJson(second).object(), 0);
    // The old root is still alive here, as its deletion is deferred, so a new root cannot happen
    // to get the same address.
    QCOMPARE(h.renderer.rootWidget() == root.data(), sameWidgets);
    if (sameWidgets) {
      QCOMPARE(h.renderer.widgetFor("a"), label.data());
      QCOMPARE(h.widget.findChildren<QWidget*>().size(), children);  // nothing created
    } else {
      QVERIFY(root->isHidden());
      // Deferred deletions wait for an event loop, which is not running at this point, so they are
      // delivered by hand.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QVERIFY(root.isNull());
    }
  }

  void labelTextAndVisibility() {
    Host h;
    h.render(R"({"t":"col","id":"root","c":[{"t":"label","id":"a","text":"Hiệp 1","style":"title"}]})");
    auto* l = qobject_cast<QLabel*>(h.renderer.widgetFor("a"));
    QVERIFY(l);
    QCOMPARE(l->text(), QString("Hiệp 1"));
    QCOMPARE(l->toolTip(), QString("Hiệp 1"));
    QVERIFY(!l->wordWrap());
    // The capitals come from the font alone; text() keeps the letters as they were sent.
    QCOMPARE(l->font().capitalization(), QFont::AllUppercase);
    QCOMPARE(l->font().pointSizeF(), 8.0);
    QVERIFY(l->isVisibleTo(&h.widget));
    // Same kinds and ids, so l still points to the live label. An empty text hides it and a later
    // text shows it again.
    h.render(R"({"t":"col","id":"root","c":[{"t":"label","id":"a","text":"","style":"dim"}]})");
    QVERIFY(!l->isVisibleTo(&h.widget));
    QCOMPARE(l->styleSheet(), QString("color:#8b95a5;"));
    QVERIFY(l->wordWrap());
    h.render(R"({"t":"col","id":"root","c":[{"t":"label","id":"a","text":"back","align":"center"}]})");
    QVERIFY(l->isVisibleTo(&h.widget));
    QCOMPARE(l->alignment(), Qt::AlignCenter);
    // A node without a style has to clear the sheet the earlier "dim" left; otherwise the label
    // would stay grey.
    QCOMPARE(l->styleSheet(), QString());
  }

  // Column stretches are flex x 20 with a trailing stretch; a row's are flex.
  void flexStretches() {
    Host h;
    h.render(R"({"t":"col","id":"root","c":[)"
R"({"t":"col","id":"c","c":[{"t":"button","id":"c1","flex":1},{"t":"button","id":"c2","flex":2}]},)"
R"({"t":"row","id":"r","c":[{"t":"button","id":"r1","flex":1},{"t":"button","id":"r2","flex":2}]}]})");
    auto* col = qobject_cast<QBoxLayout*>(h.renderer.widgetFor("c")->layout());
    auto* row = qobject_cast<QBoxLayout*>(h.renderer.widgetFor("r")->layout());
    QCOMPARE(col->count(), 3);
    QCOMPARE(col->stretch(0), 20);
    QCOMPARE(col->stretch(1), 40);
    // The spacer's weight of 1 is small beside 20 and 40, so it hardly takes space from children
    // that can grow, yet takes up the rest when they cannot.
    QCOMPARE(col->stretch(2), 1);
    QVERIFY(col->itemAt(2)->spacerItem());
    QCOMPARE(row->count(), 2);
    QCOMPARE(row->stretch(0), 1);
    QCOMPARE(row->stretch(1), 2);
  }

  // Ten nested columns: containers down to the ninth level, the ninth empty.
  void depthLimit() {
    QJsonObject node{{"t", "label"}, {"id", "leaf"}, {"text", "x"}};
    // Built from the inside out: level 10 wraps the leaf and level 1 ends up as the root.
    for (int level = 10; level >= 1; level--)
      node = QJsonObject{{"t", "col"}, {"id", QString("c%1").arg(level)}, {"c", QJsonArray{node}}};
    Host h;
    h.renderer.renderView(node, 0);
    QVERIFY(h.renderer.widgetFor("c9"));
    // The column has a child in the tree, c10, but none is built for it, and it does not get the
    // trailing stretch either.
    QCOMPARE(h.renderer.widgetFor("c9")->layout()->count(), 0);
    QVERIFY(!h.renderer.widgetFor("c10"));
    QVERIFY(!h.renderer.widgetFor("leaf"));
  }

  // Bad trees never crash: unknown kinds are skipped, an unknown root leaves
  // the area empty, duplicate ids let the later widget win, a kind mismatch
  // on one id leaves the widget as it was.
  void badTrees() {
    Host h;
    h.render(R"({"t":"future","id":"root"})");
    QVERIFY(!h.renderer.rootWidget());
    // The skipped "gizmo" takes its child "in" with it, and the entries 7 and "text" are not
    // objects. Both nodes named "x" are built, but a lookup finds the button.
    h.render(R"({"t":"col","id":"root","c":[{"t":"gizmo","id":"g","c":[{"t":"label","id":"in"}]},{"t":"label","id":"x","text":"a"},{"t":"button","id":"x","text":"b"},7,"text"]})");
    QVERIFY(h.renderer.rootWidget());
    QVERIFY(!h.renderer.widgetFor("g"));
    QVERIFY(!h.renderer.widgetFor("in"));
    QVERIFY(dynamic_cast<FitButton*>(h.renderer.widgetFor("x")));
    // The second tree has the same key, so it is applied in place. The label node "x" finds the
    // button and only warns; the button node "x" then sets "d".
    QTest::ignoreMessage(QtWarningMsg, "ZUMRA dock: node 'x' is a label but its widget is a QPushButton");
    h.render(R"({"t":"col","id":"root","c":[{"t":"gizmo","id":"g","c":[{"t":"label","id":"in"}]},{"t":"label","id":"x","text":"c"},{"t":"button","id":"x","text":"d"},7,"text"]})");
    QCOMPARE(static_cast<FitButton*>(h.renderer.widgetFor("x"))->fullText, QString("d"));
    // A tree without a kind also removes what was shown before.
    h.render(R"({"nothing":true})");
    QVERIFY(!h.renderer.rootWidget());
  }

  void selects() {
    Host h;
    // %1 stands for the selected index, so the three renders differ in nothing else and keep the
    // same combo box. The third option has no request on purpose.
    const char* tmpl = R"({"t":"col","id":"root","c":[{"t":"select","id":"s","sel":%1,"opts":[)"
R"({"label":"Bo 3","do":{"method":"POST","path":"/api/command","body":{"bestOf":3}}},)"
R"({"label":"Bo 5","do":{"method":"POST","path":"/api/command","body":{"bestOf":5}}},)"
R"({"label":"Bo 7"}]}]})";
    h.render(QString(tmpl).arg(1).toUtf8().constData());
    auto* combo = qobject_cast<QComboBox*>(h.renderer.widgetFor("s"));
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentIndex(), 1);
    QSignalSpy acts(&h.renderer, &UiRenderer::act);
    QSignalSpy changed(combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
    h.render(QString(tmpl).arg(7).toUtf8().constData());
    QCOMPARE(combo->currentIndex(), 2);  // limited to the last
    h.render(QString(tmpl).arg(-3).toUtf8().constData());
    QCOMPARE(combo->currentIndex(), 0);
    // The index has moved from 1 to 2 to 0 by now. Sending on such a change would return the
    // program's own state to it as a command.
    QCOMPARE(acts.count(), 0);  // updates never dispatch
    // QComboBox emits activated only for a choice made by the user, so the test emits it to play
    // that part. Index 1 is "Bo 5", hence the 5 below.
    emit combo->activated(1);
    QCOMPARE(acts.count(), 1);
    QCOMPARE(acts[0][0].toJsonObject().value("body").toObject().value("bestOf").toInt(), 5);
    emit combo->activated(2);  // no action
    QCOMPARE(acts.count(), 1);
  }

  void buttonsDispatchTheirRequest() {
    Host h;
    // "#" stays out of the raw strings: moc takes it for a directive there.
    h.render(R"({"t":"col","id":"root","c":[{"t":"button","id":"p","text":"+1","key":"A","do":{"method":"POST","path":"/api/command","body":{"type":"point"}},"confirm":"Chắc?"},{"t":"button","id":"off","text":"x","off":true,"do":{"method":"POST","path":"/api/x"}},{"t":"button","id":"t","style":"team","text":"ĐỘI A","color":")" "#112233" R"(","ink":"bad","key":"B","do":{"method":"POST","path":"/api/t"}}]})");
    auto* p = static_cast<FitButton*>(h.renderer.widgetFor("p"));
    // The key hint is added to the text after two spaces; a team button keeps it apart in keyLabel
    // instead.
    QCOMPARE(p->fullText, QString("+1  [A]"));
    auto* t = dynamic_cast<TeamButton*>(h.renderer.widgetFor("t"));
    QVERIFY(t);
    QCOMPARE(t->background, QColor("#112233"));
    // "bad" is no colour, so the ink falls back to white.
    QCOMPARE(t->ink, QColor("#ffffff"));
    QCOMPARE(t->keyLabel, QString("B"));
    QSignalSpy acts(&h.renderer, &UiRenderer::act);
    QVERIFY(h.renderer.pressNode("p"));
    QCOMPARE(acts.count(), 1);
    // The question is only handed on with the request. The renderer does not wait for an answer,
    // so asking is up to whoever receives the signal.
    QCOMPARE(acts[0][1].toString(), QString("Chắc?"));
    // pressNode returns false and sends nothing for a disabled button, an unknown id or, further
    // down, a hidden button.
    QVERIFY(!h.renderer.pressNode("off"));
    QVERIFY(!h.renderer.pressNode("missing"));
    QVERIFY(h.renderer.pressNode("t"));
    QCOMPARE(acts.count(), 2);
    h.renderer.widgetFor("p")->hide();
    QVERIFY(!h.renderer.pressNode("p"));
  }

  // A style changed to "team" on the same id keeps the widget class it was
  // built with.
  void styleChangeKeepsClass() {
    Host h;
    h.render(R"({"t":"col","id":"root","c":[{"t":"button","id":"b","text":"x"}]})");
    QWidget* before = h.renderer.widgetFor("b");
    // The style is not part of the structure key, so this tree is applied in place and the new
    // text still arrives.
    h.render(R"({"t":"col","id":"root","c":[{"t":"button","id":"b","text":"y","style":"team"}]})");
    QCOMPARE(h.renderer.widgetFor("b"), before);
    QVERIFY(dynamic_cast<FitButton*>(before));
    QCOMPARE(static_cast<FitButton*>(before)->fullText, QString("y"));
  }

  void buttonStyles_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("bold");
    QTest::newRow("hero") << "hero" << "" << 52 << true;
    QTest::newRow("primary") << "primary" << "" << 44 << true;
    QTest::newRow("chip") << "chip" << "" << 24 << false;
    QTest::newRow("chip-on") << "chip-on" << "" << 24 << true;
    QTest::newRow("plain") << "" << "" << 30 << false;
    // An icon raises the chip from 24 to 38 pixels.
    QTest::newRow("chip with icon") << "chip" << "yellow" << 38 << false;
  }
  void buttonStyles() {
    QFETCH(QString, style);
    QFETCH(QString, icon);
    QFETCH(int, height);
    QFETCH(bool, bold);
    Host h;
    QJsonObject b{{"t", "button"}, {"id", "b"}, {"text", "Thẻ vàng"}, {"style", style}, {"icon", icon}, {"key", "1"}};
    h.renderer.renderView(QJsonObject{{"t", "col"}, {"id", "root"}, {"c", QJsonArray{b}}}, 0);
    auto* w = static_cast<FitButton*>(h.renderer.widgetFor("b"));
    // Fixed at that height; the sheet's box (border, padding) comes on top.
    QCOMPARE(w->minimumHeight(), w->maximumHeight());
    // Up to 8 pixels are allowed for the box, so "hero" may be 52 to 60 high, while its sheet must
    // name exactly 52.
    QVERIFY(w->minimumHeight() >= height && w->minimumHeight() <= height + 8);
    QCOMPARE(w->bold, bold);
    QVERIFY(w->baseStyleSheet.startsWith(QString("QPushButton{margin:0;height:%1px;").arg(height)));
    if (!icon.isEmpty()) {
      QCOMPARE(w->fullText, QString("Thẻ vàng"));
      // With an icon the key hint moves from the text to the tooltip.
      QCOMPARE(w->toolTip(), QString("Thẻ vàng  [1]"));
      QVERIFY(!w->icon().isNull());
    } else {
      QCOMPARE(w->fullText, QString("Thẻ vàng  [1]"));
    }
  }

  void clockTexts_data() {
    QTest::addColumn<QJsonObject>("clock");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("text");
    // A fixed time keeps the results independent of when the test runs.
    const qint64 t0 = 1700000000000;
    QTest::newRow("stopped") << clock("up", 65000, false, 0, 0) << t0 << "01:05";
    QTest::newRow("hours") << clock("up", 3723000, false, 0, 0) << t0 << "1:02:03";
    // 1000 ms of base plus the 4000 ms since the start make 5 seconds.
    QTest::newRow("running up") << clock("up", 1000, true, t0 - 4000, 0) << t0 << "00:05";
    // Above the limit the clock stays at 45:00 and the rest is shown apart: 2833000 - 2700000 =
    // 133000 ms, or 02:13. Exactly at the limit, as in the next row, nothing is added.
    QTest::newRow("added time") << clock("up", 2833000, false, 0, 2700000) << t0 << "45:00 +02:13";
    QTest::newRow("at the limit") << clock("up", 2700000, false, 0, 2700000) << t0 << "45:00";
    QTest::newRow("down past zero") << clock("down", 3000, true, t0 - 10000, 0) << t0 << "00:00";
    // 600000 - 61000 = 539000 ms, or 8 minutes 59 seconds.
    QTest::newRow("down running") << clock("down", 600000, true, t0 - 61000, 0) << t0 << "08:59";
    QTest::newRow("down ignores limit") << clock("down", 2833000, false, 0, 2700000) << t0 << "47:13";
    // A start that lies in the future counts as no time passed, so the base is shown and not a
    // value below it.
    QTest::newRow("start ahead") << clock("up", 5000, true, t0 + 9000, 0) << t0 << "00:05";
    QTest::newRow("negative base") << clock("up", -5000, false, 0, 0) << t0 << "00:00";
    // The mode is compared with its case: "Down" is not "down", so the clock counts up, 5000 +
    // 1000 = 6000 ms.
    QTest::newRow("mode case") << clock("Down", 5000, true, t0 - 1000, 0) << t0 << "00:06";
  }
  void clockTexts() {
    // This local variable hides the helper function clock() in the rest of the body.
    QFETCH(QJsonObject, clock);
    QFETCH(qint64, now);
    QFETCH(QString, text);
    QCOMPARE(clockText(ClockData::fromJson(clock), now), text);
  }

  // Clock labels run from the server's time, estimated from serverNow.
  void clocksTickFromServerTime() {
    Host h;
    qint64 serverNow = QDateTime::currentMSecsSinceEpoch() + 3600000;  // an hour ahead
    // Started 125 seconds ago by the server's clock, so 02:05. By the local clock the start would
    // lie almost an hour ahead and the label would read 00:00.
    QJsonObject c{{"t", "clock"}, {"id", "k"}, {"clock", clock("up", 0, true, serverNow - 125000, 0)}};
    h.renderer.renderView(QJsonObject{{"t", "col"}, {"id", "root"}, {"c", QJsonArray{c}}}, serverNow);
    auto* l = qobject_cast<QLabel*>(h.renderer.widgetFor("k"));
    // 125000 ms is the very start of a second, which leaves the test nearly a full second before
    // the text would become 02:06.
    QCOMPARE(l->text(), QString("02:05"));
    QVERIFY(l->font().bold());
  }
};

// Registration happens while static objects are set up, so the suite is in the list before main()
// starts.
DOCK_SUITE(RendererTest)
#include "renderer_test.moc"
