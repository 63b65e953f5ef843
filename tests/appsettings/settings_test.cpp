/*
 * Tests the settings store from file to memory and back: loading, checking, saving, and what
 * happens when one of these fails. Most cases write a settings.json, open a Store on it and
 * compare Get with the expected settings, then read the file again to see whether it moved. A file
 * that cannot be read stops Open, while one with unusable content is set aside and replaced by the
 * defaults in memory. Update runs a change and saves it; after a refusal or a failed write, both
 * memory and file must hold the old values. The free functions ValidKey, IsLocalHost and Defaults
 * are tested without a store.
 */
#include "appsettings/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "appsettings/codec.h"
#include "appsettings/fixture.h"
#include "base/files.h"
#include "base/log.h"

namespace as = quarro::appsettings;
namespace base = quarro::base;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class SettingsTest : public TempDirs {
 protected:
  fs::path file() const { return dataDir / "settings.json"; }
  // Has to run before open for its text to be the one loaded. An ASSERT in here leaves only this
  // helper, not the test that called it.
  void writeSettings(std::string_view text) {
    ASSERT_TRUE(base::makeDirs(dataDir));
    ASSERT_TRUE(base::writeFileInPlace(file(), text));
  }
  std::unique_ptr<as::Store> open() {
    auto r = as::Store::Open(dataDir);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? std::move(*r) : nullptr;
  }
  // A failed read gives the error in angle brackets, so a comparison fails with the reason in
  // view.
  std::string fileText() const {
    auto r = base::readFile(file());
    return r.ok() ? *r : "<" + r.error().message() + ">";
  }
};

// The exact bytes of a save with nothing changed. The password and the per-sport keys are left out
// while they are empty, and no newline ends the file.
const std::string kDefaultFile = R"({
  "obs": {
    "mode": "auto",
    "host": "127.0.0.1",
    "port": 4455
  },
  "defaultSport": "",
  "startWithWindows": true,
  "phoneControl": true,
  "closeToTray": true,
  "dockLayout": "auto",
  "hotkeysOn": true,
  "hotkeysGlobal": true
})";

// A key is one capital letter, a digit, F1 to F12 or Space, with modifiers before it in the fixed
// order Ctrl, Alt, Shift, each at most once. "F" passes as a letter while "F0", "F01" and "F13"
// fail. The empty text is no valid key, though the settings accept it for an action without a key.
TEST(ValidKey, Forms) {
  struct Case {
    const char* key;
    bool valid;
  } cases[] = {
      {"A", true},           {"Z", true},           {"0", true},          {"9", true},
      {"F1", true},          {"F9", true},          {"F10", true},        {"F12", true},
      {"Space", true},       {"Ctrl+Shift+F5", true}, {"Alt+Space", true}, {"Ctrl+Alt+Shift+A", true},
      {"Shift+A", true},     {"Alt+Shift+9", true},
      {"", false},           {"a", false},          {"ctrl+A", false},    {"F0", false},
      {"F13", false},        {"F", true},          {"space", false},     {"Shift+Ctrl+A", false},
      {"Alt+Ctrl+A", false}, {"Ctrl+Ctrl+A", false}, {"Ctrl+", false},     {"+A", false},
      {"Ctrl+Alt+Shift+Ctrl+A", false}, {"Ctrl++A", false}, {"Ctrl+AB", false}, {"Meta+A", false},
      {"Ctrl+A ", false},    {"F01", false},        {"Ctrl+Alt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(as::ValidKey(c.key), c.valid);
  }
}

TEST(IsLocalHost, OnlyLoopbackLiteralsAndLocalhost) {
  struct Case {
    const char* host;
    bool local;
  } cases[] = {
      {"localhost", true},     {"127.0.0.1", true},        {"127.8.9.10", true}, {"::1", true},
      {"::ffff:127.0.0.1", true}, {"LOCALHOST", false},    {"localhost.", false}, {"192.168.1.20", false},
      {"::ffff:10.0.0.1", false}, {"obs.local", false},    {"", false},           {"[::1]", false},
      {"0.0.0.0", false},      {"::", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(as::IsLocalHost(c.host), c.local);
  }
}

TEST(Defaults, AreTheDocumentedOnes) {
  as::Settings s = as::Defaults();
  EXPECT_EQ(s.obs.mode, "auto");
  EXPECT_EQ(s.obs.host, "127.0.0.1");
  EXPECT_EQ(s.obs.port, 4455);
  EXPECT_TRUE(s.startWithWindows && s.phoneControl && s.closeToTray && s.hotkeysOn && s.hotkeysGlobal);
  EXPECT_EQ(s.dockLayout, "auto");
  EXPECT_TRUE(s.hotkeysBySport.empty());
  // The defaults have to pass the same check as a saved file.
  EXPECT_TRUE(s.Validate());
}

// Every refusal is tried against a store whose file already holds a saved
// value, so the test sees that neither memory nor file moved.
TEST_F(SettingsTest, ValidationMessagesAndRefusalLeavesFile) {
  using Change = std::function<void(as::Settings&)>;
  // Gives back a change that sets manual mode. It captures by value because host and port are gone
  // by the time the change runs.
  auto manual = [](std::string host, int64_t port = 4455) {
    return [=](as::Settings& s) {
      s.obs.mode = "manual";
      s.obs.host = host;
      s.obs.port = port;
    };
  };
  // The "beats" cases break two rules at once and fix which message comes first: host before port
  // and layout, and a bad key before a duplicate. Lengths and ports are tried on both sides of the
  // limit, such as 253 and 254 characters.
  struct Case {
    const char* name;
    Change change;
    std::string want;  // empty: valid
  } cases[] = {
      {"mode", [](as::Settings& s) { s.obs.mode = "Manual"; }, "invalid: chế độ kết nối OBS không hợp lệ"},
      {"empty mode", [](as::Settings& s) { s.obs.mode = ""; }, "invalid: chế độ kết nối OBS không hợp lệ"},
      {"no host", manual(""), "invalid: nhập địa chỉ máy chạy OBS"},
      {"no host beats bad layout",
       [&](as::Settings& s) {
         // Builds the change and applies it at once, so that a second fault can be added to the
         // same settings.
         manual("")(s);
         s.dockLayout = "grid";
       },
       "invalid: nhập địa chỉ máy chạy OBS"},
      {"scheme", manual("http://192.168.1.20"),
       "invalid: địa chỉ OBS không hợp lệ (chỉ nhập địa chỉ, không có http:// hay dấu /)"},
      {"slash", manual("obs.local/"),
       "invalid: địa chỉ OBS không hợp lệ (chỉ nhập địa chỉ, không có http:// hay dấu /)"},
      {"leading dash", manual("-obs"),
       "invalid: địa chỉ OBS không hợp lệ (chỉ nhập địa chỉ, không có http:// hay dấu /)"},
      {"254 characters", manual(std::string(254, 'a')),
       "invalid: địa chỉ OBS không hợp lệ (chỉ nhập địa chỉ, không có http:// hay dấu /)"},
      {"bad host beats bad port", manual("a b", 0),
       "invalid: địa chỉ OBS không hợp lệ (chỉ nhập địa chỉ, không có http:// hay dấu /)"},
      {"253 characters", manual(std::string(253, 'a')), ""},
      {"port 0", manual("localhost", 0), "invalid: cổng OBS phải từ 1 đến 65535"},
      {"port 65536", manual("localhost", 65536), "invalid: cổng OBS phải từ 1 đến 65535"},
      {"port 65535", manual("localhost", 65535), ""},
      {"auto ignores host and port",
       [](as::Settings& s) {
         // Both values would be refused in manual mode; auto mode does not look at them.
         s.obs.host = "http://x/";
         s.obs.port = 0;
       },
       ""},
      {"layout", [](as::Settings& s) { s.dockLayout = "grid"; }, "invalid: cách xếp Dock không hợp lệ"},
      {"layout columns", [](as::Settings& s) { s.dockLayout = "columns"; }, ""},
      {"bad key", [](as::Settings& s) { s.hotkeysBySport["pickleball"]["point0"] = "ctrl+A"; },
       "invalid: phím \"ctrl+A\" không dùng được"},
      {"key quoted with escapes", [](as::Settings& s) { s.hotkeysBySport["pickleball"]["point0"] = "A\"\n"; },
       "invalid: phím \"A\\\"\\n\" không dùng được"},
      {"bad key beats duplicate",
       [](as::Settings& s) {
         // The duplicate is in the sport that sorts first. A single pass over the sports would
         // report it before reaching F13, so the keys must all be checked before duplicates are.
         s.hotkeysBySport["football"] = {{"goal0", "A"}, {"goal1", "A"}};
         s.hotkeysBySport["pickleball"] = {{"point0", "F13"}};
       },
       "invalid: phím \"F13\" không dùng được"},
      {"duplicate in one sport", [](as::Settings& s) { s.hotkeysBySport["football"] = {{"goal0", "A"}, {"goal1", "A"}}; },
       "invalid: phím A đã gán cho thao tác khác"},
      {"same key in two sports",
       [](as::Settings& s) {
         // Duplicates count within one sport only, as two sports may use the same key.
         s.hotkeysBySport["football"] = {{"goal0", "Ctrl+A"}};
         s.hotkeysBySport["pickleball"] = {{"point0", "Ctrl+A"}};
       },
       ""},
      {"unbound twice", [](as::Settings& s) { s.hotkeysBySport["football"] = {{"goal0", ""}, {"goal1", ""}}; }, ""},
      {"password 257 bytes", [](as::Settings& s) { s.obs.password = std::string(257, 'p'); },
       "invalid: mật khẩu OBS quá dài"},
      {"password 256 bytes", [](as::Settings& s) { s.obs.password = std::string(256, 'p'); }, ""},
      {"remote OBS without phones",
       [&](as::Settings& s) {
         manual("192.168.1.20")(s);
         s.phoneControl = false;
       },
       "invalid: OBS ở máy khác cần bật \"Cho phép điện thoại và máy khác trong mạng kết nối\""},
      {"remote OBS by name without phones",
       [&](as::Settings& s) {
         // A name other than localhost counts as another machine, just like a remote address.
         manual("obs-pc")(s);
         s.phoneControl = false;
       },
       "invalid: OBS ở máy khác cần bật \"Cho phép điện thoại và máy khác trong mạng kết nối\""},
      {"remote OBS with phones", manual("192.168.1.20"), ""},
      {"localhost without phones",
       [&](as::Settings& s) {
         // With OBS on this machine, phone control may stay off.
         manual("localhost")(s);
         s.phoneControl = false;
       },
       ""},
      {"loopback without phones",
       [&](as::Settings& s) {
         manual("127.0.0.1")(s);
         s.phoneControl = false;
       },
       ""},
      {"IPv6 loopback without phones",
       [&](as::Settings& s) {
         manual("::1")(s);
         s.phoneControl = false;
       },
       ""},
      {"default sport is not examined", [](as::Settings& s) { s.defaultSport = "chess"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dataDir);
    auto store = open();
    ASSERT_TRUE(store);
    // Moves one value off its default, so that a store falling back to the defaults after a
    // refusal would be noticed.
    auto first = store->Update([](as::Settings& s) { s.closeToTray = false; });
    ASSERT_TRUE(first.status);
    std::string before = fileText();

    auto r = store->Update(c.change);
    // Read from the store itself, because the settings that Update returns could differ from those
    // it holds.
    as::Settings direct = store->Get();
    if (c.want.empty()) {
      EXPECT_TRUE(r.status) << r.status.error().message();
      // Accepted changes end here; the checks below are for refusals only.
      continue;
    }
    ASSERT_FALSE(r.status);
    EXPECT_TRUE(r.status.error().is(as::ErrInvalid));
    EXPECT_EQ(r.status.error().message(), c.want);
    EXPECT_EQ(r.settings, first.settings);
    EXPECT_EQ(direct, first.settings);
    EXPECT_EQ(fileText(), before);
    // A refused change must leave no temporary file behind either.
    EXPECT_FALSE(fs::exists(dataDir / "settings.json.tmp"));
  }
}

TEST_F(SettingsTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Get(), as::Defaults());
  EXPECT_FALSE(fs::exists(file()));
  struct stat st {};
  ASSERT_EQ(::stat(dataDir.c_str(), &st), 0);
  // Opening makes the data folder, for the owner alone, but leaves the file to the first save.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsTest, AbsentKeysKeepDefaults) {
  // One key is given at the top and one inside obs, so both levels must fill in the rest: obs
  // keeps its default mode and host beside port 4460. The unknown key is ignored.
  writeSettings(R"({"phoneControl": false, "obs": {"port": 4460}, "unknown": [1, 2]})");
  auto store = open();
  ASSERT_TRUE(store);
  as::Settings want = as::Defaults();
  want.phoneControl = false;
  want.obs.port = 4460;
  EXPECT_EQ(store->Get(), want);
  // PhoneControl has to agree with the settings both after loading and after an update.
  EXPECT_FALSE(store->PhoneControl());
  ASSERT_TRUE(store->Update([](as::Settings& s) { s.phoneControl = true; }).status);
  EXPECT_TRUE(store->PhoneControl());
}

TEST_F(SettingsTest, UnreadableFileStopsOpen) {
  ASSERT_TRUE(base::makeDirs(file()));  // a folder where the file belongs cannot be read
  // A read failure is not bad content: falling back to the defaults here could lead to a save over
  // settings that are still there.
  auto r = as::Store::Open(dataDir);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsTest, UnusableFileIsMovedAsideForDefaults) {
  // The cases go from text that is no JSON, through JSON of the wrong shape or type, to
  // well-formed values that the check refuses. All must end the same way.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"syntax error", R"({"phoneControl": true,)"},
      {"trailing value", R"({} {})"},
      {"not an object", R"([1, 2])"},
      {"null file", "null"},
      {"obs null", R"({"obs": null})"},
      {"obs a text", R"({"obs": "manual"})"},
      {"port a text", R"({"obs": {"port": "4455"}})"},
      {"port a fraction", R"({"obs": {"port": 4455.5}})"},
      {"switch a number", R"({"hotkeysOn": 1})"},
      {"keys a list", R"({"hotkeysBySport": {"football": ["A"]}})"},
      {"key a number", R"({"hotkeysBySport": {"football": {"goal0": 5}}})"},
      {"invalid UTF-8", "{\"defaultSport\": \"\xff\"}"},
      {"bad layout", R"({"dockLayout": "grid"})"},
      {"bad key", R"({"hotkeysBySport": {"football": {"goal0": "ctrl+A"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dataDir);
    ASSERT_TRUE(base::makeDirs(dataDir));
    // An earlier damaged file is already in place, so moving the new one aside has to replace it.
    ASSERT_TRUE(base::writeFileInPlace(dataDir / "settings.json.damaged", "older"));
    writeSettings(c.text);
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Get(), as::Defaults());
    // The defaults are held in memory only; no new file is written until a save.
    EXPECT_FALSE(fs::exists(file()));
    // The user's text is kept byte for byte, and "older" is gone.
    EXPECT_EQ(*base::readFile(dataDir / "settings.json.damaged"), c.text);
  }
}

// Falling back to the defaults must not open the program to the network when
// the file said phone control is off; the log says which check failed.
TEST_F(SettingsTest, FallbackKeepsPhoneControlOffAndLogsTheCheck) {
  fs::path logPath = root / "app.log";
  ASSERT_TRUE(base::makeDirs(root));
  ASSERT_TRUE(base::log::openFile(logPath));
  struct Case {
    const char* name;
    std::string text;
    // What phoneControl must be after the fallback; all other values are the defaults.
    bool phones;
    // A part of the reason that the log has to give.
    std::string logged;
  } cases[] = {
      {"invalid, phones off", R"({"phoneControl": false, "dockLayout": "grid"})", false, "cách xếp Dock không hợp lệ"},
      {"remote OBS, phones off",
       R"({"phoneControl": false, "obs": {"mode": "manual", "host": "192.168.1.20"}})", false,
       "OBS ở máy khác cần bật"},
      {"wrong type, phones off", R"({"phoneControl": false, "obs": {"port": 1.5}})", false, "wrong type"},
      {"invalid, phones on", R"({"phoneControl": true, "dockLayout": "grid"})", true, "cách xếp Dock không hợp lệ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dataDir);
    writeSettings(c.text);
    auto store = open();
    ASSERT_TRUE(store);
    // Only phoneControl is carried over. The "wrong type" case needs it even though the port
    // beside it cannot be read.
    as::Settings want = as::Defaults();
    want.phoneControl = c.phones;
    EXPECT_EQ(store->Get(), want);
    EXPECT_TRUE(fs::exists(dataDir / "settings.json.damaged"));
    // The log is still open here, so its lines must reach the file as they are written.
    EXPECT_THAT(*base::readFile(logPath), HasSubstr(c.logged));
  }
  base::log::closeFile();
}

// The flat "hotkeys" object becomes the keys of pickleball, but only when the per-sport object has
// no pickleball entry. An empty entry is enough to keep the flat keys out, and an empty flat
// object adds no entry.
TEST_F(SettingsTest, FlatHotkeysMoveUnderPickleball) {
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, as::KeyMap> want;
  } cases[] = {
      {"no per-sport keys", R"({"hotkeys": {"point0": "A"}})", {{"pickleball", {{"point0", "A"}}}}},
      {"other sports kept", R"({"hotkeys": {"point0": "A"}, "hotkeysBySport": {"football": {"goal0": "G"}}})",
       {{"football", {{"goal0", "G"}}}, {"pickleball", {{"point0", "A"}}}}},
      {"pickleball already set",
       R"({"hotkeys": {"point0": "A"}, "hotkeysBySport": {"pickleball": {"point1": "B"}}})",
       {{"pickleball", {{"point1", "B"}}}}},
      {"empty pickleball object wins", R"({"hotkeys": {"point0": "A"}, "hotkeysBySport": {"pickleball": {}}})",
       {{"pickleball", {}}}},
      {"empty flat object", R"({"hotkeys": {}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dataDir);
    writeSettings(c.text);
    auto store = open();
    ASSERT_TRUE(store);
    as::Settings s = store->Get();
    EXPECT_EQ(s.hotkeysBySport, c.want);
    // Once moved, the flat keys must be gone from memory, or the next save would write them again.
    EXPECT_TRUE(s.hotkeys.empty());
    EXPECT_EQ(fileText(), c.text) << "the file is rewritten only by the next save";

    ASSERT_TRUE(store->Update([](as::Settings&) {}).status);
    // The closing quote keeps "hotkeysOn" and "hotkeysBySport" from matching.
    EXPECT_THAT(fileText(), Not(HasSubstr("\"hotkeys\"")));
    auto again = open();
    EXPECT_EQ(again->Get().hotkeysBySport, c.want);
  }
}

TEST_F(SettingsTest, SavedFileForm) {
  auto store = open();
  ASSERT_TRUE(store);
  // An empty change is enough to make the store write its file.
  ASSERT_TRUE(store->Update([](as::Settings&) {}).status);
  EXPECT_EQ(fileText(), kDefaultFile);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto r = store->Update([](as::Settings& s) {
    s.defaultSport = "<b>&</b>";
    // Given out of order on purpose: the file lists point0 before undo, sorted by name.
    s.hotkeysBySport["pickleball"] = {{"undo", "Ctrl+Z"}, {"point0", "A"}};
    // A sport without keys is still written, as {}, so that it stays apart from a sport that is
    // absent.
    s.hotkeysBySport["football"] = {};
  });
  ASSERT_TRUE(r.status);
  std::string text = fileText();
  EXPECT_THAT(text, HasSubstr(R"("defaultSport": "\u003cb\u003e\u0026\u003c/b\u003e",)"));
  EXPECT_THAT(text, HasSubstr(R"(  "hotkeysGlobal": true,
  "hotkeysBySport": {
    "football": {},
    "pickleball": {
      "point0": "A",
      "undo": "Ctrl+Z"
    }
  }
})"));
  EXPECT_NE(text.back(), '\n');
  EXPECT_THAT(text, Not(HasSubstr("password")));
  // Reading the file back must give the same settings, with the escapes undone and the empty sport
  // kept.
  EXPECT_EQ(open()->Get(), r.settings);
}

TEST_F(SettingsTest, FailedWriteKeepsValueAndFile) {
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Update([](as::Settings& s) { s.closeToTray = false; }).status);
  std::string before = fileText();
  ASSERT_TRUE(base::makeDirs(dataDir / "settings.json.tmp"));  // the temporary file cannot be made
  auto r = store->Update([](as::Settings& s) { s.hotkeysOn = false; });
  ASSERT_FALSE(r.status);
  // A failed write is told apart from a refused value, so a caller can tell a disk problem from
  // bad input.
  EXPECT_FALSE(r.status.error().is(as::ErrInvalid));
  // hotkeysOn is true by default, so true here means that the change was dropped, both in the
  // answer and in the store.
  EXPECT_TRUE(r.settings.hotkeysOn);
  EXPECT_TRUE(store->Get().hotkeysOn);
  EXPECT_EQ(fileText(), before);
}

TEST_F(SettingsTest, ViewHidesThePassword) {
  as::Settings s = as::Defaults();
  s.obs.password = "hunter2";
  s.dockLayout = "columns";
  // The whole text is compared, so a password added to the view under any name would fail. Only
  // hasPassword tells that one is set.
  std::string j = base::dumpJSON(as::viewJSON(as::ToView(s)));
  EXPECT_EQ(j,
            R"({"obs":{"mode":"auto","host":"127.0.0.1","port":4455,"hasPassword":true},"defaultSport":"",)"
            R"("startWithWindows":true,"phoneControl":true,"closeToTray":true,"dockLayout":"columns",)"
            R"("hotkeysOn":true,"hotkeysGlobal":true})");
  EXPECT_FALSE(as::ToView(as::Defaults()).obs.hasPassword);
}

TEST_F(SettingsTest, KeysFor) {
  as::Settings s = as::Defaults();
  s.hotkeysBySport["football"] = {{"goal0", "G"}};
  ASSERT_TRUE(s.KeysFor("football"));
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(*s.KeysFor("football"), (as::KeyMap{{"goal0", "G"}}));
  // A sport without an entry gives no map at all, not an empty one.
  EXPECT_FALSE(s.KeysFor("pickleball"));
}

// Saves run one at a time: every change lands, none is lost to another.
TEST_F(SettingsTest, ConcurrentUpdatesAreSerialised) {
  auto store = open();
  ASSERT_TRUE(store);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    // t is captured by value because the loop changes it while the thread is already running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; i++)
        (void)store->Update([&](as::Settings& s) {
          // Each name is used once, such as "a2-7", and the keys are empty because equal real keys
          // in one sport would be refused as duplicates.
          s.hotkeysBySport["pickleball"]["a" + std::to_string(t) + "-" + std::to_string(i)] = "";
        });
    });
  }
  // All threads must be done before the store is read and before the locals they refer to go away.
  for (auto& th : threads) th.join();
  // Four threads with ten changes each make 40 names; an update that started from old settings
  // would lose some.
  EXPECT_EQ(store->Get().hotkeysBySport["pickleball"].size(), 40u);
  // The file must hold the last state too, not one saved by an earlier update.
  EXPECT_EQ(open()->Get(), store->Get());
}

}  // namespace
