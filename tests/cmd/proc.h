#pragma once
// Runs the real program as a child process for start-up tests.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct Child {
  pid_t pid = -1;
  std::string outFile;
  std::string errFile;
};

// Starts argv with the environment changed by env (an empty value removes
// the variable); standard output and error go to files.
Child start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& outDir);
// Waits for the child; -1 when it did not end within the limit (it is then killed).
int waitExit(Child& c, std::chrono::milliseconds limit);
std::string slurp(const std::string& path);
int freePort();
// Whether any OBS process runs on this machine (another test's, say): the
// installer then refuses, as it must while an OBS it cannot rule out runs.
bool anyOBS();
