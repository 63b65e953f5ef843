/*
 * Picks the sport's keys that qualify for system-wide use, singles out those the desktop reserves,
 * and keeps the latest list of failed registrations behind a mutex.
 */
#include "dock/global_keys.h"

#include <algorithm>

#include "globalkeys/globalkeys.h"

namespace quarro::dock {

std::vector<std::string> SystemWideKeys(const Overrides* overrides, const sport::Info& info) {
  std::vector<std::string> keys;
  for (auto& row : HotkeyRows(overrides, info))
    if (globalkeys::Eligible(row.key)) keys.push_back(row.key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> KeptByDesktop(const std::vector<std::string>& keys) {
  std::vector<std::string> kept;
  for (auto& k : keys)
    if (!globalkeys::ReservedBy(k).empty()) kept.push_back(k);
  return kept;
}

void GlobalKeys::SetFailed(std::vector<std::string> keys) {
  std::lock_guard lk(mu_);
  failed_ = std::move(keys);
}

std::vector<std::string> GlobalKeys::Failed() const {
  std::lock_guard lk(mu_);
  // Copied under the lock, so the caller can read it while another thread replaces the list.
  return failed_;
}

}  // namespace quarro::dock
