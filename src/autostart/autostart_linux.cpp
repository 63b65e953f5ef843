#include <cerrno>
#include <cstdio>

#include "autostart/autostart.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/platform.h"

namespace quarro::autostart {
namespace fs = std::filesystem;
using base::Error;

fs::path entryPath() {
  fs::path dir = platform::roamingDataDir();
  if (dir.empty()) return {};
  return dir / "autostart" / "zumra-live.desktop";
}

namespace {
// One word of Exec: in double quotes, where the four characters that stay
// special inside them are escaped with a backslash; '%' starts a field
// code and is doubled.
base::Status quoteWord(std::string_view word, std::string& out) {
  if (!base::validUTF8(word)) return Error::plain(ErrInvalid, "autostart: " + base::quote(word) + " is not valid UTF-8");
  out += '"';
  for (char c : word) {
    auto u = static_cast<unsigned char>(c);
    // A line break would end the key and start a new one: refuse any control byte.
    if (u < 0x20 || u == 0x7f) return Error::plain(ErrInvalid, "autostart: " + base::quote(word) + " holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return {};
}
}  // namespace

base::Result<std::string> execValue(std::string_view path, const std::vector<std::string>& args) {
  if (path.empty()) return Error::plain(ErrInvalid, "autostart: the program path is empty");
  std::string quoted;
  if (auto st = quoteWord(path, quoted); !st) return st.error();
  for (const auto& a : args) {
    quoted += ' ';
    if (auto st = quoteWord(a, quoted); !st) return st.error();
  }
  // The Exec value is itself a string value, whose backslashes are escaped again.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

base::Status Set(bool on, std::string_view programPath, const std::vector<std::string>& args) {
  fs::path file = entryPath();
  if (file.empty()) return Error::plain(ErrUnsupported, std::string(ErrUnsupported.text));
  if (!on) {
    if (::remove(file.c_str()) != 0 && errno != ENOENT) return base::osError("remove", file, errno);
    return {};
  }
  auto exec = execValue(programPath, args);
  if (!exec.ok()) return exec.error();
  if (auto st = base::makeDirs(file.parent_path()); !st) return st;
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=ZUMRA Live\n"
      "Exec=" + *exec + "\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n";
  return base::writeFileAtomic(file, entry, 0600);
}

}  // namespace quarro::autostart
