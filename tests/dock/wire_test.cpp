// The wire text of a description: key order, left-out keys, sorted bodies,
// and the version digest the long poll compares.
#include <gtest/gtest.h>

#include "dock/wire.h"

namespace quarro::dock {
namespace {

// Fills almost every optional field, out of order, to show that the text follows a fixed key order
// and not the order of assignment: the prompt is set last but written before the colour.
TEST(Wire, KeysInDeclaredOrderAndEmptyOnesLeftOut) {
  Node b;
  b.t = "button";
  b.id = "x";
  b.text = "T";
  b.style = "team";
  b.flex = 1;
  b.off = true;
  b.act = Action{"POST", "/api/command", Body().set("type", "goal").set("team", 1).text()};
  b.confirm = "Q?";
  b.color = "#112233";
  b.ink = "#ffffff";
  b.key = "␣";
  b.icon = "red";
  Prompt p;
  p.mode = "pick";
  p.when = "after";
  // Group A has the value 0, which is left out, while B's 1 is written. A reader therefore has to
  // take an absent value as 0, which matters where the value is a team. The items are written even
  // when empty.
  p.groups = {PickGroup{"A", 0, "", {}}, PickGroup{"B", 1, "own", {PickItem{"7  An", 7, true}}}};
  p.options = {PickOption{"Pen", "penalty"}};
  // An empty body drops the "body" key altogether; it isn't written as null or as an empty object.
  p.then = Action{"POST", "/api/command", ""};
  b.prompt = p;
  Node clock;
  clock.t = "clock";
  // A clock is the exception to leaving out empty values: all five fields are written, including
  // limitMs 0.
  clock.clock = ClockData{"up", 5, true, 9, 0};
  Node sel;
  sel.t = "select";
  sel.opts = {Option{"o", Action{"PUT", "/p", ""}}};
  sel.sel = 2;
  Node lbl;
  lbl.t = "label";
  lbl.align = "center";
  View v;
  v.dock = "score";
  v.title = "D";
  v.root.t = "col";
  v.root.id = "root";
  v.root.c = {b, clock, sel, lbl};
  v.layout = "columns";
  v.keys = {KeyBind{"Space", "x"}};
  EXPECT_EQ(Encode(v),
            R"({"schema":1,"dock":"score","title":"D","root":{"t":"col","id":"root","c":[)"
            R"({"t":"button","id":"x","text":"T","style":"team","flex":1,"off":true,)"
            R"("do":{"method":"POST","path":"/api/command","body":{"team":1,"type":"goal"}},"confirm":"Q?",)"
            R"("prompt":{"title":"","label":"","value":"","field":"","mode":"pick","when":"after",)"
            R"("groups":[{"title":"A","items":[]},{"title":"B","value":1,"kind":"own","items":[{"label":"7  An","value":7,"off":true}]}],)"
            R"("options":[{"label":"Pen","kind":"penalty"}],"then":{"method":"POST","path":"/api/command"}},)"
            R"("color":"#112233","ink":"#ffffff","key":"␣","icon":"red"},)"
            R"({"t":"clock","clock":{"mode":"up","baseMs":5,"running":true,"startedAt":9,"limitMs":0}},)"
            R"({"t":"select","opts":[{"label":"o","do":{"method":"PUT","path":"/p"}}],"sel":2},)"
            R"({"t":"label","align":"center"}]},"layout":"columns","keys":[{"key":"Space","node":"x"}]})");
  // Nothing optional: only what is always written.
  View bare;
  // Schema, dock, title and root stay even when empty; layout and keys go. The root's id and
  // children are left out as well.
  bare.root.t = "col";
  EXPECT_EQ(Encode(bare), R"({"schema":1,"dock":"","title":"","root":{"t":"col"}})");
}

TEST(Wire, WizardStepsWriteTheirKeys) {
  Node n;
  n.t = "button";
  Prompt p;
  p.title = "W";
  p.mode = "wizard";
  // The step values are title, field, groupField, from and groups. The first step shows groupField
  // and the second from, each absent where it is empty, while groups is written even as an empty
  // list.
  p.steps = {Step{"S", "number", "team", "", {}}, Step{"T", "value", "", "team", {PickGroup{"G", 0, "", {}}}}};
  n.prompt = p;
  std::string out;
  appendNode(out, n);
  EXPECT_EQ(out, R"({"t":"button","prompt":{"title":"W","label":"","value":"","field":"","mode":"wizard",)"
                 R"("steps":[{"title":"S","field":"number","groupField":"team","groups":[]},)"
                 R"({"title":"T","field":"value","from":"team","groups":[{"title":"G","items":[]}]}]}})");
}

// Equal commands must give equal text, because the body is part of the description whose digest is
// compared. The order of the set calls may not show.
TEST(Wire, BodiesAreSortedWhateverTheOrderTheyWereSetIn) {
  auto a = Body().set("type", "stat").set("team", 1).set("kind", "on").set("flag", true).text();
  auto b = Body().set("kind", "on").set("flag", true).set("team", 1).set("type", "stat").text();
  EXPECT_EQ(a, R"({"flag":true,"kind":"on","team":1,"type":"stat"})");
  EXPECT_EQ(a, b);
  // A key set twice keeps its place in the sorted order with the last value.
  EXPECT_EQ(Body().set("seconds", 10).set("dir", "").set("seconds", 3).text(), R"({"dir":"","seconds":3})");
  // Raw JSON goes in as it stands: "z" stays before "a" inside the configuration, while the outer
  // keys are still sorted.
  EXPECT_EQ(Body().setRaw("config", R"({"z":1,"a":2})").set("type", "set_config").text(),
            R"({"config":{"z":1,"a":2},"type":"set_config"})");
  EXPECT_EQ(Body().setNumber("speed", 0.75).text(), R"({"speed":0.75})");
  // A body with nothing set is an empty object, which is not the same as an Action with an empty
  // body text.
  EXPECT_EQ(Body().text(), "{}");
}

TEST(Wire, TextsAreEscapedAndBrokenUTF8Repaired) {
  Node n;
  n.t = "label";
  // A quote, a backslash, a newline, a control character and the byte 0xff, which is never valid
  // in UTF-8.
  n.text = std::string("a\"b\\\n\x01") + "\xff" + "z";
  std::string out;
  appendNode(out, n);
  EXPECT_EQ(out, "{\"t\":\"label\",\"text\":\"a\\\"b\\\\\\n\\u0001\xef\xbf\xbdz\"}");
}

// The version is the first 12 hex digits of the SHA-256 of the text, so the expected values can be
// checked with any SHA-256 tool. Any change to the digest or its length breaks these two lines.
TEST(Wire, VersionIsTheDigestPrefix) {
  EXPECT_EQ(Version("abc"), "ba7816bf8f01");
  EXPECT_EQ(Version(""), "e3b0c44298fc");
  EXPECT_NE(Version("{\"a\":1}"), Version("{\"a\":2}"));
}

}  // namespace
}  // namespace quarro::dock
