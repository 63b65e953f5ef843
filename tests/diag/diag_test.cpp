/*
 * Checks the system report: which rows it holds, and what status, detail and hint a row gets from
 * the facts it is fed. A test fills Deps with small functions that return fixed answers, calls
 * diag::Run and picks rows by id, so neither OBS nor ffmpeg is needed. Other tests cover the
 * report's text, the shortening and cleaning of log text, and the choice of private addresses. The
 * last one walks real interfaces in a network namespace of its own and needs root.
 */
#include "diag/diag.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

using namespace quarro;
using diag::Deps;
namespace fs = std::filesystem;

namespace {
// Returns a reference into the report. With a report made in the same expression it is valid only
// until that statement ends, so callers read a field at once or copy the row with auto. A missing
// id throws, which fails the test.
const diag::Check& find(const diag::Report& r, const std::string& id) {
  for (auto& c : r.checks) {
    if (c.id == id) return c;
  }
  throw std::runtime_error("no check " + id);
}

// A scripted OBS: answers each request type with fixed response data.
struct FakeOBS {
  std::map<std::string, std::string> replies;
  // Run hands in a step, and the step receives a function that makes single requests. The lambdas
  // hold this, so the FakeOBS must outlive the Deps using it, and a change to replies shows in the
  // next Run. A type without a reply fails, like a request OBS refuses; the request's data is
  // ignored.
  std::function<base::Status(const std::function<base::Status(const diag::OBSCall&)>&)> Do() {
    return [this](const auto& step) {
      return step([this](const std::string& type, const std::string&) -> base::Result<std::string> {
        auto it = replies.find(type);
        if (it == replies.end()) return base::Error::make(base::Kind{"request"}, "unknown " + type);
        return it->second;
      });
    };
  }
};
}  // namespace

TEST(Diag, NothingWiredGivesEveryAbsentFinding) {
  // None of the functions is set, so the rows must cope with their absence.
  Deps d;
  auto r = diag::Run(d, 0);
  ASSERT_EQ(r.checks.size(), 9u);
  std::vector<std::string> ids;
  for (auto& c : r.checks) ids.push_back(c.id);
  // The order counts as well as the names.
  EXPECT_EQ(ids, (std::vector<std::string>{"app", "obs", "obs_setup", "replay_buffer", "ffmpeg", "replay_dir", "dock",
                                           "overlays", "network"}));
  EXPECT_EQ(find(r, "app").detail, "không biết thư mục dữ liệu");
  EXPECT_EQ(find(r, "obs").detail, "tính năng kết nối OBS đang tắt");
  EXPECT_EQ(find(r, "obs_setup").detail, "không có kết nối OBS");
  EXPECT_EQ(find(r, "replay_buffer").detail, "không có kết nối OBS");
  EXPECT_EQ(find(r, "ffmpeg").detail, "replay không khả dụng");
  EXPECT_EQ(find(r, "dock").status, "warn");
  EXPECT_EQ(find(r, "network").detail, "không thấy địa chỉ mạng LAN");
  // One failing row is enough to make the whole report fail, although the dock row is only a
  // warning.
  EXPECT_EQ(r.Worst(), "fail");
}

TEST(Diag, OBSStatesAndTheRequestsItOffers) {
  const std::string all = R"(["GetVersion","SaveReplayBuffer","GetLastReplayBufferReplay","GetReplayBufferStatus",)"
                          R"("StartReplayBuffer","StopReplayBuffer"])";
  struct Case {
    const char* name;
    diag::OBSStatus st;
    // Without a list the fake has no GetVersion reply. The row stays ok with no hint, since a
    // failed question does not prove that a request is missing.
    std::optional<std::string> requests;  // availableRequests; none: GetVersion fails
    const char* status;
    const char* hint;
  } cases[] = {
      // An old version number says nothing: 5.1.0 offers what the flow needs.
      {"5.1 with every request", {"connected", "", "5.1.0"}, all, "ok", ""},
      {"6.0 with every request", {"connected", "", "6.0"}, all, "ok", ""},
      {"a request missing", {"connected", "", "5.2.0"},
       std::string(R"(["SaveReplayBuffer","GetReplayBufferStatus","StartReplayBuffer"])"), "warn",
       "obs-websocket của OBS này thiếu lệnh GetLastReplayBufferReplay mà replay một chạm cần. Hãy cập nhật OBS."},
      {"two missing", {"connected", "", "5.0.1"}, std::string(R"(["GetReplayBufferStatus","StartReplayBuffer"])"),
       "warn",
       "obs-websocket của OBS này thiếu lệnh SaveReplayBuffer, GetLastReplayBufferReplay mà replay một chạm cần. Hãy "
       "cập nhật OBS."},
      {"OBS cannot be asked", {"connected", "", "5.1.0"}, std::nullopt, "ok", ""},
      {"no obs", {"no_obs", "không thấy OBS", ""}, std::nullopt, "fail", "Cài OBS Studio 28"},
      {"auth", {"auth", "sai mật khẩu", ""}, std::nullopt, "fail", "Vào Cài đặt > Kết nối OBS"},
      {"other", {"connecting", "đang nối", ""}, std::nullopt, "fail", "Mở OBS"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOBS obs;
    // The version inside the reply is a dummy; the detail must show the one from the connection
    // status.
    if (c.requests) obs.replies["GetVersion"] = R"({"obsWebSocketVersion":"x","availableRequests":)" + *c.requests + "}";
    Deps d;
    d.OBS = [&] { return c.st; };
    d.Do = obs.Do();
    auto ch = find(diag::Run(d, 0), "obs");
    EXPECT_EQ(ch.status, c.status);
    // Compares only the beginning, which keeps the table short for long hints. An empty expected
    // hint would match anything here, so connected cases are compared in full below.
    EXPECT_EQ(ch.hint.rfind(c.hint, 0), 0u) << ch.hint;
    if (c.st.state == "connected") {
      EXPECT_EQ(ch.hint, c.hint);
      EXPECT_EQ(ch.detail, "đã kết nối (obs-websocket " + c.st.obsVersion + ")");
    }
  }
}

TEST(Diag, SceneSourcesAndBuffer) {
  FakeOBS obs;
  obs.replies["GetSceneList"] = std::string(R"({"scenes":[{"sceneName":"Other"},{"sceneName":"ZUMRA Live"}]})");
  // The name B appears twice, first as a browser source and then as a text source. The row is
  // expected to report B as missing, so a name alone is not enough.
  obs.replies["GetInputList"] = std::string(
      R"({"inputs":[{"inputName":"A","inputKind":"browser_source"},{"inputName":"B","inputKind":"browser_source"},)"
      R"({"inputName":"B","inputKind":"text_ft2_source_v2"}]})");
  obs.replies["GetReplayBufferStatus"] = std::string(R"({"outputActive":true})");
  // The fake ignores which parameter is asked for, so this one value answers every profile
  // question; the buffer row shows it as 30 seconds.
  obs.replies["GetProfileParameter"] = std::string(R"({"parameterValue":"30"})");
  Deps d;
  d.Do = obs.Do();
  d.Scene = "ZUMRA Live";
  d.Sources = {"A", "B"};
  auto r = diag::Run(d, 0);
  EXPECT_EQ(find(r, "obs_setup").status, "warn");
  EXPECT_EQ(find(r, "obs_setup").detail, "thiếu nguồn: B");
  EXPECT_EQ(find(r, "replay_buffer").detail, "đang chạy, giữ 30 giây");

  d.Sources = {"A"};
  EXPECT_EQ(find(diag::Run(d, 0), "obs_setup").detail, "cảnh \"ZUMRA Live\" có đủ 1 nguồn");
  d.Scene = "Missing";
  EXPECT_EQ(find(diag::Run(d, 0), "obs_setup").detail, "chưa có cảnh \"Missing\"");

  // An OBS built without the browser source: asking for a sport again
  // cannot help, so the row says which OBS to install instead.
  obs.replies["GetInputKindList"] = std::string(R"({"inputKinds":["browser_source","image_source"]})");
  // Same result as before, when the kinds could not be asked for at all. Only an answer without
  // browser_source changes the row.
  EXPECT_EQ(find(diag::Run(d, 0), "obs_setup").detail, "chưa có cảnh \"Missing\"");
  obs.replies["GetInputKindList"] = std::string(R"({"inputKinds":["image_source","color_source"]})");
  auto none = find(diag::Run(d, 0), "obs_setup");
  EXPECT_EQ(none.status, "fail");
  EXPECT_EQ(none.detail, "OBS này không có Browser Source nên không tạo được cảnh và nguồn");
  EXPECT_EQ(none.hint,
            "Hãy cài bản OBS có sẵn Browser Source: trên Linux là bản Flatpak hoặc PPA của chính OBS, trên Windows hãy "
            "cài lại OBS từ trang của OBS.");

  // The buffer request failing while the profile has it switched on.
  obs.replies.erase("GetReplayBufferStatus");
  obs.replies["GetProfileParameter"] = std::string(R"({"parameterValue":"true"})");
  EXPECT_EQ(find(diag::Run(d, 0), "replay_buffer").detail, "đã bật trong hồ sơ OBS nhưng OBS chưa nạp");
  // parameterValue null reads as empty.
  obs.replies["GetProfileParameter"] = std::string(R"({"parameterValue":null})");
  EXPECT_EQ(find(diag::Run(d, 0), "replay_buffer").detail, "chưa bật trong OBS (chế độ không rõ)");
}

TEST(Diag, FFmpegTrialAndOverlaysAndNetwork) {
  Deps d;
  d.Port = "8787";
  d.Replay = [] { return diag::ReplayFacts{true, "/usr/bin/ffmpeg", {"libx264", "h264_nvenc"}, "", ""}; };
  // One encoder fails and one works: the row names the working one and puts the reason for the
  // failure in brackets after the other.
  d.SelfTest = [] {
    return base::Result<std::vector<diag::EncoderResult>>(
        std::vector<diag::EncoderResult>{{"h264_nvenc", false, "no device"}, {"libx264", true, ""}});
  };
  std::vector<std::string> asked;
  // Records the addresses asked for and answers 404 for the replay overlay only, so just that page
  // may be listed as not opening.
  d.Get = [&](const std::string& url) -> base::Result<int> {
    asked.push_back(url);
    return url.find("replay-overlay") != std::string::npos ? 404 : 200;
  };
  d.LocalIPs = [] { return std::vector<std::string>{"192.168.1.5", "10.0.0.7"}; };
  auto r = diag::Run(d, 0);
  EXPECT_EQ(find(r, "ffmpeg").detail, "dựng được bằng libx264; bộ lỗi: h264_nvenc (no device)");
  EXPECT_EQ(find(r, "replay_dir").detail, "chưa chọn: app sẽ lấy thư mục OBS lưu tệp khi bấm REPLAY");
  EXPECT_EQ(find(r, "overlays").detail, "không mở được: replay-overlay.html");
  EXPECT_EQ(asked.front(), "http://127.0.0.1:8787/overlay.html");
  // The port is written once, after the last address.
  EXPECT_EQ(find(r, "network").detail, "điện thoại cùng Wi-Fi vào được qua 192.168.1.5, 10.0.0.7:8787");
  EXPECT_EQ(find(r, "network").hint,
            "Nếu điện thoại không mở được, kiểm tra tường lửa của máy cho phép cổng 8787 trên mạng riêng.");
  // Until now PhoneOn was unset, which counts as on. Switched off, the row says so even though
  // addresses are known.
  d.PhoneOn = [] { return false; };
  EXPECT_EQ(find(diag::Run(d, 0), "network").detail, "đang tắt trong Cài đặt");
}

// Listening on loopback leaves phones out even on a machine with LAN
// addresses: the row must not offer them.
TEST(Diag, LoopbackBindingIsNoPhoneAccess) {
  Deps d;
  d.Port = "8787";
  d.LocalIPs = [] { return std::vector<std::string>{"192.168.1.5"}; };
  // The bind address outweighs the list from LocalIPs and is quoted in the detail.
  d.LoopbackBind = "127.0.0.1";
  auto c = find(diag::Run(d, 0), "network");
  EXPECT_EQ(c.status, "warn");
  EXPECT_EQ(c.detail, "không thấy địa chỉ mạng LAN: app chỉ nghe trên 127.0.0.1 (-bind)");
  EXPECT_EQ(c.hint, "Mở lại app không có -bind, hoặc với -bind là địa chỉ LAN của máy.");
}

TEST(Diag, AppCheckWritesAndRemovesScratchFile) {
  fs::path dir = fs::path(::testing::TempDir()) / ("diag-app-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Deps d;
  d.DataDir = dir.string();
  d.Version = "0.14.0";
  auto c = find(diag::Run(d, 0), "app");
  EXPECT_EQ(c.status, "ok");
  EXPECT_EQ(c.detail, "phiên bản 0.14.0, dữ liệu ở " + dir.string());
  // The scratch file must be gone again after the check.
  EXPECT_FALSE(fs::exists(dir / ".write-test"));

  // The folder takes a scratch file, but the match file's last write failed:
  // the row fails until the store writes again.
  std::string why = "write " + dir.string() + "/match.json.tmp: no space left on device";
  // Captured by reference, so changing why changes what the next Run sees; an empty text means
  // that the last write worked.
  d.MatchWriteError = [&] { return why; };
  c = find(diag::Run(d, 0), "app");
  EXPECT_EQ(c.status, "fail");
  // The expected text goes through shorten as well, because the length of the temporary folder's
  // name decides whether it is cut.
  EXPECT_EQ(c.detail, "không ghi được dữ liệu trận vào ổ đĩa (" + diag::shorten(why) + ")");
  EXPECT_EQ(c.hint, "Điểm vẫn chạy nhưng sẽ mất nếu app tắt; hãy giải phóng ổ đĩa.");
  why.clear();
  EXPECT_EQ(find(diag::Run(d, 0), "app").status, "ok");
  fs::remove_all(dir);
}

TEST(Diag, TextShortenAndClientLog) {
  diag::Report r;
  r.at = 0;
  r.checks = {{"a", "Ứng dụng", "ok", "tốt", ""}, {"b", "Dock trong OBS", "warn", "cũ", "Cập nhật"},
              {"c", "Thư mục replay", "fail", "hỏng", ""}};
  std::string t = r.Text();
  // A hint gets a line of its own under its row, and a row without a hint gets none.
  EXPECT_NE(t.find("\n[OK]   Ứng dụng: tốt\n[LƯU Ý] Dock trong OBS: cũ\n        -> Cập nhật\n[LỖI]  Thư mục replay: hỏng\n"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.rfind("Kiểm tra hệ thống ", 0), 0u);

  // The limit is 140 bytes, and the ellipsis comes on top of it. Exactly 140 stays as it is.
  EXPECT_EQ(diag::shorten(std::string(141, 'x')), std::string(140, 'x') + "…");
  EXPECT_EQ(diag::shorten(std::string(140, 'x')), std::string(140, 'x'));
  // A cut inside a Vietnamese letter steps back to a whole character.
  std::string viet = std::string(139, 'x') + "Đ" + "x";
  EXPECT_EQ(diag::shorten(viet), std::string(139, 'x') + "…");

  EXPECT_EQ(diag::clientLogLine(std::string(700, 'y')).size(), 600u);
}

// The page's text must not forge log lines or drive the terminal.
TEST(Diag, ClientLogLineReplacesEveryControlCharacter) {
  struct Case {
    const char* name;
    // The case with NUL passes its length of 6, as the literal would otherwise end at that byte.
    // Literals are split after a hex escape where the next character could be read as another hex
    // digit. The C1 controls are two bytes in UTF-8 and become one replacement character, while
    // U+00A0, just past their range, stays.
    std::string in, want;
  } cases[] = {
      {"line feed", "a\nb", "a | b"},
      {"carriage return", "a\rb", "a | b"},
      {"CR LF is one break", "a\r\nb", "a | b"},
      {"forged line", "ok\r\n2026/12/31 12:00:00 store: writing failed", "ok | 2026/12/31 12:00:00 store: writing failed"},
      {"tab", "a\tb", "a b"},
      {"escape sequence", "\x1b[31mred\x1b[0m", "\uFFFD[31mred\uFFFD[0m"},
      {"bell, backspace, NUL", std::string("a\a\bb\0c", 6), "a\uFFFD\uFFFDb\uFFFDc"},
      {"DEL", "a\x7f", "a\uFFFD"},
      {"C1 CSI", "a\xc2\x9b" "2J", "a\uFFFD" "2J"},
      {"C1 NEL", "a\xc2\x85" "b", "a\uFFFD" "b"},
      {"Vietnamese and U+00A0 stay", "Đội\xc2\xa0" "A", "Đội\xc2\xa0" "A"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diag::clientLogLine(c.in), c.want);
  }
}

TEST(Diag, PrivateAddressFilter) {
  struct Case { const char* in; const char* want; } cases[] = {
      {"192.168.1.5", "192.168.1.5"}, {"10.0.0.7", "10.0.0.7"},   {"172.16.0.1", "172.16.0.1"},
      {"172.31.255.1", "172.31.255.1"}, {"172.32.0.1", ""},       {"8.8.8.8", ""},
      {"127.0.0.1", ""},              {"::ffff:192.168.0.9", "192.168.0.9"}, {"fe80::1", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = diag::privateIPv4(c.in);
    EXPECT_EQ(got.value_or(""), c.want);
  }
}

// The interface walk itself, in a network namespace of the test's own with
// a veth pair of its own, so the machine's real addresses are never involved.
TEST(Diag, LocalIPsInOwnNamespace) {
  // Named by this process, so a run of the suite in another tree never
  // removes or joins it.
  const std::string name = "quarro-diag-" + std::to_string(::getpid());
  if (::geteuid() != 0 || ::system(("ip netns add " + name + " >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "needs root and ip netns";
  // Removes the namespace however the test ends, including when an ASSERT returns early.
  struct Drop {
    std::string name;
    ~Drop() { (void)!::system(("ip netns del " + name + " >/dev/null 2>&1").c_str()); }
  } drop{name};
  std::string ns = "ip netns exec " + name + " ";
  // One end of the pair gets a private address, the other a private and a public one. The links
  // are not brought up, so addresses on idle interfaces have to be listed too.
  ASSERT_EQ(::system((ns + "ip link add d1 type veth peer name d2 && " + ns + "ip addr add 192.168.1.5/24 dev d1 && " + ns +
                      "ip addr add 10.0.0.7/8 dev d2 && " + ns +
                      "ip addr add 203.0.113.9/24 dev d2")
                         .c_str()),
            0);
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  // setns changes the process that calls it, so a child enters the namespace and the test's own
  // process stays where it was.
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY);
    // Exit code 3 makes the status check below fail, so a namespace that could not be entered is
    // not mistaken for an empty list.
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(3);
    std::string out;
    // Each address is followed by a comma, the last one included, which is why the expected texts
    // end with one.
    for (auto& ip : diag::LocalIPs()) out += ip + ",";
    (void)!::write(pipefd[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  char buf[256];
  // The parent has closed its own writing end, so a child that writes nothing gives 0 here instead
  // of a read that never returns. The short list fits in one read.
  ssize_t n = ::read(pipefd[0], buf, sizeof buf);
  int status;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The public address is left out; the order is the system's (by interface).
  std::string got(buf, n > 0 ? size_t(n) : 0);
  EXPECT_TRUE(got == "192.168.1.5,10.0.0.7," || got == "10.0.0.7,192.168.1.5,") << got;
}
