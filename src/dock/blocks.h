#pragma once
// The building blocks every dock builder uses, so that nodes of the same
// kind come out alike on both docks.
#include <string>
#include <string_view>
#include <vector>

#include "dock/wire.h"
#include "sport/state.h"

namespace quarro::dock {

inline Node label(std::string id, std::string text, std::string style = {}) {
  Node n;
  n.t = "label";
  n.id = std::move(id);
  n.text = std::move(text);
  n.style = std::move(style);
  return n;
}

inline Node button(std::string id, std::string text, std::string style = {}) {
  Node n;
  n.t = "button";
  n.id = std::move(id);
  n.text = std::move(text);
  n.style = std::move(style);
  n.flex = 1;
  return n;
}

inline Node row(std::string id, std::vector<Node> children) {
  Node n;
  n.t = "row";
  n.id = std::move(id);
  n.c = std::move(children);
  return n;
}

inline Node col(std::string id, std::vector<Node> children) {
  Node n = row(std::move(id), std::move(children));
  n.t = "col";
  return n;
}

inline Node sep(std::string id) {
  Node n;
  n.t = "sep";
  n.id = std::move(id);
  return n;
}

inline Action post(std::string path, const Body& body) { return Action{"POST", std::move(path), body.text()}; }
inline Action postEmpty(std::string path) { return Action{"POST", std::move(path), {}}; }
// A match command; the body names the command in `type`.
inline Action cmd(const Body& body) { return post("/api/command", body); }
inline Action cmd(std::string_view type) { return cmd(Body().set("type", type)); }

inline std::string chipStyle(bool on) { return on ? "chip-on" : "chip"; }

inline std::string teamShort(const sport::Team& t) { return t.shortName.empty() ? t.name : t.shortName; }

inline Node clockNode(std::string id, const sport::Clock& c) {
  Node n;
  n.t = "clock";
  n.id = std::move(id);
  n.clock = ClockData{c.mode, c.baseMs, c.running, c.startedAt, c.limitMs};
  return n;
}

inline Node selectNode(std::string id, std::vector<Option> opts, int64_t sel) {
  Node n;
  n.t = "select";
  n.id = std::move(id);
  n.flex = 1;
  n.opts = std::move(opts);
  n.sel = sel;
  return n;
}

// A text prompt: one line of text, answered into `field`.
inline Prompt textPrompt(std::string title, std::string labelText, std::string value, std::string field) {
  Prompt p;
  p.title = std::move(title);
  p.label = std::move(labelText);
  p.value = std::move(value);
  p.field = std::move(field);
  return p;
}

// The tab row both score dock pages begin with.
Node pageTabs(std::string_view page);

}  // namespace quarro::dock
