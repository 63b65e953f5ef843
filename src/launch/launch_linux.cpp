/*
 * Asks a loopback port for its sports list and judges from the reply whether an instance answers
 * there, and starts the system's URL opener.
 */
#include <nlohmann/json.hpp>

#include "launch/http_probe.h"
#include "launch/launch.h"
#include "platform/process.h"

namespace quarro::launch {

bool looksLikeInstance(int status, std::string_view body) {
  if (status != 200) return false;
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return false;
  bool found = false;
  for (const auto& e : j) {
    // A malformed element rejects the whole list even after a match, hence the flag instead of an
    // early return.
    if (!e.is_object()) return false;
    auto it = e.find("id");
    if (it == e.end() || it->is_null()) continue;
    if (!it->is_string()) return false;
    if (it->get_ref<const std::string&>() == "pickleball") found = true;
  }
  return found;
}

bool AlreadyRunning(std::string_view port) {
  auto r = httpRequest("GET", "127.0.0.1", std::string(port), "/api/sports", std::chrono::milliseconds(1500));
  if (!r.ok()) return false;
  return looksLikeInstance(r->status, r->body);
}

base::Status OpenBrowser(std::string_view url) {
  return platform::spawnDetached({"xdg-open", std::string(url)});
}

}  // namespace quarro::launch
