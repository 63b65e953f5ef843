#pragma once
// The self-test: nine checks of the installation, each with a status, a
// one-line finding and, where the operator can act, a hint. Checks reach the
// rest of the program only through the probes in Deps, any of which may be
// absent, so the report works whatever is wired in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace quarro::diag {

struct Check {
  std::string id;
  std::string title;
  std::string status;  // "ok", "warn" or "fail"
  std::string detail;
  std::string hint;  // left out of JSON when empty
};

struct Report {
  int64_t at = 0;
  std::vector<Check> checks;
  std::string Text() const;
  std::string Worst() const;
  // {at, checks, worst, text}
  std::string replyJSON() const;
};

struct OBSStatus {
  std::string state;
  std::string message;
  std::string obsVersion;
};

struct ReplayFacts {
  bool available = false;
  std::string path;
  std::vector<std::string> encoders;
  std::string error;
  std::string dir;  // the replay folder setting
};

struct EncoderResult {
  std::string name;
  bool ok = false;
  std::string error;
};

struct DockStatus {
  std::string state;
  std::string message;
};

// One obs-websocket request inside a Do step: the request type and its data
// as JSON text; the reply's response data as JSON text, or the request's error.
using OBSCall = std::function<base::Result<std::string>(const std::string& type, const std::string& dataJSON)>;

struct Deps {
  std::string Version;
  std::string DataDir;
  // Why the last write of the match file failed; empty when it was written.
  std::function<std::string()> MatchWriteError;
  std::string Port;
  std::function<OBSStatus()> OBS;
  // Runs a step on the connected OBS client; its error is the step's, or the
  // link's when no client is connected.
  std::function<base::Status(const std::function<base::Status(const OBSCall&)>&)> Do;
  std::string Scene;
  std::vector<std::string> Sources;
  std::function<ReplayFacts()> Replay;
  std::function<base::Result<std::vector<EncoderResult>>()> SelfTest;
  std::function<DockStatus()> Dock;
  std::function<base::Result<int>(const std::string& url)> Get;
  std::function<std::vector<std::string>()> LocalIPs;
  std::function<bool()> PhoneOn;
  // The loopback address the server was told to listen on, which no phone
  // can reach; empty when it listens where the LAN can reach it.
  std::string LoopbackBind;
};

Report Run(const Deps& deps, int64_t nowMs);

// The machine's private IPv4 addresses, in the system's order of interfaces.
std::vector<std::string> LocalIPs();
// The filter behind LocalIPs, for addresses already read (IPv4 dotted or
// IPv4-mapped IPv6 text).
std::optional<std::string> privateIPv4(const std::string& address);

// An error text quoted in a finding: at most 140 bytes (cut at a whole
// character) followed by "…".
std::string shorten(const std::string& s);

// POST /api/client-log's line: first 600 bytes (whole characters), line
// breaks (LF, CR, CR LF) as " | ", a tab as a space, every other control
// character (C0, DEL, C1) as U+FFFD.
std::string clientLogLine(const std::string& msg);

}  // namespace quarro::diag
