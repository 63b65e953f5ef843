#pragma once
// The plug-in's log. Inside OBS the module points the hook at OBS's own log;
// alone (tests, benchmarks) lines go to Qt's message channels.
#include <QString>

namespace quarro {

inline constexpr int LogError = 100;
inline constexpr int LogInfo = 300;

// level is OBS's: 100 error, 300 information; line is already prefixed.
using LogHook = void (*)(int level, const QByteArray& line);
void setLogHook(LogHook hook);

// Writes "[ZUMRA Live] " followed by text.
void dockLog(int level, const QString& text);

}  // namespace quarro
