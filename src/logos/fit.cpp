/*
 * Shrinks a picture by averaging: an output pixel takes the mean of one box of source pixels. The
 * box edges of both axes are computed first, then the boxes of one output row are summed together
 * and divided.
 */
#include <algorithm>
#include <vector>

#include "logos/logos.h"

namespace quarro::logos {

picture::Image fit(const picture::Image& src, int side) {
  const int w = src.width, h = src.height;
  if (w <= side && h <= side) return src;
  int W = side, H = side;
  // The long side becomes side and the other follows the ratio, rounded down: 1000 x 500 at 256
  // gives 256 x 128.
  if (w < h) {
    W = std::max<int>(1, static_cast<int>(static_cast<std::int64_t>(w) * side / h));
  } else {
    H = std::max<int>(1, static_cast<int>(static_cast<std::int64_t>(h) * side / w));
  }
  // Box j spans [from, to) of the source; a box is at least one pixel wide
  // even where the integer steps would make it empty.
  auto edges = [](int n, int out) {
    std::vector<int> from(out), to(out);
    for (int j = 0; j < out; ++j) {
      // Ten pixels in four boxes give 0-2, 2-5, 5-7 and 7-10.
      from[j] = static_cast<int>(static_cast<std::int64_t>(j) * n / out);
      to[j] = std::max(from[j] + 1, static_cast<int>(static_cast<std::int64_t>(j + 1) * n / out));
    }
    return std::pair{from, to};
  };
  const auto [colFrom, colTo] = edges(w, W);
  const auto [rowFrom, rowTo] = edges(h, H);

  picture::Image out{W, H, std::vector<std::uint8_t>(static_cast<size_t>(W) * H * 4, 0)};
  std::vector<std::uint64_t> sums(static_cast<size_t>(W) * 4);
  for (int i = 0; i < H; ++i) {
    std::fill(sums.begin(), sums.end(), 0);
    // Row by row through the source, so memory is read in order.
    for (int y = rowFrom[i]; y < rowTo[i]; ++y) {
      for (int j = 0; j < W; ++j) {
        std::uint64_t* s = &sums[static_cast<size_t>(j) * 4];
        for (int x = colFrom[j]; x < colTo[j]; ++x) {
          const picture::Premul16 p = picture::premultiply16(src.at(x, y));
          s[0] += p.r, s[1] += p.g, s[2] += p.b, s[3] += p.a;
        }
      }
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(rowTo[i] - rowFrom[i]);
    for (int j = 0; j < W; ++j) {
      const std::uint64_t* s = &sums[static_cast<size_t>(j) * 4];
      const std::uint64_t count = rows * static_cast<std::uint64_t>(colTo[j] - colFrom[j]);
      // A fully transparent box keeps the zeros it started with, which also avoids dividing by
      // zero.
      if (count == 0 || s[3] == 0) continue;
      std::uint8_t* px = out.at(j, i);
      // Dividing by the alpha sum undoes the premultiplication; the pixel count cancels out.
      px[0] = static_cast<std::uint8_t>(s[0] * 255 / s[3]);
      px[1] = static_cast<std::uint8_t>(s[1] * 255 / s[3]);
      px[2] = static_cast<std::uint8_t>(s[2] * 255 / s[3]);
      px[3] = static_cast<std::uint8_t>((s[3] / count) >> 8);
    }
  }
  return out;
}

}  // namespace quarro::logos
