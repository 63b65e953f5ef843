/*
 * Works out where the OBS plug-in belongs, tells how the copy there compares with the one carried
 * in the program, and installs or replaces it. An install writes each file beside its target and
 * renames it into place, then reads the plug-in library back through the same status check that
 * the settings show. Failures carry a kind, and that kind steers what follows: a permission
 * failure leads to the elevated copy where one is available, and the terminal line is worded by
 * it. The installer keeps no state between calls; the files on disk are the only record.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/random.h"
#include "base/text.h"
#include "dockinstall/dockinstall.h"
#include "fmt/format.h"

namespace quarro::dockinstall {
namespace fs = std::filesystem;

namespace {

// A failure of one step; permission failures become ErrNeedsAdmin.
base::Error failure(std::string_view op, const fs::path& path, int err) {
  // Only these two codes become ErrNeedsAdmin, the kind InstallOrElevate needs to see before it
  // starts the elevated copy. The text opens with the kind's own words, which FailureLine cuts off
  // again.
  if (err == EACCES || err == EPERM) {
    return base::Error::plain(ErrNeedsAdmin,
                              fmt::format("{}: {} {}: {}", ErrNeedsAdmin.text, op, path.string(), std::strerror(err)));
  }
  return base::osError(op, path, err);
}

// Creates the folder and the parents it lacks with mode 0755 whatever the
// umask, so OBS (run by the same user or another) can read into them.
base::Status makeFolders(const fs::path& dir) {
  // Collected from the deepest folder upwards: for /a/b/c with only /a present this holds /a/b/c,
  // then /a/b.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return failure("mkdir", dir, ENOTDIR);
      break;
    }
    if (errno != ENOENT) return failure("stat", p, errno);
    missing.push_back(p);
    // The root is its own parent, so without this stop the walk would never end there.
    if (p == p.parent_path()) break;
  }
  // Walked backwards so that each parent exists before its child. EEXIST is accepted because
  // another process may have made the folder since the stat.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return failure("mkdir", *it, errno);
    // mkdir's mode is cut by the umask (077 would leave 0700), hence the separate chmod. Folders
    // found by the walk above keep their own mode.
    if (::chmod(it->c_str(), 0755) != 0) return failure("chmod", *it, errno);
  }
  return {};
}

// Writes the whole file and flushes it to disk. The first failure is the one returned, and the
// descriptor is closed on every path once open has succeeded.
base::Status writeNew(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failure("open", path, errno);
  base::Status st;
  // The mode given to open is subject to the umask and is ignored for a ".new" file that already
  // exists, so it is set again here.
  if (::fchmod(fd, 0644) != 0) st = failure("chmod", path, errno);
  size_t off = 0;
  while (st && off < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from off until all are written;
    // an interrupted call is simply repeated.
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      st = failure("write", path, errno);
      break;
    }
    off += size_t(n);
  }
  // Flushed before the caller renames, so that a crash cannot leave the final name on contents
  // that never reached the disk.
  if (st && ::fsync(fd) != 0) st = failure("sync", path, errno);
  if (::close(fd) != 0 && st) st = failure("close", path, errno);
  return st;
}

// One file through its ".new" name. A ".new" left half-written by any
// failed step is removed, so the folder never keeps a torn copy.
base::Status installFile(const fs::path& target, std::string_view bytes) {
  if (auto st = makeFolders(target.parent_path()); !st) return st;
  // The ".new" name lies in the target's own folder, which lets rename replace the target in one
  // step: a reader finds either the old file or the complete new one.
  fs::path fresh = target;
  fresh += ".new";
  base::Status st = writeNew(fresh, bytes);
  if (st && ::rename(fresh.c_str(), target.c_str()) != 0) st = failure("rename", fresh, errno);
  if (!st) ::unlink(fresh.c_str());
  return st;
}

}  // namespace

std::string Fingerprint(std::string_view bytes) { return base::hexEncode(base::sha256(bytes).substr(0, 4)); }

// The namespace is spelled out in the call because inside this member the plain name would find
// the member, not the free function.
std::string Package::Fingerprint() const {
  auto it = files.find(std::string(kPluginFile));
  return it == files.end() ? std::string() : dockinstall::Fingerprint(it->second);
}

Package Embedded() {
  Package p;
  for (const auto& f : detail::embeddedFiles()) p.files.emplace(std::string(f.path), std::string(f.bytes));
  return p;
}

std::string DefaultDir() {
  fs::path base;
  // A relative XDG_CONFIG_HOME is invalid and ignored, as OBS itself does.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    base = fs::path(h) / ".config";
  } else {
    return {};
  }
  return (base / "obs-studio" / "plugins" / "zumra-live-dock").string();
}

// The checks run from the general to the particular: no folder, no library in the package, nothing
// readable installed, then the comparison. The bundled fingerprint, path and obsOpen are filled in
// whatever the state.
Status Installer::GetStatus() const {
  Status s;
  s.bundled = Pkg.Fingerprint();
  s.path = Dir;
  s.obsOpen = OBSRunning ? OBSRunning() : false;
  auto packaged = Pkg.files.find(std::string(kPluginFile));
  if (Dir.empty()) {
    s.state = "unavailable";
    s.message = "Dock OBS chưa hỗ trợ hệ điều hành này.";
    return s;
  }
  if (packaged == Pkg.files.end()) {
    s.state = "unavailable";
    s.message = "Bản app này không kèm Dock.";
    return s;
  }
  auto installed = base::readFile(fs::path(Dir) / kPluginFile);
  // Any read failure counts as "missing", not just an absent file.
  if (!installed.ok()) {
    s.state = "missing";
    s.message = "Chưa cài Dock vào OBS.";
    return s;
  }
  s.installed = dockinstall::Fingerprint(*installed);
  // The full bytes decide; the short fingerprints are only there to be shown.
  if (*installed == packaged->second) {
    s.state = "current";
    s.message = "Dock đã là bản mới nhất.";
  } else {
    s.state = "outdated";
    s.message = "Dock trong OBS khác bản đi kèm app. Nên cập nhật.";
  }
  return s;
}

// Stops at the first file that fails; files already renamed into place stay. Success is reported
// only after the library has been read back and matches the package.
base::Status Installer::Install() const {
  if (Dir.empty() || !Pkg.files.count(std::string(kPluginFile))) return base::Error::plain(ErrNoDock, std::string(ErrNoDock.text));
  if (OBSRunning && OBSRunning()) return base::Error::plain(ErrOBSRunning, std::string(ErrOBSRunning.text));
  // std::map walks its keys in ascending byte order.
  for (const auto& [rel, bytes] : Pkg.files) {
    if (auto st = installFile(fs::path(Dir) / rel, bytes); !st) return st;
  }
  auto s = GetStatus();
  if (s.state != "current") return base::Error::plain(base::ErrIO, "dockinstall: files written but the dock is " + s.state);
  return {};
}

// Failures other than a permission one, such as OBS running, are returned as they are. Once the
// elevated copy is started, its progress is seen only through the installed file.
base::Status Installer::InstallOrElevate(const EndedWithin& ended, std::chrono::milliseconds limit) const {
  auto st = Install();
  if (st || !st.error().is(ErrNeedsAdmin)) return st;
  if (!Elevate) return st;
  if (auto e = Elevate(); !e) return e;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Checked before the time left, so even a limit of zero gets one look.
    if (GetStatus().state == "current") return {};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) {
      return base::Error::plain(base::ErrIO,
                                "dockinstall: the elevated install did not finish (was the permission prompt declined?)");
    }
    // At most 300 ms between looks, and less at the end: with 100 ms left it waits 100.
    auto tick = std::min(left, std::chrono::milliseconds(300));
    if (!ended) {
      std::this_thread::sleep_for(tick);
    } else if (ended(tick)) {
      // This ends the wait only; nothing here stops the elevated copy.
      return base::Error::plain(base::ErrCanceled, std::string(base::ErrCanceled.text));
    }
  }
}

std::string FailureLine(const base::Error& err, const Installer& in) {
  if (err.is(ErrOBSRunning)) {
    return "quarro-live: OBS is running, and it holds the dock's files while it runs. Close OBS completely, then run "
           "quarro-live -install-dock again.\n";
  }
  if (err.is(ErrNoDock)) {
    if (in.Dir.empty()) {
      return "quarro-live: cannot find OBS's plug-in folder: neither XDG_CONFIG_HOME nor HOME is set.\n";
    }
    return "quarro-live: this build carries no OBS dock; it is built only where OBS's and Qt 5's development files "
           "are installed.\n";
  }
  std::string why = err.message();
  if (err.is(ErrNeedsAdmin)) {
    // The kind's own words speak of administrator rights; here it is the folder's owner that matters.
    std::string_view detail = why;
    // "<kind text>: open /x.new: Permission denied" is cut to "open /x.new: Permission denied".
    // detail is a view into why, which must stay alive until the line is formatted.
    if (base::startsWith(detail, ErrNeedsAdmin.text)) detail.remove_prefix(ErrNeedsAdmin.text.size());
    if (base::startsWith(detail, ": ")) detail.remove_prefix(2);
    return fmt::format("quarro-live: no permission to write the OBS dock into {} ({}). Give your user that folder, "
                       "then run quarro-live -install-dock again.\n",
                       in.Dir, detail);
  }
  return fmt::format("quarro-live: could not install the OBS dock into {}: {}\n", in.Dir, why);
}

}  // namespace quarro::dockinstall
