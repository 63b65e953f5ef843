// libpng reports errors by longjmp. Every function here that calls setjmp
// creates no object with a destructor; the buffers it fills belong to its
// caller, so nothing is skipped when libpng jumps back.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "picture/codecs.h"

namespace quarro::picture {
namespace {

// Big enough for any ancillary chunk a logo or photo carries (ICC profiles
// included), small enough that a compressed text chunk cannot blow up.
constexpr png_alloc_size_t kChunkMax = 8 * 1024 * 1024;

struct Io {
  std::string_view in;
  size_t pos = 0;
  std::string* out = nullptr;
  char message[256] = {};
};

void readBytes(png_structp png, png_bytep dst, size_t n) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  if (io->in.size() - io->pos < n) png_error(png, "unexpected end of file");
  std::memcpy(dst, io->in.data() + io->pos, n);
  io->pos += n;
}

void writeBytes(png_structp png, png_bytep src, size_t n) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  io->out->append(reinterpret_cast<const char*>(src), n);
}

void flushNothing(png_structp) {}

[[noreturn]] void onError(png_structp png, png_const_charp msg) {
  auto* io = static_cast<Io*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", msg ? msg : "error");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Reads up to the first image row and asks for 8-bit RGBA whatever the
// file's colour type, bit depth, transparency chunk or interlacing.
bool readHeader(png_structp png, png_infop info, png_uint_32* w, png_uint_32* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Reading on to IEND makes a file cut after its pixel data an error too.
bool readPixels(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

bool writeAll(png_structp png, png_infop info, const Image* img, png_bytepp rows, bool opaque) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, img->width, img->height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows stay RGBA in memory; for an opaque picture libpng drops the
  // fourth byte as it writes.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

std::uint32_t be32(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

}  // namespace

base::Result<Image> detail::decodePNG(std::string_view bytes) {
  // IHDR must come first; its size is checked before libpng sees the file so
  // that a size bomb is told apart from a damaged file.
  if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
    if (auto st = checkSize(be32(bytes, 16), be32(bytes, 20)); !st) return st.error();
  }
  Io io{bytes};
  ReadStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  if (!s.png) return detail::notPicture("png", "out of memory");
  s.info = png_create_info_struct(s.png);
  if (!s.info) return detail::notPicture("png", "out of memory");
  png_set_read_fn(s.png, &io, readBytes);
  png_set_user_limits(s.png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(s.png, kChunkMax);
  png_set_chunk_cache_max(s.png, 1000);

  png_uint_32 w = 0, h = 0;
  if (!readHeader(s.png, s.info, &w, &h)) return detail::notPicture("png", io.message);
  if (auto st = checkSize(w, h); !st) return st.error();
  if (png_get_rowbytes(s.png, s.info) != static_cast<size_t>(w) * 4) {
    return detail::notPicture("png", "unexpected row layout");
  }
  Image img;
  img.place = reservePixels(w, h);
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = img.at(0, static_cast<int>(y));
  if (!readPixels(s.png, s.info, rows.data())) return detail::notPicture("png", io.message);
  return img;
}

base::Result<std::string> encodePNG(const Image& img) {
  if (img.width <= 0 || img.height <= 0 || img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4) {
    return base::Error::make(ErrEncode, "empty or inconsistent picture");
  }
  bool opaque = true;
  for (size_t i = 3; i < img.rgba.size() && opaque; i += 4) opaque = img.rgba[i] == 0xff;
  std::string out;
  Io io;
  io.out = &out;
  WriteStructs s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  if (!s.png) return base::Error::make(ErrEncode, "out of memory");
  s.info = png_create_info_struct(s.png);
  if (!s.info) return base::Error::make(ErrEncode, "out of memory");
  png_set_write_fn(s.png, &io, writeBytes, flushNothing);
  std::vector<png_bytep> rows(img.height);
  for (int y = 0; y < img.height; ++y) rows[y] = const_cast<png_bytep>(img.at(0, y));
  if (!writeAll(s.png, s.info, &img, rows.data(), opaque)) {
    return base::Error::make(ErrEncode, std::string("png: ") + io.message);
  }
  return out;
}

}  // namespace quarro::picture
