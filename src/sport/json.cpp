/*
 * Converts the records of a match, its commands and the sport descriptions to JSON and back.
 * Reading goes through Reader, which takes one key at a time, remembers the first value of the
 * wrong type and gives it back as a status once the record is done; nested records recurse through
 * fromJson. Writing builds a tree with toJson, except that encodeState appends a state straight to
 * text with appendState. Decoding checks types, while usable() separately checks the side and
 * winner numbers of a state. The key names in a toJson and its fromJson must stay the same, or a
 * value is lost on the way back.
 */
#include "sport/json.h"

#include "sport/rules.h"
#include "sport/writer.h"

namespace quarro::sport {
namespace {

using base::Json;

// Declared ahead of Reader because its templates call fromJson by plain name. The
// std::vector<bool> overload depends on this most: its argument types belong to other namespaces,
// so argument-dependent lookup would not find a definition further down.
base::Status fromJson(const Json& j, GameResult& out);
base::Status fromJson(const Json& j, Server& out);
base::Status fromJson(const Json& j, Cards& out);
base::Status fromJson(const Json& j, Streak& out);
base::Status fromJson(const Json& j, Stats& out);
base::Status fromJson(const Json& j, std::vector<bool>& out);

base::Error typeError(std::string_view what) { return base::Error::make(base::ErrJSON, std::string("wrong type for ") + std::string(what)); }

// Collects the first type mismatch while a record is read key by key.
class Reader {
 public:
  // A null record counts as one with no keys, and the fields keep their defaults. Any other
  // non-object fails at once under the bare record name, such as "team", and later mismatches do
  // not replace that name.
  Reader(const Json& j, std::string_view record) : j_(j), record_(record) {
    if (!j.is_null() && !j.is_object()) failed_ = std::string(record);
  }
  bool isNull() const { return j_.is_null(); }
  // The null test comes first, so the base readers are not called on a null record. A mismatch
  // does not stop the reading: the remaining keys are still tried, and the output may be half
  // filled when status() reports the failure.
  void i(std::string_view key, int64_t& out) { check(!isNull() && !base::readInt(j_, key, out), key); }
  void b(std::string_view key, bool& out) { check(!isNull() && !base::readBool(j_, key, out), key); }
  void s(std::string_view key, std::string& out) { check(!isNull() && !base::readString(j_, key, out), key); }
  // A value that must be present and not null to mean anything.
  const Json* get(std::string_view key) const {
    // Absent and null look the same to the caller. The pointer leads into the document given to
    // the constructor and lasts no longer than that document does.
    if (isNull()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void optString(std::string_view key, std::optional<std::string>& out) {
    // An absent or null key leaves the optional unset while "" sets it to an empty text, so a
    // command can tell "leave this alone" from "clear this".
    const Json* v = get(key);
    if (!v) return;
    if (!v->is_string()) return fail(key);
    out = v->get<std::string>();
  }
  template <class T>
  void list(std::string_view key, std::vector<T>& out) {
    const Json* v = get(key);
    if (!v) return;
    if (!v->is_array()) return fail(key);
    for (const auto& e : *v) {
      // Each element starts as a default item and a null element leaves it so, but it is still
      // appended, which keeps the later elements at their positions. Elements read before a bad
      // one stay in the list; the failed status tells the caller to drop them.
      T item{};
      if (!readOne(e, item)) return fail(key);
      out.push_back(std::move(item));
    }
  }
  // Pairs from stored records: extra elements are ignored, missing ones stay zero.
  template <class T>
  void pair(std::string_view key, std::array<T, 2>& out) {
    const Json* v = get(key);
    if (!v) return;
    if (!v->is_array()) return fail(key);
    // [3] gives {3, 0} on a freshly cleared pair, and [3, 1, 9] gives {3, 1}.
    for (size_t n = 0; n < 2 && n < v->size(); n++)
      if (!readOne((*v)[n], out[n])) return fail(key);
  }
  template <class T>
  void record(std::string_view key, T& out) {
    const Json* v = get(key);
    // The nested record's own message is dropped in favour of this key: a text in gameTo inside a
    // state is reported as "state.config", not "config.gameTo".
    if (v && !fromJson(*v, out)) fail(key);
  }
  template <class T>
  void optRecord(std::string_view key, std::optional<T>& out) {
    const Json* v = get(key);
    if (!v) return;
    // Decoded into a local first, so a record that fails leaves the optional unset rather than
    // half filled.
    T item{};
    if (!fromJson(*v, item)) return fail(key);
    out = std::move(item);
  }
  void fail(std::string_view key) {
    // Only the first failure is kept, as "record.key", for example "clock.baseMs".
    if (failed_.empty()) failed_ = std::string(record_) + "." + std::string(key);
  }
  base::Status status() const {
    if (failed_.empty()) return {};
    return typeError(failed_);
  }

 private:
  void check(bool bad, std::string_view key) {
    if (bad) fail(key);
  }
  static bool readOne(const Json& e, int64_t& out) {
    // Null succeeds without touching the output, so the element keeps the default its caller put
    // there.
    if (e.is_null()) return true;
    auto v = base::asInt(e);
    if (!v) return false;
    out = *v;
    return true;
  }
  static bool readOne(const Json& e, bool& out) {
    if (e.is_null()) return true;
    if (!e.is_boolean()) return false;
    out = e.get<bool>();
    return true;
  }
  static bool readOne(const Json& e, std::string& out) {
    if (e.is_null()) return true;
    if (!e.is_string()) return false;
    out = e.get<std::string>();
    return true;
  }
  template <class T>
  static bool readOne(const Json& e, T& out) {
    // Reached for types without an overload of their own above, since a non-template match wins.
    // It covers the nested records and the kick lists.
    return bool(fromJson(e, out));
  }

  const Json& j_;
  std::string_view record_;
  std::string failed_;
};

template <class T>
Json pairJson(const std::array<T, 2>& p) {
  return Json::array({p[0], p[1]});
}

template <class T>
Json listJson(const std::vector<T>& v) {
  // Starting from an array makes an empty list come out as [] and not as null, which is what a
  // default Json value would give.
  Json a = Json::array();
  for (const auto& e : v) {
    // Texts and integers go in as they are; other types need their own toJson. The branch not
    // taken is not compiled for T.
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, int64_t>) {
      a.push_back(e);
    } else {
      a.push_back(toJson(e));
    }
  }
  return a;
}

Json kicksJson(const std::vector<bool>& k) {
  // A side without kicks is written as null, and the kick list reader turns null back into an
  // empty list, so the pair survives a round trip.
  if (k.empty()) return nullptr;
  Json a = Json::array();
  for (bool b : k) a.push_back(b);
  return a;
}

}  // namespace

Json toJson(const Config& c) {
  return Json{{"sport", c.sport},           {"format", c.format},       {"gameTo", c.gameTo},
              {"winBy", c.winBy},           {"cap", c.cap},             {"bestOf", c.bestOf},
              {"scoring", c.scoring},       {"decidingTo", c.decidingTo}, {"timeouts", c.timeouts},
              {"periodMin", c.periodMin},   {"periods", c.periods},     {"extraMin", c.extraMin},
              {"shotSec", c.shotSec}};
}

Json toJson(const Player& p) {
  Json j{{"number", p.number}, {"name", p.name}, {"pos", p.pos}, {"starter", p.starter}};
  // Captain and photo appear only when set, which keeps the squad lists short.
  if (p.captain) j["captain"] = true;
  if (!p.photo.empty()) j["photo"] = p.photo;
  return j;
}

Json toJson(const Team& t) {
  return Json{{"name", t.name},       {"players", listJson(t.players)}, {"avatars", listJson(t.avatars)},
              {"club", t.club},       {"country", t.country},           {"rating", t.rating},
              {"color", t.color},     {"short", t.shortName},           {"logo", t.logo},
              {"color2", t.color2},   {"squad", listJson(t.squad)},     {"coach", t.coach},
              {"formation", t.formation}};
}

Json toJson(const Link& l) { return Json{{"tournament", l.tournament}, {"match", l.match}}; }

Json toJson(const Choice& c) { return Json{{"id", c.id}, {"name", c.name}}; }

Json toJson(const Clock& c) {
  return Json{{"id", c.id},           {"mode", c.mode},           {"baseMs", c.baseMs},
              {"running", c.running}, {"startedAt", c.startedAt}, {"limitMs", c.limitMs}};
}

Json toJson(const Event& e) {
  Json j{{"type", e.type}, {"team", e.team}};
  if (!e.player.empty()) j["player"] = e.player;
  if (!e.kind.empty()) j["kind"] = e.kind;
  j["minute"] = e.minute;
  if (e.extra != 0) j["extra"] = e.extra;
  if (e.number != 0) j["number"] = e.number;
  if (!e.reason.empty()) j["reason"] = e.reason;
  if (!e.out.empty()) j["out"] = e.out;
  if (e.outNumber != 0) j["outNumber"] = e.outNumber;
  j["period"] = e.period;
  j["at"] = e.at;
  return j;
}

Json toJson(const Shootout& s) {
  // After one scored kick by side 0 the value of kicks is [[true], null].
  return Json{{"first", s.first}, {"kicks", Json::array({kicksJson(s.kicks[0]), kicksJson(s.kicks[1])})}};
}

// Builds the tree form of a state. encodeState does not call this but goes through appendState, so
// a new field has to be considered on both paths as well as in fromJson.
Json toJson(const State& s) {
  Json j;
  j["config"] = toJson(s.config);
  j["teams"] = Json::array({toJson(s.teams[0]), toJson(s.teams[1])});
  j["score"] = pairJson(s.score);
  j["server"] = Json{{"team", s.server.team}, {"number", s.server.number}};
  j["gameNo"] = s.gameNo;
  Json games = Json::array();
  for (const auto& g : s.games) games.push_back(Json{{"score", pairJson(g.score)}, {"winner", g.winner}});
  j["games"] = std::move(games);
  j["wins"] = pairJson(s.wins);
  j["winner"] = s.winner;
  j["period"] = s.period;
  j["timeouts"] = pairJson(s.timeouts);
  Json cards = Json::array();
  for (const auto& c : s.cards) cards.push_back(Json{{"yellow", c.yellow}, {"red", c.red}});
  j["cards"] = std::move(cards);
  j["events"] = listJson(s.events);
  j["clocks"] = listJson(s.clocks);
  j["label"] = s.label;
  // Link and shootout have no key at all when unset, and optRecord reads a missing key as unset.
  if (s.link) j["link"] = toJson(*s.link);
  j["callout"] = s.callout;
  j["notice"] = s.notice;
  j["pointFor"] = pairJson(s.pointFor);
  j["added"] = s.added;
  j["streak"] = Json{{"team", s.streak.team}, {"points", s.streak.points}};
  Json stats = Json::array();
  for (const auto& st : s.stats)
    stats.push_back(Json{{"shots", st.shots},
                         {"onTarget", st.onTarget},
                         {"corners", st.corners},
                         {"fouls", st.fouls},
                         {"offsides", st.offsides}});
  j["stats"] = std::move(stats);
  j["possession"] = pairJson(s.possession);
  if (s.shootout) j["shootout"] = toJson(*s.shootout);
  j["serverNumbers"] = s.serverNumbers;
  return j;
}

Json toJson(const Command& c) {
  Json j{{"type", c.type}, {"team", c.team}, {"number", c.number}};
  if (!c.player.empty()) j["player"] = c.player;
  if (!c.kind.empty()) j["kind"] = c.kind;
  if (!c.label.empty()) j["label"] = c.label;
  if (c.slot != 0) j["slot"] = c.slot;
  // Tests whether the optional is set, not whether the text is empty: an empty text still gets its
  // key, because it means the field is to be cleared.
  auto opt = [&](const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
  };
  opt("avatar", c.avatar);
  opt("club", c.club);
  opt("country", c.country);
  opt("rating", c.rating);
  opt("color", c.color);
  opt("color2", c.color2);
  opt("logo", c.logo);
  opt("short", c.shortName);
  if (!c.text.empty()) j["text"] = c.text;
  if (!c.clock.empty()) j["clock"] = c.clock;
  if (c.value != 0) j["value"] = c.value;
  if (c.link) j["link"] = toJson(*c.link);
  if (c.teams) {
    Json teams = Json::array();
    for (int side = 0; side < 2; side++) {
      Json t = toJson((*c.teams)[side]);
      // The team's toJson writes avatars even when the list is empty. The key is removed when the
      // sender gave none, since fromJson sets teamsHaveAvatars from the presence of the key and
      // would otherwise read "not sent" as "no avatars".
      if (!c.teamsHaveAvatars[side]) t.erase("avatars");
      teams.push_back(std::move(t));
    }
    j["teams"] = std::move(teams);
  }
  if (c.config) j["config"] = toJson(*c.config);
  // The squad travels under the key "payload", with its members under "players"; squadOf reads the
  // same names.
  if (c.squad) j["payload"] = Json{{"coach", c.squad->coach}, {"formation", c.squad->formation},
                                    {"players", listJson(c.squad->players)}};
  return j;
}

Json toJson(const Info& i) {
  Json j{{"id", i.id}, {"name", i.name}, {"defaults", toJson(i.defaults)}};
  j["gameToOptions"] = listJson(i.gameToOptions);
  j["formats"] = listJson(i.formats);
  j["bestOfOptions"] = listJson(i.bestOfOptions);
  j["scoringModes"] = listJson(i.scoringModes);
  // Left out when empty, unlike the other lists here, which are written as [].
  if (!i.periodMinOptions.empty()) j["periodMinOptions"] = listJson(i.periodMinOptions);
  j["pointCommand"] = i.pointCommand;
  j["pointLabel"] = i.pointLabel;
  j["features"] = listJson(i.features);
  j["scoreIsResult"] = i.scoreIsResult;
  j["periodNames"] = listJson(i.periodNames);
  j["gameName"] = i.gameName;
  Json stats = Json::array();
  for (const auto& k : i.stats)
    stats.push_back(Json{{"id", k.id}, {"label", k.label}, {"field", k.field}, {"onAirLabel", k.onAirLabel}});
  j["stats"] = std::move(stats);
  return j;
}

Json infoList() {
  Json list = Json::array();
  for (const auto& i : List()) list.push_back(toJson(i));
  return list;
}

base::Status fromJson(const Json& j, Config& out) {
  // Cleared first so that keys missing from the document give defaults and nothing remains from an
  // earlier use of the object. The other record readers do the same. Only types are checked here:
  // a periods of 9 is read as 9, and the sport's rules bring it into range.
  out = {};
  Reader r(j, "config");
  r.s("sport", out.sport);
  r.s("format", out.format);
  r.i("gameTo", out.gameTo);
  r.i("winBy", out.winBy);
  r.i("cap", out.cap);
  r.i("bestOf", out.bestOf);
  r.s("scoring", out.scoring);
  r.i("decidingTo", out.decidingTo);
  r.i("timeouts", out.timeouts);
  r.i("periodMin", out.periodMin);
  r.i("periods", out.periods);
  r.i("extraMin", out.extraMin);
  r.i("shotSec", out.shotSec);
  return r.status();
}

base::Status fromJson(const Json& j, Player& out) {
  out = {};
  Reader r(j, "player");
  r.i("number", out.number);
  r.s("name", out.name);
  r.s("pos", out.pos);
  r.b("starter", out.starter);
  r.b("captain", out.captain);
  r.s("photo", out.photo);
  return r.status();
}

base::Status fromJson(const Json& j, Team& out) {
  out = {};
  Reader r(j, "team");
  r.s("name", out.name);
  r.list("players", out.players);
  r.list("avatars", out.avatars);
  r.s("club", out.club);
  r.s("country", out.country);
  r.s("rating", out.rating);
  r.s("color", out.color);
  r.s("short", out.shortName);
  r.s("logo", out.logo);
  r.s("color2", out.color2);
  // One squad member with a wrong type fails the whole team, reported as "team.squad".
  r.list("squad", out.squad);
  r.s("coach", out.coach);
  r.s("formation", out.formation);
  return r.status();
}

base::Status fromJson(const Json& j, Link& out) {
  out = {};
  Reader r(j, "link");
  r.s("tournament", out.tournament);
  r.s("match", out.match);
  return r.status();
}

base::Status fromJson(const Json& j, Clock& out) {
  out = {};
  Reader r(j, "clock");
  r.s("id", out.id);
  r.s("mode", out.mode);
  r.i("baseMs", out.baseMs);
  r.b("running", out.running);
  r.i("startedAt", out.startedAt);
  r.i("limitMs", out.limitMs);
  return r.status();
}

base::Status fromJson(const Json& j, Event& out) {
  out = {};
  Reader r(j, "event");
  r.s("type", out.type);
  // Any integer is accepted as the side; usable() tests the range afterwards.
  r.i("team", out.team);
  r.s("player", out.player);
  r.s("kind", out.kind);
  r.i("minute", out.minute);
  r.i("extra", out.extra);
  r.i("number", out.number);
  r.s("reason", out.reason);
  r.s("out", out.out);
  r.i("outNumber", out.outNumber);
  r.i("period", out.period);
  r.i("at", out.at);
  return r.status();
}

namespace {
// null is not an empty squad: reading it as one would wipe squad, coach and
// formation.
std::optional<Squad> squadOf(const Json& j) {
  // An unset result means there is no usable squad. It does not fail the command, so whoever
  // applies the command must test squad before using it.
  if (!j.is_object()) return std::nullopt;
  Squad s;
  if (!base::readString(j, "coach", s.coach) || !base::readString(j, "formation", s.formation)) return std::nullopt;
  // Absent or null players inside a real object give a squad with an empty list, whereas any other
  // non-array refuses the whole squad.
  if (auto p = j.find("players"); p != j.end() && !p->is_null()) {
    if (!p->is_array()) return std::nullopt;
    for (const auto& e : *p) {
      Player pl;
      // One unreadable player refuses the squad, so a partial list never replaces a full one.
      if (!fromJson(e, pl)) return std::nullopt;
      s.players.push_back(std::move(pl));
    }
  }
  return s;
}
base::Status fromJson(const Json& j, GameResult& out) {
  out = {};
  Reader r(j, "game");
  r.pair("score", out.score);
  r.i("winner", out.winner);
  return r.status();
}
base::Status fromJson(const Json& j, Server& out) {
  out = {};
  Reader r(j, "server");
  r.i("team", out.team);
  r.i("number", out.number);
  return r.status();
}
base::Status fromJson(const Json& j, Cards& out) {
  out = {};
  Reader r(j, "cards");
  r.i("yellow", out.yellow);
  r.i("red", out.red);
  return r.status();
}
base::Status fromJson(const Json& j, Streak& out) {
  out = {};
  Reader r(j, "streak");
  r.i("team", out.team);
  r.i("points", out.points);
  return r.status();
}
base::Status fromJson(const Json& j, Stats& out) {
  out = {};
  Reader r(j, "stats");
  r.i("shots", out.shots);
  r.i("onTarget", out.onTarget);
  r.i("corners", out.corners);
  r.i("fouls", out.fouls);
  r.i("offsides", out.offsides);
  return r.status();
}
base::Status fromJson(const Json& j, std::vector<bool>& out) {
  out.clear();
  if (j.is_null()) return {};
  if (!j.is_array()) return typeError("kicks");
  for (const auto& e : j) {
    // Stricter than the other lists: a null entry is refused too, because each kick is either true
    // for a goal or false for a miss.
    if (!e.is_boolean()) return typeError("kicks");
    out.push_back(e.get<bool>());
  }
  return {};
}
}  // namespace

base::Status fromJson(const Json& j, Shootout& out) {
  out = {};
  Reader r(j, "shootout");
  r.i("first", out.first);
  // Each of the two elements is a kick list of its own, and null stands for a side that has not
  // kicked yet.
  r.pair("kicks", out.kicks);
  return r.status();
}

base::Status fromJson(const Json& j, State& out) {
  // A stored state decodes missing keys to zero, not to the template.
  out = {};
  // These two are set by hand after the reset. A stored state without a winner key therefore reads
  // as won by side 0; a match still open has to store -1.
  out.gameNo = 0;
  out.winner = 0;
  // A null document is refused here, although null is accepted for the records nested inside a
  // state.
  if (!j.is_object()) return typeError("state");
  Reader r(j, "state");
  r.record("config", out.config);
  r.pair("teams", out.teams);
  r.pair("score", out.score);
  r.record("server", out.server);
  r.i("gameNo", out.gameNo);
  r.list("games", out.games);
  r.pair("wins", out.wins);
  r.i("winner", out.winner);
  r.i("period", out.period);
  r.pair("timeouts", out.timeouts);
  r.pair("cards", out.cards);
  r.list("events", out.events);
  r.list("clocks", out.clocks);
  r.s("label", out.label);
  r.optRecord("link", out.link);
  r.s("callout", out.callout);
  r.s("notice", out.notice);
  r.pair("pointFor", out.pointFor);
  r.i("added", out.added);
  r.record("streak", out.streak);
  r.pair("stats", out.stats);
  r.pair("possession", out.possession);
  r.optRecord("shootout", out.shootout);
  r.b("serverNumbers", out.serverNumbers);
  return r.status();
}

base::Status fromJson(const Json& j, Command& out) {
  out = {};
  if (!j.is_object()) return typeError("command");
  Reader r(j, "command");
  r.s("type", out.type);
  r.i("team", out.team);
  r.i("number", out.number);
  r.s("player", out.player);
  r.s("kind", out.kind);
  r.s("label", out.label);
  r.i("slot", out.slot);
  r.optString("avatar", out.avatar);
  r.optString("club", out.club);
  r.optString("country", out.country);
  r.optString("rating", out.rating);
  r.optString("color", out.color);
  r.optString("color2", out.color2);
  r.optString("logo", out.logo);
  r.optString("short", out.shortName);
  r.s("text", out.text);
  r.s("clock", out.clock);
  r.i("value", out.value);
  r.optRecord("link", out.link);
  r.optRecord("config", out.config);
  // Returned before the teams are looked at, so a mismatch in a plain field is the one reported.
  if (auto st = r.status(); !st) return st;
  // Absent or null teams mean the command carries none, and badTeams is not raised for them.
  if (const Json* t = r.get("teams")) {
    // Both sides or nothing: a short list would silently blank a side.
    if (!t->is_array() || t->size() != 2 || !(*t)[0].is_object() || !(*t)[1].is_object()) {
      // A malformed pair raises a flag instead of failing the decode, so the caller can still see
      // the command's type and decide on the answer.
      out.badTeams = true;
    } else {
      Teams teams;
      for (int side = 0; side < 2; side++) {
        // Here the team's own error goes out, such as "team.name", and out.teams stays unset
        // because both sides are first read into a local.
        if (auto st = fromJson((*t)[side], teams[side]); !st) return st;
        auto a = (*t)[side].find("avatars");
        // "avatars": [] counts as sent and so can empty the list; a missing or null key does not.
        out.teamsHaveAvatars[side] = a != (*t)[side].end() && !a->is_null();
      }
      out.teams = std::move(teams);
    }
  }
  if (auto p = j.find("payload"); p != j.end()) out.squad = squadOf(*p);
  return {};
}

// Checks that the stored side numbers are 0 or 1, since the rules use them as indexes into
// two-element arrays such as score and teams. parseState does not call this, so a state read from
// text has to be passed through here before it is played on.
bool usable(const State& st) {
  if (!validSide(st.server.team)) return false;
  // -1 is a match still open, 0 and 1 the winning side, and 2 a draw, which football sets when the
  // match ends level. A finished game in the list below has no such extra values.
  if (st.winner < -1 || st.winner > 2) return false;
  if (!validSide(st.streak.team)) return false;
  for (const auto& g : st.games)
    if (!validSide(g.winner)) return false;
  for (const auto& e : st.events)
    if (!validSide(e.team)) return false;
  if (st.shootout && !validSide(st.shootout->first)) return false;
  return true;
}

std::string encodeState(const State& st) {
  std::string out;
  // Room for a short state without regrowing the text; a long event log still makes it grow.
  out.reserve(2048);
  appendState(out, st);
  return out;
}

namespace {
// One JSON value decoded into a record by its fromJson.
template <class T>
base::Result<T> parseRecord(std::string_view text) {
  // Bad JSON text and a well-formed value of the wrong shape both come back as the error of the
  // result, so a half-filled record never leaves this function.
  auto j = base::parseJSON(text);
  if (!j) return j.error();
  T out;
  if (auto s = fromJson(*j, out); !s) return s.error();
  return out;
}
}  // namespace

base::Result<State> parseState(std::string_view text) { return parseRecord<State>(text); }
// Success does not mean the command is complete: badTeams may be set, and a payload that could not
// be read leaves squad unset.
base::Result<Command> parseCommand(std::string_view text) { return parseRecord<Command>(text); }

std::string encodeCommand(const Command& c) { return base::dumpJSON(toJson(c)); }

}  // namespace quarro::sport
