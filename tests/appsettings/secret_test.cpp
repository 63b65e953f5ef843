/*
 * Tests the sealing of secrets under a key file and its use for the OBS password in the settings.
 * The SecretTest cases call protect and unprotect directly and change the sealed text or the key
 * between the two. The PasswordTest cases go through Store and read settings.json and the log as
 * plain text, looking for the password. TempDirs points XDG_DATA_HOME at an empty folder, so each
 * test starts without a key and the first protect makes one.
 */
#include "appsettings/secret.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "appsettings/fixture.h"
#include "appsettings/settings.h"
#include "base/files.h"
#include "base/log.h"

namespace as = quarro::appsettings;
namespace secret = quarro::appsettings::secret;
namespace base = quarro::base;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The mask drops the file type and leaves the nine permission bits. A failed stat marks the test
// as failed but lets it run on.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

using SecretTest = TempDirs;

TEST_F(SecretTest, RoundTripUnderAnOwnerOnlyKey) {
  EXPECT_EQ(secret::keyPath(), keyHome / "quarro-live" / "secret.key");
  auto a = secret::protect("hunter2 <&> mật khẩu");
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_THAT(*a, Not(HasSubstr("hunter2")));
  EXPECT_EQ(modeOf(secret::keyPath()), 0600u);
  EXPECT_EQ(modeOf(secret::keyPath().parent_path()), 0700u);
  // 32 bytes are a 256-bit key, stored raw with nothing around it.
  EXPECT_EQ(fs::file_size(secret::keyPath()), 32u);

  auto b = secret::protect("hunter2 <&> mật khẩu");
  ASSERT_TRUE(b.ok());
  EXPECT_NE(*a, *b) << "each sealing has its own nonce";
  EXPECT_EQ(*secret::unprotect(*a), "hunter2 <&> mật khẩu");
  EXPECT_EQ(*secret::unprotect(*b), "hunter2 <&> mật khẩu");
  // An empty text can be sealed too, and opens as an empty text, not as an error.
  EXPECT_EQ(*secret::unprotect(*secret::protect("")), "");
}

TEST_F(SecretTest, AlteredOrForeignTextsDoNotOpen) {
  auto sealed = secret::protect("hunter2");
  ASSERT_TRUE(sealed.ok());
  std::string flipped = *sealed;
  // One letter is swapped for another that base64 also allows, so the text still decodes and the
  // refusal has to come from opening it.
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  // substr(3) cuts off the "v1." prefix. The truncated case loses four characters, one whole
  // base64 group.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"clear text", "hunter2"},
      {"no prefix", sealed->substr(3)},
      {"other version", "v2." + sealed->substr(3)},
      {"altered", flipped},
      {"truncated", sealed->substr(0, sealed->size() - 4)},
      {"too short", "v1.QUFBQQ=="},
      {"not base64", "v1.****"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = secret::unprotect(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(secret::ErrSecret));
    // The "clear text" case passes the password itself, so an error that quoted its input would
    // fail here.
    EXPECT_THAT(r.error().message(), Not(HasSubstr("hunter2")));
  }
}

TEST_F(SecretTest, AnotherKeyDoesNotOpenIt) {
  auto sealed = secret::protect("hunter2");
  ASSERT_TRUE(sealed.ok());
  fs::remove(secret::keyPath());
  auto r = secret::unprotect(*sealed);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(secret::ErrSecret));
  EXPECT_FALSE(fs::exists(secret::keyPath())) << "opening never makes a key";

  ASSERT_TRUE(secret::protect("x").ok());  // a new key
  // A valid key is in place again, so this failure comes from the wrong key and not from a missing
  // one.
  EXPECT_FALSE(secret::unprotect(*sealed).ok());
}

TEST_F(SecretTest, BrokenKeyFileIsReplacedWhenSealing) {
  ASSERT_TRUE(base::makeDirs(secret::keyPath().parent_path()));
  // Five bytes cannot be the key, and the wide mode 0644 lets the check for 0600 below show that
  // the new file does not take it over.
  ASSERT_TRUE(base::writeFileInPlace(secret::keyPath(), "short", 0644));
  auto sealed = secret::protect("hunter2");
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  EXPECT_EQ(*secret::unprotect(*sealed), "hunter2");
  EXPECT_EQ(modeOf(secret::keyPath()), 0600u);
  EXPECT_EQ(*base::readFile(secret::keyPath().string() + ".damaged"), "short");
}

class PasswordTest : public TempDirs {
 protected:
  fs::path file() const { return dataDir / "settings.json"; }
  std::string fileText() const { return *base::readFile(file()); }
  // Each call builds a new Store from the disk, so a second open shows what was really saved and
  // not what the first store remembers.
  std::unique_ptr<as::Store> open() {
    auto r = as::Store::Open(dataDir);
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(*r) : nullptr;
  }
};

TEST_F(PasswordTest, SavedSealedAndReadBack) {
  auto store = open();
  ASSERT_TRUE(store);
  auto r = store->Update([](as::Settings& s) { s.obs.password = "hunter2"; });
  ASSERT_TRUE(r.status) << r.status.error().message();
  std::string text = fileText();
  EXPECT_THAT(text, Not(HasSubstr("hunter2")));
  // The quotes matter: without them the name "passwordSealed" would match as well.
  EXPECT_THAT(text, Not(HasSubstr("\"password\"")));
  EXPECT_THAT(text, HasSubstr("\"passwordSealed\": \"v1."));
  EXPECT_EQ(open()->Get().obs.password, "hunter2");

  // An unchanged password keeps its sealed form, so a save of the same
  // settings writes the same file.
  ASSERT_TRUE(store->Update([](as::Settings& s) { s.closeToTray = false; }).status);
  ASSERT_TRUE(store->Update([](as::Settings& s) { s.closeToTray = true; }).status);
  // Sealing the same password again would give another text because of the nonce, so equal files
  // prove that the sealed form was kept. closeToTray goes to false and back to true, its default.
  EXPECT_EQ(fileText(), text);

  ASSERT_TRUE(store->Update([](as::Settings& s) { s.obs.password = "swordfish"; }).status);
  EXPECT_NE(fileText(), text);
  EXPECT_EQ(open()->Get().obs.password, "swordfish");

  ASSERT_TRUE(store->Update([](as::Settings& s) { s.obs.password.clear(); }).status);
  // Without quotes this covers both names: a cleared password leaves neither "password" nor
  // "passwordSealed" behind.
  EXPECT_THAT(fileText(), Not(HasSubstr("password")));
  EXPECT_EQ(open()->Get().obs.password, "");
}

TEST_F(PasswordTest, OlderClearPasswordIsReadThenSealedAtNextSave) {
  ASSERT_TRUE(base::makeDirs(dataDir));
  const std::string older = R"({"obs": {"mode": "manual", "host": "localhost", "port": 4455, "password": "hunter2"}})";
  ASSERT_TRUE(base::writeFileInPlace(file(), older));
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Get().obs.password, "hunter2");
  EXPECT_TRUE(as::ToView(store->Get()).obs.hasPassword);
  // Opening only reads; the clear password stays in the file until a save.
  EXPECT_EQ(fileText(), older);

  // A change that alters nothing still writes the file, and that is what seals the password.
  ASSERT_TRUE(store->Update([](as::Settings&) {}).status);
  EXPECT_THAT(fileText(), Not(HasSubstr("hunter2")));
  EXPECT_THAT(fileText(), HasSubstr("passwordSealed"));
  auto again = open();
  EXPECT_EQ(again->Get().obs.password, "hunter2");
  EXPECT_EQ(again->Get().obs.mode, "manual");
}

// A password that no longer opens (the key is gone, or the data folder came
// from another user) costs only the password, never the other settings, and
// never appears in the log.
TEST_F(PasswordTest, UnopenablePasswordIsDroppedAlone) {
  fs::path logPath = root / "app.log";
  ASSERT_TRUE(base::makeDirs(root));
  ASSERT_TRUE(base::log::openFile(logPath));
  {
    // This store ends with the block, so the one opened below has to read the password from the
    // file.
    auto store = open();
    ASSERT_TRUE(store->Update([](as::Settings& s) {
                        s.obs.password = "hunter2";
                        s.dockLayout = "columns";
                      }).status);
  }
  fs::remove(secret::keyPath());
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Get().obs.password, "");
  EXPECT_EQ(store->Get().dockLayout, "columns");
  // A password that does not open is no reason to treat the whole file as damaged.
  EXPECT_FALSE(fs::exists(dataDir / "settings.json.damaged"));
  // The log is shared by the whole program; it is closed before it is read and before TearDown
  // deletes its folder.
  base::log::closeFile();
  std::string log = *base::readFile(logPath);
  EXPECT_THAT(log, HasSubstr("OBS password cannot be read"));
  EXPECT_THAT(log, Not(HasSubstr("hunter2")));
}

// The parser's error quotes the text it stopped at; an older file's clear
// password next to a syntax error must still stay out of the log.
TEST_F(PasswordTest, DamagedFileWithClearPasswordIsNotLogged) {
  fs::path logPath = root / "app.log";
  ASSERT_TRUE(base::makeDirs(dataDir));
  ASSERT_TRUE(base::log::openFile(logPath));
  // The first text lacks a comma right after the password; the second has a byte inside the
  // password that is not valid UTF-8.
  for (std::string text : {R"({"obs": {"password": "hunter2" "mode": "auto"}})", "{\"obs\": {\"password\": \"hunter2\xff\"}}"}) {
    ASSERT_TRUE(base::writeFileInPlace(file(), text));
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Get(), as::Defaults());
    EXPECT_TRUE(fs::exists(dataDir / "settings.json.damaged"));
  }
  base::log::closeFile();
  std::string log = *base::readFile(logPath);
  EXPECT_THAT(log, HasSubstr("cannot be used"));
  EXPECT_THAT(log, Not(HasSubstr("hunter2")));
}

}  // namespace
