#pragma once
// The system-wide keys: which ones the sport in force asks to register, and
// which ones the last registration could not take (another program holds
// them), for the settings screen to show.
#include <mutex>
#include <string>
#include <vector>

#include "dock/hotkeys.h"

namespace quarro::dock {

// The keys of the sport's rows that cannot collide with typing (Ctrl or
// Alt, or a function key), in byte order; the others stay inside OBS.
std::vector<std::string> SystemWideKeys(const Overrides* overrides, const sport::Info& info);

// Those of the keys that the desktop keeps for itself, in their order: no
// other program holds them, so only another key helps.
std::vector<std::string> KeptByDesktop(const std::vector<std::string>& keys);

class GlobalKeys {
 public:
  void SetFailed(std::vector<std::string> keys);
  std::vector<std::string> Failed() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> failed_;
};

}  // namespace quarro::dock
