// Build: the two docks' trees per sport, the key bindings, and the promise
// that equal inputs give equal bytes.
#include <gtest/gtest.h>

#include "base/text.h"
#include "dock/hotkeys.h"
#include "fixture.h"

namespace quarro::dock {
namespace {

using test::childIds;
using test::freshInput;
using test::node;
using Ids = std::vector<std::string>;

// A bad kind comes back as an error value that can be matched by ErrUnknownDock and whose message
// quotes the kind.
TEST(Build, UnknownKindsAreRefusedWithTheKindQuoted) {
  auto in = freshInput("badminton");
  // "Score" shows that matching is case-sensitive, the empty string that there is no default dock,
  // and the last entry that a quote inside the kind is escaped.
  for (std::string kind : {"", "swap", "page", "Score", "a\"b"}) {
    SCOPED_TRACE(kind);
    auto v = Build(kind, in);
    ASSERT_FALSE(v.ok());
    EXPECT_TRUE(v.error().is(ErrUnknownDock));
    EXPECT_EQ(v.error().message(), "unknown dock " + base::quote(kind));
  }
  // The loop builds its expected text with base::quote; this literal pins the escaped form without
  // relying on that function.
  EXPECT_EQ(Build("a\"b", in).error().message(), R"(unknown dock "a\"b")");
}

TEST(Build, TitlesLayoutAndSchema) {
  auto in = freshInput("pickleball");
  in.Layout = "stack-score";
  auto s = Build("score", in);
  auto b = Build("broadcast", in);
  // Both results are dereferenced below, so the test must stop here if either build failed.
  ASSERT_TRUE(s.ok() && b.ok());
  EXPECT_EQ(s->title, "ZUMRA Tỷ số");
  EXPECT_EQ(b->title, "ZUMRA Overlay");
  EXPECT_EQ(s->dock, "score");
  EXPECT_EQ(s->root.id, "root");
  EXPECT_EQ(s->root.t, "col");
  // Checking the prefix fixes the order of the leading members as well as their values.
  EXPECT_TRUE(Encode(*b).starts_with(R"({"schema":1,"dock":"broadcast","title":"ZUMRA Overlay","root":)"));
  EXPECT_NE(Encode(*s).find(R"("layout":"stack-score")"), std::string::npos);
  // An empty layout leaves the member out of the encoded text entirely instead of writing an empty
  // string.
  in.Layout.clear();
  EXPECT_EQ(Encode(*Build("score", in)).find("\"layout\""), std::string::npos);
}

// Compares only the ids of the root's direct children, in order. A row that is added, removed or
// moved fails here, while changes inside a row do not.
TEST(Build, TreesPerSport) {
  struct Case {
    std::string sport;
    Ids match, setup, broadcast;
  };
  const Ids rally = {"tabs", "sides", "serve", "status", "notice", "actions"};
  // The rows expected when the input has no look and no link, which is how freshInput leaves it; a
  // sport may add its own.
  const Ids plainBroadcast = {"replay-main", "replay-status", "replay-opts", "sep-gfx", "gfx1",
                              "gfx2",        "gfx-sum",       "sep-sp",      "sp-row"};
  const Ids setupHead = {"tabs", "hint-teams", "setup-label", "setup-team0", "setup-team1"};
  // Takes head by value, so the shared setupHead list is copied and stays intact for the next
  // sport.
  auto with = [](Ids head, Ids tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The differences between sports are the point: pickleball adds servenums and setup-scoring to
  // the rally set, billiards has no serve or best-of row, and football adds its clock, card,
  // statistics and line-up rows.
  std::vector<Case> cases = {
      {"badminton", rally, with(setupHead, {"setup-format", "setup-to", "setup-bestof", "sep-reset", "setup-reset"}),
       plainBroadcast},
      {"volleyball", rally, with(setupHead, {"setup-format", "setup-to", "setup-bestof", "sep-reset", "setup-reset"}),
       plainBroadcast},
      {"pickleball", {"tabs", "sides", "serve", "servenums", "status", "notice", "actions"},
       with(setupHead, {"setup-format", "setup-to", "setup-bestof", "setup-scoring", "sep-reset", "setup-reset"}),
       plainBroadcast},
      {"billiards", {"tabs", "sides", "status", "notice", "actions", "turn", "shot"},
       with(setupHead, {"setup-format", "setup-to", "sep-reset", "setup-reset"}), plainBroadcast},
      {"football",
       {"tabs", "sides", "status", "notice", "actions", "sep-clock", "clock", "cardsinfo", "cards", "subsinfo",
        "possession-row", "stats-title", "statrow-shots", "statrow-on", "statrow-corners", "statrow-fouls",
        "statrow-offsides", "shootout", "period"},
       with(setupHead, {"cap-format", "setup-format", "cap-halflen", "setup-halflen", "cap-extra", "setup-extra",
                        "sep-reset", "setup-reset"}),
       {"replay-main", "replay-status", "replay-opts", "sep-gfx", "gfx1", "gfx2", "gfx-sum", "gfx-lineup",
        "gfx-possession", "gfx-stats", "sep-sp", "sp-row"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.sport);
    auto in = freshInput(c.sport);
    EXPECT_EQ(childIds(Build("score", in)->root), c.match);
    EXPECT_EQ(childIds(Build("broadcast", in)->root), c.broadcast);
    // Set after the match page has been checked, because the same input is reused and the page
    // decides which tree the score dock gives.
    in.Page = "setup";
    EXPECT_EQ(childIds(Build("score", in)->root), c.setup);
  }
}

// Turns the optional inputs on and off and checks which root rows come and go with them.
TEST(Build, BroadcastRowsFollowTheManagersThatExist) {
  struct Case {
    std::string name;
    std::string sport;
    bool look, flow, link, linked;
    Ids rows;
  };
  // Read against the first row, a look on pickleball adds sep-to and to-row, and a link that is
  // not ready adds obs. Football with a look gains gfx-scorers but no timeout row, and its match
  // link brings gfx3 to gfx5. The three replay rows are there with or without a flow.
  std::vector<Case> cases = {
      {"none", "pickleball", false, false, false, false,
       {"replay-main", "replay-status", "replay-opts", "sep-gfx", "gfx1", "gfx2", "gfx-sum", "sep-sp", "sp-row"}},
      {"look: timeouts and serve clock", "pickleball", true, false, false, false,
       {"replay-main", "replay-status", "replay-opts", "sep-gfx", "gfx1", "gfx2", "gfx-sum", "sep-sp", "sp-row",
        "sep-to", "to-row"}},
      {"link not ready", "badminton", false, true, true, false,
       {"replay-main", "replay-status", "replay-opts", "sep-gfx", "gfx1", "gfx2", "gfx-sum", "sep-sp", "sp-row",
        "obs"}},
      {"football with look and a tournament", "football", true, true, true, true,
       {"replay-main", "replay-status", "replay-opts", "sep-gfx", "gfx1", "gfx2", "gfx-sum", "gfx-scorers",
        "gfx-lineup", "gfx-possession", "gfx-stats", "gfx3", "gfx4", "gfx5", "sep-sp", "sp-row", "obs"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = freshInput(c.sport);
    in.HasLook = c.look;
    // Set in each case on purpose: the first one has no look, and its missing to-row shows that
    // the flag is ignored then.
    in.Look.serveClock = true;
    in.HasFlow = c.flow;
    in.HasLink = c.link;
    in.Link.message = "Đang kết nối OBS…";
    if (c.linked) in.Match.state.link = sport::Link{"t1", "m1"};
    auto root = Build("broadcast", in)->root;
    EXPECT_EQ(childIds(root), c.rows);
    // The ticker button sits inside a row, so it does not appear in the id lists and needs a
    // search of the whole tree. It follows the look alone.
    EXPECT_EQ(FindNode(root, "ticker") != nullptr, c.look);
  }
}

TEST(Build, KeysAreBoundOntoTheButtonsTheyPress) {
  auto in = freshInput("badminton");
  // A null override table gives the default keys. The map covers both docks, and each Build picks
  // out the keys whose buttons belong to it.
  in.Keys = ResolveKeys(nullptr, in.Info);
  auto v = Build("score", in);
  ASSERT_TRUE(v.ok());
  // Compared as a vector, so the order of the bindings counts too.
  std::vector<KeyBind> want = {{"A", "point0"}, {"B", "point1"}, {"Z", "undo"}, {"1", "serve0"}, {"2", "serve1"}};
  EXPECT_EQ(v->keys, want);
  EXPECT_EQ(node(v->root, "point0").key, "A");
  EXPECT_EQ(node(v->root, "serve1").key, "2");
  // Broadcast keys stay on the broadcast dock.
  auto b = Build("broadcast", in);
  EXPECT_EQ(b->keys.front().node, "replay-press");
  // Both docks were built from the same keys, so a score button listed here would mean the rows
  // were not split by dock.
  for (auto& k : b->keys) EXPECT_NE(k.node, "point0");
  EXPECT_EQ(node(b->root, "replay-press").key, "R");
}

// Follows one button per case through both places a key shows up: the label on the node and the
// dock's binding list.
TEST(Build, KeyBindingCases) {
  struct Case {
    std::string name;
    std::string sport;
    Overrides overrides;
    bool hotkeysOn;
    std::string page;
    std::string node;
    std::string label;  // the button's key label; empty: not bound
  };
  // Key "1" serves the yellow card on football although badminton uses it for serve0; there is no
  // clash because a sport resolves only the rows it has. An override cannot add a row either: F2
  // for serve0 on football ends up neither on a node nor in the list.
  std::vector<Case> cases = {
      {"hotkeys off", "badminton", {}, false, "", "point0", ""},
      {"space behind modifiers", "badminton", {{"point0", "Ctrl+Space"}}, true, "", "point0", "Ctrl+␣"},
      {"plain space", "badminton", {{"undo", "Space"}}, true, "", "undo", "␣"},
      {"empty override unbinds", "badminton", {{"point1", ""}}, true, "", "point1", ""},
      {"a row the sport lacks", "football", {{"serve0", "F2"}}, true, "", "serve0", ""},
      {"clock row on football", "football", {}, true, "", "clocktoggle", "C"},
      {"card rows", "football", {}, true, "", "yellow", "1"},
      {"setup page binds nothing", "badminton", {}, true, "setup", "point0", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = freshInput(c.sport);
    in.Page = c.page;
    // With hotkeys off the map stays as freshInput left it, which is how the builder is told to
    // bind nothing.
    if (c.hotkeysOn) in.Keys = ResolveKeys(&c.overrides, in.Info);
    auto v = Build("score", in);
    ASSERT_TRUE(v.ok());
    // May be null, as for serve0 on football or point0 on the setup page. A missing node counts as
    // having no label.
    const Node* n = FindNode(v->root, c.node);
    EXPECT_EQ(n ? n->key : "", c.label);
    bool listed = false;
    for (auto& k : v->keys) listed |= k.node == c.node;
    // Label and list must agree; otherwise a key would work without being shown, or be shown
    // without working.
    EXPECT_EQ(listed, !c.label.empty());
    if (!c.hotkeysOn || c.page == "setup") {
      EXPECT_TRUE(v->keys.empty());
      EXPECT_EQ(Encode(*v).find("\"keys\""), std::string::npos);
    }
  }
  // The binding keeps the key as set.
  auto in = freshInput("badminton");
  Overrides o = {{"undo", "Ctrl+Shift+Space"}};
  in.Keys = ResolveKeys(&o, in.Info);
  auto v = Build("score", in);
  // Entry 2 is undo, after point0 and point1. The label swaps Space for a symbol, but the binding
  // must hold the real key name.
  EXPECT_EQ(v->keys[2], (KeyBind{"Ctrl+Shift+Space", "undo"}));
}

// Runs for each registered sport with a squad, a score, a look and keys filled in, so that more of
// the tree takes part in the comparison.
TEST(Build, EqualInputsGiveEqualBytes) {
  for (auto& info : sport::List()) {
    SCOPED_TRACE(info.id);
    auto in = freshInput(info.id);
    in.Match.state.teams[0].squad = test::squad(1, 14, 11);
    in.Match.state.score = {2, 2};
    in.HasLook = true;
    in.Look.settings = R"({"skin":"navy-gold","ticker":{"enabled":false,"items":[{"text":"a","data":"x"}]}})";
    in.Keys = ResolveKeys(nullptr, in.Info);
    for (auto kind : {"score", "broadcast"}) {
      // A separate object with equal values, so the bytes must depend on the contents of the input
      // and not on which object holds them.
      Input copy = in;
      auto a = Encode(*Build(kind, in));
      auto b = Encode(*Build(kind, copy));
      EXPECT_EQ(a, b);
      EXPECT_EQ(Version(a), Version(b));
    }
    // The opposite check: one point more, 2 to 3, must change the version, or an unchanged version
    // could hide a new score.
    Input other = in;
    other.Match.state.score[0] = 3;
    EXPECT_NE(Version(Encode(*Build("score", in))), Version(Encode(*Build("score", other))));
  }
}

TEST(Build, FindNodeIsDepthFirstInDocumentOrder) {
  Node root;
  root.id = "r";
  Node a;
  a.id = "a";
  Node dup1;
  dup1.id = "d";
  dup1.text = "first";
  // The children are copied in, so a node must be complete before it is added to its parent.
  a.c = {dup1};
  Node dup2;
  dup2.id = "d";
  dup2.text = "second";
  root.c = {a, dup2};
  // The search goes down into "a" before it reaches the root's second child, so it meets "first".
  // A level-by-level search would return "second".
  EXPECT_EQ(FindNode(root, "d")->text, "first");
  // Comparing addresses shows that the root itself is searched and that the result points into the
  // given tree rather than to a copy.
  EXPECT_EQ(FindNode(root, "r"), &root);
  EXPECT_EQ(FindNode(root, "x"), nullptr);
}

}  // namespace
}  // namespace quarro::dock
