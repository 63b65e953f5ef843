#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "avatars/avatars.h"
#include "base/files.h"
#include "base/json.h"
#include "base/random.h"
#include "base/text.h"

namespace quarro::avatars {
namespace fs = std::filesystem;
using base::Error;
using base::Result;

namespace {

constexpr std::string_view kLibrary = "library.json";

// Entries that are no text or no picture name are dropped: a hand-edited
// file must never make Lookup turn a value into a path outside the folder.
std::map<std::string, std::string> readLibrary(const fs::path& path) {
  std::map<std::string, std::string> out;
  auto text = base::readFile(path);
  if (!text) return out;
  auto j = base::parseJSON(*text);
  if (!j || !j->is_object()) return out;
  for (const auto& [name, file] : j->items()) {
    if (file.is_string() && isAvatarName(file.get_ref<const std::string&>())) out[name] = file.get<std::string>();
  }
  return out;
}

struct Entry {
  std::string name;
  std::int64_t mtimeNs = 0;
};

}  // namespace

bool isAvatarName(std::string_view name) { return base::isStoredName(name) && name.substr(17) == "jpg"; }

std::string_view ContentType(std::string_view) { return "image/jpeg"; }

std::string key(std::string_view name) { return base::foldName(name); }

Result<std::unique_ptr<Store>> Store::Open(const fs::path& dataDir) {
  const fs::path dir = dataDir / "avatars";
  if (auto st = base::makeDirs(dir); !st) return st.error();
  std::unique_ptr<Store> s(new Store(dir));
  s->library_ = readLibrary(dir / kLibrary);
  return s;
}

Result<std::string> Store::Add(sponsor::Reader& body) {
  auto data = sponsor::readUpTo(body, kMaxBytes);
  if (!data) return data.error();
  if (static_cast<std::int64_t>(data->size()) > kMaxBytes) {
    return Error::make(ErrInvalidAvatar, fmt::format("ảnh quá lớn (tối đa {} MB)", kMaxBytes >> 20));
  }
  auto img = picture::decode(*data);
  if (!img) return Error::make(ErrInvalidAvatar, picture::refusal(img.error()));
  data->clear();
  data->shrink_to_fit();
  auto jpg = picture::encodeJPEG(squareSmall(*img), kQuality);
  if (!jpg) return jpg.error();
  const std::string name = base::randomHex(8) + ".jpg";
  // Through a temporary file: an overlay never loads half a picture.
  if (auto st = base::writeFileAtomic(dir_ / name, *jpg, 0600); !st) return st.error();
  prune();
  return name;
}

void Store::Remember(std::string_view name, std::string_view file) {
  const std::string k = key(name);
  if (k.empty() || !isAvatarName(file)) return;
  std::lock_guard lock(mu_);
  library_[k] = std::string(file);
  base::Json j = base::Json::object();
  for (const auto& [n, f] : library_) j[n] = f;  // the map's order: sorted keys
  // A crash or a full disk mid-write must not cost every remembered name,
  // so the file is replaced whole.
  (void)base::writeFileAtomic(dir_ / kLibrary, base::escapeHTMLInJSON(base::dumpJSON(j)), 0600);
}

std::string Store::Lookup(std::string_view name) {
  std::string file;
  {
    std::lock_guard lock(mu_);
    auto it = library_.find(key(name));
    if (it == library_.end()) return "";
    file = it->second;
  }
  struct stat st {};
  if (::stat((dir_ / file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return file;
}

void Store::prune() {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    struct stat st {};
    if (!isAvatarName(name) || ::stat(it->path().c_str(), &st) != 0) continue;
    entries.push_back({std::move(name), std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
  }
  if (ec || entries.size() <= kKeep) return;
  std::set<std::string> referenced;
  {
    std::lock_guard lock(mu_);
    for (const auto& [n, f] : library_) referenced.insert(f);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.mtimeNs != b.mtimeNs ? a.mtimeNs < b.mtimeNs : a.name < b.name;
  });
  // Remembered pictures are kept however old, and nothing newer goes in
  // their place, so the folder may stay above kKeep.
  for (size_t i = 0; i < entries.size() - kKeep; ++i) {
    if (!referenced.count(entries[i].name)) ::unlink((dir_ / entries[i].name).c_str());
  }
}

}  // namespace quarro::avatars
