#pragma once
// The OBS plug-in carried inside the program, and its copy into OBS's own
// plug-in folder: the state the settings and the self-test show, and the
// install the settings button and the -install-dock mode run.
#include <chrono>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quarro::dockinstall {

inline constexpr base::Kind ErrNoDock{"dockinstall: no dock in this build or unsupported system"};
inline constexpr base::Kind ErrOBSRunning{"dockinstall: OBS is running"};
inline constexpr base::Kind ErrNeedsAdmin{"dockinstall: administrator rights are needed"};

// The plug-in library inside a package and inside the plug-in folder.
inline constexpr std::string_view kPluginFile = "bin/64bit/zumra-live-dock.so";

struct Package {
  // Relative path ("/" between folders) to the file's bytes.
  std::map<std::string, std::string> files;

  bool Empty() const { return files.empty(); }
  // The plug-in library's fingerprint; empty when the package lacks it.
  std::string Fingerprint() const;
};

// The first 4 bytes of the SHA-256 digest as 8 lower-case hex digits.
std::string Fingerprint(std::string_view bytes);

// The files built into the program; empty for a build without the plug-in.
Package Embedded();
// OBS's per-user plug-in folder for this plug-in: $XDG_CONFIG_HOME (else
// ~/.config) + obs-studio/plugins/zumra-live-dock. Empty without a home.
std::string DefaultDir();

struct Status {
  std::string state;  // "unavailable", "missing", "current" or "outdated"
  std::string message;
  std::string installed;
  std::string bundled;
  std::string path;
  bool obsOpen = false;
};

// Whether the caller gave up within the given time (a request's client
// leaving); true ends the wait at once.
using EndedWithin = std::function<bool(std::chrono::milliseconds)>;

struct Installer {
  std::string Dir;  // empty: the system is not supported
  Package Pkg;
  std::function<bool()> OBSRunning;               // may be absent
  std::function<base::Status()> Elevate;          // may be absent (so on Linux)

  Status GetStatus() const;
  // Copies every file over its installed one through a ".new" file and a
  // rename, in path order; refuses while OBS runs.
  base::Status Install() const;
  // Install; on a permission failure starts the elevated copy and waits up
  // to limit for the install to read as current.
  base::Status InstallOrElevate(const EndedWithin& ended, std::chrono::milliseconds limit) const;
};

// The -install-dock mode's line for the terminal when Install failed: what
// stopped it and what the operator can do, in plain words, ending in a line break.
std::string FailureLine(const base::Error& err, const Installer& in);

namespace detail {
struct File {
  std::string_view path;
  std::string_view bytes;
};
// Written at build time: the plug-in's output and its locale files.
std::span<const File> embeddedFiles();
}  // namespace detail

}  // namespace quarro::dockinstall
