/*
 * Checks how OBS's settings files are found, read and edited, and how a running OBS is recognised.
 * Most cases write real files into a temporary folder, run one operation, and compare the results
 * byte for byte, with the backup beside the file where that matters. The INI cases come first
 * because the replay-buffer and global.ini steps edit the same format; Prepare then runs both
 * steps together. The last two tests depend on the process environment and the machine: one points
 * XDG_CONFIG_HOME at its own folder, the other starts real processes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "obs/config.h"
#include "obs/ini.h"
#include "obs/platform.h"
#include "obs/real_obs.h"

// POSIX leaves this declaration to the program. It is handed to the spawned children so that they
// inherit this test's environment.
extern char** environ;

namespace quarro::obs {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder under the system's temporary path and removes it with its contents at the
// end of the scope, also when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "obs-config-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The overload taking an error code does not throw for a folder that cannot be removed, which
    // a destructor must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates the parent folders and writes in binary mode, so CRLF and NUL bytes land unchanged. The
// temporary stream closes at the end of its statement, so the file is complete on return.
void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be read gives "<missing>", which lets one comparison check either the content
// or the absence of a file.
std::string get(const fs::path& p) {
  auto r = base::readFile(p);
  return r ? *r : std::string("<missing>");
}

// The suffix goes after the full name: basic.ini becomes basic.ini.zumra-backup.
fs::path backupOf(const fs::path& p) { return fs::path(p.string() + ".zumra-backup"); }

TEST(Ini, Reading) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    // An empty string also stands for a missing section or key. Blanks are cut around keys and
    // values but kept inside them, so "  ProfileDir =  Live Show " gives "Live Show".
    std::string want;
  } cases[] = {
      {"plain", "[Basic]\nProfileDir=Live\n", "Basic", "ProfileDir", "Live"},
      {"CRLF and blanks around", "[Basic]\r\n  ProfileDir =  Live Show \r\n", "Basic", "ProfileDir", "Live Show"},
      {"byte-order mark before the first header", bom + "[Basic]\r\nProfileDir=Live\r\n", "Basic", "ProfileDir", "Live"},
      {"section names match exactly", "[basic]\nProfileDir=Live\n", "Basic", "ProfileDir", ""},
      {"key names match exactly", "[Basic]\nprofiledir=Live\n", "Basic", "ProfileDir", ""},
      {"a later header of the same name counts", "[Basic]\nA=1\n[Other]\nProfileDir=No\n[Basic]\nProfileDir=Yes\n",
       "Basic", "ProfileDir", "Yes"},
      {"the first match wins", "[Basic]\nProfileDir=One\n[Basic]\nProfileDir=Two\n", "Basic", "ProfileDir", "One"},
      {"lines before any header are no keys", "ProfileDir=Top\n[Basic]\n", "Basic", "ProfileDir", ""},
      {"the value is cut at the first =", "[S]\nK=a=b\n", "S", "K", "a=b"},
      {"missing section", "[Other]\nK=1\n", "S", "K", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(iniValue(c.text, c.section, c.key), c.want);
  }
}

TEST(Ini, WritingKeepsEverythingElse) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    const char* value;
    // The full text, so any stray change to other lines, line endings or the byte-order mark
    // fails. A new key in an existing section takes over the state of the last line: after "A=1"
    // without an ending, K=v has none either. An appended section drops trailing blank lines and
    // ends its own lines.
    std::string want;
    // iniSet's return value. It compares the value and not the line, so "RecRB = true" set to true
    // stays as it is, blanks included.
    bool changed;
  } cases[] = {
      {"inserted after the section's last non-blank line", "[SimpleOutput]\nFilePath=/v\n\n[Video]\nBaseCX=1920\n",
       "SimpleOutput", "RecRB", "true", "[SimpleOutput]\nFilePath=/v\nRecRB=true\n\n[Video]\nBaseCX=1920\n", true},
      {"CRLF file gets a CRLF line", "[SimpleOutput]\r\nFilePath=/v\r\n\r\n[Video]\r\n", "SimpleOutput", "RecRB", "true",
       "[SimpleOutput]\r\nFilePath=/v\r\nRecRB=true\r\n\r\n[Video]\r\n", true},
      {"a value with blanks is rewritten", "[S]\r\nRecRB = false\r\nX=1\r\n", "S", "RecRB", "true",
       "[S]\r\nRecRB=true\r\nX=1\r\n", true},
      {"the same value changes nothing", "[S]\nRecRB = true\n", "S", "RecRB", "true", "[S]\nRecRB = true\n", false},
      {"missing section appended", "[Output]\nMode=Advanced\n\n\n", "AdvOut", "RecRB", "true",
       "[Output]\nMode=Advanced\n[AdvOut]\nRecRB=true\n", true},
      {"missing section in a CRLF file without a last line ending", "[Output]\r\nMode=Advanced", "AdvOut", "RecRB",
       "true", "[Output]\r\nMode=Advanced\r\n[AdvOut]\r\nRecRB=true\r\n", true},
      {"empty file", "", "S", "K", "v", "[S]\nK=v\n", true},
      {"byte-order mark survives", bom + "[S]\r\nA=1\r\n", "S", "K", "v", bom + "[S]\r\nA=1\r\nK=v\r\n", true},
      {"last line of a CRLF file without an ending", "[S]\r\nA=1", "S", "K", "v", "[S]\r\nA=1\r\nK=v", true},
      {"duplicated sections: the first matching key is changed", "[S]\nA=1\n[T]\n[S]\nK=old\n", "S", "K", "new",
       "[S]\nA=1\n[T]\n[S]\nK=new\n", true},
      {"duplicated sections: a new key goes into the last one", "[S]\nA=1\n\n[T]\nB=2\n[S]\nC=3\n\n", "S", "K", "v",
       "[S]\nA=1\n\n[T]\nB=2\n[S]\nC=3\nK=v\n\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // iniSet edits its argument in place, so it gets a copy of the constant case text.
    std::string t = c.text;
    EXPECT_EQ(iniSet(t, c.section, c.key, c.value), c.changed);
    EXPECT_EQ(t, c.want);
  }
}

// Fixtures for OBS's settings folder.
struct ObsDir {
  TempDir tmp;
  fs::path dir = tmp.path() / "obs-studio";
  fs::path global = dir / "global.ini";
  // Untitled is the folder expected when global.ini names no profile.
  fs::path profile(const std::string& name = "Untitled") { return dir / "basic" / "profiles" / name / "basic.ini"; }
  fs::path json = dir / "plugin_config" / "obs-websocket" / "config.json";
};

TEST(ReplayBufferFiles, ProfileCases) {
  struct Case {
    const char* name;
    std::string global;  // "" for no global.ini
    // The one profile folder that is created, so a wrong reading of ProfileDir would find no
    // basic.ini and change nothing.
    std::string profileName;
    std::string basic;
    // The asked length is a minimum: 60 stored against 30 wanted stays, while a missing RecRBTime
    // becomes 30. Without Mode=Advanced the keys go into SimpleOutput.
    std::string want;
    bool changed;
  } cases[] = {
      {"Simple mode, LF, no RecRB yet", "[Basic]\nProfileDir=Live\n", "Live",
       "[Output]\nMode=Simple\n\n[SimpleOutput]\nFilePath=/home/v\n\n[Video]\nBaseCX=1920\n",
       "[Output]\nMode=Simple\n\n[SimpleOutput]\nFilePath=/home/v\nRecRB=true\nRecRBTime=30\n\n[Video]\nBaseCX=1920\n", true},
      {"Simple mode, CRLF written on Windows with a byte-order mark", "\xEF\xBB\xBF[Basic]\r\nProfileDir=Live\r\n", "Live",
       "\xEF\xBB\xBF[Output]\r\nMode=Simple\r\n\r\n[SimpleOutput]\r\nRecRB = false\r\n",
       "\xEF\xBB\xBF[Output]\r\nMode=Simple\r\n\r\n[SimpleOutput]\r\nRecRB=true\r\nRecRBTime=30\r\n", true},
      {"a longer buffer stays", "", "Untitled", "[SimpleOutput]\nRecRB=true\nRecRBTime=60\n",
       "[SimpleOutput]\nRecRB=true\nRecRBTime=60\n", false},
      {"Advanced without AdvOut gets the section at the end", "[Basic]\n", "Untitled", "[Output]\nMode=Advanced\n",
       "[Output]\nMode=Advanced\n[AdvOut]\nRecRB=true\nRecRBTime=30\n", true},
      {"global.ini without ProfileDir means Untitled", "[General]\nFirstRun=true\n", "Untitled", "[General]\nName=x\n",
       "[General]\nName=x\n[SimpleOutput]\nRecRB=true\nRecRBTime=30\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsDir d;
    if (!c.global.empty()) put(d.global, c.global);
    put(d.profile(c.profileName), c.basic);
    Change r = enableReplayBufferFiles(d.dir, 30);
    EXPECT_FALSE(r.err) << r.err->message();
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(get(d.profile(c.profileName)), c.want);
    // The backup holds the text from before the edit, and exists only if there was an edit.
    EXPECT_EQ(get(backupOf(d.profile(c.profileName))), c.changed ? c.basic : "<missing>");
    // A second run finds nothing to do and leaves the backup as it was.
    Change again = enableReplayBufferFiles(d.dir, 30);
    EXPECT_FALSE(again.changed);
    EXPECT_FALSE(again.err);
    EXPECT_EQ(get(backupOf(d.profile(c.profileName))), c.changed ? c.basic : "<missing>");
  }
}

TEST(ReplayBufferFiles, FilesLeftAlone) {
  {
    SCOPED_TRACE("no basic.ini");
    ObsDir d;
    // A missing profile is neither an error nor a change, and no file is made up for it.
    Change r = enableReplayBufferFiles(d.dir, 30);
    EXPECT_FALSE(r.changed);
    EXPECT_FALSE(r.err);
    EXPECT_FALSE(fs::exists(d.profile()));
  }
  {
    SCOPED_TRACE("a profile folder outside OBS's profiles");
    ObsDir d;
    put(d.global, "[Basic]\nProfileDir=../../escape\n");
    put(d.tmp.path() / "escape" / "basic.ini", "[SimpleOutput]\n");
    Change r = enableReplayBufferFiles(d.dir, 30);
    ASSERT_TRUE(r.err);
    EXPECT_TRUE(r.err->is(ErrInvalidConfig));
    EXPECT_EQ(get(d.tmp.path() / "escape" / "basic.ini"), "[SimpleOutput]\n");
  }
  {
    SCOPED_TRACE("a file of NUL bytes");
    ObsDir d;
    // Built with a length, since a literal would end at its first NUL. Nothing may be written, not
    // even a backup, when the content is refused.
    std::string zeros(64, '\0');
    put(d.profile(), zeros);
    Change r = enableReplayBufferFiles(d.dir, 30);
    ASSERT_TRUE(r.err);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(get(d.profile()), zeros);
    EXPECT_FALSE(fs::exists(backupOf(d.profile())));
  }
  {
    SCOPED_TRACE("an older backup is never replaced");
    ObsDir d;
    put(d.profile(), "[SimpleOutput]\n");
    // With a backup already there, the edit still goes ahead but must not overwrite it, or the
    // oldest copy would be lost.
    put(backupOf(d.profile()), "the user's original");
    Change r = enableReplayBufferFiles(d.dir, 30);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(get(backupOf(d.profile())), "the user's original");
    // No temporary file may remain beside the result.
    EXPECT_FALSE(fs::exists(d.profile().string() + ".tmp"));
    // The rewritten file is readable and writable by its owner alone. The mask leaves out the
    // special mode bits.
    EXPECT_EQ(fs::status(d.profile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(ServerConfigJSON, EnableServer) {
  {
    SCOPED_TRACE("everything on: untouched");
    ObsDir d;
    const std::string text = R"({"server_enabled": true, "auth_required": true, "server_port": 4455, "server_password": "pw"})";
    put(d.json, text);
    Change r = EnableServer(d.json);
    EXPECT_FALSE(r.changed);
    EXPECT_FALSE(r.err);
    // Comparing the raw text shows that the file was not even reformatted, though its layout
    // differs from the one EnableServer writes.
    EXPECT_EQ(get(d.json), text);
    EXPECT_FALSE(fs::exists(backupOf(d.json)));
  }
  {
    SCOPED_TRACE("server off, one key of its own");
    ObsDir d;
    // alerts_enabled is no key the server step sets; its nested value has to survive the rewrite,
    // including the 2.5.
    const std::string text = "{\"server_enabled\": false, \"alerts_enabled\": {\"a\": [1, 2.5]}}";
    put(d.json, text);
    Change r = EnableServer(d.json);
    ASSERT_TRUE(r.changed);
    EXPECT_FALSE(r.err);
    std::string out = get(d.json);
    auto at = out.find("\"server_password\": \"");
    ASSERT_NE(at, std::string::npos);
    // The search text is 20 characters long, so the password starts at at + 20. It is 32
    // lower-case hex digits.
    std::string pw = out.substr(at + 20, 32);
    EXPECT_TRUE(base::isLowerHex(pw)) << pw;
    // The password is new on each run and is spliced into the expected text. The rest is fixed:
    // keys in alphabetical order, four blanks of indent, no line ending after the last brace.
    EXPECT_EQ(out, "{\n    \"alerts_enabled\": {\n        \"a\": [\n            1,\n            2.5\n        ]\n    },\n"
                   "    \"auth_required\": true,\n    \"server_enabled\": true,\n    \"server_password\": \"" +
                       pw + "\",\n    \"server_port\": 4455\n}");
    EXPECT_EQ(get(backupOf(d.json)), text);
    // A second run must keep the password from the first, or clients that already use it would be
    // locked out.
    Change again = EnableServer(d.json);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(get(d.json), out);
    EXPECT_EQ(get(backupOf(d.json)), text);
    auto s = ReadSettings(d.json);
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->Enabled && s->AuthRequired);
    EXPECT_EQ(s->Password, pw);
    EXPECT_EQ(s->Port, 4455);
    EXPECT_EQ(s->Config().Host, "127.0.0.1");
  }
  // Both columns are raw JSON. Zero and the text "abc" give no usable port and become 4455; the
  // text "4455" and the number 70000 stay as stored, quotes included.
  struct PortCase {
    const char* stored;
    const char* want;
  } ports[] = {{"4444", "4444"}, {"0", "4455"}, {"\"abc\"", "4455"}, {"\"4455\"", "\"4455\""}, {"70000", "70000"}};
  for (const auto& c : ports) {
    SCOPED_TRACE(std::string("server_port ") + c.stored);
    ObsDir d;
    put(d.json, std::string("{\"server_enabled\": true, \"auth_required\": \"true\", \"server_password\": \"pw\", \"server_port\": ") +
                    c.stored + "}");
    (void)EnableServer(d.json);
    std::string out = get(d.json);
    EXPECT_NE(out.find(std::string("\"server_port\": ") + c.want), std::string::npos) << out;
  }
  {
    SCOPED_TRACE("not JSON: left alone");
    ObsDir d;
    put(d.json, "{\"server_enabled\": tru");
    Change r = EnableServer(d.json);
    EXPECT_FALSE(r.changed);
    ASSERT_TRUE(r.err);
    EXPECT_TRUE(r.err->is(ErrInvalidConfig));
    // Only the start is compared, because the parser's own explanation follows it. ReadSettings
    // below uses a shorter wording, as it would not change the file anyway.
    EXPECT_EQ(r.err->message().rfind("obs: " + d.json.string() + " is not valid JSON, leaving it alone: ", 0), 0u);
    EXPECT_EQ(get(d.json), "{\"server_enabled\": tru");
    EXPECT_FALSE(fs::exists(backupOf(d.json)));
    auto s = ReadSettings(d.json);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message().rfind("obs: " + d.json.string() + " is not valid JSON: ", 0), 0u);
  }
  {
    SCOPED_TRACE("missing file: created with its folders, no backup");
    ObsDir d;
    // Not even the plugin_config folders exist yet. With no earlier content there is nothing to
    // back up.
    Change r = EnableServer(d.json);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.err);
    auto s = ReadSettings(d.json);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_TRUE(s->Enabled && s->AuthRequired && s->Password.size() == 32);
    EXPECT_FALSE(fs::exists(backupOf(d.json)));
  }
  {
    SCOPED_TRACE("written on Windows: byte-order mark and CRLF");
    ObsDir d;
    // The byte-order mark must not be taken for broken JSON, either when reading or when
    // rewriting.
    put(d.json, "\xEF\xBB\xBF{\r\n  \"server_enabled\": true,\r\n  \"server_port\": 4466\r\n}\r\n");
    auto s = ReadSettings(d.json);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(s->Port, 4466);
    // The server is on already, but the password is missing, so the file changes while its own
    // port of 4466 is kept.
    Change r = EnableServer(d.json);
    EXPECT_TRUE(r.changed);
    EXPECT_NE(get(d.json).find("\"server_port\": 4466"), std::string::npos);
  }
}

TEST(ServerConfigJSON, ReadSettingsTypes) {
  struct Case {
    const char* text;
    bool ok;
    // Looked at only if ok is true. A missing port or 0 reads as 4455.
    int port;
  } cases[] = {
      {R"({"server_port": 0})", true, 4455},
      {R"({})", true, 4455},
      {R"({"server_port": 4466, "server_enabled": null})", true, 4466},
      {R"({"server_port": "4455"})", false, 0},
      {R"({"server_enabled": "true"})", false, 0},
      {R"({"server_password": 5})", false, 0},
      {R"([1])", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ObsDir d;
    put(d.json, c.text);
    auto s = ReadSettings(d.json);
    ASSERT_EQ(s.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(s->Port, c.port);
    } else {
      EXPECT_TRUE(s.error().is(ErrInvalidConfig));
    }
  }
}

TEST(ServerConfigIni, EnableServerInGlobalIni) {
  {
    SCOPED_TRACE("the section OBS 29 writes, server off");
    ObsDir d;
    const std::string text =
        "[General]\nFirstRun=true\n\n[OBSWebSocket]\nFirstLoad=false\nServerEnabled=false\nServerPort=4466\n"
        "AlertsEnabled=false\nAuthRequired=false\nServerPassword=\n";
    put(d.global, text);
    Change r = EnableServer(d.global);
    ASSERT_TRUE(r.changed);
    EXPECT_FALSE(r.err);
    std::string out = get(d.global);
    std::string pw = iniValue(out, "OBSWebSocket", "ServerPassword");
    EXPECT_EQ(pw.size(), 32u);
    // Values are replaced where they stand: the order of the keys, the port 4466 and AlertsEnabled
    // stay as they were.
    EXPECT_EQ(out, "[General]\nFirstRun=true\n\n[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort=4466\n"
                   "AlertsEnabled=false\nAuthRequired=true\nServerPassword=" + pw + "\n");
    EXPECT_EQ(get(backupOf(d.global)), text);
    auto s = ReadSettings(d.global);
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->Enabled && s->AuthRequired);
    EXPECT_EQ(s->Port, 4466);
    EXPECT_EQ(s->Password, pw);
    EXPECT_FALSE(EnableServer(d.global).changed);
  }
  {
    SCOPED_TRACE("written on Windows without the section");
    ObsDir d;
    const std::string text = "\xEF\xBB\xBF[General]\r\nFirstRun=true\r\n[Basic]\r\nProfileDir=Live\r\n";
    put(d.global, text);
    Change r = EnableServer(d.global);
    ASSERT_TRUE(r.changed);
    std::string out = get(d.global);
    std::string pw = iniValue(out, "OBSWebSocket", "ServerPassword");
    // The whole original text comes first, unchanged, and the new section follows with the file's
    // CRLF endings. FirstLoad=false is written only here, where the section is new.
    EXPECT_EQ(out, text + "[OBSWebSocket]\r\nServerEnabled=true\r\nAuthRequired=true\r\nServerPort=4455\r\nServerPassword=" +
                       pw + "\r\nFirstLoad=false\r\n");
    EXPECT_EQ(iniValue(out, "Basic", "ProfileDir"), "Live");
  }
  {
    SCOPED_TRACE("ServerPort that is no number");
    ObsDir d;
    // Reading refuses this port, while enabling the server replaces it with 4455.
    put(d.global, "[OBSWebSocket]\nServerPort=abc\n");
    auto s = ReadSettings(d.global);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is(ErrInvalidConfig));
    (void)EnableServer(d.global);
    EXPECT_EQ(iniValue(get(d.global), "OBSWebSocket", "ServerPort"), "4455");
  }
  {
    SCOPED_TRACE("a broken file is never rewritten");
    ObsDir d;
    // The valid header in front must not be enough to get the file accepted; the NUL bytes after
    // it rule out a rewrite.
    std::string junk = "[OBSWebSocket]\n" + std::string(16, '\0');
    put(d.global, junk);
    Change r = EnableServer(d.global);
    EXPECT_FALSE(r.changed);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(get(d.global), junk);
  }
}

TEST(ServerConfigPaths, ChoiceFollowsTheInstalledLayout) {
  struct Case {
    const char* name;
    std::string global;
    bool json;
    // The installed major version, with 0 for an OBS that was not found.
    int major;
    // The section in global.ini decides first, even beside a config.json and with version 31. Next
    // comes an existing config.json, even with version 29. With neither, versions below 30 get
    // global.ini, and 30 or an unknown version gets config.json.
    const char* want;
  } cases[] = {
      {"global.ini holds the section", "[OBSWebSocket]\nServerEnabled=true\n", true, 31, "global.ini"},
      {"older OBS, nothing yet", "", false, 29, "global.ini"},
      {"older OBS, global.ini without the section", "[General]\n", false, 28, "global.ini"},
      {"OBS 30, nothing yet", "", false, 30, "config.json"},
      {"OBS not found", "", false, 0, "config.json"},
      {"config.json present with an older OBS", "[General]\n", true, 29, "config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsDir d;
    if (!c.global.empty()) put(d.global, c.global);
    if (c.json) put(d.json, "{}");
    EXPECT_EQ(chooseServerConfig(d.dir, c.major).filename(), c.want);
  }
}

// The -prepare-obs mode on a settings folder found through XDG_CONFIG_HOME.
TEST(Prepare, SwitchesServerAndReplayBufferOn) {
  TempDir tmp;
  // Copied into a string because the setenv below may invalidate the pointer getenv returned. An
  // empty value is later treated like an unset one.
  std::string old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
  fs::path dir = tmp.path() / "obs-studio";
  // An ASSERT, so that the test stops here if the variable is not honoured; otherwise Prepare
  // would write into some other settings folder.
  ASSERT_EQ(platform::settingsDir(), dir);
  put(dir / "global.ini", "[Basic]\nProfileDir=Match\n");
  put(dir / "basic" / "profiles" / "Match" / "basic.ini", "[Output]\nMode=Simple\n");

  PrepareResult r = Prepare(30);
  EXPECT_EQ(PrepareLine(r), "prepare-obs: OBS's WebSocket server (with a password) and its replay buffer are switched on; each file "
              "changed keeps its old content beside it, ending in .zumra-backup.\n");
  auto paths = ConfigPaths();
  ASSERT_EQ(paths.size(), 1u);
  // The expected file depends on the OBS installed on this machine. Version 0, not found, counts
  // as a new one.
  bool older = platform::installedMajorVersion() > 0 && platform::installedMajorVersion() < 30;
  EXPECT_EQ(paths[0].filename(), older ? "global.ini" : "config.json");
  auto s = Discover();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_TRUE(s->Enabled && s->AuthRequired);
  EXPECT_EQ(s->Password.size(), 32u);
  EXPECT_EQ(s->Port, 4455);
  EXPECT_EQ(iniValue(get(dir / "basic" / "profiles" / "Match" / "basic.ini"), "SimpleOutput", "RecRB"), "true");
  // The second run must find both steps done, and say so instead of claiming a change.
  EXPECT_EQ(PrepareLine(Prepare(30)),
            "prepare-obs: nothing to change: OBS's WebSocket server and its replay buffer were already switched on.\n");

  // A broken profile is reported, after the server step's own result.
  put(dir / "basic" / "profiles" / "Match" / "basic.ini", std::string(8, '\0'));
  // The server was switched on above, so that step changes nothing, and the profile error leaves
  // changed at false.
  PrepareResult bad = Prepare(30);
  ASSERT_TRUE(bad.err);
  EXPECT_FALSE(bad.changed);
  EXPECT_EQ(PrepareLine(bad), "prepare-obs: could not prepare OBS: " + bad.err->message() + "\n");
  // Put together by hand to reach the third wording: a change together with an error means that
  // one step worked and another failed.
  PrepareResult part{true, bad.err};
  EXPECT_EQ(PrepareLine(part), "prepare-obs: OBS was prepared only in part: " + bad.err->message() + "\n");

  // Restore the variable for the tests that run later in this process.
  if (old.empty()) {
    ::unsetenv("XDG_CONFIG_HOME");
  } else {
    ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  }
  // Without anything there, Discover says so.
  TempDir empty;
  ::setenv("XDG_CONFIG_HOME", empty.path().c_str(), 1);
  // The folder is empty, so neither kind of settings file exists and ErrNoConfig is the expected
  // answer.
  auto none = Discover();
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().is(ErrNoConfig));
  EXPECT_EQ(none.error().message(), "obs: no obs-websocket config found (OBS not installed or never started)");
  if (old.empty()) {
    ::unsetenv("XDG_CONFIG_HOME");
  } else {
    ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  }
}

TEST(ObsPlatform, VersionAndProcessProbe) {
  struct Case {
    const char* line;
    int want;
  } cases[] = {{"OBS Studio - 29.0.2.1-1+b1 (linux)\n", 29}, {"OBS Studio - 30.1.2 (linux)", 30}, {"", 0}, {"no version", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(platform::parseVersionMajor(c.line), c.want);
  }

  // Two stand-ins: one named exactly obs, one helper whose name starts so.
  // Both use this test's own settings folder.
  TempDir tmp;
  // Has to be set before the children start, since those spawned with environ are meant to share
  // this folder.
  testkit::ScopedConfigHome home(tmp.path() / "mine");
  auto spawn = [&](const char* name, char** env) {
    // A copy of sleep under the wanted name, because the probe goes by the name of the process.
    // The copy is reused when the same name is spawned again.
    fs::path exe = tmp.path() / name;
    if (!fs::exists(exe)) {
      fs::copy_file("/bin/sleep", exe);
      fs::permissions(exe, fs::perms::owner_all);
    }
    std::string p = exe.string();
    // A writable array, as argv takes char pointers. The 30 seconds are ample for the checks, and
    // a child left behind by a failed test ends by itself.
    char arg1[] = "30";
    char* argv[] = {p.data(), arg1, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv, env), 0);
    return pid;
  };
  // An OBS of another HOME cannot write our files: it does not count.
  std::string elsewhere = "XDG_CONFIG_HOME=" + (tmp.path() / "elsewhere").string();
  char* otherEnv[] = {elsewhere.data(), nullptr};
  pid_t other = spawn("obs", otherEnv);
  // Wait up to 100 times 10 ms for the process to be listed. Without this, the false expected
  // below might only mean that it had not started yet.
  for (int i = 0; i < 100 && platform::obsProcessIds().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(platform::obsRunning());
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  // An environment that reads as nothing is also what an exiting OBS shows
  // for a moment; one that goes on running with it still counts.
  char* noEnv[] = {nullptr};
  pid_t bare = spawn("obs", noEnv);
  for (int i = 0; i < 100 && platform::obsProcessIds().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Here the environment names no folder at all, in contrast to the child above, whose folder is
  // known to be another one.
  EXPECT_TRUE(platform::obsRunning());
  ::kill(bare, SIGKILL);
  ::waitpid(bare, nullptr, 0);

  // pids[0] is the obs process and pids[1] the helper; the checks below rely on that order.
  std::vector<pid_t> pids;
  for (const char* name : {"obs", "obs-ffmpeg-mux"}) pids.push_back(spawn(name, environ));
  std::vector<int> found;
  for (int i = 0; i < 100; i++) {
    found = platform::obsProcessIds();
    // Waits for this very pid and not just for a non-empty list.
    if (std::find(found.begin(), found.end(), pids[0]) != found.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(std::find(found.begin(), found.end(), pids[0]), found.end());
  // The helper's name begins with obs too, so this fails if the probe matches by prefix.
  EXPECT_EQ(std::find(found.begin(), found.end(), pids[1]), found.end());
  EXPECT_TRUE(platform::obsRunning());
  // Ended but not yet reaped: gone as far as our files go.
  ::kill(pids[0], SIGKILL);
  // WNOWAIT waits for the exit but leaves the child unreaped, so its pid is still in the process
  // table when the probe looks.
  siginfo_t info{};
  ::waitid(P_PID, id_t(pids[0]), &info, WEXITED | WNOWAIT);
  // The helper is still running at this point, so the result also shows that it does not count as
  // OBS.
  EXPECT_FALSE(platform::obsRunning());
  // Reaps both children. The first is dead already, but its entry stays until waitpid collects it.
  for (pid_t pid : pids) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace
}  // namespace quarro::obs
