#pragma once
// Drives modal dialogs from a test: each step runs on the next modal widget
// that opens, so a test can answer a chain of dialogs.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

struct ModalScript {
  using Step = std::function<void(QWidget*)>;
  std::vector<Step> steps;
  size_t next = 0;
  QPointer<QWidget> last;
  QTimer timer;

  explicit ModalScript(std::vector<Step> s) : steps(std::move(s)) {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m || m == last || next >= steps.size()) return;
      last = m;
      steps[next++](m);
    });
    timer.start();
  }
  bool done() const { return next == steps.size(); }
};

inline QAbstractButton* buttonNamed(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QAbstractButton*>()) {
    if (b->text() == text && !b->property("deleting").toBool()) return b;
  }
  return nullptr;
}

// A button that is not there fails the test and closes the dialog, so a
// wrong script ends at once instead of leaving the dialog waiting.
inline void click(QWidget* w, const QString& text) {
  if (QAbstractButton* b = buttonNamed(w, text)) {
    b->click();
    return;
  }
  QTest::qFail(qPrintable("no button " + text), __FILE__, __LINE__);
  if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
}

inline QString allLabels(QWidget* w) {
  QString out;
  for (auto* l : w->findChildren<QLabel*>()) out += l->text() + "\n";
  return out;
}
