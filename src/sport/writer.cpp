/*
 * Appends the JSON of a match state to a string in one pass, with no document in between. A small
 * chaining writer holds a reference to the output and one flag that decides whether the next key
 * needs a comma. Helpers for configs, teams, events and kicks each write one complete value
 * through that writer, and appendState calls them in the order the members appear. That order, and
 * the choice of which empty members to leave out, is part of the output and must match the
 * document form.
 */
#include "sport/writer.h"

#include <charconv>

#include "base/json.h"
#include "base/text.h"

namespace quarro::sport {
namespace {

class W {
 public:
  explicit W(std::string& out) : o(out) {}

  W& raw(std::string_view s) {
    o += s;
    return *this;
  }
  W& num(int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no terminator,
    // so the length comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    o.append(buf, r.ptr);
    return *this;
  }
  W& boolean(bool b) { return raw(b ? "true" : "false"); }
  W& str(std::string_view s) {
    appendString(o, s);
    return *this;
  }
  // ,"key": (the comma only after the first member)
  W& key(std::string_view k) {
    // The key goes out unescaped, so it must be plain text without quotes or backslashes.
    if (!first) o += ',';
    first = false;
    o += '"';
    o += k;
    o += "\":";
    return *this;
  }
  W& open() {
    o += '{';
    // One flag serves all depths. Opening an object sets it for the first member inside; close
    // clears it, because the enclosing object then holds at least the member just written.
    first = true;
    return *this;
  }
  W& close() {
    o += '}';
    first = false;
    return *this;
  }
  W& kv(std::string_view k, int64_t v) { return key(k).num(v); }
  W& kv(std::string_view k, std::string_view v) { return key(k).str(v); }
  // Has its own name because a bool given to kv would convert to int64_t and come out as 1 or 0.
  W& kvb(std::string_view k, bool v) { return key(k).boolean(v); }
  W& pair(std::string_view k, const Pair& p) {
    key(k).raw("[").num(p[0]).raw(",").num(p[1]).raw("]");
    return *this;
  }
  template <class T, class F>
  W& list(const T& items, F each) {
    o += '[';
    // Commas between items need their own flag, since an item that opens an object changes the
    // shared one. The callback must write exactly one value per item, without a comma.
    bool firstItem = true;
    for (const auto& e : items) {
      if (!firstItem) o += ',';
      firstItem = false;
      each(e);
    }
    o += ']';
    first = false;
    return *this;
  }

  std::string& o;
  bool first = true;
};

void config(W& w, const Config& c) {
  w.open()
      .kv("sport", c.sport)
      .kv("format", c.format)
      .kv("gameTo", c.gameTo)
      .kv("winBy", c.winBy)
      .kv("cap", c.cap)
      .kv("bestOf", c.bestOf)
      .kv("scoring", c.scoring)
      .kv("decidingTo", c.decidingTo)
      .kv("timeouts", c.timeouts)
      .kv("periodMin", c.periodMin)
      .kv("periods", c.periods)
      .kv("extraMin", c.extraMin)
      .kv("shotSec", c.shotSec)
      .close();
}

void strings(W& w, const std::vector<std::string>& v) {
  w.list(v, [&](const std::string& s) { w.str(s); });
}

void team(W& w, const Team& t) {
  w.open().kv("name", t.name);
  strings(w.key("players"), t.players);
  strings(w.key("avatars"), t.avatars);
  w.kv("club", t.club).kv("country", t.country).kv("rating", t.rating).kv("color", t.color);
  w.kv("short", t.shortName).kv("logo", t.logo).kv("color2", t.color2);
  w.key("squad").list(t.squad, [&](const Player& p) {
    w.open().kv("number", p.number).kv("name", p.name).kv("pos", p.pos).kvb("starter", p.starter);
    // A captain mark and a photo appear just for players who have them, whereas starter is written
    // even when false.
    if (p.captain) w.kvb("captain", true);
    if (!p.photo.empty()) w.kv("photo", p.photo);
    w.close();
  });
  w.kv("coach", t.coach).kv("formation", t.formation).close();
}

void event(W& w, const Event& e) {
  w.open().kv("type", e.type).kv("team", e.team);
  if (!e.player.empty()) w.kv("player", e.player);
  if (!e.kind.empty()) w.kv("kind", e.kind);
  w.kv("minute", e.minute);
  // Zero and the empty string mean "not given" for the optional members and drop them; team,
  // minute, period and at are written even when zero.
  if (e.extra != 0) w.kv("extra", e.extra);
  if (e.number != 0) w.kv("number", e.number);
  if (!e.reason.empty()) w.kv("reason", e.reason);
  if (!e.out.empty()) w.kv("out", e.out);
  if (e.outNumber != 0) w.kv("outNumber", e.outNumber);
  w.kv("period", e.period).kv("at", e.at).close();
}

void kicks(W& w, const std::vector<bool>& k) {
  // A side without kicks is null, not an empty array, so readers must accept both null and a list.
  if (k.empty()) {
    w.raw("null");
    return;
  }
  w.list(k, [&](bool b) { w.boolean(b); });
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  if (!base::validUTF8(s)) {
    // Rare: let the library replace invalid bytes exactly as it always does.
    out += base::dumpJSON(base::Json(std::string(s)));
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // The byte must be unsigned: as a negative char, the bytes of a letter such as "Đ" would pass
  // the test for control characters below and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

void appendState(std::string& out, const State& s) {
  // Text already in the string stays in front, which lets a caller embed the state in a larger
  // object.
  W w(out);
  w.open();
  config(w.key("config"), s.config);
  w.key("teams").raw("[");
  team(w, s.teams[0]);
  w.raw(",");
  team(w, s.teams[1]);
  w.raw("]");
  w.first = false;
  w.pair("score", s.score);
  w.key("server").open().kv("team", s.server.team).kv("number", s.server.number).close();
  w.kv("gameNo", s.gameNo);
  w.key("games").list(s.games, [&](const GameResult& g) { w.open().pair("score", g.score).kv("winner", g.winner).close(); });
  w.pair("wins", s.wins).kv("winner", s.winner).kv("period", s.period).pair("timeouts", s.timeouts);
  w.key("cards").list(s.cards, [&](const Cards& c) { w.open().kv("yellow", c.yellow).kv("red", c.red).close(); });
  w.key("events").list(s.events, [&](const Event& e) { event(w, e); });
  w.key("clocks").list(s.clocks, [&](const Clock& c) {
    w.open()
        .kv("id", c.id)
        .kv("mode", c.mode)
        .kv("baseMs", c.baseMs)
        .kvb("running", c.running)
        .kv("startedAt", c.startedAt)
        .kv("limitMs", c.limitMs)
        .close();
  });
  w.kv("label", s.label);
  // A match without a link has no such member at all, not a null one; the shootout below follows
  // the same rule.
  if (s.link) w.key("link").open().kv("tournament", s.link->tournament).kv("match", s.link->match).close();
  w.kv("callout", s.callout).kv("notice", s.notice);
  w.key("pointFor").raw("[").boolean(s.pointFor[0]).raw(",").boolean(s.pointFor[1]).raw("]");
  w.kv("added", s.added);
  w.key("streak").open().kv("team", s.streak.team).kv("points", s.streak.points).close();
  w.key("stats").list(s.stats, [&](const Stats& st) {
    w.open()
        .kv("shots", st.shots)
        .kv("onTarget", st.onTarget)
        .kv("corners", st.corners)
        .kv("fouls", st.fouls)
        .kv("offsides", st.offsides)
        .close();
  });
  w.pair("possession", s.possession);
  if (s.shootout) {
    // The two kick lists sit in a hand-written array, since each may be null; the closing bracket
    // must come before the object is closed.
    w.key("shootout").open().kv("first", s.shootout->first).key("kicks").raw("[");
    kicks(w, s.shootout->kicks[0]);
    w.raw(",");
    kicks(w, s.shootout->kicks[1]);
    w.raw("]").close();
  }
  w.kvb("serverNumbers", s.serverNumbers).close();
}

}  // namespace quarro::sport
