// Only the first frame of a GIF is read: the pictures here are stills, and
// an animation's later frames are never looked at.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "picture/codecs.h"

namespace quarro::picture {
namespace {

// pos never passes in.size(), because readBytes caps each step at what is left; its subtraction
// therefore cannot wrap. giflib keeps a plain pointer to this struct, so it has to outlive the
// handle.
struct Input {
  std::string_view in;
  size_t pos = 0;
};

// At the end of the bytes this returns fewer than n, down to 0, which giflib takes as a failed
// read; a truncated file thus ends in GIF_ERROR.
int readBytes(GifFileType* gif, GifByteType* dst, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  const size_t k = std::min(static_cast<size_t>(std::max(n, 0)), in->in.size() - in->pos);
  std::memcpy(dst, in->in.data() + in->pos, k);
  in->pos += k;
  return static_cast<int>(k);
}

struct Closer {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

base::Error gifError(int code) {
  // GifErrorString gives null for a code it does not know.
  const char* text = GifErrorString(code);
  return detail::notPicture("gif", text ? text : "damaged file");
}

// The transparent index of a graphic control extension, or -1.
int transparentIndex(const GifByteType* ext) {
  // ext[0] is the block's length and the data follows it: bit 0 of ext[1] says whether an index is
  // given, ext[4] holds it. The bytes 4, 1, 0, 0, 7 give 7; with ext[1] at 0 the result is -1.
  if (ext && ext[0] >= 4 && (ext[1] & 0x01)) return ext[4];
  return -1;
}

}  // namespace

// Walks the records up to the first image descriptor, then paints that frame's rows. The picture
// has the size of the frame's visible part, which can be smaller than the screen.
base::Result<Image> detail::decodeGIF(std::string_view bytes) {
  Input in{bytes};
  int err = 0;
  std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&in, readBytes, &err));
  if (!gif) return gifError(err);
  if (auto st = checkSize(gif->SWidth, gif->SHeight); !st) return st.error();

  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gifError(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return notPicture("gif", "no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return gifError(gif->Error);
      // The last such extension before the image wins, and one without the flag sets the index
      // back to -1.
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparentIndex(ext);
      // The remaining sub-blocks have to be read through before the next record type can be.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return gifError(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError(gif->Error);
    break;
  }

  const GifImageDesc& frame = gif->Image;
  // The frame declares its own size, which may exceed the screen's, and the line buffer is
  // allocated from it.
  if (auto st = checkSize(frame.Width, frame.Height); !st) return st.error();
  const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colours) return notPicture("gif", "no colour table");
  // A frame reaching past its screen is cut to the screen.
  const int left = std::clamp(frame.Left, 0, gif->SWidth), top = std::clamp(frame.Top, 0, gif->SHeight);
  // On a screen 100 wide, a frame at 90 with width 20 gives left 90 and right 100, so 10 columns
  // remain.
  const int right = std::clamp(frame.Left + frame.Width, 0, gif->SWidth);
  const int bottom = std::clamp(frame.Top + frame.Height, 0, gif->SHeight);
  if (right <= left || bottom <= top) return notPicture("gif", "frame outside the screen");

  Image img;
  // May block until a large picture elsewhere is let go, so it comes before the pixels are
  // allocated.
  img.place = reservePixels(right - left, bottom - top);
  img.width = right - left;
  img.height = bottom - top;
  // Zeroed pixels have alpha 0, so place can leave a transparent pixel by skipping it.
  img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 0);
  // Full frame width even when the frame is cut, as giflib decodes whole rows.
  std::vector<GifPixelType> line(frame.Width);
  auto place = [&](int row) {
    // Rows off the screen are dropped only after decoding, since the compressed data has to be
    // read in sequence.
    const int y = frame.Top + row;
    if (y < top || y >= bottom) return;
    for (int x = left; x < right; ++x) {
      const int index = line[x - frame.Left];
      std::uint8_t* px = img.at(x - left, y - top);
      // Indexes past the colour table stay transparent, as the transparent one does.
      if (index == transparent || index >= colours->ColorCount) continue;
      const GifColorType& c = colours->Colors[index];
      px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
    }
  };
  auto readLine = [&]() { return DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_ERROR; };
  if (frame.Interlace) {
    // Rows are stored in four passes: for a height of 10 they arrive as 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
        if (!readLine()) return gifError(gif->Error);
        place(row);
      }
    }
  } else {
    for (int row = 0; row < frame.Height; ++row) {
      if (!readLine()) return gifError(gif->Error);
      place(row);
    }
  }
  return img;
}

}  // namespace quarro::picture
