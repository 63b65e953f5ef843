/*
 * Turns the records of the look into JSON and back by handing each record's member list to one of
 * two visitors: Encoder writes every member into a Json object, Decoder reads members out of one.
 * A nested record leads back in through toJson or decodeObject, so the same visitors serve at each
 * depth. Ticker rows and the shared part are spelled out by hand. Decoding checks JSON types only;
 * ranges and permitted words are left to Normalize, which has to run on whatever was decoded
 * before it is used as a look.
 */
#include "theme/json.h"

#include <utility>

namespace quarro::theme {
using base::Error;
using base::Json;
using base::Status;

namespace {

// Every record lists its members once, in key order; encoding and decoding
// both walk that list, so the two can never disagree on a key or its place.
template <class C, class V>
void fields(C& c, V&& v) {
  v("accent", c.accent);
  v("accentInk", c.accentInk);
  v("panel", c.panel);
  v("header", c.header);
  v("text", c.text);
}

// The record binds as const when encoding and as mutable when decoding, which is why its type is
// deduced and not written out.
template <class V>
void markFields(auto& m, V&& v) {
  v("on", m.on);
  v("anchor", m.anchor);
  v("size", m.size);
  v("marginX", m.marginX);
  v("marginY", m.marginY);
  v("effect", m.effect);
  v("every", m.every);
}

template <class V>
void tickerFields(auto& t, V&& v) {
  v("enabled", t.enabled);
  v("transparent", t.transparent);
  v("size", t.size);
  v("offset", t.offset);
  v("logoEffect", t.logoEffect);
  v("logoEvery", t.logoEvery);
  v("items", t.items);
  v("speed", t.speed);
  v("position", t.position);
}

// Renaming a key here also changes what is read: a saved file that still has the old key counts as
// lacking the member, because unknown keys are passed over without an error.
template <class V>
void settingsFields(auto& s, V&& v) {
  v("anchor", s.anchor);
  v("scale", s.scale);
  v("marginX", s.marginX);
  v("marginY", s.marginY);
  v("palette", s.palette);
  v("colors", s.colors);
  v("logo", s.logo);
  v("mark", s.mark);
  v("boardW", s.boardW);
  v("boardH", s.boardH);
  v("winStyle", s.winStyle);
  v("hideServe", s.hideServe);
  v("teamBar", s.teamBar);
  v("summaryAuto", s.summaryAuto);
  v("hideAvatars", s.hideAvatars);
  v("hideStreak", s.hideStreak);
  v("serveClock", s.serveClock);
  v("serveClockManual", s.serveClockManual);
  v("shortNames", s.shortNames);
  v("hideScorers", s.hideScorers);
  v("lineupStyle", s.lineupStyle);
  v("hideBench", s.hideBench);
  v("hideCoach", s.hideCoach);
  v("plainShirt", s.plainShirt);
  v("goalStyle", s.goalStyle);
  v("noSparks", s.noSparks);
  v("goalLogoBg", s.goalLogoBg);
  v("goalHold", s.goalHold);
  v("scorerOff", s.scorerOff);
  v("hideShootout", s.hideShootout);
  v("scorerStyle", s.scorerStyle);
  v("scorerPos", s.scorerPos);
  v("scorerDelay", s.scorerDelay);
  v("scorerHold", s.scorerHold);
  v("subStyle", s.subStyle);
  v("subPos", s.subPos);
  v("subHold", s.subHold);
  v("barLayout", s.barLayout);
  v("cardStyle", s.cardStyle);
  v("barShape", s.barShape);
  v("barGlass", s.barGlass);
  v("hideLogos", s.hideLogos);
  v("hideKit", s.hideKit);
  v("timeoutOpacity", s.timeoutOpacity);
  v("title", s.title);
  v("subtitle", s.subtitle);
  v("skin", s.skin);
  v("skinImage", s.skinImage);
  v("replayLogo", s.replayLogo);
  v("standbyImage", s.standbyImage);
  v("leagueLogo", s.leagueLogo);
  v("replayTitle", s.replayTitle);
  v("replaySub", s.replaySub);
  v("ticker", s.ticker);
}

// The member's type picks the encode overload, so a member of a new type needs one here and a
// matching decode in Decoder.
struct Encoder {
  Json& out;
  template <class T>
  void operator()(const char* key, const T& v) {
    out[key] = encode(v);
  }
  static Json encode(const std::string& v) { return v; }
  static Json encode(int64_t v) { return v; }
  static Json encode(bool v) { return v; }
  static Json encode(const Colors& v) { return toJson(v); }
  static Json encode(const Mark& v) { return toJson(v); }
  static Json encode(const Ticker& v) { return toJson(v); }
  // No rows give [] and not null; a reader that wants null has to be given it separately, as
  // encodeFile does for the sports.
  static Json encode(const std::vector<TickerItem>& rows) {
    Json a = Json::array();
    for (const auto& r : rows) a.push_back(toJson(r));
    return a;
  }
};

// The key goes through dumpJSON to be quoted and escaped, giving for example: cannot decode
// "scale": want an integer.
Error wrongType(std::string_view key, std::string_view want) {
  return Error::make(base::ErrJSON, "cannot decode " + base::dumpJSON(Json(std::string(key))) + ": want " +
                                        std::string(want));
}

// Declared ahead because Decoder's nested overloads call it, while its body needs the complete
// Decoder.
Status decodeObject(const Json& j, std::string_view what, auto&& walk);

// Decodes the members of one object; the first wrong type ends it.
struct Decoder {
  const Json& in;
  Status status;

  template <class T>
  void operator()(const char* key, T& v) {
    // After a failure the walk still visits the remaining members, but each visit returns here.
    // Members decoded before the failure keep their new values, so a caller that must not see a
    // half-filled record decodes into a fresh one.
    if (!status.ok()) return;
    auto it = in.find(key);
    if (it == in.end() || it->is_null()) {
      // For the row list alone, null differs from absent: null empties the list, a missing key
      // keeps the rows already there.
      if constexpr (std::is_same_v<T, std::vector<TickerItem>>) {
        if (it != in.end()) v.clear();
      }
      return;
    }
    status = decode(key, *it, v);
  }

  static Status decode(std::string_view key, const Json& j, std::string& v) {
    if (!j.is_string()) return wrongType(key, "a text");
    v = j.get<std::string>();
    return {};
  }
  static Status decode(std::string_view key, const Json& j, int64_t& v) {
    auto n = base::asInt(j);
    if (!n) return wrongType(key, "an integer");
    v = *n;
    return {};
  }
  static Status decode(std::string_view key, const Json& j, bool& v) {
    if (!j.is_boolean()) return wrongType(key, "a flag");
    v = j.get<bool>();
    return {};
  }
  static Status decode(std::string_view key, const Json& j, Colors& v) {
    return decodeObject(j, key, [&](Decoder& d) { fields(v, d); });
  }
  static Status decode(std::string_view key, const Json& j, Mark& v) {
    return decodeObject(j, key, [&](Decoder& d) { markFields(v, d); });
  }
  static Status decode(std::string_view key, const Json& j, Ticker& v) {
    return decodeObject(j, key, [&](Decoder& d) { tickerFields(v, d); });
  }
  // The list is replaced as a whole, not merged row by row. Rows gather in a local vector first,
  // so a bad third row leaves v with its previous content.
  static Status decode(std::string_view key, const Json& j, std::vector<TickerItem>& v) {
    if (!j.is_array()) return wrongType(key, "a list");
    std::vector<TickerItem> rows;
    rows.reserve(j.size());
    for (const auto& e : j) {
      TickerItem row;
      if (auto st = fromJson(e, row); !st) return st;
      rows.push_back(std::move(row));
    }
    v = std::move(rows);
    return {};
  }
};

// The name in what is used only when the value itself is no object; a bad member is reported under
// its own key.
Status decodeObject(const Json& j, std::string_view what, auto&& walk) {
  if (!j.is_object()) return wrongType(what, "an object");
  Decoder d{j, {}};
  walk(d);
  return d.status;
}

}  // namespace

Json toJson(const Colors& c) {
  Json j = Json::object();
  fields(c, Encoder{j});
  return j;
}

Json toJson(const Mark& m) {
  Json j = Json::object();
  markFields(m, Encoder{j});
  return j;
}

Json toJson(const TickerItem& t) {
  // nlohmann reads a brace list of pairs that each start with a string as an object, not as an
  // array.
  Json j{{"text", t.text}, {"logo", t.logo}};
  if (!t.data.empty()) j["data"] = t.data;
  return j;
}

Json toJson(const Ticker& t) {
  Json j = Json::object();
  tickerFields(t, Encoder{j});
  return j;
}

Json toJson(const Settings& s) {
  Json j = Json::object();
  settingsFields(s, Encoder{j});
  return j;
}

// The look's keys stay at the top level beside version, with no nesting. Such text can be decoded
// into a Settings again, since the two additional keys are then unknown and ignored.
Json toJson(const View& v) {
  Json j = toJson(v.settings);
  j["version"] = v.version;
  if (!v.logoData.empty()) j["logoData"] = v.logoData;
  return j;
}

Json toJson(const SharedPart& p) { return Json{{"logo", p.logo}, {"mark", toJson(p.mark)}, {"ticker", toJson(p.ticker)}}; }

std::string encodeView(const View& v) { return base::dumpJSON(toJson(v)); }

Json infoJson() {
  Json skins = Json::array();
  for (const auto& k : Skins()) {
    Json hint = Json::array();
    // Unused hint slots are empty and are skipped; the skin "custom" fills none, so its hint is
    // [].
    for (auto c : k.hint)
      if (!c.empty()) hint.push_back(c);
    skins.push_back(Json{{"id", k.id}, {"name", k.name}, {"feature", k.feature}, {"hint", std::move(hint)}});
  }
  return Json{{"skins", std::move(skins)}};
}

Status fromJson(const Json& j, Settings& s) {
  return decodeObject(j, "look", [&](Decoder& d) { settingsFields(s, d); });
}

// Mark and ticker are filled in place: {"mark": {"size": 12}} changes the size and keeps the other
// members of p.mark.
Status fromJson(const Json& j, SharedPart& p) {
  return decodeObject(j, "shared", [&](Decoder& d) {
    d("logo", p.logo);
    d("mark", p.mark);
    d("ticker", p.ticker);
  });
}

Status fromJson(const Json& j, TickerItem& t) {
  // A bare text or a null replaces the whole row, including an earlier logo, while an object
  // overwrites only the keys it has.
  if (j.is_string()) {
    t = TickerItem{j.get<std::string>(), {}, {}};
    return {};
  }
  if (j.is_null()) {
    t = TickerItem{};
    return {};
  }
  return decodeObject(j, "items", [&](Decoder& d) {
    d("text", t.text);
    d("logo", t.logo);
    d("data", t.data);
  });
}

}  // namespace quarro::theme
