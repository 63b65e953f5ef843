/*
 * Checks the JSON form of tournaments in both directions. The writing tests start from sample(),
 * whose id and times are fixed so that the output can be compared as literal text, key order
 * included. The reading tests feed hand-written texts to decodeFile, specFromJSON, outcomeFromJSON
 * and fromJson. There, null or absent values become empty ones, while wrong types and numbers
 * outside 64 bits are refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tournament/helpers.h"
#include "tournament/json.h"

namespace quarro::tournament {
namespace {

using base::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the order of the members, so ElementsAre on the result fails for a moved key as well as
// for a missing one. j must be an object, as array iterators have no key.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// With three entrants m1 is a bye, m2 can be played and m3 is the final, so the sample holds
// matches both with and without a result. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
Tournament sample() {
  Spec s = testing::spec("knockout", 3);
  s.entrants[0].players = {"An", "Bình"};
  auto t = New(s);
  EXPECT_TRUE(t.ok());
  t->id = "0a1b2c3d4e";
  t->createdAt = 1700000000000;
  t->updatedAt = 1700000000500;
  // The score 2:1 counts games won; each game then holds its points and the winning side, 0 or 1.
  EXPECT_TRUE(t->SetResult("m2", 2, 1, {{{11, 3}, 0}, {{5, 11}, 1}, {{11, 9}, 0}}, "").ok());
  return std::move(t.value());
}

TEST(TournamentJSON, KeysInOrderAndEmptyListsAsArrays) {
  Json j = toJSON(sample());
  EXPECT_THAT(keys(j), ElementsAre("id", "name", "sport", "config", "format", "pointsWin", "pointsDraw", "entrants",
                                   "matches", "createdAt", "updatedAt"));
  EXPECT_THAT(keys(j["entrants"][0]), ElementsAre("id", "name", "players", "seed"));
  EXPECT_EQ(j["entrants"][1]["players"], Json::array());
  EXPECT_THAT(keys(j["matches"][0]),
              ElementsAre("id", "round", "number", "label", "a", "b", "court", "startAt", "status", "result", "winner",
                          "draw", "next", "nextSlot", "loserTo", "loserSlot"));
  // A match without a result still carries a zero one.
  EXPECT_EQ(base::dumpJSON(j["matches"][2]["result"]), R"({"score":[0,0],"games":[]})");
  // Index 1 is m2, the match sample() gave a result.
  EXPECT_EQ(base::dumpJSON(j["matches"][1]["result"]),
            R"({"score":[2,1],"games":[{"score":[11,3],"winner":0},{"score":[5,11],"winner":1},{"score":[11,9],"winner":0}]})");
  EXPECT_EQ(j["config"]["sport"], "pickleball");

  // The list format starts without matches, which must still be written as [] and not left out or
  // null.
  auto list = New(testing::spec("list", 2));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(toJSON(*list)["matches"], Json::array());
}

TEST(TournamentJSON, RepliesKeys) {
  // Default values are enough here, because a key is written even when its value is empty or zero.
  EXPECT_THAT(keys(toJSON(Summary{})),
              ElementsAre("id", "name", "sport", "format", "entrants", "matches", "done", "champion", "updatedAt"));
  EXPECT_THAT(keys(toJSON(StandingRow{})),
              ElementsAre("entrant", "played", "won", "drawn", "lost", "for", "against", "diff", "points", "rank"));
  EXPECT_EQ(toJSON(std::vector<Summary>{}), Json::array());
  EXPECT_EQ(toJSON(std::vector<StandingRow>{}), Json::array());
}

TEST(TournamentFile, RoundTripsWithOneBlankIndentAndHTMLEscapes) {
  Tournament t = sample();
  t.name = "Cúp <Hè> & Thu";
  std::string data = encodeFile(t);
  EXPECT_TRUE(data.starts_with("{\n \"id\": \"0a1b2c3d4e\",\n \"name\": \"Cúp \\u003cHè\\u003e \\u0026 Thu\",\n"))
      << data.substr(0, 120);
  EXPECT_NE(data.back(), '\n');
  EXPECT_EQ(data.find('<'), std::string::npos);

  auto back = decodeFile(data);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->name, t.name);
  // Encoding the decoded copy again must give the same bytes, which also catches a lost or altered
  // field that the name check would miss.
  EXPECT_EQ(encodeFile(*back), data);
}

TEST(TournamentFile, NullAndAbsentListsReadAsEmpty) {
  // Covers null at three depths: the players list, a whole result, and the score and games inside
  // a result.
  auto t = decodeFile(R"({"id":"abc","entrants":[{"id":"e1","name":"X","players":null}],
    "matches":[{"id":"m1","result":null},{"id":"m2","result":{"score":null,"games":null}}]})");
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_TRUE(t->entrants[0].players.empty());
  ASSERT_EQ(t->matches.size(), 2u);
  EXPECT_EQ(t->matches[1].result.score, (std::array<int64_t, 2>{0, 0}));
  auto empty = decodeFile(R"({"id":"abc","entrants":null})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->entrants.empty());
  EXPECT_TRUE(empty->matches.empty());
  EXPECT_EQ(toJSON(*empty)["matches"], Json::array());
}

// A damaged or hand-edited file is refused whole, never half read.
TEST(TournamentFile, WrongTypesAndNumbersBeyond64BitsAreRefused) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // part of the error
  };
  // 99999999999999999999 is above the 64-bit maximum of 9223372036854775807 and must not be
  // rounded or wrapped. The expected parts name the field, so an operator can find the bad value.
  // The last case fails although its first object is complete.
  const std::vector<Case> cases = {
      {"not JSON", "{\"id\":", "json"},
      {"not an object", "[1]", "want an object"},
      {"points beyond 64 bits", R"({"id":"a","pointsWin":99999999999999999999})", "pointsWin"},
      {"points as a fraction", R"({"id":"a","pointsDraw":1.5})", "pointsDraw"},
      {"round as a text", R"({"id":"a","matches":[{"id":"m1","round":"1"}]})", "matches: round"},
      {"score of three", R"({"id":"a","matches":[{"result":{"score":[1,2,3]}}]})", "score"},
      {"negative beyond 64 bits", R"({"id":"a","createdAt":-99999999999999999999})", "createdAt"},
      {"players not texts", R"({"id":"a","entrants":[{"players":[1]}]})", "players"},
      {"config of the wrong type", R"({"id":"a","config":{"gameTo":"x"}})", "config"},
      {"trailing data", R"({"id":"a"} {})", "json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = decodeFile(c.text);
    ASSERT_FALSE(t.ok());
    EXPECT_THAT(t.error().message(), HasSubstr(c.want));
  }
  // Negative and extreme numbers inside 64 bits are values like any other.
  auto edge = decodeFile(R"({"id":"a","pointsWin":-9223372036854775808,"matches":[{"round":-3,"nextSlot":9223372036854775807}]})");
  // Decoding checks type and width, not sense: round -3 is loaded as it stands.
  ASSERT_TRUE(edge.ok()) << edge.error().message();
  EXPECT_EQ(edge->pointsWin, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(edge->matches[0].round, -3);
}

TEST(Requests, SpecAndOutcome) {
  // The unknown key is ignored, and pointsWin is the largest 64-bit value, which would lose digits
  // if it passed through a double.
  auto j = base::parseJSON(R"({"name":"Giải","sport":"football","format":"roundrobin",
    "entrants":[{"name":"A","players":["x"]},{"name":"B"}],"shuffle":true,"randSeed":-7,
    "thirdPlace":false,"legs":2,"pointsWin":9223372036854775807,"unknown":1})");
  ASSERT_TRUE(j.ok());
  auto s = specFromJSON(*j);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->name, "Giải");
  // An absent config stays unset, which keeps "none given" apart from a config that was sent.
  EXPECT_FALSE(s->config.has_value());
  ASSERT_EQ(s->entrants.size(), 2u);
  EXPECT_THAT(s->entrants[0].players, ElementsAre("x"));
  EXPECT_TRUE(s->shuffle);
  EXPECT_EQ(s->randSeed, -7);
  EXPECT_EQ(s->legs, 2);
  EXPECT_EQ(s->pointsWin, std::numeric_limits<int64_t>::max());

  auto withConfig = base::parseJSON(R"({"config":{"sport":"football","periodMin":20}})");
  ASSERT_TRUE(withConfig.ok());
  auto sc = specFromJSON(*withConfig);
  ASSERT_TRUE(sc.ok());
  ASSERT_TRUE(sc->config.has_value());
  EXPECT_EQ(sc->config->periodMin, 20);

  auto bad = base::parseJSON(R"({"legs":1e400})");
  // 1e400 does not fit a double, so either the parser or specFromJSON may refuse it. The && keeps
  // *bad from being read when parsing already failed.
  EXPECT_FALSE(bad.ok() && specFromJSON(*bad).ok());
  // This is 2^64 - 1: it fits an unsigned 64-bit number, so parsing succeeds, but it must not wrap
  // to -1 as a signed one.
  auto badLegs = base::parseJSON(R"({"legs":18446744073709551615})");
  ASSERT_TRUE(badLegs.ok());
  EXPECT_FALSE(specFromJSON(*badLegs).ok());

  auto o = base::parseJSON(R"({"score":[3,1],"games":[{"score":[11,2],"winner":0}],"winner":"a"})");
  ASSERT_TRUE(o.ok());
  auto out = outcomeFromJSON(*o);
  ASSERT_TRUE(out.ok());
  EXPECT_THAT(out->score, ElementsAre(3, 1));
  ASSERT_EQ(out->games.size(), 1u);
  EXPECT_EQ(out->games[0].score, (sport::Pair{11, 2}));
  EXPECT_EQ(out->winner, "a");
  Outcome decoded;
  // fromJson reports success as a bool and fills its second argument; null, a fractional score and
  // a numeric name give false.
  EXPECT_TRUE(fromJson(*o, decoded));
  EXPECT_EQ(decoded.winner, "a");
  EXPECT_FALSE(fromJson(Json(nullptr), decoded));
  EXPECT_FALSE(fromJson(Json::parse(R"({"score":[1.5,0]})"), decoded));
  EntrantSpec entrant;
  EXPECT_TRUE(fromJson(Json::parse(R"({"name":"X","players":null})"), entrant));
  EXPECT_FALSE(fromJson(Json::parse(R"({"name":7})"), entrant));

  auto empty = base::parseJSON("{}");
  ASSERT_TRUE(empty.ok());
  // An empty object is a valid outcome of 0:0, not an error.
  auto zero = outcomeFromJSON(*empty);
  ASSERT_TRUE(zero.ok());
  EXPECT_THAT(zero->score, ElementsAre(0, 0));
}

}  // namespace
}  // namespace quarro::tournament
