/*
 * Crops a picture to a square and shrinks it by averaging a box of source pixels for each output
 * pixel, blended over white. One table of box edges serves both axes, since crop and result are
 * both square, and one row of sums is reused for each output row.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "avatars/avatars.h"

namespace quarro::avatars {

picture::Image squareSmall(const picture::Image& src) {
  const int w = src.width, h = src.height;
  const int side = std::min(w, h);
  const int out = std::min(side, kSide);
  const int left = (w - side) / 2;
  // Portraits keep more of their upper part, where the face is.
  const int top = h > w ? (h - side) / 4 : (h - side) / 2;
  const double scale = static_cast<double>(side) / static_cast<double>(out);

  std::vector<int> from(out), to(out);
  // With side 1000 the scale is about 2.604: box 0 covers pixels 0 to 1, box 1 covers 2 to 4.
  // Boxes adjoin and hold at least one pixel.
  for (int j = 0; j < out; ++j) {
    from[j] = static_cast<int>(std::floor(j * scale));
    to[j] = std::max(static_cast<int>(std::floor((j + 1) * scale)), from[j] + 1);
  }

  picture::Image img{out, out, std::vector<std::uint8_t>(static_cast<size_t>(out) * out * 4, 255)};
  std::vector<std::uint64_t> sums(static_cast<size_t>(out) * 3);
  for (int i = 0; i < out; ++i) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = top + from[i]; y < top + to[i]; ++y) {
      for (int j = 0; j < out; ++j) {
        std::uint64_t* s = &sums[static_cast<size_t>(j) * 3];
        for (int x = left + from[j]; x < left + to[j]; ++x) {
          const picture::Premul16 p = picture::premultiply16(src.at(x, y));
          // Colours are already multiplied by alpha, so adding the uncovered share gives the
          // blend; a fully transparent pixel becomes white.
          const std::uint32_t white = 65535 - p.a;
          s[0] += p.r + white, s[1] += p.g + white, s[2] += p.b + white;
        }
      }
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(to[i] - from[i]);
    for (int j = 0; j < out; ++j) {
      const std::uint64_t* s = &sums[static_cast<size_t>(j) * 3];
      const std::uint64_t count = rows * static_cast<std::uint64_t>(to[j] - from[j]);
      std::uint8_t* px = img.at(j, i);
      // The mean is at most 65535, and its high byte at most 255. Alpha keeps the 255 it was
      // filled with.
      px[0] = static_cast<std::uint8_t>((s[0] / count) >> 8);
      px[1] = static_cast<std::uint8_t>((s[1] / count) >> 8);
      px[2] = static_cast<std::uint8_t>((s[2] / count) >> 8);
    }
  }
  return img;
}

}  // namespace quarro::avatars
