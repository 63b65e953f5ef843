/*
 * Checks the parts of the replay engine that work on text and values, without running ffmpeg. They
 * follow the path of a render: the encoder listing becomes a set of names, that set selects
 * encoder rows, a row and a plan become a command line, and ffmpeg's output is read back as
 * durations, progress and error lines. Most tests are tables of input and expected result, with
 * times in nanoseconds. Finding the program uses real files in a temporary folder, and the library
 * text is compared with the JSON tree's own dump.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "replay/codec.h"
#include "replay/ffmpeg.h"

using namespace quarro::replay;
namespace fs = std::filesystem;

namespace {
std::set<std::string> set(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }
// Gives each row as "video/audio" in the order received, so one comparison checks both the pairing
// and the ranking.
std::vector<std::string> names(const std::vector<Encoder>& rows) {
  std::vector<std::string> v;
  for (const auto& r : rows) v.push_back(r.name + "/" + r.audio);
  return v;
}
// Arguments are joined by single spaces without quoting, so one that held a space would look like
// two; the plans below use none.
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
  return s;
}
}  // namespace

// A row needs its video encoder and a matching audio encoder, or it is dropped: h264_nvenc alone
// gives nothing. The order does not come from the set, which sorts h264_nvenc before libx264,
// while the result has libx264 first. A usable preference only moves to the front; the others keep
// their order.
TEST(Encoders, CandidatesFollowTheListingAndThePreference) {
  struct Case {
    const char* name;
    std::set<std::string> have;
    std::string preferred;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"x264 with aac", set({"libx264", "aac"}), "", {"libx264/aac"}},
      {"webm falls back to vorbis", set({"libvpx-vp9", "libvpx", "libvorbis"}), "",
       {"libvpx-vp9/libvorbis", "libvpx/libvorbis"}},
      {"nvenc without aac", set({"h264_nvenc"}), "", {}},
      {"last good first", set({"libx264", "h264_nvenc", "h264_mf", "aac"}), "h264_mf",
       {"h264_mf/aac", "libx264/aac", "h264_nvenc/aac"}},
      {"unusable preference", set({"libx264", "aac"}), "h264_mf", {"libx264/aac"}},
      {"this machine", set({"libx264", "h264_nvenc", "h264_qsv", "libvpx-vp9", "libvpx", "aac", "libopus"}), "",
       {"libx264/aac", "h264_nvenc/aac", "h264_qsv/aac", "libvpx-vp9/libopus", "libvpx/libopus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(candidates(c.have, c.preferred)), c.want);
  }
}

TEST(Encoders, ListingKeepsVideoAndAudioRowsOnly) {
  std::string listing =
      "Encoders:\n V..... = Video\n ------\n V....D libx264              libx264 H.264\n"
      " A..... aac                  AAC (Advanced Audio Coding)\n S..... ass                  ASS subtitle\n"
      " VF libbad  too short a flag\n A....D libopus\n";
  // The legend row " V..... = Video" has the same shape as an encoder row, so its "=" is taken as
  // a name. The subtitle row and the one with short flags are dropped, while libopus counts even
  // without a description.
  EXPECT_EQ(parseEncoders(listing), set({"libx264", "aac", "libopus", "="}));
}

TEST(RenderPlan, CommandLines) {
  // The expected lines rely on the table's first row being libx264 with aac.
  const Encoder x264 = encoderTable()[0];
  struct Case {
    const char* name;
    // Filled by position: source, output, start, length, speed, muted, and whether to report
    // progress. Muting replaces the audio options with -an, and reporting adds -progress pipe:1
    // -nostats.
    renderPlan plan;
    std::string want;
  };
  // A start of -1 means the duration is unknown, so the clip is counted back from the end: a
  // length of 10 s gives -sseof -10.000. Times are printed to the millisecond, so a start of 1500
  // ns becomes 0.000. At speed 1 both the video and the audio filter are left out.
  std::vector<Case> cases = {
      {"probed, with sound, half speed", {"SRC", "OUT", 20000000000, 10000000000, 0.5, false, true},
       "-hide_banner -nostdin -y -loglevel error -protocol_whitelist file -progress pipe:1 -nostats -ss 20.000 -t "
       "10.000 -i SRC -map 0:v:0 -map 0:a:0? -filter:v setpts=PTS/0.5 -c:v libx264 -preset ultrafast -crf 22 "
       "-pix_fmt yuv420p -filter:a atempo=0.5 -c:a aac -b:a 160k -movflags +faststart -f mp4 OUT"},
      {"no duration", {"SRC", "OUT", -1, 10000000000, 0.5, false, true},
       "-hide_banner -nostdin -y -loglevel error -protocol_whitelist file -progress pipe:1 -nostats -sseof -10.000 -t "
       "10.000 -i SRC -map 0:v:0 -map 0:a:0? -filter:v setpts=PTS/0.5 -c:v libx264 -preset ultrafast -crf 22 "
       "-pix_fmt yuv420p -filter:a atempo=0.5 -c:a aac -b:a 160k -movflags +faststart -f mp4 OUT"},
      {"muted", {"SRC", "OUT", 0, 4000000000, 0.3, true, false},
       "-hide_banner -nostdin -y -loglevel error -protocol_whitelist file -ss 0.000 -t 4.000 -i SRC -map 0:v:0 "
       "-filter:v setpts=PTS/0.3 -c:v libx264 -preset ultrafast -crf 22 -pix_fmt yuv420p -an -movflags +faststart "
       "-f mp4 OUT"},
      {"speed 1", {"SRC", "OUT", 1500, 2000000000, 1, false, false},
       "-hide_banner -nostdin -y -loglevel error -protocol_whitelist file -ss 0.000 -t 2.000 -i SRC -map 0:v:0 -map "
       "0:a:0? -c:v libx264 -preset ultrafast -crf 22 -pix_fmt yuv420p -c:a aac -b:a 160k -movflags +faststart -f "
       "mp4 OUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join(c.plan.args(x264)), c.want);
  }
  renderPlan webm{"S", "O", 0, 1000000000, 0.25, false, false};
  // Only one row can match, as libvpx is not in the set.
  auto vp9 = candidates(set({"libvpx-vp9", "libopus"}), "")[0];
  EXPECT_EQ(join(webm.args(vp9)),
            "-hide_banner -nostdin -y -loglevel error -protocol_whitelist file -ss 0.000 -t 1.000 -i S -map 0:v:0 "
            "-map 0:a:0? -filter:v setpts=PTS/0.25 -c:v libvpx-vp9 -crf 32 -b:v 0 -deadline realtime -cpu-used 8 "
            "-row-mt 1 -pix_fmt yuv420p -filter:a atempo=0.5,atempo=0.5 -c:a libopus -b:a 160k -f webm O");
  // 10 s at speed 0.3 lasts 33.33 s; the result is in whole nanoseconds.
  EXPECT_EQ((renderPlan{"", "", 0, 10000000000, 0.3}).outputLength(), 33333333333);
}

TEST(RenderPlan, TempoChains) {
  // One atempo step goes no lower than 0.5, so slower speeds are split into factors: 0.3 is 0.5
  // times 0.6. A speed as close to 1 as 0.9999 needs no filter.
  std::vector<std::pair<double, std::string>> cases = {
      {0.5, "atempo=0.5"}, {0.25, "atempo=0.5,atempo=0.5"}, {0.3, "atempo=0.5,atempo=0.6"},
      {0.75, "atempo=0.75"}, {1, ""}, {0.9999, ""}};
  for (const auto& [speed, want] : cases) EXPECT_EQ(atempoChain(speed), want) << speed;
}

TEST(Output, DurationLines) {
  // 01:02:03.5 is 3723.5 s. An N/A does not end the search, so the 4 s on the next line are found;
  // an hour count too large for the result gives no value instead of wrapping round.
  std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"  Duration: 00:00:30.00, start: 0.000000, bitrate: 4 kb/s", 30000000000},
      {"Duration: 01:02:03.5", 3723500000000},
      {"Duration: N/A, start\n  Duration: 00:00:04, x", 4000000000},
      {"no duration here", std::nullopt},
      {"Duration: 99999999999999:00:00.00", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseDuration(text), want) << text;
}

TEST(Output, ProgressLines) {
  const int64_t twenty = 20000000000;
  struct Case {
    std::string line;
    // In nanoseconds, while the line counts microseconds: 5000000 is 5 s of 20 s, so 25.
    int64_t total;
    std::optional<int64_t> want;
  };
  // ffmpeg's out_time_ms also holds microseconds despite its name, hence the same 25. Output past
  // the total, such as 90 s of 20 s, stays at 99. A total of 999 ns is less than one microsecond
  // and gives no value.
  std::vector<Case> cases = {
      {"out_time_us=5000000", twenty, 25},
      {"out_time_ms=5000000", twenty, 25},
      {"out_time_us=N/A", twenty, std::nullopt},
      {"out_time_us=-5", twenty, std::nullopt},
      {"out_time_us=90000000", twenty, 99},
      {"out_time=00:00:05.000000", twenty, std::nullopt},
      {"out_time_us= 1000000 ", twenty, 5},
      // No microsecond of output to divide by; a value past what a double
      // converts back to an integer: neither may misbehave.
      {"out_time_us=5", 999, std::nullopt},
      {"out_time_us=9223372036854775807", 1000, 99},
      {"out_time_us=99999999999999999999", twenty, std::nullopt},
      {"progress=end", twenty, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(progressPercent(c.line, c.total), c.want) << c.line;
}

TEST(Output, TailsAndLines) {
  // Blank lines do not count towards the two that are kept.
  EXPECT_EQ(lastLines("\n a\nb\nc\n\n", 2), "b | c");
  EXPECT_EQ(lastLines("only", 3), "only");
  EXPECT_TRUE(isInputError("x\nsrc.mkv: Invalid data found when processing input"));
  EXPECT_FALSE(isInputError("Unknown encoder 'h264_amf'"));

  // Keeps the beginning: after "abc" there is room for two more bytes, so "de" is taken and the
  // rest dropped.
  limitedBuffer lim(5);
  lim.write("abc");
  lim.write("defgh");
  EXPECT_EQ(lim.str(), "abcde");
  // Keeps the end: "abcdefg" shrinks to "cdefg", then "h" pushes out the "c". A single write
  // longer than the limit leaves just its own last five bytes.
  tailBuffer tail(5);
  tail.write("abc");
  tail.write("defg");
  tail.write("h");
  EXPECT_EQ(tail.str(), "defgh");
  tail.write("0123456789");
  EXPECT_EQ(tail.str(), "56789");

  std::vector<std::string> got;
  lineSplitter lines([&](std::string_view l) { got.emplace_back(l); });
  // Lines may be split across writes: "b=" waits for the "2". The carriage return is stripped, and
  // finish hands over "last", which has no newline.
  lines.write("a=1\r\nb=");
  lines.write("2\nlast");
  lines.finish();
  EXPECT_EQ(got, (std::vector<std::string>{"a=1", "b=2", "last"}));
  got.clear();
  lineSplitter longOne([&](std::string_view l) { got.emplace_back(l); });
  longOne.write("first\n");
  // One byte over the limit ends the splitting for good: neither the long line nor the "after"
  // behind it is delivered.
  longOne.write(std::string(kLineLimit + 1, 'x'));
  longOne.write("\nafter\n");
  longOne.finish();
  EXPECT_EQ(got, (std::vector<std::string>{"first"}));
}

TEST(Discovery, FlagThenNextToProgramThenPath) {
  fs::path root = fs::temp_directory_path() / ("quarro-find-" + std::to_string(::getpid()));
  fs::create_directories(root / "app");
  fs::create_directories(root / "bin");
  // The execute bits make the file count as a program; its content is never run.
  auto exe = [](const fs::path& p) {
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), 0755);
  };
  exe(root / "app" / "ffmpeg.exe");
  exe(root / "bin" / "ffmpeg");
  // The relative entry comes first to show that it is passed over and the search goes on to the
  // next one.
  std::string path = "relative:" + (root / "bin").string();
  // A named file that is missing is not found, whatever lies elsewhere.
  EXPECT_EQ(FindFFmpeg((root / "nope").string(), root / "app", path), "");
  EXPECT_EQ(FindFFmpeg((root / "app" / "ffmpeg.exe").string(), root / "app", path), (root / "app" / "ffmpeg.exe").string());
  // Never "ffmpeg.exe" here; PATH instead.
  EXPECT_EQ(FindFFmpeg("", root / "app", path), (root / "bin" / "ffmpeg").string());
  fs::create_directories(root / "app" / "ffmpeg");  // a folder is no program
  EXPECT_EQ(FindFFmpeg("", root / "app", path), (root / "bin" / "ffmpeg").string());
  fs::remove(root / "app" / "ffmpeg");
  // A real program beside ours now wins over the one on PATH, which is still there.
  exe(root / "app" / "ffmpeg");
  EXPECT_EQ(FindFFmpeg("", root / "app", path), (root / "app" / "ffmpeg").string());
  EXPECT_EQ(FindFFmpeg("", root / "none", "relative"), "");
  EXPECT_EQ(ContentType("0123456789abcdef.webm"), "video/webm");
  EXPECT_EQ(ContentType("0123456789abcdef.mp4"), "video/mp4");
  fs::remove_all(root);
}

TEST(LibraryText, WrittenAsTheIndentedDumpReadsBackTheSame) {
  // The file is written without a JSON tree; it must read as the tree's own
  // indented dump would, odd texts included.
  Library l;
  l.settings.dir = "/srv/obs \"replays\"\\";
  l.settings.speed = 0.3;
  // These labels need care in JSON: letters beyond ASCII, control characters to escape, bytes that
  // are not valid UTF-8, and no text at all.
  for (std::string label : {std::string("Bàn thắng 2-1"), std::string("tab\there\nline"), std::string("bad \xff\xfe utf8"),
                            std::string("")}) {
    Clip c;
    c.id = "c0123456789";
    c.label = label;
    c.speed = 0.25;
    c.status = "ready";
    c.createdAt = 1767200000123;
    l.clips.push_back(c);
  }
  l.player.mode = "clip";
  l.player.generation = 42;
  // The default library covers the empty clip list, which must also match the dump byte for byte.
  for (const auto& lib : {l, Library{}}) {
    std::string text = encodeLibrary(lib);
    EXPECT_EQ(text, quarro::base::dumpJSONIndent(toJSON(lib), 1));
    auto back = decodeLibrary(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->clips.size(), lib.clips.size());
  }
}
