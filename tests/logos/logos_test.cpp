/*
 * Tests the path of an uploaded logo: scaling to fit, picking its main colours, and storing it as
 * a PNG named by its digest. The scaling and colour tests run on pictures built in memory, with
 * band edges and pixel counts chosen to sit right at a rounding or threshold. The store tests work
 * in a temporary directory with files made by ffmpeg, and are skipped where the tools are absent.
 * They look at the directory after an upload as well as at the result, because a refused or
 * repeated upload must leave no stray file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "logos/logos.h"
#include "picture/tools.h"

namespace quarro::logos {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Palette's own
// namespace, outside the unnamed one. A failed comparison then prints the two colours.
void PrintTo(const Palette& p, std::ostream* os) { *os << "{\"" << p.primary << "\", \"" << p.secondary << "\"}"; }

namespace {
using namespace quarro::picture::testing;
using picture::Image;

// Columns [0, edge) one colour, the rest another.
Image twoBands(int w, int h, int edge, std::array<std::uint8_t, 4> left, std::array<std::uint8_t, 4> right) {
  // Four bytes a pixel, row by row. The cast comes first so that the product is computed in size_t
  // and not in int.
  Image img{w, h, std::vector<std::uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) std::copy_n((x < edge ? left : right).data(), 4, img.at(x, y));
  }
  return img;
}

// Widened to int so that a failed comparison prints numbers; GoogleTest shows 8-bit values as
// characters.
std::array<int, 4> pixel(const Image& img, int x, int y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// kClear carries full red under an alpha of 0, so red leaking into a scaled pixel or a palette
// would show.
constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{255, 0, 0, 0};

TEST(Fit, SizesAndBoxes) {
  struct Case {
    const char* name;
    Image src;
    int side;
    int w, h;
    // Only telling pixels are listed, mostly those on either side of an edge. An empty list checks
    // the size alone.
    std::vector<std::pair<std::array<int, 2>, std::array<int, 4>>> pixels;  // (x, y) -> rgba
  };
  // The longer side becomes 256 and the other is cut to a whole number, but never below 1: 300x200
  // gives 200 * 256 / 300 = 170, and 1000x1 keeps a height of 1. With the edge at 498, column 127
  // averages two red and two blue pixels, and 127.5 is cut to 127. In the 512-wide rows a column
  // averages two pixels, so one clear pixel halves the alpha and leaves the blue at 255.
  const std::vector<Case> cases = {
      {"100x50 is kept", twoBands(100, 50, 37, kRed, kBlue), 256, 100, 50,
       {{{36, 10}, {255, 0, 0, 255}}, {{37, 10}, {0, 0, 255, 255}}}},
      {"256x256 is kept", solid(256, 256, 1, 2, 3), 256, 256, 256, {{{255, 255}, {1, 2, 3, 255}}}},
      // Boxes of 1000/256: column 127 spans 496..499, column 128 starts at 500.
      {"1000x500 to 256x128, edge at 500", twoBands(1000, 500, 500, kRed, kBlue), 256, 256, 128,
       {{{127, 0}, {255, 0, 0, 255}}, {{128, 127}, {0, 0, 255, 255}}}},
      {"edge inside column 127's box", twoBands(1000, 500, 498, kRed, kBlue), 256, 256, 128,
       {{{126, 5}, {255, 0, 0, 255}}, {{127, 5}, {127, 0, 127, 255}}, {{128, 5}, {0, 0, 255, 255}}}},
      {"1x1000 to 1x256", solid(1, 1000, 9, 8, 7), 256, 1, 256, {{{0, 255}, {9, 8, 7, 255}}}},
      {"1000x1 to 256x1", solid(1000, 1, 9, 8, 7), 256, 256, 1, {{{255, 0}, {9, 8, 7, 255}}}},
      {"300x200 wide", solid(300, 200, 5, 5, 5), 256, 256, 170, {}},
      {"200x300 tall", solid(200, 300, 5, 5, 5), 256, 170, 256, {}},
      // Transparent pixels add no colour: half clear red, half blue is a
      // half-transparent pure blue.
      {"transparent half of a box", twoBands(512, 1, 511, kBlue, kClear), 256, 256, 1,
       {{{0, 0}, {0, 0, 255, 255}}, {{255, 0}, {0, 0, 255, 127}}}},
      {"a wholly transparent box", twoBands(512, 2, 2, kClear, kBlue), 256, 256, 1,
       {{{0, 0}, {0, 0, 0, 0}}, {{1, 0}, {0, 0, 255, 255}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image got = fit(c.src, c.side);
    // Fatal on a wrong size, because the pixel reads below would otherwise go past the end of the
    // buffer.
    ASSERT_EQ(got.width, c.w);
    ASSERT_EQ(got.height, c.h);
    ASSERT_EQ(got.rgba.size(), static_cast<size_t>(c.w) * c.h * 4);
    for (const auto& [at, want] : c.pixels) EXPECT_EQ(pixel(got, at[0], at[1]), want) << at[0] << "," << at[1];
  }
  const Image small = twoBands(100, 50, 37, kRed, kBlue);
  // Comparing the whole buffer shows that not one byte was altered, which a few sampled pixels
  // could not.
  EXPECT_EQ(fit(small, 256).rgba, small.rgba) << "no resampling below the size";
}

// Rows of colours: each (count, rgba) fills that many pixels of a 100-wide
// picture in order, so every pixel is a sample (100 px: a step of 1).
Image rows(std::vector<std::pair<int, std::array<std::uint8_t, 4>>> parts) {
  Image img{100, 0, {}};
  int total = 0;
  for (const auto& [n, px] : parts) {
    for (int i = 0; i < n; ++i) img.rgba.insert(img.rgba.end(), px.begin(), px.end());
    total += n;
  }
  img.height = total / 100;
  // A count that is no multiple of 100 would leave a partial last row, and the height would no
  // longer match the data.
  EXPECT_EQ(total % 100, 0);
  return img;
}

TEST(Palette, MainAndSecondColours) {
  struct Case {
    const char* name;
    Image img;
    // Main colour, then second colour. An empty string means there is none, and white or
    // transparent pictures have neither.
    Palette want;
  };
  // Alpha 127 is left out while 128 counts in full. The second colour is measured against the
  // first and not against the whole picture: 741 / 9259 is 8.003%, 740 / 9260 only 7.991%. A
  // second colour too close to the first is dropped, however common, as with the reds 255 and 205.
  // In the last row 200 and 207 share a bucket, and their mean of 203.5 is rounded up to 204, hex
  // cc.
  const std::vector<Case> cases = {
      {"white", solid(50, 50, 255, 255, 255), {"", ""}},
      {"near white", solid(50, 50, 230, 240, 250), {"", ""}},
      {"transparent", solid(50, 50, 200, 0, 0, 0), {"", ""}},
      {"almost transparent", solid(50, 50, 200, 0, 0, 127), {"", ""}},
      {"flat", solid(50, 50, 0x30, 0x80, 0xc0), {"#3080c0", ""}},
      {"flat and half transparent", solid(50, 50, 0x30, 0x80, 0xc0, 128), {"#3080c0", ""}},
      // 741 of 10000: just over 8% of the red's weight.
      {"red with blue at 8%", rows({{9259, kRed}, {741, kBlue}}), {"#ff0000", "#0000ff"}},
      {"red with blue just under 8%", rows({{9260, kRed}, {740, kBlue}}), {"#ff0000", ""}},
      {"two reds 50 apart", rows({{5000, kRed}, {3000, {205, 0, 0, 255}}, {2000, {255, 255, 255, 255}}}),
       {"#ff0000", ""}},
      // Grey and black weigh little against a saturated colour.
      {"red on much light grey", rows({{9000, {200, 200, 200, 255}}, {1000, kRed}}), {"#ff0000", ""}},
      {"red on much black", rows({{9000, {10, 10, 10, 255}}, {1000, kRed}}), {"#ff0000", ""}},
      // Equal weights: the bucket of the lower index wins, every run.
      {"a tie", rows({{5000, kBlue}, {5000, kRed}}), {"#0000ff", "#ff0000"}},
      {"mean of a bucket", rows({{5000, {200, 10, 10, 255}}, {5000, {207, 10, 10, 255}}}), {"#cc0a0a", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PaletteOf(c.img), c.want);
  }
  // A 256 px logo is sampled every second pixel: a one-pixel line on odd
  // rows and columns is never seen.
  Image grid = solid(256, 256, 0, 0, 255);
  // Half of the picture turns red, yet sampling rows 0, 2, 4 and so on meets blue only.
  for (int y = 1; y < 256; y += 2) {
    for (int x = 0; x < 256; ++x) std::copy_n(kRed.data(), 4, grid.at(x, y));
  }
  EXPECT_EQ(PaletteOf(grid), (Palette{"#0000ff", ""}));
}

TEST(LogoNames, PatternAndType) {
  EXPECT_TRUE(isLogoName("0123456789abcdef.png"));
  // A name is exactly 16 lowercase hex digits followed by .png, with nothing before or after. This
  // also keeps out names that climb to another directory.
  for (const char* bad : {"0123456789ABCDEF.png", "0123456789abcdef.jpg", "0123456789abcde.png",
                          "../0123456789abcd.png", "0123456789abcdef.png.tmp", "", "0123456789abcdef.pngx"}) {
    EXPECT_FALSE(isLogoName(bad)) << bad;
  }
  EXPECT_EQ(ContentType("anything"), "image/png");
}

// Opens a fresh store for each test in the temporary directory of the base class.
class LogoStoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Skipping inside SetUp leaves this function at once and keeps the test body from running, so
    // no test meets an empty store.
    if (!haveFFmpeg()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
    auto s = Store::Open(dir);
    ASSERT_TRUE(s.ok()) << s.error().message();
    store.emplace(*s);
  }
  // Wraps the bytes in a new reader for each call, since reading uses a reader up.
  base::Result<Added> add(std::string bytes) {
    sponsor::StringReader r(std::move(bytes));
    return store->Add(r);
  }
  // Optional because a Store comes out of Open, which can fail and runs only in SetUp.
  std::optional<Store> store;
};

TEST_F(LogoStoreTest, StoresAFittedPNGNamedByItsDigest) {
  struct stat st {};
  // Open has already created the directory, before the first upload. Only the owner may enter it.
  ASSERT_EQ(::stat((dir / "logos").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(store->Dir(), dir / "logos");

  const std::string bands = makeWithFFmpeg(
      dir / "bands.png", "color=red:s=500x500,format=rgb24[a];color=blue:s=500x500,format=rgb24[b];[a][b]hstack", "-frames:v 1 -pix_fmt rgb24");
  auto got = add(bands);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(isLogoName(got->file)) << got->file;
  // The red half is on the left, but position does not matter: at equal weight the order is that
  // of the bucket index, and blue comes first.
  EXPECT_EQ(got->palette, (Palette{"#0000ff", "#ff0000"})) << "equal halves: the lower bucket first";
  const fs::path file = store->Dir() / got->file;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ffprobeSummary(file), "png 256 128");
  fs::copy_file(file, dir / "out.png");
  const Image out = ffmpegRGBA(dir / "out.png");
  ASSERT_EQ(out.width, 256);
  // 1000x500 shrinks to 256x128 and the edge at 500 falls exactly between columns 127 and 128, so
  // both neighbours stay pure.
  EXPECT_EQ(pixel(out, 127, 64), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 128, 64), (std::array<int, 4>{0, 0, 255, 255}));
  // The name is the first 16 hex digits of the SHA-256 of the stored file, not of the uploaded
  // bytes, so it can be recomputed from the file on disk.
  EXPECT_EQ(runOutput("sha256sum " + shellQuote(file.string())).substr(0, 16), got->file.substr(0, 16));
  // The finished logo is the only entry: no temporary file is left beside it.
  EXPECT_EQ(listing(store->Dir()), std::set<std::string>{got->file});

  // Small pictures keep their size; JPEG and GIF are taken too.
  const std::vector<std::pair<std::string, std::string>> others = {
      {"small.png", "png 100 50"}, {"photo.jpg", "png 256 192"}, {"anim.gif", "png 64 32"}};
  runAll({ffmpegCommand(dir / "small.png", "testsrc2=s=100x50", "-frames:v 1"),
          ffmpegCommand(dir / "photo.jpg", "testsrc2=s=800x600", "-frames:v 1"),
          ffmpegCommand(dir / "anim.gif", "testsrc2=s=64x32:r=5:d=1")});
  // Whatever came in, a PNG is stored. The 800x600 photo becomes 256x192, while the other two are
  // below the size and keep theirs.
  for (const auto& [name, summary] : others) {
    SCOPED_TRACE(name);
    auto bytes = base::readFile(dir / name);
    ASSERT_TRUE(bytes.ok());
    auto r = add(*bytes);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(ffprobeSummary(store->Dir() / r->file), summary);
  }
}

// The same logo uploaded again is renamed onto its name, never written over
// it in place: an overlay reading the file meanwhile gets all its bytes.
TEST_F(LogoStoreTest, TheSameLogoAgainSharesItsFileAndReplacesItWhole) {
  const std::string png = makeWithFFmpeg(dir / "logo.png", "testsrc2=s=300x300", "-frames:v 1");
  auto first = add(png);
  ASSERT_TRUE(first.ok()) << first.error().message();
  const fs::path file = store->Dir() / first->file;
  const std::string bytes = *base::readFile(file);
  // Plays the overlay that is still reading. The descriptor stays tied to this file even after
  // another one takes its name.
  const int reader = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  struct stat before {}, after {};
  ASSERT_EQ(::fstat(reader, &before), 0);

  auto second = add(png);
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(second->file, first->file);
  EXPECT_EQ(second->palette, first->palette);
  EXPECT_EQ(listing(store->Dir()), std::set<std::string>{first->file}) << "one file, no temporary left";
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The open descriptor keeps the old inode in use, so its number cannot be given to the new file
  // and the comparison is reliable.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the name";
  // Ten bytes of spare room, so that a file that had grown would return more than the expected
  // length instead of being cut to fit.
  std::string seen(bytes.size() + 10, '\0');
  EXPECT_EQ(::pread(reader, seen.data(), seen.size(), 0), static_cast<ssize_t>(bytes.size()));
  seen.resize(bytes.size());
  EXPECT_EQ(seen, bytes) << "the open file kept its bytes";
  ::close(reader);
  EXPECT_EQ(*base::readFile(file), bytes);
}

// No lock: uploads of one logo at the same time each write a file of their
// own and rename it onto the one name.
TEST_F(LogoStoreTest, OneLogoUploadedAtOnceFromManyRequests) {
  const std::string png = makeWithFFmpeg(dir / "logo.png", "testsrc2=s=500x300", "-frames:v 1");
  // Each slot starts as an error, so one that no thread filled fails the checks below.
  std::vector<base::Result<Added>> got(8, base::Error::make(base::ErrIO, "not run"));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes its own slot
    // and the vector is never resized, so the slots need no lock.
    threads.emplace_back([&, i] {
      sponsor::StringReader r(png);
      got[i] = store->Add(r);
    });
  }
  // Joined before any result is read; the join is what makes the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (const auto& g : got) {
    ASSERT_TRUE(g.ok()) << g.error().message();
    EXPECT_EQ(g->file, got[0]->file);
  }
  EXPECT_EQ(listing(store->Dir()), std::set<std::string>{got[0]->file});
  // 300 * 256 / 500 is 153.6, cut to 153.
  EXPECT_EQ(ffprobeSummary(store->Dir() / got[0]->file), "png 256 153");
}

TEST_F(LogoStoreTest, RefusesWhatIsNoPictureOrTooLarge) {
  runAll({ffmpegCommand(dir / "tiny.png", "color=red:s=8x8,format=rgb24", "-frames:v 1"),
          ffmpegCommand(dir / "pic.webp", "color=red:s=64x64", "-frames:v 1 -c:v libwebp")});
  const std::string png = *base::readFile(dir / "tiny.png");
  const std::string notPicture = "invalid logo: chỉ nhận ảnh PNG, JPG hoặc GIF";
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  // 9000 x 8000 keeps both sides under 16.384 but makes 72.000.000 pixels, so only the cap on the
  // total can refuse it. 65535 x 65535 breaks both caps, and the message names the one on the
  // side. Uploads over kMaxBytes are refused without any dimensions.
  const std::vector<Case> cases = {
      {"empty", "", notPicture},
      {"text", "just some text", notPicture},
      {"webp", *base::readFile(dir / "pic.webp"), notPicture},
      {"png cut short", png.substr(0, png.size() / 2), notPicture},
      // A picture past the decoder's caps is a picture: the refusal says it
      // is too large and by which cap, not that the format is wrong.
      {"size bomb", withPNGSize(png, 65535, 65535),
       "invalid logo: ảnh quá lớn: 65535 x 65535 điểm ảnh, mỗi cạnh tối đa 16.384 điểm ảnh"},
      {"past the pixel cap", withPNGSize(png, 9000, 8000),
       "invalid logo: ảnh quá lớn: 9000 x 8000 điểm ảnh, tối đa 64.000.000 điểm ảnh"},
      {"one byte over", paddedTo(png, kMaxBytes + 1), "invalid logo: ảnh quá lớn"},
      {"far over", paddedTo(png, kMaxBytes + 100000), "invalid logo: ảnh quá lớn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = add(c.body);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(ErrInvalidLogo));
    EXPECT_EQ(got.error().message(), c.message);
    // A refusal must leave the directory empty, with no temporary file either. The store is shared
    // by the rows, so a leftover would show in the next ones too.
    EXPECT_TRUE(listing(store->Dir()).empty());
  }
  // The limit is inclusive: exactly kMaxBytes passes, and the padding after the picture does not
  // disturb decoding.
  auto exact = add(paddedTo(png, kMaxBytes));
  ASSERT_TRUE(exact.ok()) << exact.error().message();
  EXPECT_EQ(exact->palette, (Palette{"#ff0000", ""}));
}

// Fails on the first read, like an upload whose connection drops.
class FailingReader final : public sponsor::Reader {
 public:
  base::Result<size_t> read(char*, size_t) override { return base::Error::make(base::ErrIO, "connection reset"); }
};

TEST_F(LogoStoreTest, ReaderAndDiskFailuresComeBackAsTheyAre) {
  FailingReader failing;
  auto got = store->Add(failing);
  ASSERT_FALSE(got.ok());
  // The reader's own error comes through unchanged and is not turned into a complaint about the
  // picture.
  EXPECT_EQ(got.error().message(), "io: connection reset");

  const std::string png = makeWithFFmpeg(dir / "tiny.png", "color=red:s=8x8,format=rgb24", "-frames:v 1");
  // Removed after Open has created it, so a good picture gets as far as the write and fails there.
  fs::remove_all(store->Dir());
  got = add(png);
  ASSERT_FALSE(got.ok());
  // A disk failure must not be blamed on the upload, so it is kept apart from ErrInvalidLogo and
  // still carries the system's message.
  EXPECT_FALSE(got.error().is(ErrInvalidLogo)) << got.error().message();
  EXPECT_NE(got.error().message().find("No such file"), std::string::npos) << got.error().message();
}

TEST_F(LogoStoreTest, OpenRemovesWhatACrashedUploadLeft) {
  ASSERT_TRUE(base::writeFileInPlace(store->Dir() / "upload-0123456789abcdef.tmp", "half"));
  // The content is no PNG, yet the file has to survive: Open goes by the name and does not look
  // inside.
  ASSERT_TRUE(base::writeFileInPlace(store->Dir() / "0123456789abcdef.png", "kept"));
  // Opens the same directory a second time, as a restart would; the clean-up happens in Open
  // itself.
  ASSERT_TRUE(Store::Open(dir).ok());
  EXPECT_EQ(listing(store->Dir()), std::set<std::string>{"0123456789abcdef.png"});
}

}  // namespace
}  // namespace quarro::logos
