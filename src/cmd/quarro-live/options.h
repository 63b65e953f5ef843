#pragma once
// The command line of quarro-live: "-name value", "-name=value" (one or two
// dashes); an on/off option alone is on, "-obs=false" turns it off.
#include <string>
#include <vector>

namespace quarro::cli {

inline constexpr const char* Version = "0.14.0";

struct Options {
  std::string port = "8787";
  std::string bind = "0.0.0.0";
  std::string data;
  std::string ffmpeg;
  bool obs = true;
  std::string replayDir;
  bool open = false;
  bool installDock = false;
  bool prepareOBS = false;
  // Which options the user gave (the window mode passes those on).
  bool portGiven = false;
  bool dataGiven = false;
};

struct Parsed {
  Options opts;
  int exitCode = -1;    // -1: go on; 0 after -h; 2 on an error
  std::string message;  // what to print to standard error before exiting
};

// The default data folder: "zumra-live" in the roaming application data
// folder, else the relative folder "zumra-live-data".
std::string defaultDataDir();
Parsed parse(const std::vector<std::string>& args, const std::string& defaultData);
std::string usage(const std::string& defaultData);
// The options a start at login passes so that it starts this same server:
// each server option that differs from its default. Folders are made
// absolute, since the session starts it from another working folder.
std::vector<std::string> loginArgs(const Options& opts, const std::string& defaultData);
// Whether a -bind value keeps the listener where only this machine reaches it
// (127.0.0.0/8, ::1, its IPv4-mapped form, "localhost").
bool loopbackOnly(const std::string& bind);

}  // namespace quarro::cli
