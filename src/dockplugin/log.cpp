/*
 * Prefixes each line and hands it to one process-wide hook, or to Qt's messages while none is set.
 */
#include "log.h"

#include <QDebug>

namespace quarro {

namespace {
LogHook currentHook = nullptr;
}

void setLogHook(LogHook hook) { currentHook = hook; }

void dockLog(int level, const QString& text) {
  QByteArray line = QStringLiteral("[ZUMRA Live] ").toUtf8() + text.toUtf8();
  if (currentHook) {
    currentHook(level, line);
    return;
  }
  // Lower is more severe: 100 warns, 300 informs.
  if (level <= LogError)
    qWarning("%s", line.constData());
  else
    qInfo("%s", line.constData());
}

}  // namespace quarro
