#pragma once
// Inputs for the dock builders: a fresh match of a sport, and the outline of
// a tree (its kinds and ids) to compare structures by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "dock/build.h"
#include "sport/rules.h"

namespace quarro::dock::test {

inline Input freshInput(std::string_view sportId) {
  Input in;
  const sport::Rules* r = sport::Get(sportId);
  if (!r) {
    ADD_FAILURE() << "sport not registered: " << sportId;
    return in;
  }
  in.Info = r->Info();
  sport::Teams teams;
  teams[0].name = "Hà Nội";
  teams[0].shortName = "HN";
  teams[1].name = "Sài Gòn";
  teams[1].shortName = "SG";
  in.Match.state = r->NewState(in.Info.defaults, teams);
  in.Match.sportName = in.Info.name;
  return in;
}

inline std::vector<sport::Player> squad(int firstNumber, int count, int starters) {
  std::vector<sport::Player> out;
  for (int i = 0; i < count; ++i) {
    sport::Player p;
    p.number = firstNumber + i;
    p.name = "Cầu thủ " + std::to_string(firstNumber + i);
    p.starter = i < starters;
    out.push_back(p);
  }
  return out;
}

// The ids of a node's children, in order.
inline std::vector<std::string> childIds(const Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.c) out.push_back(c.id);
  return out;
}

// Every id in document order.
inline void allIds(const Node& n, std::vector<std::string>& out) {
  if (!n.id.empty()) out.push_back(n.id);
  for (const auto& c : n.c) allIds(c, out);
}

inline const Node& node(const Node& root, std::string_view id) {
  static const Node none;
  const Node* n = FindNode(root, id);
  if (!n) {
    ADD_FAILURE() << "no node " << id;
    return none;
  }
  return *n;
}

inline base::Json body(const Action& a) {
  if (a.body.empty()) return base::Json();
  auto j = base::parseJSON(a.body);
  if (!j.ok()) {
    ADD_FAILURE() << "body does not parse: " << a.body;
    return base::Json();
  }
  return *j;
}

inline base::Json body(const Node& n) {
  if (!n.act) {
    ADD_FAILURE() << "node " << n.id << " has no request";
    return base::Json();
  }
  return body(*n.act);
}

}  // namespace quarro::dock::test
