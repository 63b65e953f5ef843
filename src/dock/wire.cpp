/*
 * Turns a finished View into JSON text, derives a short version from that text and builds the
 * request bodies that the buttons carry. Encode walks the node tree depth first, and each append
 * function writes one object to the same string through Obj, which handles braces and commas.
 * Optional fields are dropped when empty, zero or false, so a reader must take an absent field as
 * that value. Key order is fixed by the order of the calls, so equal views give equal text and
 * thus equal versions.
 */
#include "dock/wire.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/json.h"
#include "base/random.h"
#include "sport/writer.h"

namespace quarro::dock {

namespace {

// One JSON object being written: keys come in the order they are given.
struct Obj {
  // The constructor opens the object and the destructor closes it, so the scope of an Obj is the
  // extent of the object. A nested Obj must end before its parent writes another key.
  std::string& out;
  bool first = true;
  explicit Obj(std::string& o) : out(o) { out += '{'; }
  ~Obj() { out += '}'; }
  // Returns the output so that the caller can append the value; exactly one value must follow each
  // call, or the JSON breaks.
  std::string& key(std::string_view k) {
    if (!first) out += ',';
    first = false;
    sport::appendString(out, k);
    out += ':';
    return out;
  }
  void str(std::string_view k, std::string_view v) { sport::appendString(key(k), v); }
  void strIf(std::string_view k, std::string_view v) {
    if (!v.empty()) str(k, v);
  }
  void num(std::string_view k, int64_t v) { fmt::format_to(std::back_inserter(key(k)), "{}", v); }
  void numIf(std::string_view k, int64_t v) {
    if (v != 0) num(k, v);
  }
  void boolean(std::string_view k, bool v) { key(k) += v ? "true" : "false"; }
  void boolIf(std::string_view k, bool v) {
    if (v) boolean(k, v);
  }
};

template <class T, class F>
void list(std::string& out, const std::vector<T>& items, F each) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    each(out, items[i]);
  }
  out += ']';
}

void appendItem(std::string& out, const PickItem& it) {
  Obj o(out);
  o.str("label", it.label);
  // Written even when 0, because 0 is a real choice here: the first team in a team list.
  o.num("value", it.value);
  o.boolIf("off", it.off);
}

void appendGroup(std::string& out, const PickGroup& g) {
  Obj o(out);
  o.str("title", g.title);
  // Team 0's group loses its value here, so a group without one stands for 0.
  o.numIf("value", g.value);
  o.strIf("kind", g.kind);
  list(o.key("items"), g.items, appendItem);
}

void appendPickOption(std::string& out, const PickOption& p) {
  Obj o(out);
  o.str("label", p.label);
  o.str("kind", p.kind);
}

void appendStep(std::string& out, const Step& s) {
  Obj o(out);
  o.str("title", s.title);
  o.str("field", s.field);
  o.strIf("groupField", s.groupField);
  o.strIf("from", s.from);
  list(o.key("groups"), s.groups, appendGroup);
}

void appendPrompt(std::string& out, const Prompt& p) {
  Obj o(out);
  o.str("title", p.title);
  o.str("label", p.label);
  o.str("value", p.value);
  o.str("field", p.field);
  o.strIf("mode", p.mode);
  o.strIf("when", p.when);
  if (!p.groups.empty()) list(o.key("groups"), p.groups, appendGroup);
  if (!p.options.empty()) list(o.key("options"), p.options, appendPickOption);
  // An action can follow a prompt, so appendAction is declared outside this unnamed namespace and
  // can be called before its definition.
  if (p.then) appendAction(o.key("then"), *p.then);
  if (!p.steps.empty()) list(o.key("steps"), p.steps, appendStep);
}

void appendClock(std::string& out, const ClockData& c) {
  Obj o(out);
  o.str("mode", c.mode);
  o.num("baseMs", c.baseMs);
  o.boolean("running", c.running);
  o.num("startedAt", c.startedAt);
  o.num("limitMs", c.limitMs);
}

void appendOption(std::string& out, const Option& op) {
  Obj o(out);
  o.str("label", op.label);
  appendAction(o.key("do"), op.act);
}

void appendKey(std::string& out, const KeyBind& k) {
  Obj o(out);
  o.str("key", k.key);
  o.str("node", k.node);
}

}  // namespace

void appendAction(std::string& out, const Action& a) {
  Obj o(out);
  o.str("method", a.method);
  o.str("path", a.path);
  // The body is JSON already and goes in as it is; appending it as a string would quote it.
  if (!a.body.empty()) o.key("body") += a.body;
}

void appendNode(std::string& out, const Node& n) {
  Obj o(out);
  o.str("t", n.t);
  o.strIf("id", n.id);
  // Recurses through the children, so the depth of the tree is the depth of the calls.
  if (!n.c.empty()) list(o.key("c"), n.c, appendNode);
  o.strIf("text", n.text);
  o.strIf("style", n.style);
  o.numIf("flex", n.flex);
  o.boolIf("off", n.off);
  if (n.act) appendAction(o.key("do"), *n.act);
  o.strIf("confirm", n.confirm);
  if (n.clock) appendClock(o.key("clock"), *n.clock);
  if (n.prompt) appendPrompt(o.key("prompt"), *n.prompt);
  o.strIf("color", n.color);
  o.strIf("ink", n.ink);
  o.strIf("align", n.align);
  if (!n.opts.empty()) list(o.key("opts"), n.opts, appendOption);
  o.numIf("sel", n.sel);
  o.strIf("key", n.key);
  o.strIf("icon", n.icon);
}

std::string Encode(const View& v) {
  std::string out;
  out.reserve(8192);
  {
    // The inner block makes Obj write its closing brace before out is returned.
    Obj o(out);
    o.num("schema", v.schema);
    o.str("dock", v.dock);
    o.str("title", v.title);
    appendNode(o.key("root"), v.root);
    o.strIf("layout", v.layout);
    if (!v.keys.empty()) list(o.key("keys"), v.keys, appendKey);
  }
  return out;
}

// Keeps the first 6 bytes of the hash, which gives 12 hexadecimal digits. Any change in the
// encoded text, even in key order, changes it.
std::string Version(std::string_view encoded) { return base::hexEncode(base::sha256(encoded).substr(0, 6)); }

// Setting a key again replaces its value, so a body never holds a key twice. The json argument is
// not checked and must be one complete value.
Body& Body::setRaw(std::string_view key, std::string json) {
  auto it = std::find_if(kv_.begin(), kv_.end(), [&](auto& p) { return p.first == key; });
  if (it != kv_.end()) {
    it->second = std::move(json);
  } else {
    kv_.emplace_back(std::string(key), std::move(json));
  }
  return *this;
}

Body& Body::set(std::string_view key, std::string_view text) {
  std::string v;
  sport::appendString(v, text);
  return setRaw(key, std::move(v));
}

Body& Body::set(std::string_view key, int64_t n) { return setRaw(key, fmt::format("{}", n)); }

Body& Body::set(std::string_view key, bool b) { return setRaw(key, b ? "true" : "false"); }

Body& Body::setNumber(std::string_view key, double d) { return setRaw(key, base::dumpJSON(base::Json(d))); }

std::string Body::text() const {
  // Sorts a copy, so the body keeps its insertion order and the text does not depend on the order
  // of the set calls: type then team comes out as team, type.
  auto sorted = kv_;
  // Byte order of the keys, as a JSON library's sorted objects write them.
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::string out;
  {
    Obj o(out);
    for (auto& [k, v] : sorted) o.key(k) += v;
  }
  return out;
}

}  // namespace quarro::dock
