/*
 * Writes log text to an optional file and to standard output. One mutex guards the descriptor and
 * the output switch and is held for the whole of a write, so lines from several threads do not mix
 * and the file is not closed under a writer.
 */
#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "base/files.h"

namespace quarro::base::log {
namespace {
std::mutex mu;
int fileFd = -1;
bool toStdout = true;

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // A failed write drops the rest of the text; callers are not told.
    if (n <= 0) return;
    s.remove_prefix(size_t(n));
  }
}

void emit(std::string_view s) {
  std::lock_guard lk(mu);
  if (fileFd >= 0) writeAll(fileFd, s);
  if (toStdout) writeAll(1, s);
}
}  // namespace

Status openFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return osError("open", path, errno);
  std::lock_guard lk(mu);
  // The old file is closed only once the new one is open, so a failed open leaves logging as it
  // was.
  if (fileFd >= 0) ::close(fileFd);
  fileFd = fd;
  return {};
}

void closeFile() {
  std::lock_guard lk(mu);
  if (fileFd >= 0) ::close(fileFd);
  fileFd = -1;
}

void setStdout(bool on) {
  std::lock_guard lk(mu);
  toStdout = on;
}

void line(std::string_view text) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string s = prefix;
  s += text;
  if (s.empty() || s.back() != '\n') s += '\n';
  emit(s);
}

void raw(std::string_view text) { emit(text); }

}  // namespace quarro::base::log
