#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "logos/logos.h"

namespace quarro::logos {
namespace {

// Samples per long side: plenty for two colours, cheap at any size.
constexpr int kSamplesPerSide = 96;
// A second colour must differ by at least 110 steps (squared distance) and
// cover at least 8% of the main colour's weight.
constexpr double kMinDistance2 = 12100;
constexpr double kMinShare = 0.08;

struct Bucket {
  double n = 0, r = 0, g = 0, b = 0;
};

std::string colourText(double r, double g, double b) {
  auto ch = [](double v) { return static_cast<int>(v + 0.5); };
  return fmt::format("#{:02x}{:02x}{:02x}", ch(r), ch(g), ch(b));
}

}  // namespace

Palette PaletteOf(const picture::Image& img) {
  const int step = std::max(1, std::max(img.width, img.height) / kSamplesPerSide);
  // Visited by index, so that between equal weights the same bucket wins on
  // every run and the team's colours do not flip on a second upload.
  std::array<Bucket, 4096> buckets{};
  bool any = false;
  for (int y = 0; y < img.height; y += step) {
    for (int x = 0; x < img.width; x += step) {
      const std::uint8_t* px = img.at(x, y);
      if (px[3] < 128) continue;
      const double R = px[0], G = px[1], B = px[2];
      const double hi = std::max({R, G, B}), lo = std::min({R, G, B});
      if (lo > 225) continue;  // near white: the paper, not the logo
      const double s = hi > 0 ? (hi - lo) / hi : 0;
      double w = (s + 0.15) * (s + 0.15);
      if (hi - lo < 22 && hi > 190) {
        w *= 0.05;  // light grey
      } else if (hi < 70) {
        w *= 0.12;  // dark: outlines and shadows
      }
      Bucket& k = buckets[(px[0] / 16) * 256 + (px[1] / 16) * 16 + px[2] / 16];
      k.n += w, k.r += R * w, k.g += G * w, k.b += B * w;
      any = true;
    }
  }
  if (!any) return {};

  const Bucket* primary = nullptr;
  for (const Bucket& k : buckets) {
    if (k.n > 0 && (!primary || k.n > primary->n)) primary = &k;
  }
  const double pr = primary->r / primary->n, pg = primary->g / primary->n, pb = primary->b / primary->n;
  const Bucket* secondary = nullptr;
  for (const Bucket& k : buckets) {
    if (k.n <= 0 || k.n < kMinShare * primary->n) continue;
    const double dr = k.r / k.n - pr, dg = k.g / k.n - pg, db = k.b / k.n - pb;
    if (dr * dr + dg * dg + db * db < kMinDistance2) continue;
    if (!secondary || k.n > secondary->n) secondary = &k;
  }
  Palette out{colourText(pr, pg, pb), ""};
  if (secondary) out.secondary = colourText(secondary->r / secondary->n, secondary->g / secondary->n, secondary->b / secondary->n);
  return out;
}

}  // namespace quarro::logos
