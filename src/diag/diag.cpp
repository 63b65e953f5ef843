/*
 * Runs a fixed series of health checks and turns them into one report, as text for the log and as
 * JSON for the client. The checks reach the rest of the program through the callbacks in Deps, and
 * a callback that is not set becomes a result of its own instead of an error. Questions to OBS are
 * asked inside d.Do, which lends a call function for one session; the lambdas copy what they learn
 * into locals that are judged after it returns. The helpers at the end clean up text from outside
 * and find the LAN addresses a phone can use.
 */
#include "diag/diag.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "obs/plan.h"
#include "platform/platform.h"

namespace quarro::diag {
namespace fs = std::filesystem;
using base::Json;

namespace {
// A check starts as "ok" with no detail, so a path that sets nothing would pass with an empty row.
Check make(const char* id, const char* title) { return Check{id, title, "ok", "", ""}; }

// Replaces all three values: leaving out the hint clears an earlier one.
void set(Check& c, const char* status, std::string detail, std::string hint = {}) {
  c.status = status;
  c.detail = std::move(detail);
  c.hint = std::move(hint);
}

std::string join(const std::vector<std::string>& v, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += sep;
    out += v[i];
  }
  return out;
}

// The first failure found ends the check, since one row can show one cause.
Check checkApp(const Deps& d) {
  Check c = make("app", "Ứng dụng");
  if (d.DataDir.empty()) {
    set(c, "fail", "không biết thư mục dữ liệu");
    return c;
  }
  // Scoring goes on while the match file cannot be written, so this row is
  // the operator's one place to see that a restart would lose the points.
  if (std::string why = d.MatchWriteError ? d.MatchWriteError() : std::string(); !why.empty()) {
    set(c, "fail", "không ghi được dữ liệu trận vào ổ đĩa (" + shorten(why) + ")",
        "Điểm vẫn chạy nhưng sẽ mất nếu app tắt; hãy giải phóng ổ đĩa.");
    return c;
  }
  // Writing a real file finds a full disk as well as missing rights, which looking at permissions
  // alone would not. The file is removed again straight away.
  fs::path f = fs::path(d.DataDir) / ".write-test";
  if (!base::writeFileInPlace(f, "x", 0600)) {
    set(c, "fail", "không ghi được vào thư mục dữ liệu " + d.DataDir, "Kiểm tra quyền ghi hoặc ổ đĩa đầy.");
    return c;
  }
  ::unlink(f.c_str());
  set(c, "ok", "phiên bản " + d.Version + ", dữ liệu ở " + d.DataDir);
  return c;
}

// Declared ahead of its definition because missingFlowRequests already needs it.
base::Result<Json> call(const OBSCall& obs, const std::string& type, const Json& data);

// The requests of the one-touch replay that this OBS does not offer
// (GetVersion's availableRequests); none when OBS could not be asked.
std::vector<std::string> missingFlowRequests(const Deps& d) {
  static const char* const kFlowRequests[] = {"SaveReplayBuffer", "GetLastReplayBufferReplay",
                                              "GetReplayBufferStatus", "StartReplayBuffer"};
  std::vector<std::string> missing;
  // An empty result means either that nothing is missing or that nobody could be asked, so
  // checkOBS does not warn on a failed query.
  if (!d.Do) return missing;
  (void)d.Do([&](const OBSCall& obs) -> base::Status {
    auto v = call(obs, "GetVersion", Json::object());
    if (!v.ok()) return v.error();
    auto it = v->find("availableRequests");
    // A reply without the list proves nothing about what is missing, so it is treated like no
    // answer.
    if (it == v->end() || !it->is_array()) return {};
    for (const char* want : kFlowRequests) {
      if (std::find(it->begin(), it->end(), Json(want)) == it->end()) missing.push_back(want);
    }
    return {};
  });
  return missing;
}

Check checkOBS(const Deps& d) {
  Check c = make("obs", "Kết nối OBS");
  // The server leaves this callback unset when it runs without the OBS link, so its absence is
  // reported as the feature being off, not as a lost connection.
  if (!d.OBS) {
    set(c, "fail", "tính năng kết nối OBS đang tắt", "Chạy app không có tuỳ chọn -obs=false.");
    return c;
  }
  OBSStatus st = d.OBS();
  if (st.state == "connected") {
    set(c, "ok", "đã kết nối (obs-websocket " + st.obsVersion + ")");
    // What OBS offers decides, not its version number: an obs-websocket
    // that lists the requests works whatever it is called.
    auto missing = missingFlowRequests(d);
    if (!missing.empty()) {
      // Status and hint are changed directly so that the detail set above, with the connected
      // version, stays in the row.
      c.status = "warn";
      c.hint = "obs-websocket của OBS này thiếu lệnh " + join(missing, ", ") +
               " mà replay một chạm cần. Hãy cập nhật OBS.";
    }
    return c;
  }
  // The link's own message becomes the detail; the state only picks the advice. A state not named
  // here gets the general one, to open OBS.
  std::string hint;
  if (st.state == "no_obs") {
    hint = "Cài OBS Studio 28 trở lên rồi mở nó một lần.";
  } else if (st.state == "auth") {
    hint = "Vào Cài đặt > Kết nối OBS và nhập lại mật khẩu, hoặc chọn \"Tự động\".";
  } else {
    hint = "Mở OBS (Tools > WebSocket Server Settings phải bật).";
  }
  set(c, "fail", st.message, hint);
  return c;
}

// Sends one request and parses the reply. An empty reply becomes an empty object, so callers can
// look up keys without treating it as a parse error.
base::Result<Json> call(const OBSCall& obs, const std::string& type, const Json& data) {
  auto r = obs(type, base::dumpJSON(data));
  if (!r.ok()) return r.error();
  if (r->empty()) return Json::object();
  return base::parseJSON(*r);
}

// Gathers scenes and inputs in one session, then reports the first problem in order of cause: no
// answer, no browser source, no scene, missing sources.
Check checkOBSSetup(const Deps& d) {
  Check c = make("obs_setup", "Cảnh và nguồn trong OBS");
  if (!d.Do) {
    set(c, "fail", "không có kết nối OBS");
    return c;
  }
  std::vector<std::string> scenes;
  std::vector<std::pair<std::string, std::string>> inputs;
  bool noBrowser = false;
  auto st = d.Do([&](const OBSCall& obs) -> base::Status {
    // An OBS that cannot say what it offers is checked by its scenes alone.
    if (auto kinds = call(obs, "GetInputKindList", Json{{"unversioned", true}}); kinds.ok()) {
      auto it = kinds->find("inputKinds");
      // Set only when OBS returned a list and the kind is absent from it; a missing or malformed
      // list leaves it false and the check goes on.
      noBrowser = it != kinds->end() && it->is_array() &&
                  std::find(it->begin(), it->end(), Json(obs::BrowserSourceKind)) == it->end();
      // Ends the session as a success with scenes still empty. That is why noBrowser has to be
      // tested before the scene search below, which would otherwise report a missing scene.
      if (noBrowser) return {};
    }
    auto sl = call(obs, "GetSceneList", Json::object());
    if (!sl.ok()) return sl.error();
    if (auto it = sl->find("scenes"); it != sl->end() && it->is_array()) {
      for (auto& s : *it) {
        if (s.is_object() && s.contains("sceneName") && s["sceneName"].is_string()) scenes.push_back(s["sceneName"]);
      }
    }
    auto il = call(obs, "GetInputList", Json::object());
    if (!il.ok()) return il.error();
    if (auto it = il->find("inputs"); it != il->end() && it->is_array()) {
      for (auto& s : *it) {
        if (!s.is_object()) continue;
        std::string name, kind;
        base::readString(s, "inputName", name);
        base::readString(s, "inputKind", kind);
        inputs.emplace_back(name, kind);
      }
    }
    return {};
  });
  if (!st) {
    set(c, "fail", "không đọc được cảnh của OBS (" + shorten(st.error().message()) + ")", "Kiểm tra kết nối OBS ở trên.");
    return c;
  }
  if (noBrowser) {
    // Choosing a sport again cannot help: this OBS has no kind to make the pages with.
    set(c, "fail", "OBS này không có Browser Source nên không tạo được cảnh và nguồn",
        std::string(obs::BrowserSourceHelp));
    return c;
  }
  if (std::find(scenes.begin(), scenes.end(), d.Scene) == scenes.end()) {
    set(c, "fail", "chưa có cảnh \"" + d.Scene + "\"", "Mở lại app để nó tự tạo, hoặc chọn một môn ở trang chủ.");
    return c;
  }
  std::vector<std::string> missing;
  for (auto& want : d.Sources) {
    bool present = false;
    for (auto& [name, kind] : inputs) {
      // The name alone is not enough: a source called the same but of another kind counts as
      // missing.
      if (name == want) present = kind == "browser_source";  // the last listed decides
    }
    if (!present) missing.push_back(want);
  }
  if (!missing.empty()) {
    set(c, "warn", "thiếu nguồn: " + join(missing, ", "), "Chọn lại một môn ở trang chủ để app tạo lại.");
    return c;
  }
  set(c, "ok", "cảnh \"" + d.Scene + "\" có đủ " + std::to_string(d.Sources.size()) + " nguồn");
  return c;
}

// Combines the live state of the buffer with the setting in the OBS profile, which can differ
// until OBS is restarted. If the status request fails but RecRB is "true", the row warns that a
// restart is needed; if RecRB is anything else, it fails as not enabled.
Check checkBuffer(const Deps& d) {
  Check c = make("replay_buffer", "Replay Buffer của OBS");
  if (!d.Do) {
    set(c, "fail", "không có kết nối OBS");
    return c;
  }
  bool statusOK = false, active = false;
  std::string mode, recRB, recRBTime;
  auto st = d.Do([&](const OBSCall& obs) -> base::Status {
    auto s = call(obs, "GetReplayBufferStatus", Json::object());
    if (s.ok()) {
      // An answered status request is taken as proof that the buffer is enabled; outputActive then
      // tells whether it is running.
      statusOK = true;
      base::readBool(*s, "outputActive", active);
    }
    // A parameter that cannot be read comes back as an empty string, so one refused request does
    // not end the session. The lambda therefore returns success, and an error in st comes from
    // d.Do itself.
    auto param = [&](const std::string& cat, const std::string& name) {
      auto r = call(obs, "GetProfileParameter", Json{{"parameterCategory", cat}, {"parameterName", name}});
      std::string v;
      if (r.ok() && r->is_object()) base::readString(*r, "parameterValue", v);
      return v;
    };
    mode = param("Output", "Mode");
    // The two output modes keep their buffer settings in different categories. An unread mode is
    // empty and falls to SimpleOutput.
    std::string cat = mode == "Advanced" ? "AdvOut" : "SimpleOutput";
    recRB = param(cat, "RecRB");
    recRBTime = param(cat, "RecRBTime");
    return {};
  });
  if (!st) {
    set(c, "fail", "không hỏi được OBS (" + shorten(st.error().message()) + ")", "Kiểm tra kết nối OBS ở trên.");
  } else if (statusOK && active) {
    set(c, "ok", "đang chạy, giữ " + (recRBTime.empty() ? std::string("không rõ") : recRBTime) + " giây");
  } else if (statusOK) {
    set(c, "warn", "đã bật nhưng chưa chạy", "Bấm REPLAY một lần: app sẽ tự khởi động nó.");
  } else if (recRB == "true") {
    set(c, "warn", "đã bật trong hồ sơ OBS nhưng OBS chưa nạp", "Khởi động lại OBS một lần.");
  } else {
    set(c, "fail", "chưa bật trong OBS (chế độ " + (mode.empty() ? std::string("không rõ") : mode) + ")",
        "Bấm REPLAY một lần: app sẽ bật nó trong hồ sơ OBS, rồi khởi động lại OBS một lần. Hoặc tự bật ở Settings > "
        "Output > Replay Buffer.");
  }
  return c;
}

// Goes from cheap to costly: whether ffmpeg is there at all, then a trial render where SelfTest is
// provided. Without it, the row just lists the encoders found.
Check checkFFmpeg(const Deps& d) {
  Check c = make("ffmpeg", "Dựng replay (ffmpeg)");
  if (!d.Replay) {
    set(c, "fail", "replay không khả dụng");
    return c;
  }
  ReplayFacts r = d.Replay();
  if (!r.available) {
    set(c, "fail", r.error, "Cài lại app (ffmpeg đi kèm ở thư mục cài đặt).");
    return c;
  }
  if (!d.SelfTest) {
    set(c, "ok", "có ffmpeg (" + join(r.encoders, ", ") + ")");
    return c;
  }
  auto res = d.SelfTest();
  if (!res.ok()) {
    set(c, "fail", "thử dựng thất bại: " + shorten(res.error().message()), "Gửi báo cáo này cho nhà phát triển.");
    return c;
  }
  std::string first;
  std::vector<std::string> failed;
  for (auto& e : *res) {
    // Keeps the first encoder that worked, in the order of the results. With A failing and B
    // working, first is B and the row is a warning naming A; with none working, or no results at
    // all, first stays empty and the row fails.
    if (e.ok && first.empty()) first = e.name;
    if (!e.ok) failed.push_back(e.name + " (" + e.error + ")");
  }
  if (first.empty()) {
    set(c, "fail", "không bộ mã hoá nào dựng được: " + join(failed, "; "),
        "Cập nhật driver card đồ hoạ, hoặc gửi báo cáo này cho nhà phát triển.");
  } else if (!failed.empty()) {
    set(c, "warn", "dựng được bằng " + first + "; bộ lỗi: " + join(failed, "; "));
  } else {
    set(c, "ok", "dựng thử thành công bằng " + first);
  }
  return c;
}

Check checkReplayDir(const Deps& d) {
  Check c = make("replay_dir", "Thư mục replay");
  if (!d.Replay) {
    set(c, "fail", "replay không khả dụng");
    return c;
  }
  std::string dir = d.Replay().dir;
  // No folder chosen is a normal state, not a fault, since one is picked when a replay is made.
  if (dir.empty()) {
    set(c, "ok", "chưa chọn: app sẽ lấy thư mục OBS lưu tệp khi bấm REPLAY");
    return c;
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted while a plain file of that name
  // is not.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    set(c, "fail", dir + " không tồn tại", "Xoá thiết lập thư mục ở Replay > Cài đặt replay để app tự chọn.");
    return c;
  }
  set(c, "ok", dir);
  return c;
}

// The worst result here is a warning: scoring and overlays do not depend on the dock.
Check checkDock(const Deps& d) {
  Check c = make("dock", "Dock trong OBS");
  if (!d.Dock) {
    set(c, "warn", "không có thông tin");
    return c;
  }
  DockStatus s = d.Dock();
  if (s.state == "current") {
    set(c, "ok", s.message);
  } else if (s.state == "missing" || s.state == "outdated") {
    set(c, "warn", s.message, "Vào Cài đặt > Dock trong OBS và bấm Cài hoặc Cập nhật (đóng OBS trước).");
  } else {
    set(c, "warn", s.message);
  }
  return c;
}

// Fetches the pages through the running server itself, so this tests the route as well as the
// file. An answer other than 200 counts as a failure.
Check checkOverlays(const Deps& d) {
  Check c = make("overlays", "Trang bảng điểm và đồ họa");
  if (!d.Get) {
    set(c, "warn", "không kiểm tra được");
    return c;
  }
  std::vector<std::string> failed;
  for (const char* p : {"overlay.html", "graphics-overlay.html", "sponsor-overlay.html", "replay-overlay.html"}) {
    auto r = d.Get("http://127.0.0.1:" + d.Port + "/" + p);
    if (!r.ok() || *r != 200) failed.push_back(p);
  }
  if (!failed.empty()) {
    set(c, "fail", "không mở được: " + join(failed, ", "), "Cài lại app.");
  } else {
    set(c, "ok", "cả 4 trang đều mở được");
  }
  return c;
}

// The order matters: a switched-off setting or a loopback listener makes the machine's addresses
// irrelevant, so both are tested before LocalIPs is asked.
Check checkNetwork(const Deps& d) {
  Check c = make("network", "Điện thoại chấm điểm");
  // Without the callback the setting is assumed to be on, so the network itself still gets
  // checked.
  bool on = d.PhoneOn ? d.PhoneOn() : true;
  if (!on) {
    set(c, "warn", "đang tắt trong Cài đặt", "Bật tuỳ chọn điện thoại trong Cài đặt (rồi mở lại app).");
    return c;
  }
  if (!d.LoopbackBind.empty()) {
    // The machine may well have a LAN address; the listener is not on it.
    set(c, "warn", "không thấy địa chỉ mạng LAN: app chỉ nghe trên " + d.LoopbackBind + " (-bind)",
        "Mở lại app không có -bind, hoặc với -bind là địa chỉ LAN của máy.");
    return c;
  }
  std::vector<std::string> ips = d.LocalIPs ? d.LocalIPs() : std::vector<std::string>{};
  if (ips.empty()) {
    set(c, "warn", "không thấy địa chỉ mạng LAN", "Kết nối Wi-Fi hoặc mạng dây rồi thử lại.");
    return c;
  }
  set(c, "ok", "điện thoại cùng Wi-Fi vào được qua " + join(ips, ", ") + ":" + d.Port,
      platform::name() == std::string_view("windows")
          ? "Nếu điện thoại không mở được, kiểm tra Windows Firewall cho phép ZUMRA Live trên mạng riêng."
          : "Nếu điện thoại không mở được, kiểm tra tường lửa của máy cho phép cổng " + d.Port + " trên mạng riêng.");
  return c;
}
}  // namespace

// Runs the checks one after another on the calling thread, and their order here is the order of
// the rows. The call takes as long as its slowest parts, the trial render and the page fetches, so
// it should not be made while holding a lock others need.
Report Run(const Deps& deps, int64_t nowMs) {
  Report r;
  r.at = nowMs;
  for (auto* check : {checkApp, checkOBS, checkOBSSetup, checkBuffer, checkFFmpeg, checkReplayDir, checkDock,
                      checkOverlays, checkNetwork}) {
    Deps copy = deps;
    r.checks.push_back(check(copy));
  }
  return r;
}

// One "fail" settles the answer at once; a "warn" is kept while the search goes on, as a later row
// may still fail. A report without checks is "ok".
std::string Report::Worst() const {
  std::string worst = "ok";
  for (auto& c : checks) {
    if (c.status == "fail") return "fail";
    if (c.status == "warn") worst = "warn";
  }
  return worst;
}

std::string Report::Text() const {
  // The report time is in milliseconds, while time_t here takes seconds. The text shows it in the
  // machine's local time zone.
  std::time_t t = std::time_t(at / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The format gives 19 characters and a terminator, so 32 bytes leave room.
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = std::string("Kiểm tra hệ thống ") + when + "\n";
  for (auto& c : checks) {
    const char* label = c.status == "ok" ? "[OK]  " : c.status == "warn" ? "[LƯU Ý]" : "[LỖI] ";
    out += std::string(label) + " " + c.title + ": " + c.detail + "\n";
    if (!c.hint.empty()) out += "        -> " + c.hint + "\n";
  }
  return out;
}

// Carries both the structured rows and the finished text, so a client can show or copy the report
// without building it again. A hint is left out when empty, so readers must treat that key as
// optional.
std::string Report::replyJSON() const {
  Json checksJ = Json::array();
  for (auto& c : checks) {
    Json j{{"id", c.id}, {"title", c.title}, {"status", c.status}, {"detail", c.detail}};
    if (!c.hint.empty()) j["hint"] = c.hint;
    checksJ.push_back(std::move(j));
  }
  Json j{{"at", at}, {"checks", checksJ}, {"worst", Worst()}, {"text", Text()}};
  return base::dumpJSON(j);
}

// The limit counts bytes, not letters, so accented Vietnamese text is cut after fewer than 140
// characters. The ellipsis is added on top of the cut.
std::string shorten(const std::string& s) {
  if (s.size() <= 140) return s;
  return std::string(base::truncateUTF8(s, 140)) + "…";
}

// Cuts the message first and replaces control characters afterwards, so the result can be longer
// than 600 bytes: one line break becomes three characters. For example, "a", CR, LF, "b", ESC,
// "[0m" becomes "a | b", a replacement character and "[0m", which a terminal shows as plain text.
std::string clientLogLine(const std::string& msg) {
  std::string cut(base::truncateUTF8(msg, 600));
  std::string out;
  out.reserve(cut.size());
  // The page's text goes to the terminal and the log file: no byte of it may
  // start a line of its own, move the cursor or set colours there.
  for (size_t i = 0; i < cut.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cut[i]);
    // Only the CR of a pair is dropped; the LF that follows writes the separator. A CR on its own
    // gets a separator too.
    if (c == '\r' && i + 1 < cut.size() && cut[i + 1] == '\n') continue;  // one break, not two
    if (c == '\n' || c == '\r') {
      out += " | ";
    } else if (c == '\t') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7f) {
      out += "\uFFFD";
    } else if (c == 0xc2 && i + 1 < cut.size() && static_cast<unsigned char>(cut[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(cut[i + 1]) <= 0x9f) {
      out += "\uFFFD";  // U+0080..U+009F, the C1 controls (CSI among them)
      // Skips the second byte of the pair, which would otherwise be copied as a stray byte. Other
      // characters that begin with 0xc2, such as the no-break space, pass through unchanged.
      ++i;
    } else {
      out += cut[i];
    }
  }
  return out;
}

std::optional<std::string> privateIPv4(const std::string& address) {
  in_addr a4{};
  in6_addr a6{};
  uint32_t v;
  if (::inet_pton(AF_INET, address.c_str(), &a4) == 1) {
    v = ntohl(a4.s_addr);
  } else if (::inet_pton(AF_INET6, address.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6)) {
    v = (uint32_t(a6.s6_addr[12]) << 24) | (uint32_t(a6.s6_addr[13]) << 16) | (uint32_t(a6.s6_addr[14]) << 8) | a6.s6_addr[15];
  } else {
    return std::nullopt;
  }
  bool priv = (v >> 24) == 10 || (v >> 20) == ((172u << 4) | 1) || (v >> 16) == ((192u << 8) | 168);
  if (!priv) return std::nullopt;
  char buf[INET_ADDRSTRLEN];
  // v was turned into host order for the shifts, so it goes back to network order for inet_ntop.
  in_addr out{htonl(v)};
  ::inet_ntop(AF_INET, &out, buf, sizeof buf);
  return std::string(buf);
}

// Lists addresses in the order the system reports its interfaces. An empty list can mean no
// private address or a failed query; checkNetwork shows the same advice for both.
std::vector<std::string> LocalIPs() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family is
    // read.
    if (!i->ifa_addr) continue;
    // Zeroed on each round, so a failed conversion leaves an empty string, which privateIPv4
    // rejects, and not the previous address.
    char buf[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, buf, sizeof buf);
    } else {
      continue;
    }
    if (auto ip = privateIPv4(buf)) out.push_back(*ip);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace quarro::diag
