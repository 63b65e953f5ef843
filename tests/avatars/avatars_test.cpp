/*
 * Tests the avatar store from the picture arithmetic up to a writer killed halfway. The pure
 * parts, cropping and name rules, are checked on images built in memory; the rest runs a Store on
 * a temporary folder, where uploads become JPEG files and library.json maps folded player names to
 * them. Tests that need real pictures make them with ffmpeg and are skipped without it. Reopening
 * the store on the same folder stands for a restart of the program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "avatars/avatars.h"
#include "base/json.h"
#include "picture/tools.h"

namespace quarro::avatars {
namespace {
using namespace quarro::picture::testing;
using picture::Image;

// Rows [0, a) one colour, [a, b) a second, the rest a third; columns
// likewise when `columns` is set.
Image stripes(int w, int h, int a, int b, bool columns) {
  // Four bytes a pixel: red, green, blue, alpha.
  Image img{w, h, std::vector<std::uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int at = columns ? x : y;
      // With a = 200 and b = 1000 over 1200 columns, columns 0 to 199 are red, 200 to 999 blue and
      // 1000 to 1199 green.
      const std::array<std::uint8_t, 4> px = at < a ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                             : at < b ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                                                      : std::array<std::uint8_t, 4>{0, 255, 0, 255};
      std::copy_n(px.data(), 4, img.at(x, y));
    }
  }
  return img;
}

TEST(SquareSmall, CropsAndShrinks) {
  struct Case {
    const char* name;
    Image src;
    int side;
    Image want;  // every pixel
  };
  // The stripes change colour exactly where the crop should cut, so a crop one row or column off
  // lets a second colour in. For 200x300 there are 100 rows too many, a quarter of them is 25, and
  // rows 25 to 224 stay. For 1000x10 there are 990 columns too many, and half of them, 495, go on
  // the left. Red with alpha 128 over white leaves 255 - 128 = 127 in green and blue. Sources
  // under 384 are not enlarged.
  const std::vector<Case> cases = {
      // The middle 800 columns are blue: red and green are cut off.
      {"1200x800 from the middle", stripes(1200, 800, 200, 1000, true), 384, solid(384, 384, 0, 0, 255)},
      // 400 extra rows, a quarter of them above: rows 100 to 699 are kept.
      {"600x1000 from row 100", stripes(600, 1000, 100, 700, false), 384, solid(384, 384, 0, 0, 255)},
      {"200x300 to 200x200 from row 25", stripes(200, 300, 25, 225, false), 200, solid(200, 200, 0, 0, 255)},
      {"384x384 as it is", solid(384, 384, 9, 99, 199), 384, solid(384, 384, 9, 99, 199)},
      {"wide and low", stripes(1000, 10, 495, 505, true), 10, solid(10, 10, 0, 0, 255)},
      {"transparent on white", solid(50, 50, 12, 34, 56, 0), 50, solid(50, 50, 255, 255, 255)},
      {"half transparent red on white", solid(50, 50, 255, 0, 0, 128), 50, solid(50, 50, 255, 127, 127)},
      {"1x1", solid(1, 1, 1, 2, 3), 1, solid(1, 1, 1, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image got = squareSmall(c.src);
    ASSERT_EQ(got.width, c.side);
    ASSERT_EQ(got.height, c.side);
    EXPECT_EQ(maxDifference(got, c.want), 0);
  }
  // 768 to 384: each result pixel is the mean of a 2x2 box.
  Image checker = solid(768, 768, 0, 0, 0);
  // Odd rows start at column 1, so each 2x2 box holds two pixels of 200 and two of 0, and their
  // mean is 100. Only three bytes are filled, which leaves alpha alone.
  for (int y = 0; y < 768; ++y) {
    for (int x = (y % 2); x < 768; x += 2) std::fill_n(checker.at(x, y), 3, 200);
  }
  EXPECT_EQ(maxDifference(squareSmall(checker), solid(384, 384, 100, 100, 100)), 0);
}

TEST(AvatarNames, PatternTypeAndKey) {
  EXPECT_TRUE(isAvatarName("0123456789abcdef.jpg"));
  // Upper-case digits, another type, a path, the library itself and a temporary file all have to
  // fail, since names that pass are joined to the avatar folder.
  for (const char* bad : {"0123456789ABCDEF.jpg", "0123456789abcdef.png", "../23456789abcdef.jpg", "library.json",
                          "0123456789abcdef.jpg.tmp", ""}) {
    EXPECT_FALSE(isAvatarName(bad)) << bad;
  }
  EXPECT_EQ(ContentType("x"), "image/jpeg");
  // The key folds case, trims the ends and turns each run of white space into one space, so
  // different spellings of a player's name share one entry.
  EXPECT_EQ(key("  NGUYỄN \t VĂN   A "), "nguyễn văn a");
}

class AvatarStoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    reopen();
  }
  // Opens the folder afresh, so what the new store knows can only come from the disk. If opening
  // fails, the assertion returns early and the previous store stays in place.
  void reopen() {
    auto s = Store::Open(dir);
    ASSERT_TRUE(s.ok()) << s.error().message();
    store = std::move(*s);
  }
  base::Result<std::string> add(std::string bytes) {
    sponsor::StringReader r(std::move(bytes));
    return store->Add(r);
  }
  fs::path library() const { return dir / "avatars" / "library.json"; }
  // n picture files, the first the oldest, one second apart.
  std::vector<std::string> pictures(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      char name[32];
      // Sixteen hex digits counted from 1, the form isAvatarName accepts: the 401st file is
      // 0000000000000191.jpg. The same n gives the same names, so a second call rewrites these
      // files.
      std::snprintf(name, sizeof name, "%016x.jpg", i + 1);
      const fs::path p = store->Dir() / name;
      EXPECT_TRUE(base::writeFileInPlace(p, "jpeg"));
      // Times are set by hand because files written in quick succession could otherwise share one,
      // and pruning goes by age.
      const timespec t{1'700'000'000 + i, 0};
      const timespec times[2] = {t, t};
      EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
      names.push_back(name);
    }
    return names;
  }
  std::unique_ptr<Store> store;
};

TEST_F(AvatarStoreTest, StoresASquareJPEG) {
  if (!haveFFmpeg()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  struct stat st {};
  ASSERT_EQ(::stat(store->Dir().c_str(), &st), 0);
  // Only the owner may enter the folder; the files in it are checked for 0600 below.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A transparent frame around an opaque blue middle.
  runAll({ffmpegCommand(dir / "photo.jpg", "testsrc2=s=1200x800", "-frames:v 1"),
          ffmpegCommand(dir / "framed.png",
                        "color=blue:s=600x600,format=rgba,geq=r=0:g=0:b=255:a='if(between(X,100,499),255,0)'",
                        "-frames:v 1 -pix_fmt rgba"),
          ffmpegCommand(dir / "small.gif", "testsrc2=s=200x300:r=5:d=1")});
  struct Case {
    const char* file;
    const char* summary;
  };
  // The first two are larger than 384 and shrink to it. The GIF is 200 wide and 300 high, so it is
  // cropped to 200x200 and not enlarged.
  for (const Case& c : {Case{"photo.jpg", "mjpeg 384 384"}, Case{"framed.png", "mjpeg 384 384"},
                        Case{"small.gif", "mjpeg 200 200"}}) {
    SCOPED_TRACE(c.file);
    auto name = add(*base::readFile(dir / c.file));
    ASSERT_TRUE(name.ok()) << name.error().message();
    EXPECT_TRUE(isAvatarName(*name)) << *name;
    const fs::path file = store->Dir() / *name;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ffprobeSummary(file), c.summary);
    if (std::string(c.file) == "framed.png") {
      fs::copy_file(file, dir / "out.jpg");
      const Image out = ffmpegRGBA(dir / "out.jpg");
      ASSERT_EQ(out.width, 384);
      // The 600 columns shrink to 384, so the opaque part from 100 to 499 lands on about 64 to
      // 319. Column 10 is therefore in the frame and 192 in the middle. A difference of 3 allows
      // for JPEG loss.
      EXPECT_LE(maxDifference(solid(1, 1, 255, 255, 255), Image{1, 1, {out.at(10, 200), out.at(10, 200) + 4}}), 3)
          << "the transparent frame is white";
      EXPECT_LE(maxDifference(solid(1, 1, 0, 0, 255), Image{1, 1, {out.at(192, 192), out.at(192, 192) + 4}}), 3);
    }
  }
  EXPECT_EQ(listing(store->Dir()).size(), 3u) << "no temporary left";
}

TEST_F(AvatarStoreTest, RefusesWhatIsNoPictureOrTooLarge) {
  const std::string png = makeWithFFmpeg(dir / "tiny.png", "color=red:s=8x8,format=rgb24", "-frames:v 1");
  const std::string notPicture = "invalid avatar: chỉ nhận ảnh PNG, JPG hoặc GIF";
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  // The RIFF text gives its length, 16, because it holds zero bytes that would end a plain
  // literal. 65535 breaks the limit for one side. 9000 x 8000 keeps both sides under 16,384 but
  // makes 72,000,000 pixels, so it gets as far as the second limit and its own message.
  const std::vector<Case> cases = {
      {"empty", "", notPicture},
      {"text", "no picture", notPicture},
      {"riff webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(64, '\0'), notPicture},
      {"size bomb", withPNGSize(png, 65535, 65535),
       "invalid avatar: ảnh quá lớn: 65535 x 65535 điểm ảnh, mỗi cạnh tối đa 16.384 điểm ảnh"},
      {"past the pixel cap", withPNGSize(png, 9000, 8000),
       "invalid avatar: ảnh quá lớn: 9000 x 8000 điểm ảnh, tối đa 64.000.000 điểm ảnh"},
      {"one byte over", paddedTo(png, kMaxBytes + 1), "invalid avatar: ảnh quá lớn (tối đa 12 MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = add(c.body);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(ErrInvalidAvatar));
    EXPECT_EQ(got.error().message(), c.message);
    // A refused upload leaves nothing behind, not even a temporary file.
    EXPECT_TRUE(listing(store->Dir()).empty());
  }
  // The limit is inclusive: exactly kMaxBytes is still accepted.
  auto exact = add(paddedTo(png, kMaxBytes));
  ASSERT_TRUE(exact.ok()) << exact.error().message();
}

TEST_F(AvatarStoreTest, RemembersNamesInACompactSortedFile) {
  const auto files = pictures(3);
  store->Remember("Nguyễn Văn A", files[0]);
  store->Remember("  bob <&> ", files[1]);
  store->Remember("Nguyễn  văn A", files[2]);  // the same player again
  // None of these three calls may add an entry: the first name is only white space, and the other
  // two values are not sixteen hex digits followed by .jpg.
  store->Remember("   ", files[0]);
  store->Remember("Carol", "../0123456789abcd.jpg");
  store->Remember("Dave", "0123456789abcdef.png");
  EXPECT_EQ(*base::readFile(library()),
            "{\"bob \\u003c\\u0026\\u003e\":\"" + files[1] + "\",\"nguyễn văn a\":\"" + files[2] + "\"}");
  struct stat st {};
  ASSERT_EQ(::stat(library().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(library().string() + ".tmp"));

  EXPECT_EQ(store->Lookup("NGUYỄN  VĂN A"), files[2]);
  EXPECT_EQ(store->Lookup("bob <&>"), files[1]);
  EXPECT_EQ(store->Lookup("carol"), "");
  reopen();
  EXPECT_EQ(store->Lookup("nguyễn văn a"), files[2]) << "read back at the next start";
  // Lookup also depends on the picture file: the entry is still in the library, but the name is no
  // longer handed out.
  fs::remove(store->Dir() / files[2]);
  EXPECT_EQ(store->Lookup("Nguyễn Văn A"), "") << "the file is gone";
}

TEST_F(AvatarStoreTest, AHandEditedLibraryNeverStopsTheStart) {
  const std::string good = "0123456789abcdef.jpg";
  ASSERT_TRUE(base::writeFileInPlace(store->Dir() / good, "jpeg"));
  struct Case {
    const char* name;
    std::string text;
    bool kept;  // "a" still finds the picture
  };
  // Text that does not parse or is no object gives an empty library. Inside an object, values of
  // the wrong kind are dropped one by one and the good entry survives, but invalid UTF-8 in one
  // key loses the whole file, good entry included.
  const std::vector<Case> cases = {
      {"not json", "{\"a\":", false},
      {"a list", "[\"" + good + "\"]", false},
      {"a text", "\"" + good + "\"", false},
      {"null", "null", false},
      {"other values beside", "{\"a\":\"" + good + "\",\"b\":7,\"c\":null,\"d\":{\"x\":1},\"e\":[]}", true},
      {"a path for a name", "{\"a\":\"" + good + "\",\"f\":\"../../token\"}", true},
      {"invalid UTF-8", "{\"a\":\"" + good + "\",\"\xff\xfe\":\"" + good + "\"}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::writeFileInPlace(library(), c.text));
    reopen();
    EXPECT_EQ(store->Lookup("a"), c.kept ? good : "");
    EXPECT_EQ(store->Lookup("f"), "");
    EXPECT_EQ(*base::readFile(library()), c.text) << "untouched until the next Remember";
  }
  // The last row left the store without entries, so this save replaces the old text with the one
  // new name.
  store->Remember("g", good);
  auto j = base::parseJSON(*base::readFile(library()));
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j->dump(), "{\"g\":\"" + good + "\"}");
}

TEST_F(AvatarStoreTest, PruneKeepsFourHundredAndEveryRememberedPicture) {
  // names[0] is the only picture beyond the 400 newest, and being remembered saves it.
  auto names = pictures(401);
  store->Remember("oldest", names[0]);
  store->prune();
  EXPECT_EQ(listing(store->Dir()).size(), 402u) << "401 pictures and library.json: nothing deleted";

  // The second call rewrites the 401 files with the same times and adds one newer. Now names[0]
  // and names[1] are both beyond the 400 newest, and only names[1] has no entry to protect it.
  names.push_back(pictures(402).back());
  store->prune();
  auto left = listing(store->Dir());
  EXPECT_EQ(left.size(), 402u);
  EXPECT_TRUE(left.count(names[0])) << "remembered";
  EXPECT_FALSE(left.count(names[1])) << "the oldest one nobody remembers";
  EXPECT_TRUE(left.count(names[2]));
  EXPECT_TRUE(left.count("library.json"));

  // Other files neither count nor go.
  ASSERT_TRUE(base::writeFileInPlace(store->Dir() / "notes.txt", "x"));
  ASSERT_TRUE(base::writeFileInPlace(store->Dir() / "0123456789ABCDEF.jpg", "x"));
  store->prune();
  // The 402 from before plus the two files just written, whose names are not avatar names.
  EXPECT_EQ(listing(store->Dir()).size(), 404u);
}

TEST_F(AvatarStoreTest, AnUploadPrunesTheFolder) {
  if (!haveFFmpeg()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  // These carry times in the past, so the upload is the newest of 401 pictures and names[0] is the
  // one to go. Nothing is remembered, so no library.json adds to the count.
  const auto names = pictures(400);
  auto added = add(makeWithFFmpeg(dir / "tiny.png", "color=red:s=8x8", "-frames:v 1"));
  ASSERT_TRUE(added.ok()) << added.error().message();
  const auto left = listing(store->Dir());
  EXPECT_EQ(left.size(), 400u);
  EXPECT_FALSE(left.count(names[0]));
  EXPECT_TRUE(left.count(*added));
}

// library.json is replaced whole: a process killed at any moment of a
// Remember leaves the old file or the new one, never a part.
TEST_F(AvatarStoreTest, AKilledWriterLeavesAWholeLibrary) {
  const std::string file = "0123456789abcdef.jpg";
  // The picture does not exist; Remember takes the name all the same, since only Lookup asks for
  // the file. These 300 entries are the least that any whole version of the library can hold.
  for (int i = 0; i < 300; ++i) store->Remember("player " + std::to_string(i), file);
  // A fixed seed gives the same series of delays in each run.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop by itself, so it cannot go on into the rest of the test;
    // the parent's signal ends it.
    if (child == 0) {
      for (int i = 0;; ++i) store->Remember("extra " + std::to_string(round) + " " + std::to_string(i), file);
    }
    // Anything from 0 to just under 20 milliseconds, so that the kills fall at different points of
    // a save.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(child, SIGKILL);
    // The child is waited for before the library is read, so no write can still be under way.
    int status = 0;
    ::waitpid(child, &status, 0);
    auto text = base::readFile(library());
    ASSERT_TRUE(text.ok()) << round;
    auto j = base::parseJSON(*text);
    ASSERT_TRUE(j.ok()) << "round " << round << ": " << text->size() << " bytes";
    ASSERT_TRUE(j->is_object());
    EXPECT_GE(j->size(), 300u);
  }
  reopen();
  EXPECT_EQ(store->Lookup("player 299"), "") << "the picture file itself is not there";
}

}  // namespace
}  // namespace quarro::avatars
