/*
 * Asks the operator for the answers a button's prompt needs, in one pick dialog or in a wizard of
 * several steps, and hands them back as a JSON object. Both build their dialog from the prompt's
 * groups: tabs choose a group, and its items are laid out as buttons in a grid that is refilled on
 * each tab change. Clicking an item records the answer and closes the dialog. The calls block in
 * the dialog's own event loop, during which the dock and its dialogs may be destroyed, so each
 * checks that its dialog still exists before going on. The caller's answers are written only on
 * success.
 */
#include "dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QVBoxLayout>

#include "client.h"

namespace quarro {

namespace {

const char* const itemSheet = "QPushButton{text-align:left;padding:4px 10px;}";

// takeAt passes the layout item to the caller, so it is deleted here by hand. The widget is not
// owned by that item and needs its own deletion, left to the event loop.
void clearGrid(QGridLayout* grid) {
  while (QLayoutItem* item = grid->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

QTabBar* groupTabs(QDialog* dlg, const QJsonArray& groups) {
  auto* tabs = new QTabBar(dlg);
  // The tabs share the full width of the dialog.
  tabs->setExpanding(true);
  for (const QJsonValue& g : groups) tabs->addTab(g.toObject().value("title").toString());
  return tabs;
}

// The grid the items of the shown group are laid out in.
QGridLayout* addItemArea(QDialog* dlg, QVBoxLayout* layout) {
  auto* area = new QWidget(dlg);
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  layout->addWidget(area);
  return grid;
}

// One item of a group; a button in place of the items when there are none.
QPushButton* addItemButton(QGridLayout* grid, const QJsonObject& item, int minHeight, int row, int column) {
  auto* b = new QPushButton(item.value("label").toString(), grid->parentWidget());
  // An item marked "off" stays visible but cannot be chosen.
  b->setEnabled(!item.value("off").toBool());
  b->setMinimumHeight(minHeight);
  b->setStyleSheet(itemSheet);
  grid->addWidget(b, row, column);
  return b;
}

void addNoItems(QGridLayout* grid, const QString& text) {
  auto* none = new QPushButton(text, grid->parentWidget());
  // Disabled, since it serves only as a notice in the first cell.
  none->setEnabled(false);
  grid->addWidget(none, 0, 0);
}

// Group 0 shown at once, and the chosen tab's group on every change.
template <typename Show>
void followTabs(QDialog* dlg, QTabBar* tabs, bool anyGroup, Show& show) {
  // The bar was filled before the connection below was made, so its first selection went unheard
  // and group 0 must be shown by hand. tabs is null when there are fewer than two groups.
  if (anyGroup) show(0);
  // show is captured by reference, so the caller's function object must live for as long as the
  // dialog can change tabs.
  if (tabs) QObject::connect(tabs, &QTabBar::currentChanged, dlg, [&show](int i) {
      // The index is -1 when the bar has no current tab.
      if (i >= 0) show(i);
    });
}

// A button that Return does not press by itself.
QPushButton* plainButton(const QString& text, QDialog* dlg) {
  auto* b = new QPushButton(text, dlg);
  b->setAutoDefault(false);
  return b;
}

// The bottom row: the first buttons at the left, the rest at the right.
void addBottomRow(QVBoxLayout* layout, std::initializer_list<QPushButton*> left,
                  std::initializer_list<QPushButton*> right) {
  auto* bottom = new QHBoxLayout;
  for (QPushButton* b : left) bottom->addWidget(b);
  // The stretch takes the spare width and so pushes the second list to the right edge.
  bottom->addStretch(1);
  for (QPushButton* b : right) bottom->addWidget(b);
  layout->addLayout(bottom);
}

// The first option's kind that is not empty, for a ticked box.
QString tickedKind(const QJsonObject& prompt) {
  for (const QJsonValue& o : prompt.value("options").toArray()) {
    QString k = o.toObject().value("kind").toString();
    if (!k.isEmpty()) return k;
  }
  return {};
}

// A dialog that OBS may destroy with its dock while the dialog's own loop
// runs (OBS closing): a dialog on the stack would then be deleted twice.
struct OwnedDialog {
  QPointer<QDialog> p;
  explicit OwnedDialog(QWidget* parent) : p(new QDialog(parent)) {}
  // The pointer turns null if the parent has already destroyed the dialog, and deleting null does
  // nothing.
  ~OwnedDialog() { delete p.data(); }
};

}  // namespace

// Turns one click into answers. The value goes under the prompt's field, or under "number" when
// the prompt names none. A kind is added from the group if it has one, otherwise from the options
// if the box is ticked; with neither, the key is left out.
QJsonObject pickResult(const QJsonObject& prompt, int groupIndex, int itemIndex, bool ticked) {
  QJsonObject group = prompt.value("groups").toArray().at(groupIndex).toObject();
  QJsonObject item = group.value("items").toArray().at(itemIndex).toObject();
  QString field = prompt.contains("field") ? prompt.value("field").toString() : QStringLiteral("number");
  QJsonObject answers;
  // Truncated to a whole number and stored as a JSON number: 7.9 becomes 7, and a value that is
  // not a number becomes 0.
  answers[field] = double(jsonInteger(item.value("value")));
  QString kind = group.value("kind").toString();
  if (!kind.isEmpty())
    answers["kind"] = kind;
  else if (ticked) {
    QString k = tickedKind(prompt);
    if (!k.isEmpty()) answers["kind"] = k;
  }
  return answers;
}

// Returns false with answers untouched when the dialog is closed, rejected or destroyed. The skip
// button counts as an answer, giving {"skip": true} in place of a field.
bool runPickDialog(QWidget* parent, const QJsonObject& prompt, QJsonObject& answers) {
  QJsonArray groups = prompt.value("groups").toArray();
  OwnedDialog owned(parent);
  QDialog& dlg = *owned.p;
  dlg.setWindowTitle(prompt.value("title").toString());
  auto* layout = new QVBoxLayout(&dlg);
  layout->setSpacing(8);
  // A single group gets no tab bar; its items are shown at once.
  QTabBar* tabs = groups.size() >= 2 ? groupTabs(&dlg, groups) : nullptr;
  if (tabs) layout->addWidget(tabs);
  QGridLayout* grid = addItemArea(&dlg, layout);
  auto* tick = new QCheckBox(&dlg);
  QJsonArray options = prompt.value("options").toArray();
  bool hasOptions = !options.isEmpty();
  // One box stands for the whole options list: the first option gives its label, while the kind it
  // adds comes from the first option that has one.
  if (hasOptions)
    tick->setText(options.at(0).toObject().value("label").toString());
  else
    tick->hide();
  layout->addWidget(tick);
  QJsonObject chosen;

  // Captures by reference, which holds because exec keeps this function's variables alive while
  // clicks and tab changes arrive.
  auto showGroup = [&](int gi) {
    clearGrid(grid);
    QJsonObject group = groups.at(gi).toObject();
    // The box is hidden for a group with its own kind. It may still be ticked from another tab,
    // but pickResult lets the group's kind win.
    tick->setVisible(hasOptions && group.value("kind").toString().isEmpty());
    QJsonArray items = group.value("items").toArray();
    if (items.isEmpty()) addNoItems(grid, QStringLiteral("Chưa nhập đội hình (tab Đội hình trong app)"));
    for (int k = 0; k < items.size(); k++) {
      // Three to a row: item 4 lands in row 1, column 1.
      QPushButton* b = addItemButton(grid, items.at(k).toObject(), 34, k / 3, k % 3);
      // gi and k are copied because they are gone by the time of the click; the rest lives in the
      // outer function.
      QObject::connect(b, &QPushButton::clicked, &dlg, [&, gi, k] {
        chosen = pickResult(prompt, gi, k, tick->isChecked());
        dlg.accept();
      });
    }
    for (int c = 0; c < 3; c++) grid->setColumnStretch(c, 1);
  };
  followTabs(&dlg, tabs, !groups.isEmpty(), showGroup);

  QPushButton* skip = plainButton(QStringLiteral("Không rõ cầu thủ"), &dlg);
  QPushButton* close = plainButton(QStringLiteral("Đóng"), &dlg);
  addBottomRow(layout, {skip}, {close});
  QObject::connect(skip, &QPushButton::clicked, &dlg, [&] {
    chosen = QJsonObject{{"skip", true}};
    dlg.accept();
  });
  QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
  dlg.setMinimumWidth(520);
  int result = dlg.exec();
  // The pointer is tested first: if the dock took the dialog with it, dlg refers to a destroyed
  // object and must not be used.
  if (!owned.p || result != QDialog::Accepted) return false;
  answers = chosen;
  return true;
}

// Runs the steps as a loop over s, with a new dialog for each pass. A choice moves s forward, the
// back button moves it back, and s equal to the number of steps shows the summary to confirm.
// Closing any of these dialogs drops everything collected. A prompt without steps returns false at
// once.
bool runWizard(QWidget* parent, const QJsonObject& prompt, QJsonObject& answers) {
  QJsonArray steps = prompt.value("steps").toArray();
  if (steps.isEmpty()) return false;
  QString title = prompt.value("title").toString();
  QJsonObject collected;
  QStringList summary;  // one line per step reached, in order
  // Runs parallel to summary and holds the step each line belongs to; both must grow and shrink
  // together.
  QList<int> summaryStep;
  int s = 0;
  while (true) {
    if (s == steps.size()) {
      OwnedDialog owned(parent);
      QDialog& dlg = *owned.p;
      dlg.setWindowTitle(title);
      auto* layout = new QVBoxLayout(&dlg);
      layout->setSpacing(8);
      // Title and lines are escaped because the label reads rich text; a name containing "<" would
      // otherwise be taken as markup.
      QString html = QStringLiteral("<b>%1</b><br><br>").arg(title.toHtmlEscaped());
      for (const QString& line : summary) html += line.toHtmlEscaped() + "<br>";
      auto* label = new QLabel(html, &dlg);
      label->setTextFormat(Qt::RichText);
      label->setWordWrap(true);
      layout->addWidget(label);
      QPushButton* back = plainButton(QStringLiteral("Quay lại"), &dlg);
      QPushButton* cancel = plainButton(QStringLiteral("Huỷ"), &dlg);
      auto* ok = new QPushButton(QStringLiteral("Xác nhận"), &dlg);
      // Return confirms here, unlike on the other buttons of this row.
      ok->setDefault(true);
      ok->setMinimumHeight(36);
      addBottomRow(layout, {back}, {cancel, ok});
      // Back and cancel both reject the dialog, so this flag is what tells them apart afterwards.
      bool goBack = false;
      QObject::connect(back, &QPushButton::clicked, &dlg, [&] {
        goBack = true;
        dlg.reject();
      });
      QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
      QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
      dlg.setMinimumWidth(420);
      int result = dlg.exec();
      if (!owned.p) return false;
      if (result == QDialog::Accepted) {
        answers = collected;
        return true;
      }
      if (!goBack) return false;
      // Returns to the last step. The collected answers and the summary lines stay until a new
      // choice replaces them.
      s--;
      continue;
    }
    QJsonObject step = steps.at(s).toObject();
    QString field = step.value("field").toString();
    QString groupField = step.value("groupField").toString();
    QString from = step.value("from").toString();
    QJsonArray offered;
    for (const QJsonValue& g : step.value("groups").toArray()) {
      // "from" names an earlier answer that narrows this step: if that answer was 2, only groups
      // with value 2 are offered. An answer not yet collected reads as 0. Without "from" every
      // group is offered.
      if (from.isEmpty() || jsonInteger(g.toObject().value("value")) == jsonInteger(collected.value(from)))
        offered.append(g);
    }
    OwnedDialog owned(parent);
    QDialog& dlg = *owned.p;
    dlg.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dlg);
    layout->setSpacing(8);
    // s counts from 0 and the heading from 1, so s = 1 of three steps reads 2/3.
    auto* heading = new QLabel(QStringLiteral("Bước %1/%2 · Chọn %3")
                                   .arg(s + 1)
                                   .arg(steps.size())
                                   .arg(step.value("title").toString().toLower()),
                               &dlg);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    layout->addWidget(heading);
    QTabBar* tabs = offered.size() >= 2 ? groupTabs(&dlg, offered) : nullptr;
    if (tabs) layout->addWidget(tabs);
    QGridLayout* grid = addItemArea(&dlg, layout);

    auto showGroup = [&](int gi) {
      // Tab indexes refer to offered, the filtered list, and not to the step's full list of
      // groups.
      clearGrid(grid);
      QJsonObject group = offered.at(gi).toObject();
      QJsonArray items = group.value("items").toArray();
      if (items.isEmpty()) addNoItems(grid, QStringLiteral("Không có cầu thủ phù hợp (nhập ở tab Đội thi đấu trong app)"));
      // One or two items use two columns, more use three: with four items the last falls into row
      // 1, column 0.
      int columns = items.size() > 2 ? 3 : 2;
      for (int k = 0; k < items.size(); k++) {
        QJsonObject item = items.at(k).toObject();
        QPushButton* b = addItemButton(grid, item, 36, k / columns, k % columns);
        // group and item are copied because they end with showGroup; step, field and s belong to
        // the current pass of the loop, which waits in exec.
        QObject::connect(b, &QPushButton::clicked, &dlg, [&, group, item] {
          collected[field] = double(jsonInteger(item.value("value")));
          // Some steps record the group as well as the item, which a later step can then name in
          // its "from".
          if (!groupField.isEmpty()) collected[groupField] = double(jsonInteger(group.value("value")));
          QString line = step.value("title").toString() + ": ";
          // The group's title is added only when there was a choice of groups.
          if (offered.size() >= 2) line += group.value("title").toString() + " · ";
          // simplified turns line breaks and runs of spaces in a label into single spaces, keeping
          // the summary at one line per step.
          line += item.value("label").toString().simplified();
          while (!summaryStep.isEmpty() && summaryStep.last() >= s) {
            summaryStep.removeLast();
            summary.removeLast();
          }
          summary << line;
          summaryStep << s;
          dlg.accept();
        });
      }
      for (int c = 0; c < 3; c++) grid->setColumnStretch(c, 1);
    };
    followTabs(&dlg, tabs, !offered.isEmpty(), showGroup);
    QPushButton* back = plainButton(QStringLiteral("Quay lại"), &dlg);
    QPushButton* close = plainButton(QStringLiteral("Đóng"), &dlg);
    // Disabled on the first step, which keeps s from falling below 0.
    back->setEnabled(s > 0);
    addBottomRow(layout, {back}, {close});
    bool goBack = false;
    QObject::connect(back, &QPushButton::clicked, &dlg, [&] {
      goBack = true;
      dlg.reject();
    });
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
    dlg.setMinimumWidth(520);
    int result = dlg.exec();
    // Checked before s is moved: a destroyed dialog means the parent is going too, so no further
    // dialog may be opened on it.
    if (!owned.p) return false;
    if (result == QDialog::Accepted) {
      s++;
    } else if (goBack) {
      s--;
    } else {
      return false;
    }
  }
}

}  // namespace quarro
