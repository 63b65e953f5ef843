/*
 * Checks picture decoding, encoding, size limits and the turn-taking of large pictures, mostly by
 * comparing pixels with what ffmpeg reads from the same bytes. Sample files are made once per
 * suite by ffmpeg in a temporary directory and kept in a shared map; kinds it does not write are
 * built in memory through libjpeg and giflib. Other helpers patch sizes into finished files or
 * damage them, so that a refusal can be traced to one change. Tests on the shared fixture are
 * skipped without ffmpeg, while those for sizes, premultiplying and large pictures run regardless.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstring>
#include <future>
#include <map>
#include <random>

#include "picture/picture.h"
#include "picture/tools.h"

namespace quarro::picture {
namespace {
using namespace quarro::picture::testing;

// Pictures only we can make: grey, CMYK and progressive JPEGs (ffmpeg writes
// none of them) through libjpeg itself.
std::string writeJPEG(int w, int h, J_COLOR_SPACE space, int components, const std::vector<std::uint8_t>& px,
                      bool progressive = false) {
  jpeg_compress_struct c{};
  // libjpeg keeps a pointer to err, so it has to live as long as c. The standard handler ends the
  // process on a fatal error, which is acceptable for input the tests build themselves.
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and may replace it as it grows, so buf and size are final only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = space;
  // Chooses the stored colour space from in_color_space, so that has to be set first; quality and
  // progression adjust these defaults and have to come after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // next_scanline moves on with each written row. For 24 pixels of 3 components, row 2 starts at
    // 2 * 24 * 3 = 144. The cast is needed because the library's row type is not const, though
    // compressing only reads it.
    JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<size_t>(c.next_scanline) * w * components]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  // The memory destination uses malloc and leaves the buffer to the caller, also after the
  // compressor is destroyed; the bytes are copied out first.
  std::free(buf);
  return out;
}

// Builds a flat picture from one pixel's components: {10, 200, 90} repeated 24 * 16 times gives
// 1152 bytes.
std::vector<std::uint8_t> repeat(std::vector<std::uint8_t> one, int count) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < count; ++i) all.insert(all.end(), one.begin(), one.end());
  return all;
}

// A GIF through giflib's writer: one frame of palette indexes (rows in
// file order, so an interlaced frame passes them in pass order).
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  // Only sets the flag in the image descriptor. The writer does not reorder anything, so the rows
  // must already match it.
  bool interlace = false;
  // Needs at least width * height entries, one palette index per pixel, as writeGIF takes its rows
  // from here without checking.
  std::vector<std::uint8_t> fileRows;
  // -1 means no transparent colour, and then no control extension is written.
  int transparent = -1;
};

// giflib's output callback. UserData is the string passed to EGifOpen, and returning n reports
// that all the bytes were taken; a smaller number would count as a failed write.
int appendBytes(GifFileType* gif, const GifByteType* b, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(b), n);
  return n;
}

std::string writeGIF(int screenW, int screenH, const std::vector<GifColorType>& colours,
                     const std::vector<GifFrame>& frames) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, appendBytes, &err);
  EXPECT_NE(gif, nullptr);
  // Asks for GIF89a, the version that has control extensions. It goes before the screen descriptor
  // because that call writes the header.
  EGifSetGifVersion(gif, true);
  // giflib accepts only a power of two for the number of colours and returns null otherwise; the
  // tests pass two or four.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map), GIF_OK);
  for (const auto& f : frames) {
    if (f.transparent >= 0) {
      // The flag 0x01 says that the last byte is a transparent index; the two bytes between are a
      // delay of zero. The extension applies to the image that follows, so it is written first.
      const GifByteType gce[4] = {0x01, 0, 0, static_cast<GifByteType>(f.transparent)};
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_OK);
    }
    // The null colour map makes the frame use the screen's palette.
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr), GIF_OK);
    for (int y = 0; y < f.height; ++y) {
      auto* row = const_cast<GifPixelType*>(&f.fileRows[static_cast<size_t>(y) * f.width]);
      EXPECT_EQ(EGifPutLine(gif, row, f.width), GIF_OK);
    }
  }
  // Closing writes the trailer, so out is a complete file only after this. The colour map is still
  // ours to free, as giflib keeps its own copy.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// Looks for a baseline (C0) or progressive (C2) frame header, starting after the two bytes of the
// start marker. After the marker come two bytes of length and one of precision, then height before
// width, high byte first. A width of 16385 is stored as 40 01. The pixel data is left as it was.
std::string withJPEGSize(std::string jpg, std::uint16_t w, std::uint16_t h) {
  for (size_t i = 2; i + 9 < jpg.size(); ++i) {
    const auto m = static_cast<unsigned char>(jpg[i + 1]);
    if (static_cast<unsigned char>(jpg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
      jpg[i + 5] = static_cast<char>(h >> 8), jpg[i + 6] = static_cast<char>(h);
      jpg[i + 7] = static_cast<char>(w >> 8), jpg[i + 8] = static_cast<char>(w);
      return jpg;
    }
  }
  // Fails the test instead of letting a case run on an unpatched file.
  ADD_FAILURE() << "no frame header";
  return jpg;
}

// The screen size follows the 6-byte signature, low byte first: 20000 is stored as 20 4E. Frames
// keep their own size, so screen and frame can be made to disagree.
std::string withGIFScreen(std::string gif, std::uint16_t w, std::uint16_t h) {
  gif[6] = static_cast<char>(w), gif[7] = static_cast<char>(w >> 8);
  gif[8] = static_cast<char>(h), gif[9] = static_cast<char>(h >> 8);
  return gif;
}

// A PNG chunk starts with its 4-byte length, then the type, so this gives the offset of the
// length. The type has to be present; the result of a failed search is not handled.
size_t findChunk(const std::string& png, std::string_view type) { return png.find(type) - 4; }

// Equal pixels, where fully transparent ones need not agree on a colour.
int visibleDifference(const Image& a, const Image& b) {
  // 256 is more than two bytes can differ by, so a wrong size fails at any tolerance.
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    // Skipped only when both sides are fully transparent; if just one is, the alpha difference
    // still counts.
    if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) continue;
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
  }
  return worst;
}

class PictureTest : public ::testing::Test {
 protected:
  // Runs once for the suite, in two rounds: the first makes the files, the second lets ffmpeg turn
  // each into plain RGBA for comparison. The second needs the first to be finished, as it reads
  // those files.
  static void SetUpTestSuite() {
    if (!haveFFmpeg()) return;
    // The process id keeps test processes running at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("quarro-picture-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(base::makeDirs(dir));
    const std::string bands = "testsrc2=s=40x30";
    // Alpha rises with the column as X * 6, from 0 at the left edge to 39 * 6 = 234 at the right,
    // so a decoder that drops or premultiplies it is noticed.
    const std::string alpha = "testsrc2=s=40x30:d=0.04,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*6'";
    // Transparent in the middle only: ffmpeg's GIF writer crops a first
    // frame to what is not transparent.
    const std::string holed =
        "testsrc2=s=40x30:d=0.04,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(between(X,10,20),0,255)'";
    // Reserves a palette entry for transparency and makes pixels with alpha below 128 use it, as
    // palette pictures made this way are either opaque or fully transparent.
    const std::string palette =
        "-filter_complex 'split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128'";
    const std::vector<std::pair<std::string, std::string>> made = {
        {"rgb.png", ffmpegCommand(dir / "rgb.png", bands, "-frames:v 1 -pix_fmt rgb24")},
        {"alpha.png", ffmpegCommand(dir / "alpha.png", alpha, "-frames:v 1 -pix_fmt rgba")},
        {"deep.png", ffmpegCommand(dir / "deep.png", alpha, "-frames:v 1 -pix_fmt rgba64be")},
        {"grey.png", ffmpegCommand(dir / "grey.png", bands, "-frames:v 1 -pix_fmt gray")},
        {"greyalpha.png", ffmpegCommand(dir / "greyalpha.png", alpha, "-frames:v 1 -pix_fmt ya8")},
        {"interlaced.png", ffmpegCommand(dir / "interlaced.png", alpha, "-frames:v 1 -pix_fmt rgba -flags +ildct")},
        {"palette.png", ffmpegCommand(dir / "palette.png", alpha, "-frames:v 1 " + palette)},
        {"flat.jpg", ffmpegCommand(dir / "flat.jpg", "color=c=0x3080c0:s=40x30", "-frames:v 1 -pix_fmt yuvj444p -q:v 2")},
        {"bands.jpg", ffmpegCommand(dir / "bands.jpg", bands, "-frames:v 1")},
        {"still.gif", ffmpegCommand(dir / "still.gif", bands, "-frames:v 1")},
        {"transparent.gif", ffmpegCommand(dir / "transparent.gif", holed, "-frames:v 1 " + palette)},
        {"anim.gif", ffmpegCommand(dir / "anim.gif", "color=red:s=16x16:r=5:d=0.2[a];color=blue:s=16x16:r=5:d=0.2[b];[a][b]concat=n=2:v=1",
                                   "-filter_complex '[0]split[a][b];[a]palettegen[p];[b][p]paletteuse'")},
        {"pic.webp", ffmpegCommand(dir / "pic.webp", "color=red:s=8x8", "-frames:v 1 -c:v libwebp")},
        {"pic.bmp", ffmpegCommand(dir / "pic.bmp", "color=red:s=8x8", "-frames:v 1 -c:v bmp")},
    };
    std::vector<std::string> cmds;
    for (const auto& [name, cmd] : made) cmds.push_back(cmd);
    ASSERT_TRUE(runAll(cmds));
    cmds.clear();
    for (const auto& [name, cmd] : made) {
      auto bytes = base::readFile(dir / name);
      ASSERT_TRUE(bytes.ok()) << name;
      // Kept in memory so that tests can patch copies without touching the files that ffmpeg's
      // results belong to.
      files[name] = *bytes;
      for (auto& c : ffmpegRGBACommands(dir / name)) cmds.push_back(c);
    }
    ASSERT_TRUE(runAll(cmds));
  }
  static void TearDownTestSuite() {
    // dir stays empty when the suite was skipped, and then there is nothing to remove.
    if (!dir.empty()) fs::remove_all(dir);
  }
  void SetUp() override {
    // The suite's set-up returns without making files when ffmpeg is missing, so each test has to
    // be skipped here too.
    if (!haveFFmpeg()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  }
  static inline fs::path dir;
  // Static because googletest builds a new fixture object for each test. Looking up an unknown
  // name with [] adds an empty string instead of failing, so names must match those made above.
  static inline std::map<std::string, std::string> files;
};

TEST_F(PictureTest, DecodesEveryAcceptedKindAsFFmpegDoes) {
  struct Case {
    const char* file;
    int tolerance;  // JPEG decoders differ by a step or two; 16-bit PNGs by rounding
  };
  const std::vector<Case> cases = {
      {"rgb.png", 0},        {"alpha.png", 0}, {"deep.png", 1},  {"grey.png", 0},       {"greyalpha.png", 0},
      {"interlaced.png", 0}, {"palette.png", 0}, {"flat.jpg", 3}, {"still.gif", 0}, {"transparent.gif", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = decode(files[c.file]);
    ASSERT_TRUE(got.ok()) << got.error().message();
    const Image want = readFFmpegRGBA(dir / c.file);
    // Makes sure that ffmpeg's side was read, so that a failed reference is reported as such and
    // not as a pixel difference.
    ASSERT_GT(want.width, 0);
    EXPECT_LE(visibleDifference(*got, want), c.tolerance);
  }
  auto alpha = decode(files["alpha.png"]);
  ASSERT_TRUE(alpha.ok());
  EXPECT_EQ(alpha->at(0, 0)[3], 0) << "the alpha ramp survives";
  // Column 39 of the ramp: 39 * 6 = 234, unchanged by decoding.
  EXPECT_EQ(alpha->at(39, 0)[3], 234);
  auto bands = decode(files["bands.jpg"]);
  ASSERT_TRUE(bands.ok());
  // Only the size is checked for this file; its detail lets JPEG decoders drift further apart than
  // the flat picture does.
  EXPECT_EQ(bands->width, 40);
  EXPECT_EQ(bands->height, 30);
}

TEST_F(PictureTest, AGIFGivesItsFirstFrameOnly) {
  auto got = decode(files["anim.gif"]);
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The exact match covers the whole picture, while the next check shows which of the two frames
  // it is, in case both readers took the same wrong one.
  EXPECT_EQ(maxDifference(*got, readFFmpegRGBA(dir / "anim.gif")), 0);
  EXPECT_LE(maxDifference(*got, solid(16, 16, 255, 0, 0)), 8) << "red, as far as the palette allows; never blue";
}

TEST_F(PictureTest, JPEGColourSpacesAndProgressiveFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::array<int, 3> rgb;
  };
  // In the inverted CMYK form 255 means no ink, so a colour is its component times K over 255.
  // {200, 100, 50, 255} stays 200, 100, 50, and {255, 255, 255, 128} becomes a grey of 128.
  const std::vector<Case> cases = {
      {"grey", writeJPEG(24, 16, JCS_GRAYSCALE, 1, repeat({77}, 24 * 16)), {77, 77, 77}},
      // Stored inverted with an Adobe marker, as Photoshop writes CMYK.
      {"cmyk", writeJPEG(24, 16, JCS_CMYK, 4, repeat({200, 100, 50, 255}, 24 * 16)), {200, 100, 50}},
      {"cmyk with black", writeJPEG(24, 16, JCS_CMYK, 4, repeat({255, 255, 255, 128}, 24 * 16)), {128, 128, 128}},
      {"progressive", writeJPEG(24, 16, JCS_RGB, 3, repeat({10, 200, 90}, 24 * 16), true), {10, 200, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode(c.bytes);
    ASSERT_TRUE(got.ok()) << got.error().message();
    // JPEG is lossy even for a flat colour, hence the 3 steps.
    EXPECT_LE(maxDifference(*got, solid(24, 16, c.rgb[0], c.rgb[1], c.rgb[2])), 3);
  }
}

TEST_F(PictureTest, GIFFramesInterlacedTransparentAndClipped) {
  const std::vector<GifColorType> colours = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {9, 9, 9}};
  // Row y of the picture is colour y % 3; an interlaced file stores rows 0, 8 | 4 | 2, 6 | 1, 3, 5, 7.
  GifFrame interlaced{0, 0, 2, 10, true, {}, -1};
  // The interlace passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every
  // 2nd from 1, which puts row 9 last. Each index goes in twice because the frame is 2 pixels
  // wide.
  for (int y : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}) interlaced.fileRows.insert(interlaced.fileRows.end(), 2, y % 3);
  auto got = decode(writeGIF(2, 10, colours, {interlaced}));
  ASSERT_TRUE(got.ok()) << got.error().message();
  for (int y = 0; y < 10; ++y) {
    const auto& c = colours[y % 3];
    // Red and blue are enough to tell the three colours apart: (255, 0), (0, 255), and (0, 0) for
    // green.
    EXPECT_EQ(got->at(1, y)[0], c.Red) << y;
    EXPECT_EQ(got->at(1, y)[2], c.Blue) << y;
  }

  // The first pixel uses index 3, declared transparent; the second is index 1, blue.
  GifFrame holes{0, 0, 2, 1, false, {3, 1}, 3};
  got = decode(writeGIF(2, 1, colours, {holes}));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->at(0, 0)[3], 0) << "the transparent index";
  EXPECT_EQ(got->at(1, 0)[2], 255);

  // A 4x4 frame at (1, 1) on a 3x3 screen keeps its top-left 2x2.
  GifFrame spilling{1, 1, 4, 4, false, {0, 1, 2, 2, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, -1};
  // The frame is written on a screen that holds it, and the screen is shrunk afterwards. From
  // offset 1 on a side of 3, two columns and two rows remain.
  got = decode(withGIFScreen(writeGIF(8, 8, colours, {spilling}), 3, 3));
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->width, 2);
  ASSERT_EQ(got->height, 2);
  // The result is the visible part of the frame and not the whole screen, so (0, 0) is the frame's
  // own first pixel.
  EXPECT_EQ(got->at(0, 0)[0], 255);
  EXPECT_EQ(got->at(1, 0)[2], 255);
  EXPECT_EQ(got->at(0, 1)[2], 255);
  EXPECT_EQ(got->at(1, 1)[0], 255);
}

TEST_F(PictureTest, RefusesWhatIsNoPictureOrTooLarge) {
  const std::string png = files["rgb.png"], jpg = files["flat.jpg"], gif = files["still.gif"];
  std::string badCRC = png;
  // Offset 10 from the chunk start is past 4 bytes of length and 4 of type, so this changes the
  // third data byte while the stored checksum stays the same.
  badCRC[findChunk(png, "IDAT") + 10] ^= 0x55;
  // The closing IEND chunk has no data and takes 12 bytes: length, type and checksum of 4 each.
  std::string noIEND = png.substr(0, png.size() - 12);
  // The smallest GIFs by hand: a screen with or without a colour table, then
  // a 1x1 image or nothing at all.
  const std::string screen("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00", 19);
  // The length is given because the bytes contain zeros, at which a plain string literal would
  // end. It holds the image descriptor, the LZW code size, one data block and the empty block that
  // ends the data.
  const std::string image("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  const std::string bareScreen("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13);
  // Without this the cases built from these pieces could be refused for a mistake in the pieces
  // themselves.
  ASSERT_TRUE(decode(screen + image + ";").ok()) << "the hand-made GIF itself is fine";
  struct Case {
    const char* name;
    std::string bytes;
    base::Kind kind;
  };
  // The size cases change only header fields and leave the data of the small picture in place.
  // 9000x9000 has both sides within the cap but 81,000,000 pixels. A zero width is no picture, not
  // a large one.
  const std::vector<Case> cases = {
      {"empty", "", ErrNotPicture},
      {"text", "hello, this is not a picture", ErrNotPicture},
      {"webp", files["pic.webp"], ErrNotPicture},
      {"bmp", files["pic.bmp"], ErrNotPicture},
      {"png signature only", png.substr(0, 8), ErrNotPicture},
      {"png cut in half", png.substr(0, png.size() / 2), ErrNotPicture},
      {"png without its end", noIEND, ErrNotPicture},
      {"png with a bad checksum", badCRC, ErrNotPicture},
      {"png 65535x65535", withPNGSize(png, 65535, 65535), ErrTooLarge},
      {"png 16385 wide", withPNGSize(png, 16385, 1), ErrTooLarge},
      {"png 16385 high", withPNGSize(png, 1, 16385), ErrTooLarge},
      {"png 9000x9000", withPNGSize(png, 9000, 9000), ErrTooLarge},
      {"png 0 wide", withPNGSize(png, 0, 30), ErrNotPicture},
      {"jpeg start bytes only", jpg.substr(0, 3), ErrNotPicture},
      {"jpeg cut in half", jpg.substr(0, jpg.size() / 2), ErrNotPicture},
      {"jpeg 65535x65535", withJPEGSize(jpg, 65535, 65535), ErrTooLarge},
      {"jpeg 16385x8", withJPEGSize(jpg, 16385, 8), ErrTooLarge},
      {"progressive jpeg cut", writeJPEG(64, 64, JCS_RGB, 3, repeat({1, 2, 3}, 64 * 64), true).substr(0, 300),
       ErrNotPicture},
      {"gif header only", gif.substr(0, 6), ErrNotPicture},
      {"gif cut in half", gif.substr(0, gif.size() / 2), ErrNotPicture},
      {"gif screen 65535x65535", withGIFScreen(gif, 65535, 65535), ErrTooLarge},
      {"gif frame past the caps", withGIFScreen(writeGIF(16385, 1, {{1, 2, 3}, {4, 5, 6}}, {}), 8, 8) + image + ";",
       ErrNotPicture},
      {"gif without an image", screen + ";", ErrNotPicture},
      {"gif without a colour table", bareScreen + image + ";", ErrNotPicture},
      {"gif frame outside its screen", std::string(screen) + "\x2c\x05\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
       ErrNotPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode(c.bytes);
    ASSERT_FALSE(got.ok());
    // The kind matters as much as the failure, since it decides what the operator is told.
    EXPECT_TRUE(got.error().is(c.kind)) << got.error().message();
  }
}

TEST(PictureSize, CapsOnSideAndPixels) {
  struct Case {
    // 64 bits wide, so the product of two large sides does not overflow.
    std::int64_t w, h;
    bool ok;
  };
  // The caps are 16,384 a side and 64,000,000 pixels, both inclusive. 8000x8000 is exactly the
  // second and passes, 8000x8001 is 8000 pixels over, and 16384x16384 passes the side cap but has
  // far too many pixels.
  const std::vector<Case> cases = {
      {1, 1, true},          {16384, 1, true},  {16385, 1, false}, {1, 16385, false},     {8000, 6000, true},
      {8000, 8000, true},    {8000, 8001, false}, {16384, 16384, false}, {0, 5, false}, {5, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(checkSize(c.w, c.h).ok(), c.ok);
  }
}

// What the libraries tell the operator: every decoder's size refusal names
// the size and the cap it passes; whatever is no picture names the formats.
TEST_F(PictureTest, RefusalTellsTooLargeFromNoPicture) {
  const std::string png = files["rgb.png"], jpg = files["flat.jpg"], gif = files["still.gif"];
  // The one text for whatever is no picture, whichever decoder refused it; the decoder's own
  // message is only printed when a check fails.
  const std::string formats = "chỉ nhận ảnh PNG, JPG hoặc GIF";
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // When both caps are passed, the side cap is the one named, as the 65535x65535 case shows. The
  // pixel cap is named only when the sides are within theirs: 8001 x 8000 is 64,008,000 pixels.
  const std::vector<Case> cases = {
      {"png past the pixel cap", withPNGSize(png, 9000, 8000),
       "ảnh quá lớn: 9000 x 8000 điểm ảnh, tối đa 64.000.000 điểm ảnh"},
      {"png past the side cap", withPNGSize(png, 16385, 1),
       "ảnh quá lớn: 16385 x 1 điểm ảnh, mỗi cạnh tối đa 16.384 điểm ảnh"},
      {"png past both caps", withPNGSize(png, 65535, 65535),
       "ảnh quá lớn: 65535 x 65535 điểm ảnh, mỗi cạnh tối đa 16.384 điểm ảnh"},
      {"jpeg past the pixel cap", withJPEGSize(jpg, 8001, 8000),
       "ảnh quá lớn: 8001 x 8000 điểm ảnh, tối đa 64.000.000 điểm ảnh"},
      {"gif screen past the side cap", withGIFScreen(gif, 20000, 8),
       "ảnh quá lớn: 20000 x 8 điểm ảnh, mỗi cạnh tối đa 16.384 điểm ảnh"},
      {"png 0 wide", withPNGSize(png, 0, 30), formats},
      {"png cut in half", png.substr(0, png.size() / 2), formats},
      {"webp", files["pic.webp"], formats},
      {"text", "hello", formats},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode(c.bytes);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(refusal(got.error()), c.text) << got.error().message();
  }
}

// Random damage to real files: each decodes to a consistent picture or is
// refused, never a crash, a hang or a read out of bounds (the sanitizer run).
TEST_F(PictureTest, MutatedFilesNeverCrash) {
  std::vector<std::string> seeds = {files["rgb.png"],    files["alpha.png"],   files["palette.png"],
                                    files["interlaced.png"], files["deep.png"], files["flat.jpg"],
                                    files["bands.jpg"],  files["still.gif"],   files["anim.gif"],
                                    writeJPEG(32, 32, JCS_RGB, 3, repeat({1, 2, 3}, 32 * 32), true)};
  // A fixed seed: the standard defines this generator's sequence, so a failing round can be run
  // again by its number.
  std::mt19937 rng(18);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    // A fresh copy each round. With 10 seeds and 3000 rounds, each file is damaged 300 times.
    std::string b = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = 6 + rng() % (b.size() - 6);  // keep the magic bytes so the decoders are reached
      switch (rng() % 4) {
        case 0: b[at] = static_cast<char>(rng()); break;
        case 1: b[at] ^= static_cast<char>(1u << (rng() % 8)); break;
        // Cuts the file at this point, which can leave as few as 6 bytes.
        case 2: b.resize(at); break;
        default: b.insert(at, std::string(1 + rng() % 8, static_cast<char>(rng()))); break;
      }
      // Stops before the next edit computes an offset: with 6 bytes left, the remainder above
      // would divide by zero.
      if (b.size() < 8) break;
    }
    auto got = decode(b);
    if (!got.ok()) continue;
    ++decoded;
    ASSERT_TRUE(checkSize(got->width, got->height).ok()) << round;
    // Four bytes per pixel, exactly. A shorter buffer would send later readers past its end, even
    // though decoding reported success.
    ASSERT_EQ(got->rgba.size(), static_cast<size_t>(got->width) * got->height * 4) << round;
  }
  // Shows that the checks in the loop were reached; if each round were refused, they would have
  // tested nothing.
  EXPECT_GT(decoded, 0) << "some damage is harmless";
}

TEST_F(PictureTest, EncodesPNGAndJPEGThatFFmpegReads) {
  Image img{7, 5, {}};
  // 35 pixels for 7x5, with i * 7 reaching 238 and so staying within a byte. The first has alpha 0
  // but a colour, and the exact comparison below demands that the colour survives too.
  for (int i = 0; i < 35; ++i) img.rgba.insert(img.rgba.end(), {std::uint8_t(i * 7), 40, 200, std::uint8_t(i * 7)});
  auto png = encodePNG(img);
  ASSERT_TRUE(png.ok()) << png.error().message();
  EXPECT_EQ(ffprobeSummaryOf(*png, dir / "out.png"), "png 7 5");
  auto back = decode(*png);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(maxDifference(*back, img), 0);

  // A fully opaque picture is checked separately, so that files with and without meaningful alpha
  // both make the round trip.
  const Image opaque = solid(3, 2, 1, 2, 3);
  auto opaquePNG = encodePNG(opaque);
  ASSERT_TRUE(opaquePNG.ok());
  back = decode(*opaquePNG);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(maxDifference(*back, opaque), 0);

  const Image square = solid(384, 384, 30, 128, 200);
  auto jpg = encodeJPEG(square, 88);
  ASSERT_TRUE(jpg.ok()) << jpg.error().message();
  // Has to come before the ffmpegRGBA check further down, which reads the same out.jpg that this
  // call is given.
  EXPECT_EQ(ffprobeSummaryOf(*jpg, dir / "out.jpg"), "mjpeg 384 384");
  back = decode(*jpg);
  ASSERT_TRUE(back.ok());
  EXPECT_LE(maxDifference(*back, square), 3);
  EXPECT_LE(maxDifference(ffmpegRGBA(dir / "out.jpg"), square), 3);

  // One picture without any size and one whose buffer holds 3 bytes where 2x2 needs 16. Both must
  // be refused before an encoder reads the pixels.
  for (const Image& bad : {Image{}, Image{2, 2, {1, 2, 3}}}) {
    EXPECT_TRUE(encodePNG(bad).error().is(ErrEncode));
    EXPECT_TRUE(encodeJPEG(bad, 88).error().is(ErrEncode));
  }
}

TEST(Premultiply, SixteenBitValues) {
  struct Case {
    std::array<std::uint8_t, 4> px;
    Premul16 want;
  };
  // Bytes are widened by 257, so 255 becomes 65535, then multiplied by alpha over 65535 and
  // rounded down. For {200, 100, 50, 1}, alpha is 257 and red is 51400 * 257 / 65535 = 201.57,
  // giving 201.
  const std::vector<Case> cases = {
      {{255, 0, 0, 255}, {65535, 0, 0, 65535}},
      {{255, 255, 255, 128}, {32896, 32896, 32896, 32896}},
      {{10, 20, 30, 0}, {0, 0, 0, 0}},
      {{1, 128, 254, 255}, {257, 32896, 65278, 65535}},
      {{200, 100, 50, 1}, {201, 100, 50, 257}},
  };
  for (const auto& c : cases) {
    const Premul16 got = premultiply16(c.px.data());
    // Compared as vectors so that a failure prints all four channels together.
    EXPECT_EQ(std::vector<std::uint32_t>({got.r, got.g, got.b, got.a}),
              std::vector<std::uint32_t>({c.want.r, c.want.g, c.want.b, c.want.a}));
  }
}

}  // namespace
}  // namespace quarro::picture

namespace quarro::picture {
namespace {

// 2001 * 2001 is 4,004,001 pixels, while the 2000 * 2000 checked below is still not large.
constexpr int kLargeSideForTest = 2001;  // just over the large size

// Large pictures take their turn: while two are held, a third large decode
// waits for one of them to go, and small ones never wait.
TEST(LargePictures, OnlyAFewAreHeldAtOnce) {
  Image blank{kLargeSideForTest, kLargeSideForTest,
              std::vector<std::uint8_t>(size_t(kLargeSideForTest) * kLargeSideForTest * 4, 200)};
  // Encoded before any place is taken, so that only the decodes below compete for one.
  auto large = encodePNG(blank);
  ASSERT_TRUE(large.ok());
  Image tiny{4, 4, std::vector<std::uint8_t>(64, 10)};
  auto small = encodePNG(tiny);
  ASSERT_TRUE(small.ok());

  // A place is held for as long as its pointer lives; dropping the pointer is the only release.
  std::vector<std::shared_ptr<const void>> held;
  // Takes every place there is, whatever kLargeAtOnce is set to, so the next large request has to
  // wait.
  for (int i = 0; i < kLargeAtOnce; ++i) held.push_back(reservePixels(kLargeSideForTest, kLargeSideForTest));
  EXPECT_EQ(reservePixels(2000, 2000), nullptr);  // exactly 4 million: not large

  // The async policy forces a thread of its own. With the default policy the call could be
  // deferred until get, and the waits below would not measure anything.
  auto third = std::async(std::launch::async, [&] { return decode(*large); });
  auto smallOne = std::async(std::launch::async, [&] { return decode(*small); });
  // Checked while the large decode is still blocked, which shows that the small one does not queue
  // behind it.
  ASSERT_EQ(smallOne.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(smallOne.get().ok());
  // Still running after 300 ms although the work itself could have started: it is waiting for a
  // place.
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Frees exactly one place, which the waiting decode then takes.
  held.pop_back();
  ASSERT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto img = third.get();
  ASSERT_TRUE(img.ok());
  // The place travels with the picture out of decode, so the limit covers the pixels kept in
  // memory and not only the time spent decoding.
  EXPECT_NE(img->place, nullptr);
  // The decoded picture holds its place until it goes.
  auto fourth = std::async(std::launch::async, [&] { return reservePixels(kLargeSideForTest, kLargeSideForTest); });
  EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  *img = Image{};
  // Assigning an empty picture dropped the last pointer to its place, and that is what lets this
  // request through.
  ASSERT_EQ(fourth.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(fourth.get(), nullptr);
}

}  // namespace
}  // namespace quarro::picture
