#include "sponsor/asset.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "base/files.h"
#include "base/random.h"
#include "base/text.h"
#include "sponsor/errors.h"

namespace quarro::sponsor {
namespace fs = std::filesystem;
using base::Error;
using base::Result;
using base::Status;

Result<size_t> StringReader::read(char* buf, size_t n) {
  size_t k = std::min(n, data_.size() - pos_);
  std::copy_n(data_.data() + pos_, k, buf);
  pos_ += k;
  return k;
}

Result<std::string> readUpTo(Reader& reader, int64_t max) {
  std::string data;
  char buf[64 * 1024];
  while (int64_t(data.size()) <= max) {
    const size_t want = size_t(std::min<int64_t>(int64_t(sizeof buf), max + 1 - int64_t(data.size())));
    auto n = reader.read(buf, want);
    if (!n) return n.error();
    if (*n == 0) break;
    data.append(buf, std::min(*n, want));
  }
  return data;
}

namespace {

constexpr size_t kHeadBytes = 16;
// Large enough that the copy runs at disk speed, small enough that memory
// stays flat whatever the upload's size.
constexpr size_t kCopyBuffer = 256 * 1024;
// A clash of 64 random bits is already unheard of; a few draws are plenty.
constexpr int kNameDraws = 16;

bool at(std::string_view s, size_t off, std::string_view want) {
  return s.size() >= off + want.size() && s.substr(off, want.size()) == want;
}

// The temporary file of one upload. Every way out of saveAsset removes it
// unless it was moved to its stored name.
class TempFile {
 public:
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }

  Status write(const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return base::osError("write", path_, errno);
      }
      p += w;
      n -= size_t(w);
    }
    return {};
  }
  Status close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return base::osError("close", path_, errno);
    return {};
  }
  // The file now lives under another name; nothing is left to remove.
  void moved() { path_.clear(); }

 private:
  fs::path path_;
  int fd_;
};

Result<std::unique_ptr<TempFile>> createTemp(const fs::path& folder, const RandomHex& random) {
  for (int i = 0;; i++) {
    fs::path p = folder / ("upload-" + random(8) + ".tmp");
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_unique<TempFile>(std::move(p), fd);
    if (errno != EEXIST || i + 1 >= kNameDraws) return base::osError("open", p, errno);
  }
}

// Reads until want bytes arrived or the reader ended.
Result<size_t> readHead(Reader& r, char* buf, size_t want) {
  size_t got = 0;
  while (got < want) {
    auto n = r.read(buf + got, want - got);
    if (!n) return n.error();
    if (*n == 0) break;
    got += std::min(*n, want - got);
  }
  return got;
}

}  // namespace

std::optional<std::string_view> sniffImage(std::string_view h) {
  if (at(h, 0, "\x89PNG\r\n\x1a\n")) return "png";
  if (at(h, 0, "\xff\xd8\xff")) return "jpg";
  if (at(h, 0, "GIF87a") || at(h, 0, "GIF89a")) return "gif";
  if (h.size() >= 12 && at(h, 0, "RIFF") && at(h, 8, "WEBP")) return "webp";
  return std::nullopt;
}

std::optional<std::string_view> sniffVideo(std::string_view h) {
  if (h.size() >= 12 && at(h, 4, "ftyp")) return "mp4";
  if (at(h, 0, "\x1a\x45\xdf\xa3")) return "webm";
  return std::nullopt;
}

const assetKind* kindByName(std::string_view name) {
  if (name == logoKind.name) return &logoKind;
  if (name == videoKind.name) return &videoKind;
  return nullptr;
}

bool isAssetName(std::string_view name) {
  if (name.size() < 18 || name[16] != '.' || !base::isLowerHex(name.substr(0, 16))) return false;
  auto ext = name.substr(17);
  return ext == "png" || ext == "jpg" || ext == "gif" || ext == "webp" || ext == "mp4" || ext == "webm";
}

Result<std::string> saveAsset(const fs::path& folder, Reader& reader, const assetKind& kind) {
  return saveAsset(folder, reader, kind, base::randomHex);
}

Result<std::string> saveAsset(const fs::path& folder, Reader& reader, const assetKind& kind, const RandomHex& random) {
  char head[kHeadBytes];
  // A failing reader is reported as itself, even before its first byte:
  // a dropped connection is not an empty file.
  auto n = readHead(reader, head, sizeof head);
  if (!n) return n.error();
  if (*n == 0) return invalid("tệp rỗng");
  auto ext = kind.sniff(std::string_view(head, *n));
  if (!ext) return invalid(fmt::format("{}: định dạng tệp không được hỗ trợ", kind.name));

  auto tmp = createTemp(folder, random);
  if (!tmp) return tmp.error();
  TempFile& file = **tmp;

  // Copy at most one byte past the limit: enough to know the upload is too
  // large, and the file never grows beyond max + 1 bytes. The head goes out
  // with the first full buffer, so every write stays on page boundaries
  // (a 16-byte first write made the whole copy a fifth slower).
  auto buf = std::make_unique<char[]>(kCopyBuffer);
  std::copy_n(head, *n, buf.get());
  size_t fill = *n;
  int64_t total = int64_t(*n);
  int64_t left = std::max<int64_t>(kind.max - total + 1, 0);
  for (bool ended = false; !ended;) {
    while (fill < kCopyBuffer && left > 0) {
      size_t want = size_t(std::min<int64_t>(left, int64_t(kCopyBuffer - fill)));
      auto got = reader.read(buf.get() + fill, want);
      if (!got) return got.error();
      if (*got == 0) {
        ended = true;
        break;
      }
      size_t k = std::min(*got, want);
      fill += k;
      total += int64_t(k);
      left -= int64_t(k);
    }
    if (auto st = file.write(buf.get(), fill); !st) return st.error();
    fill = 0;
    if (left <= 0) ended = true;
  }
  if (auto st = file.close(); !st) return st.error();
  if (total > kind.max) {
    return Error::make(ErrTooLarge, fmt::format("{} quá lớn (tối đa {} MB)", kind.name, kind.max / 1048576));
  }

  // The stored name must never replace another file: a taken name is drawn again.
  for (int i = 0;; i++) {
    std::string name = random(8) + "." + std::string(*ext);
    auto st = base::renameNoReplace(file.path(), folder / name);
    if (st) {
      file.moved();
      return name;
    }
    if (!st.error().is(base::ErrExists) || i + 1 >= kNameDraws) return st.error();
  }
}

Result<std::string> SaveImage(const fs::path& folder, Reader& reader) { return saveAsset(folder, reader, logoKind); }

std::string_view ContentType(std::string_view name) {
  auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  auto ext = name.substr(dot + 1);
  if (ext == "png") return "image/png";
  if (ext == "jpg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "mp4") return "video/mp4";
  if (ext == "webm") return "video/webm";
  return {};
}

void removeCutUploads(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (base::startsWith(name, "upload-") && base::endsWith(name, ".tmp")) {
      std::error_code rm;
      std::filesystem::remove(it->path(), rm);
    }
  }
}

}  // namespace quarro::sponsor
