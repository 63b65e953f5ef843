/*
 * Runs the suites from dockSuites() one after another on a single QApplication and exits with 1 if
 * any test in them failed.
 */
#include <QApplication>
#include <QFont>
#include <QTest>
#include <memory>

#include "suite.h"

std::vector<std::function<QObject*()>>& dockSuites() {
  static std::vector<std::function<QObject*()>> all;
  return all;
}

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plug-in as it is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Offscreen default fonts differ between Qt 5 and 6: one known font for all.
  QFont f("DejaVu Sans");
  f.setPointSizeF(9);
  QApplication::setFont(f);
  int failed = 0;
  for (auto& make : dockSuites()) {
    std::unique_ptr<QObject> suite(make());
    failed += QTest::qExec(suite.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
