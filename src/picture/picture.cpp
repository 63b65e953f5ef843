/*
 * Picks a decoder by the leading bytes and holds what the decoders share: the size caps, the gate
 * for large pictures and the form of their errors. A decoder calls checkSize on the declared size
 * first, then reservePixels before it allocates. The gate's count is shared by all threads, so
 * decode can block until another large picture is released.
 */
#include "picture/picture.h"

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "picture/codecs.h"

namespace quarro::picture {

Format sniff(std::string_view b) {
  // substr shortens to what is there, so input under 8 bytes, even empty, simply fails to match.
  if (b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Format::PNG;
  if (b.substr(0, 3) == "\xFF\xD8\xFF") return Format::JPEG;
  if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a") return Format::GIF;
  return Format::None;
}

namespace {
// 64000000 as "64.000.000": the grouping a Vietnamese reader expects.
std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where a multiple of three digits remains: 16384 gets one before its third
    // digit, giving "16.384".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}
}  // namespace

base::Status checkSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) {
    return base::Error::make(ErrNotPicture, fmt::format("empty size {}x{}", width, height));
  }
  const std::string size = fmt::format("ảnh quá lớn: {} x {} điểm ảnh, ", width, height);
  // Sides come before the product, which keeps width * height far from overflow. 16384 x 3906
  // passes at 63995904 pixels; 16384 x 3907 is refused.
  if (width > kMaxSide || height > kMaxSide) {
    return base::Error::make(ErrTooLarge, size + "mỗi cạnh tối đa " + grouped(kMaxSide) + " điểm ảnh");
  }
  if (width * height > kMaxPixels) {
    return base::Error::make(ErrTooLarge, size + "tối đa " + grouped(kMaxPixels) + " điểm ảnh");
  }
  return {};
}

std::string refusal(const base::Error& e) {
  const std::string prefix = std::string(ErrTooLarge.text) + ": ";
  // Without the expected prefix the general text is returned instead of a wrongly cut message.
  if (e.is(ErrTooLarge) && e.message().starts_with(prefix)) return e.message().substr(prefix.size());
  return "chỉ nhận ảnh PNG, JPG hoặc GIF";
}

std::shared_ptr<const void> reservePixels(std::int64_t width, std::int64_t height) {
  // Exactly 2000 x 2000 still counts as not large.
  if (width * height <= kLargePixels) return nullptr;
  struct Places {
    std::mutex mu;
    std::condition_variable cv;
    int taken = 0;
  };
  static Places places;
  std::unique_lock lk(places.mu);
  // There is no timeout: a thread that itself holds every place and asks for another waits
  // forever.
  places.cv.wait(lk, [] { return places.taken < kLargeAtOnce; });
  ++places.taken;
  // The pointer is just a non-null handle; its deleter frees no memory and only gives the place
  // back.
  return std::shared_ptr<const void>(&places, [](const void*) {
    {
      std::lock_guard lk(places.mu);
      --places.taken;
    }
    // One place came free, so one waiter is woken, after the lock is released so that it can take
    // it at once.
    places.cv.notify_one();
  });
}

base::Result<Image> decode(std::string_view bytes) {
  switch (sniff(bytes)) {
    case Format::PNG: return detail::decodePNG(bytes);
    case Format::JPEG: return detail::decodeJPEG(bytes);
    case Format::GIF: return detail::decodeGIF(bytes);
    case Format::None: break;
  }
  return base::Error::make(ErrNotPicture, "unknown format");
}

namespace detail {
base::Error notPicture(std::string_view format, std::string_view detail) {
  return base::Error::make(ErrNotPicture, fmt::format("{}: {}", format, detail));
}
}  // namespace detail

}  // namespace quarro::picture
