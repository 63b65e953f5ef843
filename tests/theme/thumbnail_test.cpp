/*
 * Tests shrinking pixel buffers, choosing a content type by extension, and turning picture files
 * into data URLs. The shrink tests work on buffers built in memory, while the fixture tests make
 * picture files in dir, turn a returned URL back into a file and probe its format and size. The
 * last two tests go through Manager, where the View carries the thumbnails. kThumbKeepBytes
 * divides the cases: the small file here comes back byte for byte, the larger ones have to be
 * decoded and scaled.
 */
#include <gtest/gtest.h>

#include "picture/picture.h"
#include "sponsor/asset.h"
#include "theme/helpers.h"
#include "theme/manager.h"
#include "theme/thumbnail.h"

namespace quarro::theme {
namespace {
using namespace testing;

// Appends w * h copies of the four bytes, so rows follow each other without padding, which the
// offset in at() relies on.
picture::Image solid(int w, int h, std::array<uint8_t, 4> px) {
  picture::Image img;
  img.width = w;
  img.height = h;
  for (int i = 0; i < w * h; i++) img.rgba.insert(img.rgba.end(), px.begin(), px.end());
  return img;
}

// Pixel (1, 1) of a picture 4 wide starts at byte (1 * 4 + 1) * 4 = 20. The pointer goes straight
// into img.rgba, so x and y must lie inside the picture and img must outlive the result.
const uint8_t* at(const picture::Image& img, int x, int y) { return img.rgba.data() + size_t((y * img.width + x) * 4); }

TEST(ThemeShrink, SizesAndBoxes) {
  struct Case {
    int w, h, max, wantW, wantH;
  };
  // The longer side comes down to max and the other follows: 1000x500 at 640 gives 500 * 640 /
  // 1000 = 320, and 7x5 at 3 gives 2.14, cut to 2. A 3000x1 strip would scale to a height of 0 and
  // is held at 1. 640x10 already fits.
  for (Case c : {Case{1000, 500, 640, 640, 320}, Case{500, 1000, 256, 128, 256}, Case{640, 10, 640, 640, 10},
                 Case{3000, 1, 256, 256, 1}, Case{1, 3000, 256, 1, 256}, Case{7, 5, 3, 3, 2}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.max));
    picture::Image out = shrink(solid(c.w, c.h, {10, 20, 30, 255}), c.max);
    EXPECT_EQ(out.width, c.wantW);
    EXPECT_EQ(out.height, c.wantH);
    // An ASSERT, because at() below would point outside a buffer that is too short.
    ASSERT_EQ(out.rgba.size(), size_t(c.wantW * c.wantH * 4));
    // The last pixel is where a box reaching past the source edge would show; averaging one colour
    // must give that colour back.
    const uint8_t* p = at(out, out.width - 1, out.height - 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
  }
}

TEST(ThemeShrink, WeighsColoursByAlpha) {
  // Left column opaque red, right column fully transparent green: the red
  // stays red (no green bleeds in) and the alpha halves.
  picture::Image img = solid(4, 2, {0, 0, 0, 0});
  for (int y = 0; y < 2; y++) {
    for (int x = 0; x < 4; x++) {
      uint8_t* p = img.rgba.data() + size_t((y * 4 + x) * 4);
      if (x % 2 == 0) {
        p[0] = 255, p[3] = 255;
      } else {
        p[1] = 255, p[3] = 0;
      }
    }
  }
  // Each output pixel covers a 2x2 box holding two opaque red and two transparent green pixels.
  picture::Image out = shrink(img, 2);
  ASSERT_EQ(out.width, 2);
  ASSERT_EQ(out.height, 1);
  const uint8_t* p = at(out, 0, 0);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  // Two pixels of four add 65535 each: 131070 / 4 is 32767 in whole numbers, and the shift leaves
  // 127 rather than a rounded 128.
  EXPECT_EQ(p[3], 127);  // (65535 * 2 / 4) >> 8

  // With zero alpha everywhere the colour weights add up to zero, so there is nothing to divide by
  // and the source colour must vanish.
  picture::Image clear = shrink(solid(10, 10, {200, 100, 50, 0}), 5);
  for (uint8_t b : clear.rgba) EXPECT_EQ(b, 0) << "a wholly transparent box stays transparent black";
  // Small enough already: unchanged.
  picture::Image small = solid(3, 2, {1, 2, 3, 4});
  EXPECT_EQ(shrink(small, 3).rgba, small.rgba);
}

TEST(ThemeContentType, ByExtension) {
  EXPECT_EQ(ContentType("a.gif"), "image/gif");
  EXPECT_EQ(ContentType("x/y/a.jpg"), "image/jpeg");
  EXPECT_EQ(ContentType("a.png"), "image/png");
  EXPECT_EQ(ContentType("a.webp"), "image/webp");
  // The extension must end the whole path, so a ".png" inside a folder name does not count, and
  // neither does a bare "png" without its dot.
  EXPECT_EQ(ContentType("a.png/b"), "application/octet-stream");
  EXPECT_EQ(ContentType("a.jpeg"), "application/octet-stream");
  EXPECT_EQ(ContentType("png"), "application/octet-stream");
}

class ThumbnailTest : public TempDirTest {};

TEST_F(ThumbnailTest, DataURLsBySizeAndFormat) {
  const fs::path big = dir / "big.png";
  std::string bigBytes = noisyPNG(big, 1000, 500);
  // Noise keeps the PNG from compressing well. At or below the limit the file could be passed
  // through unscaled, and the probe for 640x320 would test nothing.
  ASSERT_GT(bigBytes.size(), kThumbKeepBytes);
  std::string url = dataURL(big, 640);
  fs::path out = dir / "thumb.png";
  ASSERT_TRUE(writeDataURL(url, "data:image/png;base64,", out)) << url.substr(0, 40);
  EXPECT_EQ(probe(out), "png,640,320");
  // The left half was opaque, the right half half-transparent.
  ASSERT_TRUE(run("ffmpeg -v error -y -i '" + out.string() + "' -f rawvideo -pix_fmt rgba '" + (dir / "px").string() + "'"));
  auto px = base::readFile(dir / "px");
  ASSERT_TRUE(px.ok());
  ASSERT_EQ(px->size(), size_t(640 * 320 * 4));
  // Byte 3 is the alpha of the first pixel and byte 639 * 4 + 3 that of the last pixel in the top
  // row, so both halves are sampled.
  EXPECT_EQ(uint8_t((*px)[3]), 255);
  EXPECT_EQ(uint8_t((*px)[(639) * 4 + 3]), 128);

  const fs::path small = dir / "small.png";
  // A single flat colour compresses to less than the limit, so the URL must hold the file's own
  // bytes, not a re-encoded picture.
  std::string smallBytes = makePicture(small, "color=c=red@0.5:s=64x64,format=rgba");
  ASSERT_LE(smallBytes.size(), kThumbKeepBytes);
  EXPECT_EQ(dataURL(small, 640), "data:image/png;base64," + base::base64Encode(smallBytes));

  const fs::path webp = dir / "big.webp";
  std::string webpBytes = makePicture(webp, "color=c=gray:s=400x300,noise=alls=100:allf=u,format=rgba", "-lossless 1");
  ASSERT_GT(webpBytes.size(), kThumbKeepBytes);
  EXPECT_EQ(dataURL(webp, 640), "") << "WebP does not decode";

  const fs::path jpg = dir / "big.jpg";
  // A JPEG source also comes out as PNG; 1200x900 at 256 gives 900 * 256 / 1200 = 192.
  ASSERT_GT(makePicture(jpg, "nullsrc=s=1200x900,geq=random(1)*255:128:128", "-q:v 1").size(), kThumbKeepBytes);
  ASSERT_TRUE(writeDataURL(dataURL(jpg, 256), "data:image/png;base64,", out));
  EXPECT_EQ(probe(out), "png,256,192");

  // Missing and empty files both give an empty string, the same answer as a picture that does not
  // decode.
  EXPECT_EQ(dataURL(dir / "missing.png", 640), "");
  ASSERT_TRUE(base::writeFileInPlace(dir / "empty.png", ""));
  EXPECT_EQ(dataURL(dir / "empty.png", 640), "");
}

TEST_F(ThumbnailTest, TheViewCarriesCachedThumbnails) {
  auto m = Manager::Open(dir);
  ASSERT_TRUE(m.ok());
  std::string bigBytes = noisyPNG(dir / "big.png", 1000, 500);
  sponsor::StringReader logo(bigBytes), rowLogo(bigBytes);
  auto v = (*m)->SetLogo(logo);
  ASSERT_TRUE(v.ok()) << v.error().message();
  ASSERT_TRUE(v->logoData.rfind("data:image/png;base64,", 0) == 0);
  auto row = (*m)->AddAsset(rowLogo);
  ASSERT_TRUE(row.ok());
  Settings s = v->settings;
  // Item A names a stored asset and item B none. Both start with empty data; in the reply A gets a
  // thumbnail 256 wide, smaller than the 640 used above, and B stays empty.
  s.ticker.items = {TickerItem{"A", *row, ""}, TickerItem{"B", "", ""}};
  auto saved = (*m)->Set(s);
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(writeDataURL(saved->settings.ticker.items[0].data, "data:image/png;base64,", dir / "row.png"));
  EXPECT_EQ(probe(dir / "row.png"), "png,256,128");
  EXPECT_EQ(saved->settings.ticker.items[1].data, "");
  EXPECT_EQ(saved->logoData, v->logoData);

  // The cache holds per name: replacing the file's bytes behind the
  // manager's back does not change what the View carries.
  ASSERT_TRUE(base::writeFileInPlace((*m)->AssetsDir() / v->settings.logo, "garbage"));
  // The garbage could not be decoded, so an unchanged logoData can come only from the cache.
  EXPECT_EQ((*m)->Get().logoData, v->logoData);
}

TEST_F(ThumbnailTest, APictureOverTheSizeCapGivesNoData) {
  // A PNG header that declares 65535 x 65535 pixels: the decoder refuses it
  // before asking for memory, and the View leaves logoData out.
  auto m = Manager::Open(dir);
  ASSERT_TRUE(m.ok());
  std::string png = makePicture(dir / "tiny.png", "color=c=blue:s=8x8");
  ASSERT_GT(png.size(), 24u);
  // In a PNG, bytes 16 to 23 hold width and height as big-endian 32-bit numbers. The loop writes
  // 00 00 ff ff twice, which is 65535 for both.
  for (int i = 16; i < 24; i++) png[size_t(i)] = (i % 4 < 2) ? '\0' : '\xff';
  // Padding lifts the file over the keep limit; a smaller one could be embedded without the
  // decoder ever seeing its declared size.
  png.resize(kThumbKeepBytes + 100, '\0');
  sponsor::StringReader logo(png);
  auto v = (*m)->SetLogo(logo);
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->logoData, "");
  // The upload itself succeeds and the settings name the logo; just the thumbnail is left out.
  EXPECT_FALSE(v->settings.logo.empty());
}

}  // namespace
}  // namespace quarro::theme
