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

void clearGrid(QGridLayout* grid) {
  while (QLayoutItem* item = grid->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

QTabBar* groupTabs(QDialog* dlg, const QJsonArray& groups) {
  auto* tabs = new QTabBar(dlg);
  tabs->setExpanding(true);
  for (const QJsonValue& g : groups) tabs->addTab(g.toObject().value("title").toString());
  return tabs;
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
  ~OwnedDialog() { delete p.data(); }
};

}  // namespace

QJsonObject pickResult(const QJsonObject& prompt, int groupIndex, int itemIndex, bool ticked) {
  QJsonObject group = prompt.value("groups").toArray().at(groupIndex).toObject();
  QJsonObject item = group.value("items").toArray().at(itemIndex).toObject();
  QString field = prompt.contains("field") ? prompt.value("field").toString() : QStringLiteral("number");
  QJsonObject answers;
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

bool runPickDialog(QWidget* parent, const QJsonObject& prompt, QJsonObject& answers) {
  QJsonArray groups = prompt.value("groups").toArray();
  OwnedDialog owned(parent);
  QDialog& dlg = *owned.p;
  dlg.setWindowTitle(prompt.value("title").toString());
  auto* layout = new QVBoxLayout(&dlg);
  layout->setSpacing(8);
  QTabBar* tabs = groups.size() >= 2 ? groupTabs(&dlg, groups) : nullptr;
  if (tabs) layout->addWidget(tabs);
  auto* area = new QWidget(&dlg);
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  layout->addWidget(area);
  auto* tick = new QCheckBox(&dlg);
  QJsonArray options = prompt.value("options").toArray();
  bool hasOptions = !options.isEmpty();
  if (hasOptions)
    tick->setText(options.at(0).toObject().value("label").toString());
  else
    tick->hide();
  layout->addWidget(tick);
  QJsonObject chosen;

  auto showGroup = [&](int gi) {
    clearGrid(grid);
    QJsonObject group = groups.at(gi).toObject();
    tick->setVisible(hasOptions && group.value("kind").toString().isEmpty());
    QJsonArray items = group.value("items").toArray();
    if (items.isEmpty()) {
      auto* none = new QPushButton(QStringLiteral("Chưa nhập đội hình (tab Đội hình trong app)"), area);
      none->setEnabled(false);
      grid->addWidget(none, 0, 0);
    }
    for (int k = 0; k < items.size(); k++) {
      QJsonObject item = items.at(k).toObject();
      auto* b = new QPushButton(item.value("label").toString(), area);
      b->setEnabled(!item.value("off").toBool());
      b->setMinimumHeight(34);
      b->setStyleSheet(itemSheet);
      QObject::connect(b, &QPushButton::clicked, &dlg, [&, gi, k] {
        chosen = pickResult(prompt, gi, k, tick->isChecked());
        dlg.accept();
      });
      grid->addWidget(b, k / 3, k % 3);
    }
    for (int c = 0; c < 3; c++) grid->setColumnStretch(c, 1);
  };
  if (!groups.isEmpty()) showGroup(0);
  if (tabs) QObject::connect(tabs, &QTabBar::currentChanged, &dlg, [&](int i) {
      if (i >= 0) showGroup(i);
    });

  auto* bottom = new QHBoxLayout;
  auto* skip = new QPushButton(QStringLiteral("Không rõ cầu thủ"), &dlg);
  auto* close = new QPushButton(QStringLiteral("Đóng"), &dlg);
  skip->setAutoDefault(false);
  close->setAutoDefault(false);
  bottom->addWidget(skip);
  bottom->addStretch(1);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  QObject::connect(skip, &QPushButton::clicked, &dlg, [&] {
    chosen = QJsonObject{{"skip", true}};
    dlg.accept();
  });
  QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
  dlg.setMinimumWidth(520);
  int result = dlg.exec();
  if (!owned.p || result != QDialog::Accepted) return false;
  answers = chosen;
  return true;
}

bool runWizard(QWidget* parent, const QJsonObject& prompt, QJsonObject& answers) {
  QJsonArray steps = prompt.value("steps").toArray();
  if (steps.isEmpty()) return false;
  QString title = prompt.value("title").toString();
  QJsonObject collected;
  QStringList summary;  // one line per step reached, in order
  QList<int> summaryStep;
  int s = 0;
  while (true) {
    if (s == steps.size()) {
      OwnedDialog owned(parent);
      QDialog& dlg = *owned.p;
      dlg.setWindowTitle(title);
      auto* layout = new QVBoxLayout(&dlg);
      layout->setSpacing(8);
      QString html = QStringLiteral("<b>%1</b><br><br>").arg(title.toHtmlEscaped());
      for (const QString& line : summary) html += line.toHtmlEscaped() + "<br>";
      auto* label = new QLabel(html, &dlg);
      label->setTextFormat(Qt::RichText);
      label->setWordWrap(true);
      layout->addWidget(label);
      auto* bottom = new QHBoxLayout;
      auto* back = new QPushButton(QStringLiteral("Quay lại"), &dlg);
      auto* cancel = new QPushButton(QStringLiteral("Huỷ"), &dlg);
      auto* ok = new QPushButton(QStringLiteral("Xác nhận"), &dlg);
      back->setAutoDefault(false);
      cancel->setAutoDefault(false);
      ok->setDefault(true);
      ok->setMinimumHeight(36);
      bottom->addWidget(back);
      bottom->addStretch(1);
      bottom->addWidget(cancel);
      bottom->addWidget(ok);
      layout->addLayout(bottom);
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
      s--;
      continue;
    }
    QJsonObject step = steps.at(s).toObject();
    QString field = step.value("field").toString();
    QString groupField = step.value("groupField").toString();
    QString from = step.value("from").toString();
    QJsonArray offered;
    for (const QJsonValue& g : step.value("groups").toArray()) {
      if (from.isEmpty() || jsonInteger(g.toObject().value("value")) == jsonInteger(collected.value(from)))
        offered.append(g);
    }
    OwnedDialog owned(parent);
    QDialog& dlg = *owned.p;
    dlg.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dlg);
    layout->setSpacing(8);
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
    auto* area = new QWidget(&dlg);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    layout->addWidget(area);

    auto showGroup = [&](int gi) {
      clearGrid(grid);
      QJsonObject group = offered.at(gi).toObject();
      QJsonArray items = group.value("items").toArray();
      if (items.isEmpty()) {
        auto* none = new QPushButton(QStringLiteral("Không có cầu thủ phù hợp (nhập ở tab Đội thi đấu trong app)"), area);
        none->setEnabled(false);
        grid->addWidget(none, 0, 0);
      }
      int columns = items.size() > 2 ? 3 : 2;
      for (int k = 0; k < items.size(); k++) {
        QJsonObject item = items.at(k).toObject();
        auto* b = new QPushButton(item.value("label").toString(), area);
        b->setEnabled(!item.value("off").toBool());
        b->setMinimumHeight(36);
        b->setStyleSheet(itemSheet);
        QObject::connect(b, &QPushButton::clicked, &dlg, [&, group, item] {
          collected[field] = double(jsonInteger(item.value("value")));
          if (!groupField.isEmpty()) collected[groupField] = double(jsonInteger(group.value("value")));
          QString line = step.value("title").toString() + ": ";
          if (offered.size() >= 2) line += group.value("title").toString() + " · ";
          line += item.value("label").toString().simplified();
          while (!summaryStep.isEmpty() && summaryStep.last() >= s) {
            summaryStep.removeLast();
            summary.removeLast();
          }
          summary << line;
          summaryStep << s;
          dlg.accept();
        });
        grid->addWidget(b, k / columns, k % columns);
      }
      for (int c = 0; c < 3; c++) grid->setColumnStretch(c, 1);
    };
    if (!offered.isEmpty()) showGroup(0);
    if (tabs) QObject::connect(tabs, &QTabBar::currentChanged, &dlg, [&](int i) {
        if (i >= 0) showGroup(i);
      });
    auto* bottom = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("Quay lại"), &dlg);
    auto* close = new QPushButton(QStringLiteral("Đóng"), &dlg);
    back->setAutoDefault(false);
    close->setAutoDefault(false);
    back->setEnabled(s > 0);
    bottom->addWidget(back);
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    bool goBack = false;
    QObject::connect(back, &QPushButton::clicked, &dlg, [&] {
      goBack = true;
      dlg.reject();
    });
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
    dlg.setMinimumWidth(520);
    int result = dlg.exec();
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
