// The plug-in installer on real folders: the states it reports, what one
// install leaves behind when a step fails, and the permission case as an
// unprivileged user against a folder root owns.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <grp.h>

#include "base/context.h"
#include "base/files.h"
#include "dockinstall/dockinstall.h"

namespace quarro::dockinstall {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A small package under the real relative paths, so tests don't depend on whether a plug-in was
// built.
Package samplePackage() {
  Package p;
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape. The padding makes the file just over 5000 bytes, well above the 1024-byte limit
  // that one test sets to break a write half-way.
  p.files["bin/64bit/zumra-live-dock.so"] = std::string("\x7f" "ELF plug-in") + std::string(5000, 'x');
  p.files["data/locale/en-US.ini"] = "Dock=\"Dock\"\n";
  p.files["data/locale/vi-VN.ini"] = "Dock=\"Dock\"\n";
  return p;
}

// A folder for one test, removed with everything in it at the end of the scope, also when an
// ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "dockinstall-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so it needs a writable string, and it creates
    // the folder with access for its owner only.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Access is restored first, so that a change of rights in a test doesn't block the removal.
    // Both calls take an error code, because an exception must not leave a destructor.
    fs::permissions(path_, fs::perms::all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read(const fs::path& p) {
  auto r = base::readFile(p);
  // An unreadable file becomes a marker text, so a comparison fails with a clear message and the
  // test goes on.
  return r.ok() ? *r : std::string("<absent>");
}

unsigned mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Keeps the permission bits and drops the file type. The struct starts zeroed, so a path that
  // doesn't exist gives 0 and matches no expected mode.
  return st.st_mode & 07777;
}

// Runs fn in a child process (for a user or a limit of its own); its exit code.
int inChild(const std::function<int()>& fn) {
  // A user change or a resource limit made in the child ends with it and leaves the test process
  // as it was. A failed EXPECT in the child wouldn't reach the parent's results, so fn reports
  // through its return code instead.
  pid_t pid = ::fork();
  // _exit skips destructors and exit handlers. With a normal return, the child's copy of TempDir
  // would delete the folder the parent is still using.
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 100 plus the signal number, 109 for SIGKILL for example,
  // which stays apart from the small codes the tests return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Walks one folder through missing, current, outdated and current again, after the two cases in
// which nothing can be installed.
TEST(Status, States) {
  TempDir tmp;
  // The values are the folder, the package, the check for a running OBS and the way to elevate.
  // With no check given, OBS counts as closed.
  Installer in{(tmp.path() / "plugins" / "zumra-live-dock").string(), samplePackage(), nullptr, nullptr};
  const std::string bundled = Fingerprint(in.Pkg.files.at(std::string(kPluginFile)));
  ASSERT_EQ(bundled.size(), 8u);

  // No folder is known. The state is the same as for a build without a plug-in, and so is the
  // error; only the message tells them apart.
  Installer noSystem{"", samplePackage(), nullptr, nullptr};
  EXPECT_EQ(noSystem.GetStatus().state, "unavailable");
  EXPECT_EQ(noSystem.GetStatus().message, "Dock OBS chưa hỗ trợ hệ điều hành này.");
  EXPECT_TRUE(noSystem.Install().error().is(ErrNoDock));

  Installer noDock{in.Dir, Package{}, nullptr, nullptr};
  auto s = noDock.GetStatus();
  EXPECT_EQ(s.state, "unavailable");
  EXPECT_EQ(s.message, "Bản app này không kèm Dock.");
  EXPECT_EQ(s.bundled, "");
  EXPECT_TRUE(noDock.Install().error().is(ErrNoDock));
  // A refused install must not even create the folder.
  EXPECT_FALSE(fs::exists(in.Dir));

  s = in.GetStatus();
  EXPECT_EQ(s.state, "missing");
  EXPECT_EQ(s.message, "Chưa cài Dock vào OBS.");
  EXPECT_EQ(s.bundled, bundled);
  EXPECT_EQ(s.installed, "");
  EXPECT_EQ(s.path, in.Dir);
  EXPECT_FALSE(s.obsOpen);

  ASSERT_TRUE(in.Install().ok());
  s = in.GetStatus();
  EXPECT_EQ(s.state, "current");
  EXPECT_EQ(s.message, "Dock đã là bản mới nhất.");
  EXPECT_EQ(s.installed, bundled);

  // One byte off.
  fs::path lib = fs::path(in.Dir) / kPluginFile;
  std::string bytes = read(lib);
  // Changes the last byte from x to y and keeps the length, so only a comparison of the contents
  // can notice it.
  bytes.back() = 'y';
  ASSERT_TRUE(base::writeFileInPlace(lib, bytes, 0644).ok());
  s = in.GetStatus();
  EXPECT_EQ(s.state, "outdated");
  EXPECT_EQ(s.message, "Dock trong OBS khác bản đi kèm app. Nên cập nhật.");
  EXPECT_EQ(s.bundled, bundled);
  EXPECT_EQ(s.installed, Fingerprint(bytes));
  EXPECT_NE(s.installed, bundled);
  // Installing again puts it right.
  ASSERT_TRUE(in.Install().ok());
  EXPECT_EQ(in.GetStatus().state, "current");
}

TEST(Install, WritesEveryFileWithItsOwnModesWhateverTheUmask) {
  TempDir tmp;
  Installer in{(tmp.path() / "config" / "obs-studio" / "plugins" / "zumra-live-dock").string(), samplePackage(),
               [] { return false; }, nullptr};
  // With this umask, plain creation would give 0600 for files and 0700 for folders. The expected
  // 0644 and 0755 need the installer to set the modes itself.
  mode_t old = ::umask(077);
  // The result is kept and checked only after the umask is restored; an ASSERT in between would
  // leave the strict umask to the tests that follow.
  auto st = in.Install();
  ::umask(old);
  ASSERT_TRUE(st.ok()) << st.error().message();
  for (auto& [rel, bytes] : in.Pkg.files) {
    fs::path p = fs::path(in.Dir) / rel;
    EXPECT_EQ(read(p), bytes) << rel;
    EXPECT_EQ(mode(p), 0644u) << rel;
    // Files are written under a ".new" name first; none of these may be left after a successful
    // install.
    EXPECT_FALSE(fs::exists(p.string() + ".new")) << rel;
  }
  // "config" is in the list because the installer creates the parent folders too, and they need
  // the same modes.
  for (fs::path d : {tmp.path() / "config", fs::path(in.Dir), fs::path(in.Dir) / "bin" / "64bit",
                     fs::path(in.Dir) / "data" / "locale"})
    EXPECT_EQ(mode(d), 0755u) << d;
}

TEST(Install, RefusalsAndFailuresLeaveNothingHalfWritten) {
  // OBS runs: nothing written.
  {
    TempDir tmp;
    Installer in{(tmp.path() / "zumra-live-dock").string(), samplePackage(), [] { return true; }, nullptr};
    auto st = in.Install();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(ErrOBSRunning));
    EXPECT_EQ(st.error().message(), "dockinstall: OBS is running");
    EXPECT_TRUE(in.GetStatus().obsOpen);
    EXPECT_FALSE(fs::exists(in.Dir));
  }
  // The plug-in folder is a regular file: an ordinary failure, nothing else written.
  {
    TempDir tmp;
    fs::path dir = tmp.path() / "zumra-live-dock";
    // The stream is a temporary, so the text is written and the file closed by the end of this
    // statement.
    std::ofstream(dir) << "not a folder";
    Installer in{dir.string(), samplePackage(), nullptr, nullptr};
    auto st = in.Install();
    ASSERT_FALSE(st.ok());
    // A file in the way is not a question of rights. Reporting it as one would ask for
    // administrator rights that don't help.
    EXPECT_FALSE(st.error().is(ErrNeedsAdmin));
    EXPECT_EQ(read(dir), "not a folder");
    // The file itself is the one entry left, so no temporary file or folder was put beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
  }
  // A failure after the first file: the written one stays, in path order the
  // library comes first; the failing target keeps no ".new".
  {
    TempDir tmp;
    fs::path dir = tmp.path() / "zumra-live-dock";
    // The library under "bin" comes before this path and vi-VN.ini after it. So the first is
    // installed, the second fails and the third is never reached.
    fs::create_directories(dir / "data" / "locale" / "en-US.ini");  // a folder where a file goes
    Installer in{dir.string(), samplePackage(), nullptr, nullptr};
    auto st = in.Install();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(fs::is_regular_file(dir / kPluginFile));
    EXPECT_FALSE(fs::exists(dir / "data" / "locale" / "en-US.ini.new"));
    EXPECT_FALSE(fs::exists(dir / "data" / "locale" / "vi-VN.ini"));
  }
  // A write that fails half-way (the file size limit) removes its ".new".
  {
    TempDir tmp;
    fs::path dir = tmp.path() / "zumra-live-dock";
    Installer in{dir.string(), samplePackage(), nullptr, nullptr};
    // The limit has to be set in a child: it would hit every file the test process writes, and
    // without privileges a lowered hard limit can't be raised again.
    int code = inChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limit of 1024 bytes. With SIGXFSZ ignored, a write beyond it returns an
      // error instead of killing the process, so the installer gets to run its cleanup.
      rlimit lim{1024, 1024};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      auto st = in.Install();
      // Code 1 is the wrong outcome and 2 a ".new" file left behind, so the parent's failure
      // message shows which check went wrong.
      if (st.ok() || st.error().is(ErrNeedsAdmin)) return 1;
      return fs::exists(dir / "bin" / "64bit" / "zumra-live-dock.so.new") ? 2 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir / kPluginFile));
  }
}

// What -install-dock prints when it fails, for each way an install fails.
TEST(Install, EveryFailureIsExplainedInTheTerminal) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "zumra-live-dock").string();
  std::ofstream(tmp.path() / "file") << "not a folder";
  // The given error is for a failure that this test doesn't provoke on a real folder; the other
  // rows run the installer and use what it returns.
  struct Case {
    const char* name;
    Installer in;
    std::optional<base::Error> given;  // none: the installer's own failure
    std::string line;
  };
  // Several rows share dir, which works because none of them installs anything there: OBS is
  // running, the package is empty, or the error is given and Install is not called.
  Case cases[] = {
      {"OBS runs", {dir, samplePackage(), [] { return true; }, nullptr}, std::nullopt,
       "quarro-live: OBS is running, and it holds the dock's files while it runs. Close OBS completely, then run "
       "quarro-live -install-dock again.\n"},
      {"a build without the plug-in", {dir, Package{}, nullptr, nullptr}, std::nullopt,
       "quarro-live: this build carries no OBS dock; it is built only where OBS's and Qt 5's development files are "
       "installed.\n"},
      {"no home to find OBS in", {"", samplePackage(), nullptr, nullptr}, std::nullopt,
       "quarro-live: cannot find OBS's plug-in folder: neither XDG_CONFIG_HOME nor HOME is set.\n"},
      {"a folder of another user", {dir, samplePackage(), nullptr, nullptr},
       base::Error::plain(ErrNeedsAdmin, "dockinstall: administrator rights are needed: mkdir " + dir +
                                             ": Permission denied"),
       "quarro-live: no permission to write the OBS dock into " + dir + " (mkdir " + dir +
           ": Permission denied). Give your user that folder, then run quarro-live -install-dock again.\n"},
      {"any other failure", {(tmp.path() / "file").string(), samplePackage(), nullptr, nullptr}, std::nullopt,
       "quarro-live: could not install the OBS dock into " + (tmp.path() / "file").string() + ": "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Install runs only when no error is given. Otherwise the row for another user's folder would
    // succeed, since this one is writable.
    base::Error err = c.given ? *c.given : c.in.Install().error();
    std::string line = FailureLine(err, c.in);
    if (std::string_view(c.name) == "any other failure") {
      // The end of this line depends on the system's error text, so the row holds only the
      // beginning and the next check adds the message that was returned.
      EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
      EXPECT_EQ(line, c.line + err.message() + "\n");
    } else {
      EXPECT_EQ(line, c.line);
    }
  }
}

// As the unprivileged user against a folder root owns. The elevated copy is
// played by the parent (root), which installs once the child asks for it.
TEST(Install, WithoutTheRightsToWriteAsksForAdministrator) {
  // Only root can switch to another user and own a folder that this user can't write to.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user against a root-owned folder";
  TempDir tmp;
  fs::path config = tmp.path() / "config";
  fs::create_directories(config);
  // mkdtemp leaves the folder closed to others, so the unprivileged user couldn't even reach
  // "config". Read and enter rights for all make the missing right to write the only obstacle.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(config, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const std::string dir = (config / "obs-studio" / "plugins" / "zumra-live-dock").string();

  auto asNobody = [](const std::function<int()>& fn) {
    return inChild([&] {
      // Groups first and the user last: once the user id is given up, the process may no longer
      // change its groups. Real, effective and saved ids are all set, so there is no way back.
      // Code 90 marks a failed switch, apart from the codes of the checks.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        return 90;
      return fn();
    });
  };
  // Without a way to elevate: needs_admin, nothing written.
  EXPECT_EQ(asNobody([&] {
              Installer in{dir, samplePackage(), nullptr, nullptr};
              // The first argument lets the caller stop the wait, and the second is the longest
              // time to wait. With no Elevate set, neither matters, and the lack of rights is
              // returned.
              auto st = in.InstallOrElevate(nullptr, 1s);
              if (st.ok()) return 1;
              if (!st.error().is(ErrNeedsAdmin)) return 2;
              return st.error().message().rfind("dockinstall: administrator rights are needed", 0) == 0 ? 0 : 3;
            }),
            0);
  // Checked by the parent as root, which can see the folder whatever the child's rights are.
  EXPECT_FALSE(fs::exists(config / "obs-studio"));
  // An elevated copy that never finishes: the limit ends the wait; a caller
  // that leaves ends it at once; an elevation refused is returned as it is.
  EXPECT_EQ(asNobody([&] {
              // This elevation reports success but installs nothing, as when the prompt is
              // dismissed. Only the time limit can end the wait.
              Installer in{dir, samplePackage(), nullptr, [] { return base::Status(); }};
              auto st = in.InstallOrElevate(nullptr, 700ms);
              if (st.ok() || st.error().message() !=
                                 "dockinstall: the elevated install did not finish (was the permission prompt declined?)")
                return 1;
              // The callback returns true to say that the caller has gone. The limit of 60 seconds
              // is long enough that a test which waited for it would stand out.
              st = in.InstallOrElevate([](auto) { return true; }, 60s);
              if (st.ok() || !st.error().is(base::ErrCanceled)) return 2;
              // A failed elevation must come back with its own message and not be turned into the
              // text about an unfinished install.
              in.Elevate = [] { return base::Status(base::Error::plain(base::ErrIO, "the user said no")); };
              st = in.InstallOrElevate(nullptr, 60s);
              return !st.ok() && st.error().message() == "the user said no" ? 0 : 3;
            }),
            0);
  // The elevated copy installs: the waiting one sees "current".
  int ask[2];
  // Created before the fork, so both processes hold it. The child writes one byte when it asks for
  // elevation, and the parent waits for that byte.
  ASSERT_EQ(::pipe(ask), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ask[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(90);
    // Runs in the child as the unprivileged user. Its Elevate only signals the parent and returns,
    // so the child then waits for the files to appear.
    Installer in{dir, samplePackage(), nullptr, [&] {
                   char c = 1;
                   return ::write(ask[1], &c, 1) == 1 ? base::Status() : base::Status(base::Error::plain(base::ErrIO, "pipe"));
                 }};
    ::_exit(in.InstallOrElevate(nullptr, 20s).ok() ? 0 : 1);
  }
  ::close(ask[1]);
  char c = 0;
  // Blocks until the child asks. The parent has closed its own write end, so a child that exits
  // early ends the read with 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ask[0], &c, 1), 1);
  ::close(ask[0]);
  // Gives the child time to look at the folder while nothing is installed yet, so it really has to
  // wait for the change.
  std::this_thread::sleep_for(400ms);
  // Works on the same folder with the same package. The child compares contents, so a different
  // package would never count as current.
  Installer root{dir, samplePackage(), nullptr, nullptr};
  ASSERT_TRUE(root.Install().ok());
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child returns 0 only if its wait ended in success within 20 seconds. A signal or any other
  // code fails here, with the raw status shown.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DefaultDir, FollowsTheUsersConfigFolder) {
  // Copied into strings, because the pointers from getenv may no longer be valid after the setenv
  // calls below.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("HOME", "/home/op", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(DefaultDir(), "/tmp/cfg/obs-studio/plugins/zumra-live-dock");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require, and the folder under HOME is
  // used just as if the variable were unset.
  EXPECT_EQ(DefaultDir(), "/home/op/.config/obs-studio/plugins/zumra-live-dock");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultDir(), "/home/op/.config/obs-studio/plugins/zumra-live-dock");
  ::unsetenv("HOME");
  // With neither variable there is no folder to name. The empty result is the value that makes an
  // Installer report "unavailable".
  EXPECT_EQ(DefaultDir(), "");
  // An empty copy means there is nothing to put back, so the variable stays unset.
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  if (!xdg.empty()) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
}

TEST(Embedded, HoldsThePlugInAndItsLocalesOrNothing) {
  Package p = Embedded();
  // An empty package is a valid build, so the test is skipped and not failed.
  if (p.Empty()) GTEST_SKIP() << "this build carries no plug-in";
  // Has to hold before the lookups: at throws when a path is not in the package.
  ASSERT_EQ(p.files.size(), 3u);
  // The first four bytes of any ELF file, so this shows that the real binary was embedded and not
  // a text or an empty file.
  EXPECT_EQ(p.files.at(std::string(kPluginFile)).substr(0, 4), "\x7f" "ELF");
  EXPECT_TRUE(p.files.count("data/locale/en-US.ini"));
  EXPECT_TRUE(p.files.count("data/locale/vi-VN.ini"));
  EXPECT_EQ(p.Fingerprint().size(), 8u);
}

}  // namespace
}  // namespace quarro::dockinstall
