#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/random.h"
#include "base/text.h"
#include "logos/logos.h"

namespace quarro::logos {
namespace fs = std::filesystem;
using base::Error;
using base::Result;
using base::Status;

namespace {

// Named as the upload saver names its own, so that removeCutUploads clears
// what a crash left of either.
constexpr std::string_view kTempPrefix = "upload-";
constexpr std::string_view kTempSuffix = ".tmp";

std::string digestName(std::string_view png) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(png.data(), png.size(), md, &n, EVP_sha256(), nullptr);
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(md), 8)) + ".png";
}

// An overlay may be reading the file of the same logo uploaded before, so
// the bytes go to a temporary file of their own and are renamed onto the
// name: readers see the old whole file or the new one.
Status writeReplacing(const fs::path& dir, const std::string& name, std::string_view data) {
  const fs::path tmp = dir / (std::string(kTempPrefix) + base::randomHex(8) + std::string(kTempSuffix));
  Status st = base::writeFileInPlace(tmp, data, 0600);
  if (st && ::rename(tmp.c_str(), (dir / name).c_str()) != 0) st = base::osError("rename", tmp, errno);
  if (!st) {
    ::unlink(tmp.c_str());
    return st;
  }
  (void)base::syncDir(dir);
  return {};
}

}  // namespace

bool isLogoName(std::string_view name) { return base::isStoredName(name) && name.substr(17) == "png"; }

std::string_view ContentType(std::string_view) { return "image/png"; }

Result<Store> Store::Open(const fs::path& dataDir) {
  const fs::path dir = dataDir / "logos";
  if (auto st = base::makeDirs(dir); !st) return st.error();
  sponsor::removeCutUploads(dir);
  return Store(dir);
}

Result<Added> Store::Add(sponsor::Reader& body) const {
  auto data = sponsor::readUpTo(body, kMaxBytes);
  if (!data) return data.error();
  if (static_cast<std::int64_t>(data->size()) > kMaxBytes) return Error::make(ErrInvalidLogo, "ảnh quá lớn");
  auto img = picture::decode(*data);
  if (!img) return Error::make(ErrInvalidLogo, picture::refusal(img.error()));
  data->clear();
  data->shrink_to_fit();
  const picture::Image fitted = fit(*img, kSide);
  auto png = picture::encodePNG(fitted);
  if (!png) return png.error();
  Added out{digestName(*png), PaletteOf(fitted)};
  if (auto st = writeReplacing(dir_, out.file, *png); !st) return st.error();
  return out;
}

}  // namespace quarro::logos
