/*
 * Maps sport ids to their rule sets. One macro list is expanded twice, first into function
 * declarations and then into the entries that fill the map on first use. Lookup, listing and late
 * registration share that one map.
 */
#include <algorithm>
#include <map>
#include <string>

#include "sport/rules.h"

// The built-in sports. A sport is one file defining `const Rules& <name>Rules()`
// plus one line here.
#define QUARRO_SPORTS(X) \
  X(pickleball) \
  X(badminton) \
  X(volleyball) \
  X(billiards) \
  X(football)

namespace quarro::sport {

#define QUARRO_DECLARE_SPORT(name) const Rules& name##Rules();
QUARRO_SPORTS(QUARRO_DECLARE_SPORT)
#undef QUARRO_DECLARE_SPORT

namespace {

using Registry = std::map<std::string, const Rules*, std::less<>>;

// The key comes from the rule set's own Info, so two sports with the same id would leave just the
// later one.
Registry& registry() {
  static Registry r = [] {
    Registry m;
    for (const Rules* rules : {
#define QUARRO_LIST_SPORT(name) &name##Rules(),
             QUARRO_SPORTS(QUARRO_LIST_SPORT)
#undef QUARRO_LIST_SPORT
         })
      m[rules->Info().id] = rules;
    return m;
  }();
  return r;
}

}  // namespace

// Replaces an existing entry with the same id. The pointer is not owned, so the rule set must
// outlive the registry's use.
void Register(std::string_view id, const Rules* rules) { registry()[std::string(id)] = rules; }

const Rules* Get(std::string_view id) {
  auto& r = registry();
  auto it = r.find(id);
  return it == r.end() ? nullptr : it->second;
}

std::vector<sport::Info> List() {
  std::vector<sport::Info> out;
  for (const auto& [id, rules] : registry()) out.push_back(rules->Info());
  return out;
}

}  // namespace quarro::sport
