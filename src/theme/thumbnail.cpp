/*
 * Turns a picture file into a data URL. Files up to kThumbKeepBytes are encoded byte for byte and
 * labelled by their extension; larger ones are decoded, reduced by shrink and written out again as
 * PNG. Each failure on the way ends as an empty string, so a caller has one case to test.
 */
#include "theme/thumbnail.h"

#include <algorithm>
#include <cstdint>

#include "base/encoding.h"
#include "base/files.h"

namespace quarro::theme {

std::string_view ContentType(std::string_view name) {
  // The path is cut first so that a dot in a folder name is not taken for an extension:
  // "a.png/logo" gives application/octet-stream.
  auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.find_last_of('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".webp") return "image/webp";
  return "application/octet-stream";
}

picture::Image shrink(const picture::Image& img, int max) {
  const int64_t w = img.width, h = img.height;
  const int64_t m = std::max(w, h);
  if (max <= 0 || max >= m) return img;
  const int64_t nw = std::max<int64_t>(w * max / m, 1);
  // A thin picture would round down to nothing: 1000 by 10 with max 64 gives 64 * 10 / 1000 = 0,
  // raised to 1.
  const int64_t nh = std::max<int64_t>(max * h / m, 1);

  picture::Image out;
  out.width = int(nw);
  out.height = int(nh);
  out.rgba.assign(size_t(nw * nh * 4), 0);
  for (int64_t i = 0; i < nh; i++) {
    int64_t y0 = i * h / nh, y1 = std::max((i + 1) * h / nh, y0 + 1);
    for (int64_t j = 0; j < nw; j++) {
      // Neighbouring boxes share an edge, so no source pixel is skipped or counted twice: 5
      // columns into 2 gives 0-1 and 2-4.
      int64_t x0 = j * w / nw, x1 = std::max((j + 1) * w / nw, x0 + 1);
      uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int64_t y = y0; y < y1; y++) {
        const uint8_t* p = img.rgba.data() + size_t((y * w + x0) * 4);
        for (int64_t x = x0; x < x1; x++, p += 4) {
          picture::Premul16 q = picture::premultiply16(p);
          r += q.r;
          g += q.g;
          b += q.b;
          a += q.a;
          n++;
        }
      }
      // A wholly transparent box stays transparent black; otherwise the
      // colour is the alpha-weighted mean, so transparent pixels do not
      // darken the edges of a logo.
      if (a == 0) continue;
      uint8_t* o = out.rgba.data() + size_t((i * nw + j) * 4);
      o[0] = uint8_t(r * 255 / a);
      o[1] = uint8_t(g * 255 / a);
      o[2] = uint8_t(b * 255 / a);
      o[3] = uint8_t((a / n) >> 8);
    }
  }
  return out;
}

std::string dataURL(const std::filesystem::path& file, int max) {
  auto bytes = base::readFile(file);
  if (!bytes || bytes->empty()) return {};
  // max is not applied on this path, whatever the picture's dimensions.
  if (bytes->size() <= kThumbKeepBytes) {
    return "data:" + std::string(ContentType(file.filename().string())) + ";base64," + base::base64Encode(*bytes);
  }
  auto img = picture::decode(*bytes);
  if (!img) return {};
  auto png = picture::encodePNG(shrink(*img, max));
  if (!png) return {};
  return "data:image/png;base64," + base::base64Encode(*png);
}

}  // namespace quarro::theme
