/*
 * Wraps POSIX file calls so that a reported failure comes back as an Error from osError, which
 * turns errno into a kind that callers can test. Both file writers share writeAll, skip the
 * remaining steps after a first failure and still close the descriptor. Replacing a file whole
 * goes through a temporary name and a folder sync, while the in-place write works on the target
 * directly.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quarro::base {
namespace fs = std::filesystem;

Error osError(std::string_view op, const fs::path& path, int err) {
  std::string msg = std::string(op) + " " + path.string() + ": " + std::strerror(err);
  // A file under /proc of a process that has just ended answers ESRCH: for a
  // reader it is as gone as a missing file.
  if (err == ENOENT || err == ESRCH) return Error::plain(ErrNotExist, msg);
  if (err == EEXIST) return Error::plain(ErrExists, msg);
  return Error::plain(ErrIO, msg);
}

namespace {
Status writeAll(int fd, std::string_view data, const fs::path& path) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      // A signal came before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return osError("write", path, errno);
    }
    // write may take fewer bytes than it was given; the next round goes on from there.
    off += size_t(n);
  }
  return {};
}
}  // namespace

Status syncDir(const fs::path& dir) {
  // The parent path of a bare file name is empty and stands for the current folder.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osError("open", dir, errno);
  ::fsync(fd);
  ::close(fd);
  return {};
}

Status syncPath(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  int rc = ::fsync(fd);
  // close may change errno, so the result of the sync is saved first.
  int e = errno;
  ::close(fd);
  if (rc != 0) return osError("sync", path, e);
  return {};
}

Status writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  fs::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return osError("open", tmp, errno);
  ::fchmod(fd, mode);
  Status st = writeAll(fd, data, tmp);
  if (st && ::fsync(fd) != 0) st = osError("sync", tmp, errno);
  if (::close(fd) != 0 && st) st = osError("close", tmp, errno);
  // Renaming only after a successful sync keeps the name from pointing at content that has not
  // reached the disk.
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = osError("rename", tmp, errno);
  if (!st) {
    ::unlink(tmp.c_str());
    return st;
  }
  (void)syncDir(path.parent_path());
  return {};
}

Status writeFileInPlace(const fs::path& path, std::string_view data, unsigned mode) {
  // O_TRUNC empties the file before the first byte is written, so a later failure can leave it
  // empty or cut short.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return osError("open", path, errno);
  ::fchmod(fd, mode);
  Status st = writeAll(fd, data, path);
  if (st && ::fsync(fd) != 0) st = osError("sync", path, errno);
  if (::close(fd) != 0 && st) st = osError("close", path, errno);
  return st;
}

Result<std::string> readFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return osError("read", path, e);
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

Status makeDirs(const fs::path& dir) {
  std::error_code ec;
  fs::path cur;
  for (const auto& part : dir) {
    cur /= part;
    if (cur.empty()) continue;
    // For a/b/c this makes a, then a/b, then a/b/c. EEXIST also comes back when the name is a
    // plain file, so the stat below checks that the full path is a folder; it follows symbolic
    // links.
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return osError("mkdir", cur, errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return osError("stat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return osError("mkdir", dir, ENOTDIR);
  return {};
}

Status moveAside(const fs::path& path, std::string_view suffix) {
  fs::path to = path;
  to += std::string(suffix);
  if (::rename(path.c_str(), to.c_str()) != 0) return osError("rename", path, errno);
  return {};
}

Status renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // An unsupported call or flag goes on to the hard link; other errors, an existing target among
  // them, end here.
  if (errno != ENOSYS && errno != EINVAL) return osError("rename", from, errno);
#endif
  // Filesystems without renameat2: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return osError("rename", from, errno);
  ::unlink(from.c_str());
  return {};
}

}  // namespace quarro::base
