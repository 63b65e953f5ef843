#pragma once
// The program's log: each line gets a "YYYY/MM/DD HH:MM:SS " local-time
// prefix and goes to the log file first (when one is open), then to standard
// output. Most lines begin with the name of the part that writes them.
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"

namespace quarro::base::log {

// Opens (appending) the log file; lines written before go to standard output only.
Status openFile(const std::filesystem::path& path);
void closeFile();
// Writes one line (a trailing newline is added when missing).
void line(std::string_view text);
// Writes text without the date prefix (the start banner).
void raw(std::string_view text);
// Quiet standard output (tests that check only the file).
void setStdout(bool on);

template <class... Args>
void printf(fmt::format_string<Args...> f, Args&&... args) {
  line(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace quarro::base::log
