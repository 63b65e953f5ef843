// The pick dialog and the wizard, answered by a script of clicks.
#include <QCheckBox>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTabBar>
#include <QTest>

#include "dockplugin/dialogs.h"
#include "modal_script.h"
#include "suite.h"

using namespace quarro;

namespace {

// Text that does not parse gives an empty object and no error, so a typing mistake in a prompt
// shows up as a dialog without content.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// A goal: the scorer from the team's squad, or an own goal from the other.
const char* goalPrompt = R"({"title":"Bàn thắng","field":"number","mode":"pick",
  "groups":[{"title":"ĐỘI A","items":[{"label":"9 · Minh","value":9},{"label":"10 · Long","value":10,"off":true}]},
            {"title":"Phản lưới","kind":"own","items":[{"label":"4 · Tùng","value":4}]}],
  "options":[{"label":"Phạt đền","kind":"penalty"}]})";

// The "from" of the later steps names the field whose answer selects their group: team 1 leaves
// the group with value 1. The label "8   ·  Bình" has extra spaces on purpose, since the summary
// is expected to collapse them, and "3 · Duy" is switched off but still listed.
const char* subPrompt = R"({"title":"Thay người","mode":"wizard","steps":[
  {"title":"Đội","field":"team","groups":[{"title":"Đội","items":[{"label":"ĐỘI A","value":0},{"label":"ĐỘI B","value":1}]}]},
  {"title":"Cầu thủ ra","field":"out","from":"team","groups":[
     {"title":"ĐỘI A","value":0,"items":[{"label":"7 · An","value":7}]},
     {"title":"ĐỘI B","value":1,"items":[{"label":"8   ·  Bình","value":8},{"label":"5 · Cường","value":5},{"label":"3 · Duy","value":3,"off":true}]}]},
  {"title":"Cầu thủ vào","field":"in","from":"team","groups":[
     {"title":"ĐỘI A","value":0,"items":[{"label":"17 · Đức","value":17}]},
     {"title":"ĐỘI B","value":1,"items":[{"label":"18 · Hải","value":18}]}]}]})";

// There is no "from" here, so both teams are offered in one step. groupField makes that step give
// two answers, the item's value under "number" and the value of its group under "team".
const char* cardPrompt = R"({"title":"Thẻ vàng","mode":"wizard","steps":[
  {"title":"Cầu thủ","field":"number","groupField":"team","groups":[
     {"title":"ĐỘI A","value":0,"items":[{"label":"7 · An","value":7}]},
     {"title":"ĐỘI B","value":1,"items":[{"label":"8 · Bình","value":8}]}]}]})";

}  // namespace

// The dialogs block until they are closed, so each ModalScript is created before the call that
// opens the dialog. Its functions run while the dialog is up, one for each page in turn. What they
// see is mostly stored in local variables and compared once the dialog has returned.
class DialogsTest : public QObject {
  Q_OBJECT
 private slots:
  // Expected answers are compact JSON with sorted keys, so "kind" stands before "number". A
  // group's own kind beats the tick box, which is why a ticked own goal is still "own".
  void pickResults_data() {
    QTest::addColumn<QByteArray>("prompt");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QByteArray>("answers");
    QTest::newRow("plain") << QByteArray(goalPrompt) << 0 << false << QByteArray(R"({"number":9})");
    QTest::newRow("ticked") << QByteArray(goalPrompt) << 0 << true << QByteArray(R"({"kind":"penalty","number":9})");
    QTest::newRow("own goal wins") << QByteArray(goalPrompt) << 1 << true << QByteArray(R"({"kind":"own","number":4})");
    // Without a field name the answer goes under "number". The value 3.7 is cut to 3, and ticking
    // adds no kind when the prompt has no options.
    QTest::newRow("no field") << QByteArray(R"({"groups":[{"title":"x","items":[{"label":"a","value":3.7}]}]})") << 0
                              << true << QByteArray(R"({"number":3})");
    // The first option has no kind, so the tick takes it from the second.
    QTest::newRow("field named") << QByteArray(R"({"field":"team","groups":[{"title":"x","items":[{"label":"a","value":1}]}],"options":[{"label":"t"},{"label":"u","kind":"second"}]})")
                                 << 0 << true << QByteArray(R"({"kind":"second","team":1})");
  }
  void pickResults() {
    QFETCH(QByteArray, prompt);
    QFETCH(int, group);
    QFETCH(bool, ticked);
    QFETCH(QByteArray, answers);
    // The item index is always 0; the rows vary the group and the tick.
    QJsonObject got = pickResult(QJsonDocument::fromJson(prompt).object(), group, 0, ticked);
    QCOMPARE(QJsonDocument(got).toJson(QJsonDocument::Compact), answers);
  }

  // The tick box on the first tab answers a penalty; on the own-goal tab it
  // is hidden and the answer is "own" even when it was ticked before.
  void goalPickWithTabs() {
    QWidget parent;
    QJsonObject answers;
    bool tickHiddenOnOwn = false;
    bool offDisabled = false;
    int tabs = 0;
    ModalScript script({[&](QWidget* d) {
      // A dialog without a tab bar would count as 0 tabs and fail the comparison below, instead of
      // crashing here.
      tabs = d->findChild<QTabBar*>() ? d->findChild<QTabBar*>()->count() : 0;
      offDisabled = !buttonNamed(d, "10 · Long")->isEnabled();
      // Ticked before the tab is changed, because the case of interest is a box that is hidden
      // while it is still ticked.
      d->findChild<QCheckBox*>()->setChecked(true);
      d->findChild<QTabBar*>()->setCurrentIndex(1);
      tickHiddenOnOwn = d->findChild<QCheckBox*>()->isHidden();
      click(d, "4 · Tùng");
    }});
    QVERIFY(runPickDialog(&parent, parse(goalPrompt), answers));
    QCOMPARE(tabs, 2);
    QVERIFY(offDisabled);
    QVERIFY(tickHiddenOnOwn);
    QCOMPARE(QJsonDocument(answers).toJson(QJsonDocument::Compact), QByteArray(R"({"kind":"own","number":4})"));

    // The same prompt, answered on the first tab, where the tick does count.
    ModalScript ticked({[&](QWidget* d) {
      d->findChild<QCheckBox*>()->setChecked(true);
      click(d, "9 · Minh");
    }});
    QVERIFY(runPickDialog(&parent, parse(goalPrompt), answers));
    QCOMPARE(QJsonDocument(answers).toJson(QJsonDocument::Compact), QByteArray(R"({"kind":"penalty","number":9})"));
  }

  void emptyTeamSkipAndClose() {
    QWidget parent;
    QJsonObject prompt = parse(R"({"title":"Bàn thắng","groups":[{"title":"ĐỘI A","items":[]}]})");
    // The old entry shows that the answers are replaced, not added to: after the skip nothing but
    // "skip" is left.
    QJsonObject answers{{"old", 1}};
    bool placeholder = false;
    ModalScript skip({[&](QWidget* d) {
      auto* b = buttonNamed(d, "Chưa nhập đội hình (tab Đội hình trong app)");
      placeholder = b && !b->isEnabled();
      // With no options in the prompt the tick box still exists but is hidden, so it is looked up
      // and not expected to be null.
      QVERIFY(d->findChild<QCheckBox*>()->isHidden());
      click(d, "Không rõ cầu thủ");
    }});
    QVERIFY(runPickDialog(&parent, prompt, answers));
    QVERIFY(placeholder);
    QCOMPARE(answers, (QJsonObject{{"skip", true}}));
    // Closing must leave the caller's object as it was, which the old entry makes visible.
    QJsonObject untouched{{"old", 1}};
    ModalScript close({[&](QWidget* d) { click(d, "Đóng"); }});
    QVERIFY(!runPickDialog(&parent, prompt, untouched));
    QCOMPARE(untouched, (QJsonObject{{"old", 1}}));
  }

  // Team B chosen first: only team B's players follow; going back from the
  // summary and choosing again replaces that step's line and answer.
  void substitutionWizard() {
    QWidget parent;
    QJsonObject answers;
    QString summary, secondSummary;
    // Starts at -1 so that a page which never ran cannot be taken for one without buttons.
    int outButtons = -1;
    ModalScript script({
        [&](QWidget* d) { click(d, "ĐỘI B"); },
        [&](QWidget* d) {
          outButtons = 0;
          // Adds 1 for each button whose text has the dot of a player's label. Team B gives 3,
          // including the player who is switched off; a list with both teams would give 4.
          for (auto* b : d->findChildren<QPushButton*>()) outButtons += b->text().contains("·");
          click(d, "8   ·  Bình");
        },
        [&](QWidget* d) { click(d, "18 · Hải"); },
        [&](QWidget* d) {
          summary = allLabels(d);
          click(d, "Quay lại");
        },
        [&](QWidget* d) { click(d, "Quay lại"); },
        [&](QWidget* d) { click(d, "5 · Cường"); },
        [&](QWidget* d) { click(d, "18 · Hải"); },
        [&](QWidget* d) {
          secondSummary = allLabels(d);
          click(d, "Xác nhận");
        },
    });
    QVERIFY(runWizard(&parent, parse(subPrompt), answers));
    // Proves that every scripted page was reached, so the wizard did not end early with an answer
    // that happens to fit.
    QVERIFY(script.done());
    QCOMPARE(outButtons, 3);
    QCOMPARE(summary, QString("<b>Thay người</b><br><br>Đội: ĐỘI B<br>Cầu thủ ra: 8 · Bình<br>Cầu thủ vào: 18 · Hải<br>\n"));
    // The outgoing player was chosen twice, yet has a single line, with the later choice. The
    // answer below likewise holds 5 and not 8.
    QCOMPARE(secondSummary,
             QString("<b>Thay người</b><br><br>Đội: ĐỘI B<br>Cầu thủ ra: 5 · Cường<br>Cầu thủ vào: 18 · Hải<br>\n"));
    QCOMPARE(QJsonDocument(answers).toJson(QJsonDocument::Compact), QByteArray(R"({"in":18,"out":5,"team":1})"));
  }

  void cardWizardOverBothTeams() {
    QWidget parent;
    QJsonObject answers;
    QString summary;
    QString heading;
    ModalScript script({
        [&](QWidget* d) {
          heading = allLabels(d);
          // The player belongs to the second team, so the tab has to be changed before the button
          // is clicked.
          d->findChild<QTabBar*>()->setCurrentIndex(1);
          click(d, "8 · Bình");
        },
        [&](QWidget* d) {
          summary = allLabels(d);
          click(d, "Xác nhận");
        },
    });
    QVERIFY(runWizard(&parent, parse(cardPrompt), answers));
    // The summary page is not counted as a step, hence 1/1 for a wizard that shows two pages.
    QVERIFY(heading.contains("Bước 1/1 · Chọn cầu thủ"));
    // The line names the team as well as the player, because this step offers both teams and the
    // player alone would not say which was meant.
    QVERIFY(summary.contains("Cầu thủ: ĐỘI B · 8 · Bình<br>"));
    QCOMPARE(QJsonDocument(answers).toJson(QJsonDocument::Compact), QByteArray(R"({"number":8,"team":1})"));
  }

  void wizardCancelsAndEmptyPrompts() {
    QWidget parent;
    QJsonObject answers;
    // No script is waiting here, so the call has to return by itself: a wizard without steps must
    // not open a dialog that nobody answers.
    QVERIFY(!runWizard(&parent, parse(R"({"title":"x","steps":[]})"), answers));
    ModalScript cancel({[&](QWidget* d) { click(d, "7 · An"); }, [&](QWidget* d) { click(d, "Huỷ"); }});
    QVERIFY(!runWizard(&parent, parse(cardPrompt), answers));
    // A player had been chosen before the cancel on the summary page, so answers are handed over
    // on confirmation and not step by step.
    QVERIFY(answers.isEmpty());
    ModalScript close({[&](QWidget* d) { click(d, "Đóng"); }});
    QVERIFY(!runWizard(&parent, parse(cardPrompt), answers));
  }

  // OBS may destroy the dock while its dialog runs (OBS closing).
  void parentDestroyedWhileOpen() {
    // Created on the heap because the script deletes it while the dialog runs. The call then has
    // to return false without using the parent again.
    auto* parent = new QWidget;
    QJsonObject answers;
    ModalScript script({[&](QWidget*) { delete parent; }});
    QVERIFY(!runPickDialog(parent, parse(goalPrompt), answers));
  }
};

DOCK_SUITE(DialogsTest)
#include "dialogs_test.moc"
