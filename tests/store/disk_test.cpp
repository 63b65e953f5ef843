// A full data folder: the commands stand, the file keeps the last state it
// committed, and the store says why it could not write until a write works.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/json.h"
#include "store/fixture.h"

namespace quarro::store::testing {
namespace {

// The store's folder on a tmpfs of its own, so it can be filled without
// touching the machine's disk.
class FullDiskTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); needs root";
    mounted = true;
  }
  void TearDown() override {
    store.reset();
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    StoreTest::TearDown();
  }
  // Writes a filler file until the folder is full.
  void fill() {
    int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  void unfill() { ASSERT_EQ(::unlink((dir / "filler").c_str()), 0); }
  std::string labelInFile() {
    auto j = base::parseJSON(fileText());
    if (!j.ok()) return "<unreadable>";
    return (*j)["state"]["label"].get<std::string>();
  }
  sport::Command label(std::string text) {
    sport::Command c = cmd("set_label");
    c.label = std::move(text);
    return c;
  }

  bool mounted = false;
};

TEST_F(FullDiskTest, FailedWriteIsReportedUntilTheNextGoodOne) {
  open();
  auto sub = store->SubscribeWriteError();
  apply(label("trước"));
  EXPECT_EQ(store->WriteError(), "");
  EXPECT_FALSE(sub.queue->tryPop()) << "a good write after a good write is no news";

  fill();
  // Scoring goes on: the command is applied and answered.
  Snapshot s = apply(label("khi đầy"));
  EXPECT_EQ(s.state.label, "khi đầy");
  std::string why = store->WriteError();
  EXPECT_NE(why, "");
  EXPECT_NE(why.find("space"), std::string::npos) << why;
  auto told = sub.queue->tryPop();
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, why);
  // The file holds the last state it committed, whole.
  EXPECT_EQ(labelInFile(), "trước");
  EXPECT_FALSE(std::filesystem::exists(dir / "match.json.tmp"));
  // The same failure again is not news.
  apply(label("vẫn đầy"));
  EXPECT_EQ(store->WriteError(), why);
  EXPECT_FALSE(sub.queue->tryPop());

  unfill();
  apply(label("sau"));
  EXPECT_EQ(store->WriteError(), "");
  told = sub.queue->tryPop();
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, "");
  EXPECT_EQ(labelInFile(), "sau");
  sub.cancel();
}

}  // namespace
}  // namespace quarro::store::testing
