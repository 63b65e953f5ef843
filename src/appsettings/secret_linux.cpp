/*
 * Seals a short text into one printable string and opens it again, with the key read from its file
 * on every call and no state kept between calls. Sealing obtains the key, creating it when there
 * is none, then joins nonce, ciphertext and tag and encodes them behind a version prefix. Opening
 * takes the same layout apart and never creates a key. Failures come back as error values.
 */
#include "appsettings/secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "base/encoding.h"
#include "base/files.h"
#include "base/random.h"

namespace quarro::appsettings::secret {
namespace fs = std::filesystem;
namespace {

constexpr size_t kKeyLen = 32;
// Neither length is stored in the sealed text: unprotect splits the blob by these constants, so
// changing one makes texts sealed earlier unreadable.
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
constexpr std::string_view kPrefix = "v1.";
// Binds a sealed text to its purpose: a blob sealed for anything else under
// the same key does not open as a settings password.
constexpr std::string_view kAAD = "quarro-live settings password v1";

// Wipes the key from memory when it goes out of scope.
struct Key {
  std::string bytes;
  // Declaring a destructor suppresses the implicit move, so handing a Key on copies the bytes;
  // each copy wipes its own.
  ~Key() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

base::Error fail(std::string_view detail) { return base::Error::make(ErrSecret, detail); }

// A read failure keeps its own kind while a file of the wrong length gives ErrSecret;
// keyForSealing relies on that difference to choose between creating, replacing and giving up.
base::Result<Key> readKey(const fs::path& path) {
  auto data = base::readFile(path);
  if (!data) return data.error();
  // Taken over before the length check, so the contents of a refused file are wiped too.
  Key k{std::move(*data)};
  if (k.bytes.size() != kKeyLen) return fail("the key file " + path.string() + " is not a key");
  // An owner-only key must stay owner-only, whoever loosened it.
  ::chmod(path.c_str(), 0600);
  return k;
}

// Another process may create the key at the same moment: the new key is
// written under a name of its own and only linked in when no key exists yet,
// so both end up with the same key.
base::Result<Key> createKey(const fs::path& path) {
  if (auto st = base::makeDirs(path.parent_path()); !st) return st.error();
  ::chmod(path.parent_path().c_str(), 0700);
  fs::path tmp = path;
  tmp += "." + base::randomHex(8) + ".tmp";
  Key k{base::randomBytes(kKeyLen)};
  if (auto st = base::writeFileInPlace(tmp, k.bytes, 0600); !st) {
    ::unlink(tmp.c_str());
    return st.error();
  }
  auto st = base::renameNoReplace(tmp, path);
  ::unlink(tmp.c_str());
  if (!st) {
    // The other process was first. Its key has to be used, because a text sealed under ours could
    // not be opened once our temporary file is gone.
    if (st.error().is(base::ErrExists)) return readKey(path);
    return st.error();
  }
  (void)base::syncDir(path.parent_path());
  return k;
}

base::Result<Key> keyForSealing() {
  fs::path path = keyPath();
  if (path.empty()) return fail("no folder for the key (neither XDG_DATA_HOME nor HOME is set)");
  auto k = readKey(path);
  if (k) return k;
  if (k.error().is(base::ErrNotExist)) return createKey(path);
  if (k.error().is(ErrSecret)) {
    // What was sealed under a broken key cannot be opened anyway; keep the
    // broken file for inspection and start a new key rather than refuse every save.
    (void)base::moveAside(path);
    // If the move failed, the broken file still holds the name: createKey then reads it back and
    // returns its error instead of overwriting it.
    return createKey(path);
  }
  // Any other failure, such as a denied read, may hide a good key. Starting a new one here would
  // make what was sealed under it unreadable.
  return k.error();
}

}  // namespace

fs::path keyPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative XDG_DATA_HOME is ignored, since the key's place would then depend on the working
  // directory.
  if (data && *data && fs::path(data).is_absolute()) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    base = fs::path(home) / ".local" / "share";
  }
  return base / "quarro-live" / "secret.key";
}

// An 8-byte text gives 12 + 8 + 16 = 36 bytes, which is 48 characters of base64 and 51 with the
// prefix.
base::Result<std::string> protect(std::string_view clear) {
  auto key = keyForSealing();
  if (!key) return key.error();
  // GCM must not see the same nonce twice under one key, so each call draws a new one; sealing the
  // same text twice therefore gives different results.
  std::string nonce = base::randomBytes(kNonceLen);
  std::string ct(clear.size(), '\0');
  unsigned char tag[kTagLen];
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // The order matters: cipher, nonce length, then key and nonce, then the bound purpose text (null
  // output), then the data. The tag exists only after the final step.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceLen), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key->bytes), u(nonce)) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAAD.data()),
                              int(kAAD.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()), &len,
                              reinterpret_cast<const unsigned char*>(clear.data()), int(clear.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()) + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagLen), tag) == 1;
  if (!ok) return fail("sealing failed");
  std::string blob = nonce + ct + std::string(reinterpret_cast<char*>(tag), kTagLen);
  OPENSSL_cleanse(ct.data(), ct.size());
  return std::string(kPrefix) + base::base64Encode(blob);
}

base::Result<std::string> unprotect(std::string_view sealed) {
  auto decoded = sealed.starts_with(kPrefix) ? base::base64Decode(sealed.substr(kPrefix.size())) : std::nullopt;
  // 28 bytes is the shortest valid blob, a sealed empty text; the check also keeps the size
  // subtractions below from wrapping around.
  if (!decoded || decoded->size() < kNonceLen + kTagLen) return fail("not a sealed text");
  const std::string& blob = *decoded;
  fs::path path = keyPath();
  if (path.empty()) return fail("no folder for the key (neither XDG_DATA_HOME nor HOME is set)");
  auto key = readKey(path);
  // A missing or unreadable key file arrives as a file error; it is turned into ErrSecret here,
  // with its message kept.
  if (!key) return key.error().is(ErrSecret) ? key.error() : fail(key.error().message());
  std::string nonce = blob.substr(0, kNonceLen);
  std::string tag = blob.substr(blob.size() - kTagLen);
  std::string ct = blob.substr(kNonceLen, blob.size() - kNonceLen - kTagLen);
  std::string clear(ct.size(), '\0');
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceLen), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key->bytes), u(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAAD.data()),
                              int(kAAD.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()), &len, u(ct),
                              int(ct.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagLen), tag.data()) == 1;
  int total = len;
  // The tag is compared in this call. Until it succeeds, clear holds unverified bytes, which is
  // why a failure wipes them before returning.
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()) + total, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(clear.data(), clear.size());
    return fail("the sealed text does not open with this user's key");
  }
  return clear;
}

}  // namespace quarro::appsettings::secret
