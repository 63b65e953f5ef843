/*
 * Converts tournament records to JSON values and back, and whole tournaments to and from file
 * text. Writing builds each object key by key, with larger records calling the writers of the
 * smaller ones. Reading goes through Reader: a decoder names its keys in turn, then tests once
 * whether an error was kept. Nested records and lists hand Reader another decoder, and an inner
 * error gains the outer key on its way up, so the final message gives the path to the bad value.
 */
#include "tournament/json.h"

#include <fmt/format.h>

#include "base/text.h"
#include "sport/json.h"

namespace quarro::tournament {
namespace {

using base::Json;

base::Error badKey(std::string_view key, std::string_view want) {
  return base::Error::make(base::ErrParse, fmt::format("{}: want {}", key, want));
}

Json pairJSON(const std::array<int64_t, 2>& p) { return Json::array({p[0], p[1]}); }

Json gameJSON(const sport::GameResult& g) {
  Json j = Json::object();
  j["score"] = pairJSON(g.score);
  j["winner"] = g.winner;
  return j;
}

Json gamesJSON(const std::vector<sport::GameResult>& games) {
  // Starting from an array rather than a default value matters for an empty list, which would
  // otherwise come out as null.
  Json a = Json::array();
  for (const auto& g : games) a.push_back(gameJSON(g));
  return a;
}

Json textsJSON(const std::vector<std::string>& texts) {
  Json a = Json::array();
  for (const auto& t : texts) a.push_back(t);
  return a;
}

// Reads the members of one JSON object; the first wrong type is kept and every
// later read is skipped, so a decoder reads straight through and checks once.
class Reader {
 public:
  explicit Reader(const Json& j) : j_(j) {
    // With the error set here, every read that follows does nothing and the decoder's closing test
    // reports it.
    if (!j.is_object()) err_ = base::Error::make(base::ErrParse, "want an object");
  }
  bool ok() const { return !err_.has_value(); }
  // Call only when ok() is false; otherwise there is no error to dereference.
  base::Error error() const { return *err_; }

  void text(std::string_view key, std::string& out) {
    if (ok() && !base::readString(j_, key, out)) err_ = badKey(key, "a text");
  }
  void integer(std::string_view key, int64_t& out) {
    if (ok() && !base::readInt(j_, key, out)) err_ = badKey(key, "a 64-bit integer");
  }
  void boolean(std::string_view key, bool& out) {
    if (ok() && !base::readBool(j_, key, out)) err_ = badKey(key, "true or false");
  }
  // Absent or null is [0, 0]; otherwise at most two integers, missing ones 0.
  void pair(std::string_view key, std::array<int64_t, 2>& out) {
    const Json* v = member(key);
    if (!v) return;
    if (!v->is_array() || v->size() > 2) return fail(key, "two integers");
    for (size_t i = 0; i < v->size(); ++i) {
      auto n = base::asInt((*v)[i]);
      if (!n) return fail(key, "two integers");
      // Elements are stored as they are read, so missing ones keep what out held: [7] over {0, 0}
      // gives {7, 0}. A bad second element leaves the first already stored, so out counts only if
      // ok() still holds at the end.
      out[i] = *n;
    }
  }
  void texts(std::string_view key, std::vector<std::string>& out) {
    list(key, out, [](const Json& e, std::string& s) -> base::Status {
      // A null element is refused here, although a null in place of the whole list is taken as
      // empty.
      if (!e.is_string()) return base::Error::make(base::ErrParse, "want a text");
      s = e.get<std::string>();
      return {};
    });
  }
  // Absent or null is an empty list; each element goes through decode.
  template <class T, class F>
  void list(std::string_view key, std::vector<T>& out, F decode) {
    const Json* v = member(key);
    if (!v) return;
    if (!v->is_array()) return fail(key, "a list");
    for (const auto& e : *v) {
      // A fresh item for each element keeps a key missing from one element from inheriting the
      // value of the element before.
      T item{};
      if (auto st = decode(e, item); !st) return nested(key, st.error());
      // Elements are appended and out is not cleared, so it should start empty. After an error it
      // still holds the elements before the bad one.
      out.push_back(std::move(item));
    }
  }
  // Absent or null leaves out unset.
  template <class T, class F>
  void record(std::string_view key, std::optional<T>& out, F decode) {
    const Json* v = member(key);
    if (!v) return;
    // Decoded aside and moved over only on success, so out is never left half filled.
    T item{};
    if (auto st = decode(*v, item); !st) return nested(key, st.error());
    out = std::move(item);
  }

 private:
  // Null stands for three cases that callers treat alike: an earlier error, an absent key and a
  // JSON null. The pointer leads into the value being read, not to a copy.
  const Json* member(std::string_view key) {
    if (!ok()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  // Overwrites err_ without a test, as nested does. The first error survives because both are
  // reached only after member has returned a value, which it does only while ok() holds.
  void fail(std::string_view key, std::string_view want) { err_ = badKey(key, want); }
  // "parse: matches: round: ..." rather than a kind in the middle of the text.
  void nested(std::string_view key, const base::Error& inner) {
    std::string_view text = inner.message();
    // The 7 is the length of "parse: ". A text in a match's round arrives as "parse: round: want a
    // 64-bit integer", loses the prefix, and gets "matches: " in front before the new error is
    // made with its own kind.
    if (inner.is(base::ErrParse) && base::startsWith(text, "parse: ")) text.remove_prefix(7);
    err_ = base::Error::make(base::ErrParse, fmt::format("{}: {}", key, text));
  }

  // Held by reference, so the JSON value must outlive the Reader.
  const Json& j_;
  std::optional<base::Error> err_;
};

base::Status gameFromJSON(const Json& j, sport::GameResult& g) {
  Reader r(j);
  r.pair("score", g.score);
  r.integer("winner", g.winner);
  if (!r.ok()) return r.error();
  return {};
}

// Gives the sport reader the (value, target) shape that record calls, under one name that can be
// passed as an argument.
base::Status configFromJSON(const Json& j, sport::Config& c) { return sport::fromJson(j, c); }

base::Status entrantFromJSON(const Json& j, Entrant& e) {
  Reader r(j);
  r.text("id", e.id);
  r.text("name", e.name);
  r.texts("players", e.players);
  r.integer("seed", e.seed);
  if (!r.ok()) return r.error();
  return {};
}

base::Status matchFromJSON(const Json& j, Match& m) {
  Reader r(j);
  r.text("id", m.id);
  r.integer("round", m.round);
  r.integer("number", m.number);
  r.text("label", m.label);
  r.text("a", m.a);
  r.text("b", m.b);
  r.text("court", m.court);
  r.integer("startAt", m.startAt);
  r.text("status", m.status);
  // record fills an optional while m.result is a plain value, so this local bridges the two. When
  // the key is absent or null, m.result keeps its initial value.
  std::optional<Result> result;
  r.record("result", result, [](const Json& v, Result& out) -> base::Status {
    Reader rr(v);
    rr.pair("score", out.score);
    rr.list("games", out.games, gameFromJSON);
    if (!rr.ok()) return rr.error();
    return {};
  });
  if (result) m.result = std::move(*result);
  r.text("winner", m.winner);
  r.boolean("draw", m.draw);
  r.text("next", m.next);
  r.integer("nextSlot", m.nextSlot);
  r.text("loserTo", m.loserTo);
  r.integer("loserSlot", m.loserSlot);
  if (!r.ok()) return r.error();
  return {};
}

// Serves both as the element decoder for a Spec's list and as the body of entrantSpecFromJSON.
// Reader never looks at keys it is not asked for, so an "id" or "seed" sent here is ignored
// without an error.
base::Status entrantSpecInto(const Json& j, EntrantSpec& e) {
  Reader r(j);
  r.text("name", e.name);
  r.texts("players", e.players);
  if (!r.ok()) return r.error();
  return {};
}

}  // namespace

Json toJSON(const Entrant& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["players"] = textsJSON(e.players);
  j["seed"] = e.seed;
  return j;
}

Json toJSON(const Result& r) {
  Json j = Json::object();
  j["score"] = pairJSON(r.score);
  j["games"] = gamesJSON(r.games);
  return j;
}

Json toJSON(const Match& m) {
  Json j = Json::object();
  j["id"] = m.id;
  j["round"] = m.round;
  j["number"] = m.number;
  j["label"] = m.label;
  j["a"] = m.a;
  j["b"] = m.b;
  j["court"] = m.court;
  j["startAt"] = m.startAt;
  j["status"] = m.status;
  // Written for every match, since the field is a plain value with no unset state.
  j["result"] = toJSON(m.result);
  j["winner"] = m.winner;
  j["draw"] = m.draw;
  j["next"] = m.next;
  j["nextSlot"] = m.nextSlot;
  j["loserTo"] = m.loserTo;
  j["loserSlot"] = m.loserSlot;
  return j;
}

Json toJSON(const Tournament& t) {
  Json j = Json::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["sport"] = t.sport;
  j["config"] = sport::toJson(t.config);
  j["format"] = t.format;
  j["pointsWin"] = t.pointsWin;
  j["pointsDraw"] = t.pointsDraw;
  Json entrants = Json::array();
  for (const auto& e : t.entrants) entrants.push_back(toJSON(e));
  j["entrants"] = std::move(entrants);
  Json matches = Json::array();
  for (const auto& m : t.matches) matches.push_back(toJSON(m));
  j["matches"] = std::move(matches);
  j["createdAt"] = t.createdAt;
  j["updatedAt"] = t.updatedAt;
  return j;
}

Json toJSON(const Summary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["sport"] = s.sport;
  j["format"] = s.format;
  j["entrants"] = s.entrants;
  j["matches"] = s.matches;
  j["done"] = s.done;
  j["champion"] = s.champion;
  j["updatedAt"] = s.updatedAt;
  return j;
}

Json toJSON(const StandingRow& r) {
  Json j = Json::object();
  j["entrant"] = r.entrant;
  j["played"] = r.played;
  j["won"] = r.won;
  j["drawn"] = r.drawn;
  j["lost"] = r.lost;
  // This key is a C++ keyword, so the member behind it has to carry another name.
  j["for"] = r.goalsFor;
  j["against"] = r.against;
  j["diff"] = r.diff;
  j["points"] = r.points;
  j["rank"] = r.rank;
  return j;
}

Json toJSON(const std::vector<Summary>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(toJSON(s));
  return a;
}

Json toJSON(const std::vector<StandingRow>& rows) {
  Json a = Json::array();
  for (const auto& r : rows) a.push_back(toJSON(r));
  return a;
}

// Checks the shape and types only. Whether format and status are known words, or whether a match's
// a, b and next refer to existing records, is not tested here.
base::Result<Tournament> tournamentFromJSON(const Json& j) {
  Tournament t;
  Reader r(j);
  r.text("id", t.id);
  r.text("name", t.name);
  r.text("sport", t.sport);
  std::optional<sport::Config> config;
  r.record("config", config, configFromJSON);
  if (config) t.config = std::move(*config);
  r.text("format", t.format);
  r.integer("pointsWin", t.pointsWin);
  r.integer("pointsDraw", t.pointsDraw);
  r.list("entrants", t.entrants, entrantFromJSON);
  r.list("matches", t.matches, matchFromJSON);
  r.integer("createdAt", t.createdAt);
  r.integer("updatedAt", t.updatedAt);
  // On an error the partly filled t is dropped, and the caller gets only the message.
  if (!r.ok()) return r.error();
  return t;
}

base::Result<EntrantSpec> entrantSpecFromJSON(const Json& j) {
  EntrantSpec e;
  if (auto st = entrantSpecInto(j, e); !st) return st.error();
  return e;
}

base::Result<Spec> specFromJSON(const Json& j) {
  Spec s;
  Reader r(j);
  r.text("name", s.name);
  r.text("sport", s.sport);
  // Unlike in tournamentFromJSON, the optional is the field itself, so a spec sent without a
  // config stays distinguishable from one that has it.
  r.record("config", s.config, configFromJSON);
  r.text("format", s.format);
  r.list("entrants", s.entrants, entrantSpecInto);
  r.boolean("shuffle", s.shuffle);
  r.integer("randSeed", s.randSeed);
  r.boolean("thirdPlace", s.thirdPlace);
  r.integer("legs", s.legs);
  r.integer("pointsWin", s.pointsWin);
  r.integer("pointsDraw", s.pointsDraw);
  if (!r.ok()) return r.error();
  return s;
}

base::Result<Outcome> outcomeFromJSON(const Json& j) {
  Outcome o;
  Reader r(j);
  r.pair("score", o.score);
  r.list("games", o.games, gameFromJSON);
  r.text("winner", o.winner);
  if (!r.ok()) return r.error();
  return o;
}

namespace {
template <class T>
bool into(base::Result<T> r, T& out) {
  if (!r) return false;
  out = std::move(r.value());
  return true;
}
}  // namespace

bool fromJson(const Json& j, Spec& out) { return into(specFromJSON(j), out); }
bool fromJson(const Json& j, Outcome& out) { return into(outcomeFromJSON(j), out); }
bool fromJson(const Json& j, EntrantSpec& out) { return into(entrantSpecFromJSON(j), out); }

// Escaping can run on the finished text because in JSON these characters occur only inside
// strings. Decoding needs no matching step, as the parser resolves the escapes.
std::string encodeFile(const Tournament& t) { return base::escapeHTMLInJSON(base::dumpJSONIndent(toJSON(t), 1)); }

base::Result<Tournament> decodeFile(std::string_view data) {
  auto j = base::parseJSON(data);
  // Text that is not JSON fails here with the parser's own error; well-formed JSON of the wrong
  // shape fails in tournamentFromJSON with the key path.
  if (!j) return j.error();
  return tournamentFromJSON(*j);
}

}  // namespace quarro::tournament
