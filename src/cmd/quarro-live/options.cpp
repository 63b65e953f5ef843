/*
 * Turns the command line into Options and, in the other direction, Options into a command line.
 * parse looks each name up in the decls table, which also supplies the help text, and stops at the
 * first mistake or request for help. loginArgs writes out only what differs from the defaults,
 * with paths made absolute.
 */
#include "options.h"

#include <filesystem>
#include <functional>

#include "appsettings/settings.h"
#include "base/text.h"
#include "platform/platform.h"

namespace quarro::cli {

namespace {
struct Decl {
  const char* name;
  // A switch never takes the following argument as its value; other options require one.
  bool isBool;
  const char* help;
};

// A new option needs an entry here and also an assignment in parse; with the entry alone it would
// be accepted and ignored.
const Decl decls[] = {
    {"port", false, "port to listen on"},
    {"bind", false, "address to bind; use 127.0.0.1 to disable phone control"},
    {"data", false, "folder for match data and token"},
    {"ffmpeg", false, "path to ffmpeg (default: next to this program, then PATH)"},
    {"obs", true, "find OBS and set up its scene and sources automatically"},
    {"replay-dir", false, "folder where OBS saves replay buffer files (can also be set in the app)"},
    {"open", true, "open the home page in the browser (a start-menu shortcut passes this)"},
    {"install-dock", true, "install the OBS dock and exit (the app starts itself this way with administrator rights)"},
    {"prepare-obs", true,
     "switch on OBS remote control and the replay buffer while OBS is closed, then exit (the installer runs this)"},
};

// Matches these spellings exactly, so "yes" or an empty value is refused and out keeps its value.
bool parseBool(const std::string& v, bool& out) {
  static const char* yes[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* no[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (auto* y : yes) {
    if (v == y) return out = true, true;
  }
  for (auto* n : no) {
    if (v == n) return out = false, true;
  }
  return false;
}
}  // namespace

std::string defaultDataDir() {
  auto roaming = platform::roamingDataDir();
  // A relative name, so the data then lands under the current directory.
  if (roaming.empty()) return "zumra-live-data";
  return (roaming / "zumra-live").string();
}

std::string usage(const std::string& defaultData) {
  // A fresh Options supplies the port and address shown, so the help follows the defaults in the
  // struct.
  Options d;
  auto def = [&](const std::string& name) -> std::string {
    if (name == "port") return d.port;
    if (name == "bind") return d.bind;
    if (name == "data") return defaultData;
    if (name == "obs") return "true";
    return "";
  };
  std::string out =
      "Usage: quarro-live [options]\n"
      "Without options it serves the console and the overlay pages until stopped (Ctrl+C).\n\n";
  for (auto& decl : decls) {
    out += std::string("  -") + decl.name + (decl.isBool ? "" : " <value>") + "\n      " + decl.help;
    std::string v = def(decl.name);
    if (decl.isBool) {
      out += v == "true" ? " (on unless -" + std::string(decl.name) + "=false)" : "";
    } else if (!v.empty()) {
      out += " (default: " + v + ")";
    }
    out += "\n";
  }
  out += "\nAn option is written -name value or -name=value, with one dash or two; an on/off option alone is on.\n";
  return out;
}

Parsed parse(const std::vector<std::string>& args, const std::string& defaultData) {
  Parsed p;
  p.opts.data = defaultData;
  // Hands back a copy of p with exit code 2 and the usage below the message. Options read before
  // the mistake stay set in it.
  auto fail = [&](const std::string& msg) {
    p.exitCode = 2;
    p.message = "quarro-live: " + msg + "\n\n" + usage(defaultData);
    return p;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // the first plain argument ends the options
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--"
    std::string body = a.substr(dashes);
    // Turns away forms with no name, such as "---port" and "-=5".
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("cannot read the option " + base::quote(a));
    std::string name = body, value;
    bool hasValue = false;
    // Splits at the first equals sign only, so "-data=a=b" gives the value "a=b".
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    // Takes effect when it is reached, so a mistake further left is reported instead, and one
    // further right is never seen.
    if (name == "h" || name == "help") {
      p.exitCode = 0;
      p.message = usage(defaultData);
      return p;
    }
    const Decl* decl = nullptr;
    for (auto& d : decls) {
      if (name == d.name) decl = &d;
    }
    if (!decl) return fail("there is no option -" + name + "; the options are listed below");
    if (decl->isBool) {
      // A switch without "=" is on. In "-obs false" the word false is a plain argument: obs stays
      // on and reading stops there.
      bool v = true;
      if (hasValue && !parseBool(value, v)) {
        return fail("-" + name + " is on or off: write -" + name + "=true or -" + name + "=false, not " + base::quote(value));
      }
      if (name == "obs") p.opts.obs = v;
      if (name == "open") p.opts.open = v;
      if (name == "install-dock") p.opts.installDock = v;
      if (name == "prepare-obs") p.opts.prepareOBS = v;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("-" + name + " needs a value after it");
      // Steps past the value so that it is not read as an option; it is taken even when it begins
      // with a dash.
      value = args[++i];
    }
    // A repeated option overwrites the earlier one. portGiven is set even when the value equals
    // the default, which the value alone could not show.
    if (name == "port") p.opts.port = value, p.opts.portGiven = true;
    if (name == "bind") p.opts.bind = value;
    if (name == "data") p.opts.data = value, p.opts.dataGiven = true;
    if (name == "ffmpeg") p.opts.ffmpeg = value;
    if (name == "replay-dir") p.opts.replayDir = value;
  }
  return p;
}

// The one-shot switches and open are not written out; only settings of the server mode are.
std::vector<std::string> loginArgs(const Options& o, const std::string& defaultData) {
  // A relative path would mean something else from another current directory. When it cannot be
  // made absolute it is returned as given.
  auto absolute = [](const std::string& p) {
    std::error_code ec;
    auto a = std::filesystem::absolute(p, ec);
    if (ec) return p;
    // Normalising and then dropping the final slash lets "/a/./b/" and "/a/b" compare equal as the
    // data folder.
    std::string out = a.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
  };
  const Options d;
  std::vector<std::string> out;
  if (o.port != d.port) out.insert(out.end(), {"-port", o.port});
  if (o.bind != d.bind) out.insert(out.end(), {"-bind", o.bind});
  if (absolute(o.data) != absolute(defaultData)) out.insert(out.end(), {"-data", absolute(o.data)});
  // A bare name is looked up on PATH, a path is a file.
  if (!o.ffmpeg.empty()) out.insert(out.end(), {"-ffmpeg", o.ffmpeg.find('/') == std::string::npos ? o.ffmpeg : absolute(o.ffmpeg)});
  // Written with "=" because a switch does not read a separate value.
  if (!o.obs) out.push_back("-obs=false");
  if (!o.replayDir.empty()) out.insert(out.end(), {"-replay-dir", absolute(o.replayDir)});
  return out;
}

bool loopbackOnly(const std::string& bind) {
  std::string_view a = bind;
  // Removes the brackets of an IPv6 address, so "[::1]" is tested as "::1". The size test leaves
  // "[]" alone.
  if (a.size() > 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
  return base::equalFold(a, "localhost") || appsettings::IsLocalHost(a);
}

}  // namespace quarro::cli
