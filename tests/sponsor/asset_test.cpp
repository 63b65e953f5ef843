/*
 * Drives the asset saver with small real media files and with generated uploads, then looks at the
 * returned name or error and at what is left in the folder. The path under test reads a 16-byte
 * head, picks the type from it, copies the body into a temporary file and ends with a stored file
 * under a random name. A refused upload must leave the folder as it was, so most failure cases end
 * with a listing. The last tests cover the name and type lookups and the bounded read used for
 * bodies held in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "helpers.h"
#include "sponsor/asset.h"
#include "sponsor/errors.h"

namespace quarro::sponsor {
namespace {
using namespace quarro::sponsor::testing;

// Adds nothing to its base, but the suite name goes into the folder name, which keeps these
// folders apart from those of other suites.
class AssetSaverTest : public TempDirTest {};

TEST_F(AssetSaverTest, StoresRealMediaUnderANameFromItsContent) {
  struct Case {
    const char* file;
    // A reference, so each case uses the shared kind object itself, with its real limit and type
    // check.
    const assetKind& kind;
    const char* ext;
  };
  std::vector<Case> cases = {
      {"tiny.png", logoKind, "png"},   {"tiny.jpg", logoKind, "jpg"},    {"tiny.gif", logoKind, "gif"},
      {"tiny.webp", logoKind, "webp"}, {"tiny.mp4", videoKind, "mp4"},   {"tiny.webm", videoKind, "webm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = fixtureBytes(c.file);
    ASSERT_FALSE(bytes.empty());
    StringReader r(bytes);
    auto name = saveAsset(dir, r, c.kind);
    ASSERT_TRUE(name.ok()) << name.error().message();
    EXPECT_TRUE(isAssetName(*name)) << *name;
    EXPECT_EQ(fs::path(*name).extension().string(), std::string(".") + c.ext);
    EXPECT_EQ(*base::readFile(dir / *name), bytes);
    struct stat st {};
    ASSERT_EQ(::stat((dir / *name).c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(listing(dir), std::set<std::string>{*name}) << "no temporary file is left";
    // The next case compares the whole listing with a single name, so the folder has to be empty
    // again.
    fs::remove(dir / *name);
  }
}

TEST_F(AssetSaverTest, SaveImageIsTheLogoKind) {
  StringReader png(fixtureBytes("tiny.png"));
  auto name = SaveImage(dir, png);
  ASSERT_TRUE(name.ok());
  EXPECT_TRUE(base::endsWith(*name, ".png"));
  // A valid clip is refused here because SaveImage takes no kind from its caller. The listing at
  // the end still counts one file, the PNG stored above.
  StringReader clip(fixtureBytes("tiny.webm"));
  auto refused = SaveImage(dir, clip);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is(ErrInvalid));
  EXPECT_EQ(listing(dir).size(), 1u);
}

TEST_F(AssetSaverTest, RefusesWhatOnlyLooksLikeMedia) {
  std::string png = fixtureBytes("tiny.png");
  std::string webm = fixtureBytes("tiny.webm");
  struct Case {
    const char* name;
    std::string body;
    const assetKind& kind;
    std::string want;
  };
  // Two bodies contain zero bytes and pass their length (16 and 10), because a string built from a
  // plain literal ends at the first zero. The ftyp literal is split after \x20 since f is a hex
  // digit and would otherwise become part of the escape.
  std::vector<Case> cases = {
      {"empty body", "", logoKind, "invalid: tệp rỗng"},
      {"empty clip", "", videoKind, "invalid: tệp rỗng"},
      {"GIF89 is too short", "GIF89", logoKind, "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"png cut inside its signature", png.substr(0, 7), logoKind, "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"a text file named .png", "hello, this is not a picture\n", logoKind,
       "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"RIFF that is not WEBP", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), logoKind,
       "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"RIFF cut before WEBP", "RIFF\x10\0\0", logoKind, "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"ftyp cut short", std::string("\0\0\0\x20" "ftypis", 10), videoKind,
       "invalid: video: định dạng tệp không được hỗ trợ"},
      {"webm cut inside its magic", webm.substr(0, 3), videoKind, "invalid: video: định dạng tệp không được hỗ trợ"},
      {"a png sent as a clip", png, videoKind, "invalid: video: định dạng tệp không được hỗ trợ"},
      {"a webm sent as a logo", webm, logoKind, "invalid: logo: định dạng tệp không được hỗ trợ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringReader r(c.body);
    auto name = saveAsset(dir, r, c.kind);
    ASSERT_FALSE(name.ok());
    EXPECT_TRUE(name.error().is(ErrInvalid));
    // The full text is compared as well as the kind, since an empty body and an unknown format are
    // both ErrInvalid and differ only in their message.
    EXPECT_EQ(name.error().message(), c.want);
    EXPECT_TRUE(listing(dir).empty());
  }
}

TEST_F(AssetSaverTest, FtypAtOffsetFourIsAnMP4WhateverElseItHolds) {
  // Four zero bytes put "ftyp" at offsets 4 to 7; the explicit length of 32 keeps those leading
  // zeros in the string.
  std::string body("\0\0\0\0ftypjunk-that-is-no-real-mp4", 32);
  StringReader r(body);
  auto name = saveAsset(dir, r, videoKind);
  ASSERT_TRUE(name.ok());
  EXPECT_TRUE(base::endsWith(*name, ".mp4"));
}

TEST_F(AssetSaverTest, LimitIsExactAndTheOverflowIsNeverStored) {
  const int64_t max = logoKind.max;
  // Only the 16-byte head is PNG and the rest is filler, so the saver judges the type by the head
  // and does not decode the picture. An upload of exactly max bytes is still accepted.
  PatternReader exact(kPNGHead, max);
  auto name = saveAsset(dir, exact, logoKind);
  ASSERT_TRUE(name.ok()) << name.error().message();
  EXPECT_EQ(int64_t(fs::file_size(dir / *name)), max);
  fs::remove(dir / *name);

  // A huge upload is read only one byte past the limit.
  PatternReader huge(kPNGHead, 64 * max);
  // The callback runs before each read and records the largest file then in the folder, which is
  // how the growing temporary file is observed from outside.
  std::atomic<int64_t> largestTemp{0};
  huge.onRead = [&](int64_t) {
    for (const auto& e : fs::directory_iterator(dir)) largestTemp = std::max<int64_t>(largestTemp, int64_t(e.file_size()));
  };
  auto over = saveAsset(dir, huge, logoKind);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().is(ErrTooLarge));
  EXPECT_EQ(over.error().message(), "too large: logo quá lớn (tối đa 8 MB)");
  // One byte past the limit is enough to know the upload is too large, so the other 63 times max
  // bytes are never asked for.
  EXPECT_EQ(huge.consumed, max + 1);
  EXPECT_LE(largestTemp.load(), max + 1);
  EXPECT_TRUE(listing(dir).empty());

  // The smallest size that must be refused, the counterpart of the exact fit above.
  PatternReader oneOver(kPNGHead, max + 1);
  EXPECT_FALSE(saveAsset(dir, oneOver, logoKind).ok());
  EXPECT_TRUE(listing(dir).empty());
}

TEST_F(AssetSaverTest, TooLargeMessageNamesTheKindsLimit) {
  // A kind of the clip's shape with a small limit shows the message format
  // without writing half a gigabyte.
  assetKind small{"video", 2 * 1048576, sniffVideo};
  // The first 16 bytes of a real clip get the upload past the type check, so the size is what
  // refuses it: 3 MB against a limit of 2 MB. The message shows the limit divided by 1048576.
  PatternReader r(fixtureBytes("tiny.webm").substr(0, 16), 3 * 1048576);
  auto over = saveAsset(dir, r, small);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "too large: video quá lớn (tối đa 2 MB)");
  EXPECT_TRUE(listing(dir).empty());
}

TEST_F(AssetSaverTest, ReaderErrorsPassUnchangedAndLeaveNothing) {
  struct Case {
    const char* name;
    int64_t failAfter;
  };
  // Failing before the first byte is a broken upload, not an empty one.
  std::vector<Case> cases = {{"before the first byte", 0}, {"inside the head", 5}, {"while copying", 3 * 1048576}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 6 MB is below the logo limit, so the reader's own error is the one cause of failure. With
    // failAfter 5 the first read gives 5 bytes of the head and the next one fails; at 3 MB part of
    // the body has already been read.
    PatternReader r(kPNGHead, 6 * 1048576);
    r.failAfter = c.failAfter;
    auto name = saveAsset(dir, r, logoKind);
    ASSERT_FALSE(name.ok());
    EXPECT_TRUE(name.error().is(base::ErrIO));
    EXPECT_EQ(name.error().message(), "io: connection reset by peer");
    EXPECT_TRUE(listing(dir).empty());
  }
}

TEST_F(AssetSaverTest, MissingFolderFailsWithoutReadingPastTheHead) {
  PatternReader r(kPNGHead, 1000);
  auto name = saveAsset(dir / "gone", r, logoKind);
  ASSERT_FALSE(name.ok());
  EXPECT_TRUE(name.error().is(base::ErrNotExist));
  // The head is read and its type checked before the folder is touched, so a missing folder costs
  // the 16 bytes of the head and no more.
  EXPECT_EQ(r.consumed, 16);
}

TEST_F(AssetSaverTest, TakenNamesAreDrawnAgainAndNeverReplaced) {
  // The random source repeats itself: first the name of a file that is
  // already there (and of a temporary file that is there), then fresh ones.
  ASSERT_TRUE(base::writeFileInPlace(dir / "aaaaaaaaaaaaaaaa.png", "someone else's logo"));
  ASSERT_TRUE(base::writeFileInPlace(dir / "upload-aaaaaaaaaaaaaaaa.tmp", "another upload"));
  // Draws: temporary name (taken), temporary name, stored name (taken), stored name.
  std::string sequence = "abac";
  size_t draws = 0;
  // Each draw repeats one letter of the sequence, and 8 bytes give the 16 digits of a name. The
  // min holds the index on the last letter, so extra draws would repeat "c" instead of running off
  // the string, and the count of draws would show them.
  RandomHex source = [&](size_t n) { return std::string(2 * n, sequence[std::min(draws++, sequence.size() - 1)]); };
  std::string png = fixtureBytes("tiny.png");
  StringReader r(png);
  auto name = saveAsset(dir, r, logoKind, source);
  ASSERT_TRUE(name.ok()) << name.error().message();
  EXPECT_EQ(*name, "cccccccccccccccc.png");
  EXPECT_EQ(draws, 4u);
  EXPECT_EQ(*base::readFile(dir / "aaaaaaaaaaaaaaaa.png"), "someone else's logo");
  EXPECT_EQ(*base::readFile(dir / "upload-aaaaaaaaaaaaaaaa.tmp"), "another upload");
  EXPECT_EQ(*base::readFile(dir / *name), png);
  // The two planted files and the new logo; the temporary file drawn with "b" is gone.
  EXPECT_EQ(listing(dir).size(), 3u);
}

TEST_F(AssetSaverTest, TwoUploadsAtOnceGetDistinctNames) {
  // Each reader waits after its first chunk until the other upload has also
  // begun, so both temporary files exist in the folder at the same time.
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  // PatternReader calls this before each read, and a count of 16 means the head is done and the
  // body is about to start. If the saver read its head in another size, the meeting would not take
  // place. The predicate covers the upload that arrives second and finds the first already
  // counted.
  auto meet = [&](int64_t consumed) {
    if (consumed != 16) return;
    std::unique_lock lk(mu);
    started++;
    cv.notify_all();
    cv.wait(lk, [&] { return started >= 2; });
  };
  PatternReader a(kPNGHead, 3 * 1048576), b(kPNGHead, 2 * 1048576);
  a.onRead = meet;
  b.onRead = meet;
  // The errors are placeholders until the threads assign their results. Each thread writes its own
  // variable, and both are read after the joins.
  base::Result<std::string> ra = base::Error(), rb = base::Error();
  std::thread ta([&] { ra = saveAsset(dir, a, logoKind); });
  std::thread tb([&] { rb = saveAsset(dir, b, logoKind); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra.ok()) << ra.error().message();
  ASSERT_TRUE(rb.ok()) << rb.error().message();
  EXPECT_NE(*ra, *rb);
  EXPECT_EQ(listing(dir), (std::set<std::string>{*ra, *rb}));
  // The sizes differ on purpose, so a mix-up between the two uploads would show.
  EXPECT_EQ(fs::file_size(dir / *ra), 3u * 1048576);
  EXPECT_EQ(fs::file_size(dir / *rb), 2u * 1048576);
}

TEST(AssetNames, ContentTypeKindAndPattern) {
  struct Case {
    const char* name;
    const char* type;
  };
  // The type follows from the extension of the last path part: the dot in "dir.png/file" belongs
  // to a folder and gives no type, while leading folders before a good name do no harm. An unknown
  // type is an empty string, not an error.
  std::vector<Case> types = {
      {"0123456789abcdef.png", "image/png"},   {"0123456789abcdef.jpg", "image/jpeg"},
      {"0123456789abcdef.gif", "image/gif"},   {"0123456789abcdef.webp", "image/webp"},
      {"0123456789abcdef.mp4", "video/mp4"},   {"0123456789abcdef.webm", "video/webm"},
      {"0123456789abcdef.txt", ""},            {"noextension", ""},
      {"dir.png/file", ""},                    {"a/b/0123456789abcdef.webp", "image/webp"},
  };
  for (const auto& c : types) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentType(c.name), c.type);
  }
  // The lookup returns the address of the shared kind, so pointers are compared. Names are
  // case-sensitive, and an unknown one gives null.
  EXPECT_EQ(kindByName("logo"), &logoKind);
  EXPECT_EQ(kindByName("video"), &videoKind);
  EXPECT_EQ(kindByName("Logo"), nullptr);
  EXPECT_EQ(kindByName(""), nullptr);

  EXPECT_TRUE(isAssetName("0123456789abcdef.webm"));
  // In order: capital digits, an unknown extension, 15 digits, 17 digits, a path out of the
  // folder, a trailing slash, an empty extension and an empty name.
  for (const char* bad : {"0123456789ABCDEF.png", "0123456789abcdef.txt", "0123456789abcde.png",
                          "0123456789abcdef0.png", "../23456789abcdef.png", "0123456789abcdef.png/",
                          "0123456789abcdef.", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(isAssetName(bad));
  }
}

// Bodies decoded whole are read to one byte past their limit and no
// further, however long the upload goes on.
TEST(ReadUpTo, StopsOneBytePastTheLimitAndPassesReaderErrors) {
  struct Case {
    int64_t size;
    int64_t max;
    size_t want;
  };
  // A body over the limit comes back as max + 1 bytes, not as an error, and that length is how a
  // caller can tell: 10 of 10 gives 10, but 11 of 10 gives 11. A limit of 0 still reads one byte.
  const std::vector<Case> cases = {{0, 10, 0}, {10, 10, 10}, {11, 10, 11}, {500'000, 70'000, 70'001}, {5, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " of at most " + std::to_string(c.max));
    PatternReader r("head", c.size);
    auto got = readUpTo(r, c.max);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->size(), c.want);
    EXPECT_EQ(r.consumed, int64_t(c.want));
    if (c.want >= 4) {
      EXPECT_EQ(got->substr(0, 4), "head");
    }
  }
  PatternReader failing("head", 1'000'000);
  // The failure comes at 100,000 bytes, before the limit of 500,000, and the caller gets the error
  // instead of the part already read.
  failing.failAfter = 100'000;
  auto got = readUpTo(failing, 500'000);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "io: connection reset by peer");
}

}  // namespace
}  // namespace quarro::sponsor
