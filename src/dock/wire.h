#pragma once
// The dock description: the tree of nodes the plug-in's docks and the phone
// remote draw, each button carrying a ready request to the program's own API.
// Records are written with their keys in the order declared here and empty
// optional keys left out, so equal trees give equal bytes; the long poll
// compares descriptions by a digest of that text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::dock {

// A ready request. The body is kept as its compact JSON text (empty: no
// body), built by Body (loose keys, sorted) or from a whole record in that
// record's own order; it is written into the description as it stands.
struct Action {
  std::string method;
  std::string path;
  std::string body;
  friend bool operator==(const Action&, const Action&) = default;
};

struct PickItem {
  std::string label;
  int64_t value = 0;
  bool off = false;
  friend bool operator==(const PickItem&, const PickItem&) = default;
};

struct PickGroup {
  std::string title;
  int64_t value = 0;
  std::string kind;
  std::vector<PickItem> items;
  friend bool operator==(const PickGroup&, const PickGroup&) = default;
};

struct PickOption {
  std::string label;
  std::string kind;
  friend bool operator==(const PickOption&, const PickOption&) = default;
};

struct Step {
  std::string title;
  std::string field;
  std::string groupField;
  std::string from;
  std::vector<PickGroup> groups;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Prompt {
  // Always written, even when empty.
  std::string title;
  std::string label;
  std::string value;
  std::string field;
  // Left out when empty.
  std::string mode;  // "", "pick" or "wizard"
  std::string when;  // "after": send the button's own request first
  std::vector<PickGroup> groups;
  std::vector<PickOption> options;
  std::optional<Action> then;
  std::vector<Step> steps;
  friend bool operator==(const Prompt&, const Prompt&) = default;
};

struct Option {
  std::string label;
  Action act;  // JSON "do"
  friend bool operator==(const Option&, const Option&) = default;
};

// A match clock as a client runs it locally.
struct ClockData {
  std::string mode;
  int64_t baseMs = 0;
  bool running = false;
  int64_t startedAt = 0;
  int64_t limitMs = 0;
  friend bool operator==(const ClockData&, const ClockData&) = default;
};

struct Node {
  std::string t;  // "col", "row", "label", "button", "sep", "select", "clock"
  std::string id;
  std::vector<Node> c;
  std::string text;
  std::string style;
  int64_t flex = 0;
  bool off = false;
  std::optional<Action> act;  // JSON "do"
  std::string confirm;
  std::optional<ClockData> clock;
  std::optional<Prompt> prompt;
  std::string color;
  std::string ink;
  std::string align;
  std::vector<Option> opts;
  int64_t sel = 0;
  std::string key;
  std::string icon;
  friend bool operator==(const Node&, const Node&) = default;
};

struct KeyBind {
  std::string key;
  std::string node;
  friend bool operator==(const KeyBind&, const KeyBind&) = default;
};

struct View {
  int64_t schema = 1;
  std::string dock;
  std::string title;
  Node root;
  std::string layout;
  std::vector<KeyBind> keys;
  friend bool operator==(const View&, const View&) = default;
};

// Compact JSON text of a description (or one of its parts). Texts that are
// not valid UTF-8 (a hand-edited match file) are repaired, never refused.
std::string Encode(const View& v);
void appendNode(std::string& out, const Node& n);
void appendAction(std::string& out, const Action& a);
// The description's version: the first 6 bytes of the SHA-256 of its text,
// as 12 lower-case hexadecimal digits.
std::string Version(std::string_view encoded);

// A request body of loose keys, written in sorted key order whatever order
// they were set in. Setting a key again replaces it.
class Body {
 public:
  Body& set(std::string_view key, std::string_view text);
  Body& set(std::string_view key, const char* text) { return set(key, std::string_view(text)); }
  Body& set(std::string_view key, int64_t n);
  Body& set(std::string_view key, int n) { return set(key, int64_t(n)); }
  Body& set(std::string_view key, bool b);
  Body& setNumber(std::string_view key, double d);
  // A value that is already JSON text (a nested record).
  Body& setRaw(std::string_view key, std::string json);
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> kv_;
};

}  // namespace quarro::dock
