#pragma once
// The real OBS Studio under Xvfb, in a fresh temporary HOME (OBS keeps its
// scenes across starts, so a HOME is never reused), with its WebSocket
// server on a free loopback port. Stopped by the process group it was
// started in.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quarro::obs::testkit {

class RealObs {
 public:
  // Why OBS cannot run here ("" when it can): obs and xvfb-run on PATH.
  static std::string missing();
  static int freePort();

  RealObs();
  ~RealObs();

  std::filesystem::path home;
  std::filesystem::path configDir;   // home/.config/obs-studio
  std::filesystem::path recordings;  // home/rec
  std::filesystem::path profileIni() const { return configDir / "basic" / "profiles" / "Untitled" / "basic.ini"; }

  // global.ini without the first-run wizard, plus the given [OBSWebSocket]
  // lines; basic.ini in Simple mode recording into `recordings`, plus the
  // given [SimpleOutput] lines.
  void seed(const std::string& webSocketLines, const std::string& simpleOutputLines);
  // Starts OBS and waits until port accepts connections. False with why.
  bool start(int port, std::string& why);
  void stop();
  std::string log() const;

 private:
  pid_t pid_ = -1;
};

}  // namespace quarro::obs::testkit
