// libjpeg reports errors by longjmp. Every function here that calls setjmp
// creates no object with a destructor; the buffers it fills belong to its
// caller, so nothing is skipped when libjpeg jumps back.
#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "picture/codecs.h"

namespace quarro::picture {
namespace {

// A real progressive file has about ten scans; thousands of tiny ones keep
// the decoder busy for minutes.
constexpr int kMaxScans = 256;

struct ErrorManager {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void onError(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// libjpeg only warns about a file that ends early or loses its place in the
// entropy data and fills the rest with grey; such a picture is refused.
void onMessage(j_common_ptr c, int level) {
  if (level != -1) return;
  switch (c->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
      onError(c);
    default:
      c->err->num_warnings++;
  }
}

void onProgress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
    std::longjmp(e->jump, 1);
  }
}

void useErrors(ErrorManager& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = onError;
  e.pub.emit_message = onMessage;
}

struct Decompress {
  jpeg_decompress_struct cinfo{};
  jpeg_progress_mgr progress{};
  ErrorManager err;
  bool created = false;
  ~Decompress() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool readHeader(Decompress* d, const unsigned char* data, unsigned long size) {
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->progress.progress_monitor = onProgress;
  d->cinfo.progress = &d->progress;
  jpeg_mem_src(&d->cinfo, data, size);
  jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

// CMYK and YCCK files come out as CMYK; the rest straight as RGBA.
bool readPixels(Decompress* d, Image* img, bool cmyk) {
  if (setjmp(d->err.jump)) return false;
  j_decompress_ptr c = &d->cinfo;
  c->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(c);
  if (c->output_width != static_cast<JDIMENSION>(img->width) ||
      c->output_height != static_cast<JDIMENSION>(img->height) || c->output_components != 4) {
    std::snprintf(d->err.message, sizeof d->err.message, "unexpected output layout");
    return false;
  }
  while (c->output_scanline < c->output_height) {
    JSAMPROW row = img->at(0, static_cast<int>(c->output_scanline));
    jpeg_read_scanlines(c, &row, 1);
  }
  return true;
}

// Files with an Adobe marker (Photoshop and most CMYK writers) store the
// channels inverted.
void cmykToRGBA(Image& img, bool inverted) {
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    std::uint8_t* p = &img.rgba[i];
    unsigned cc = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) cc = 255 - cc, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<std::uint8_t>(cc * k / 255);
    p[1] = static_cast<std::uint8_t>(m * k / 255);
    p[2] = static_cast<std::uint8_t>(y * k / 255);
    p[3] = 255;
  }
}

struct Compress {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  bool created = false;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~Compress() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

bool writeAll(Compress* w, const Image* img, int quality) {
  if (setjmp(w->err.jump)) return false;
  jpeg_create_compress(&w->cinfo);
  w->created = true;
  j_compress_ptr c = &w->cinfo;
  jpeg_mem_dest(c, &w->buffer, &w->size);
  c->image_width = static_cast<JDIMENSION>(img->width);
  c->image_height = static_cast<JDIMENSION>(img->height);
  c->input_components = 4;
  c->in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img->at(0, static_cast<int>(c->next_scanline)));
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

// The size in the first frame header, read before libjpeg sees the file:
// libjpeg refuses sides over 65500 px with a message of its own, and a size
// bomb must be told apart from a damaged file. False when there is none.
bool frameSize(std::string_view b, std::uint32_t* w, std::uint32_t* h) {
  auto at = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (at(i) != 0xFF) return false;
    const unsigned m = at(i + 1);
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;
    const size_t len = at(i + 2) << 8 | at(i + 3);
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (i + 9 > b.size()) return false;
      *h = at(i + 5) << 8 | at(i + 6);
      *w = at(i + 7) << 8 | at(i + 8);
      return true;
    }
    if (len < 2) return false;
    i += 2 + len;
  }
  return false;
}

}  // namespace

base::Result<Image> detail::decodeJPEG(std::string_view bytes) {
  if (std::uint32_t w = 0, h = 0; frameSize(bytes, &w, &h)) {
    if (auto st = checkSize(w, h); !st && st.error().is(ErrTooLarge)) return st.error();
  }
  Decompress d;
  useErrors(d.err);
  d.cinfo.err = &d.err.pub;
  if (!readHeader(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    return notPicture("jpeg", d.err.message);
  }
  if (auto st = checkSize(d.cinfo.image_width, d.cinfo.image_height); !st) return st.error();
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  Image img;
  // Before the decoder's own buffers too: a progressive file keeps all of
  // its coefficients at once.
  img.place = reservePixels(d.cinfo.image_width, d.cinfo.image_height);
  img.width = static_cast<int>(d.cinfo.image_width);
  img.height = static_cast<int>(d.cinfo.image_height);
  img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
  if (!readPixels(&d, &img, cmyk)) return notPicture("jpeg", d.err.message);
  if (cmyk) cmykToRGBA(img, d.cinfo.saw_Adobe_marker);
  return img;
}

base::Result<std::string> encodeJPEG(const Image& img, int quality) {
  if (img.width <= 0 || img.height <= 0 || img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4) {
    return base::Error::make(ErrEncode, "empty or inconsistent picture");
  }
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  Compress w;
  useErrors(w.err);
  w.cinfo.err = &w.err.pub;
  if (!writeAll(&w, &img, quality)) return base::Error::make(ErrEncode, std::string("jpeg: ") + w.err.message);
  return std::string(reinterpret_cast<const char*>(w.buffer), w.size);
}

}  // namespace quarro::picture
