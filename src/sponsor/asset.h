#pragma once
// Storing uploaded logos and clips. An upload arrives as a stream (an HTTP
// body read chunk by chunk), is recognised from its first bytes and copied
// through a temporary file in the target folder, so no upload is ever held
// in memory and no half-written file ever carries a stored name.
//
// This header needs nothing of the sponsor manager: the look's picture
// uploads store their pictures with SaveImage in their own folders.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace quarro::sponsor {

// The source of an upload. read() fills at most n bytes and returns how many
// it gave; 0 means the upload ended. Its errors (a dropped connection, a body
// over the request's own limit) are passed on to the caller unchanged.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual base::Result<size_t> read(char* buf, size_t n) = 0;
};

// An upload that is already in memory (small bodies, tests); it keeps its
// own copy, so a temporary body cannot dangle.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

// The reader's bytes in memory, to its end or to one byte past max, which is
// enough to tell an upload over max. For uploads that are decoded whole
// anyway (the logo and player pictures); the reader's errors pass unchanged.
base::Result<std::string> readUpTo(Reader& reader, int64_t max);

// One kind of uploadable media: its name (also the word in its messages),
// its size limit and the recogniser of its formats.
using Sniffer = std::optional<std::string_view> (*)(std::string_view head);
struct assetKind {
  std::string_view name;
  int64_t max;
  Sniffer sniff;
};

// Recognisers, given at most the first 16 bytes; they return the extension.
std::optional<std::string_view> sniffImage(std::string_view head);
std::optional<std::string_view> sniffVideo(std::string_view head);

inline constexpr assetKind logoKind{"logo", 8388608, sniffImage};
inline constexpr assetKind videoKind{"video", 536870912, sniffVideo};

// "logo" or "video"; nullptr for any other name.
const assetKind* kindByName(std::string_view name);

// Stored names: 16 lower-case hexadecimal digits, "." and one of png, jpg,
// gif, webp, mp4, webm. Every name from a file or a client is checked with
// this before it becomes a path.
bool isAssetName(std::string_view name);

// Stores the reader's bytes in folder (which must exist) and returns the new
// stored name. Reads to the end or to one byte past the kind's limit; the
// caller keeps the reader. On any failure the folder holds no new file.
// Errors: ErrInvalid (empty, not of the kind's formats), ErrTooLarge, the
// reader's own error, or the file system's.
base::Result<std::string> saveAsset(const std::filesystem::path& folder, Reader& reader, const assetKind& kind);
// The random source of stored and temporary names (2*n hexadecimal digits
// for n bytes); tests hand in one that repeats a taken name.
using RandomHex = std::function<std::string(size_t nBytes)>;
base::Result<std::string> saveAsset(const std::filesystem::path& folder, Reader& reader, const assetKind& kind,
                                    const RandomHex& random);
// saveAsset with the logo kind: png, jpg, gif or webp of at most 8 MiB.
base::Result<std::string> SaveImage(const std::filesystem::path& folder, Reader& reader);
// Removes the temporary files of uploads that a stop cut off (the saver
// removes its own on every other way out); for a folder's owner at opening.
void removeCutUploads(const std::filesystem::path& folder);

// Media type of a stored name by its extension; empty when unknown.
std::string_view ContentType(std::string_view name);

}  // namespace quarro::sponsor
