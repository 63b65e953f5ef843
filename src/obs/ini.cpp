#include "obs/ini.h"

#include <limits>
#include <vector>

#include "base/text.h"

namespace quarro::obs {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      out.push_back(text);
      return out;
    }
    out.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
}

// The section name when the line is a header.
std::optional<std::string_view> header(std::string_view line) {
  if (base::startsWith(line, kBOM)) line.remove_prefix(kBOM.size());
  line = base::trimSpace(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{base::trimSpace(line.substr(0, eq)), base::trimSpace(line.substr(eq + 1))};
}

bool endsWithCR(std::string_view line) { return !line.empty() && line.back() == '\r'; }

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string iniValue(std::string_view text, std::string_view section, std::string_view key) {
  bool in = false;
  for (std::string_view line : splitLines(text)) {
    if (auto h = header(line)) {
      in = *h == section;
      continue;
    }
    if (!in) continue;
    if (auto kv = keyLine(line); kv && kv->key == key) return std::string(kv->value);
  }
  return {};
}

bool iniHasSection(std::string_view text, std::string_view section) {
  for (std::string_view line : splitLines(text)) {
    if (auto h = header(line); h && *h == section) return true;
  }
  return false;
}

bool iniSet(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
  const bool crlf = text.find("\r\n") != std::string::npos;
  std::vector<std::string_view> views = splitLines(text);
  std::vector<std::string> lines(views.begin(), views.end());
  std::optional<size_t> insertAt;
  bool in = false;
  for (size_t i = 0; i < lines.size(); i++) {
    if (auto h = header(lines[i])) {
      in = *h == section;
      if (in) insertAt = i;
      continue;
    }
    if (!in) continue;
    if (!base::trimSpace(endsWithCR(lines[i]) ? std::string_view(lines[i]).substr(0, lines[i].size() - 1)
                                              : std::string_view(lines[i]))
             .empty()) {
      insertAt = i;
    }
    if (auto kv = keyLine(lines[i]); kv && kv->key == key) {
      if (kv->value == value) return false;
      bool cr = endsWithCR(lines[i]);
      lines[i] = std::string(key) + "=" + std::string(value) + (cr ? "\r" : "");
      text = join(lines);
      return true;
    }
  }
  if (insertAt) {
    std::string& at = lines[*insertAt];
    bool cr = endsWithCR(at);
    // The last line of a CRLF file may have no ending of its own; the line
    // put behind it must not leave it ending in a bare LF.
    // Such a line is the file's last; the new line takes its place as the
    // last line, without an ending, as the file had.
    if (crlf && !cr) at += '\r';
    lines.insert(lines.begin() + std::ptrdiff_t(*insertAt) + 1, std::string(key) + "=" + std::string(value) + (cr ? "\r" : ""));
    text = join(lines);
    return true;
  }
  const char* eol = crlf ? "\r\n" : "\n";
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (!text.empty()) text += eol;
  text += "[";
  text += section;
  text += "]";
  text += eol;
  text += key;
  text += "=";
  text += value;
  text += eol;
  return true;
}

bool iniLooksBroken(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::optional<int64_t> parseDecimal(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return neg ? -v : v;
}

}  // namespace quarro::obs
