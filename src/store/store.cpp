/*
 * Holds the one live match, applies commands to it and keeps it on disk. Open loads the saved file
 * or starts a new match; after that Apply is the single way to change the state. It builds the
 * next state on the side, lets the observer refuse a reopened result, swaps the state in, moves
 * the undo history, publishes a snapshot and then writes the file. One mutex covers all of this,
 * and methods ending in Locked expect it to be held.
 */
#include "store/store.h"

#include "store/json.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "sport/json.h"
#include "sport/rules.h"

namespace quarro::store {
namespace {

using sport::Command;
using sport::invalidCommand;
using sport::State;

base::Error unknownSport(std::string_view id) {
  return base::Error::plain(ErrUnknownSport, "unknown sport " + base::quote(id));
}

// Runs of white space become one blank; the ends are trimmed.
std::string collapse(std::string_view s) {
  std::string out;
  for (const auto& f : base::fields(s)) {
    if (!out.empty()) out += ' ';
    out += f;
  }
  return out;
}

// 16 lower-case hexadecimal digits and the given extension.
bool storedFile(std::string_view name, std::string_view ext) {
  // The size test comes first so that both substr calls stay in range. With ".jpg" a name has
  // exactly 20 characters, and no path separator can get through.
  return name.size() == 16 + ext.size() && base::isLowerHex(name.substr(0, 16)) && name.substr(16) == ext;
}

// Upper-case digits fail here, so setProfile lowers the text before asking.
bool validColor(std::string_view c) { return c.size() == 7 && c[0] == '#' && base::isLowerHex(c.substr(1)); }

// Two to five single digits 1-9 joined by "-", such as 4-4-2.
bool validFormation(std::string_view f) {
  // n digits and n-1 dashes make an odd length, from 3 for two digits to 9 for five. Even
  // positions must then hold digits and odd ones dashes.
  if (f.size() < 3 || f.size() > 9 || f.size() % 2 == 0) return false;
  for (size_t i = 0; i < f.size(); i++) {
    if (i % 2 == 0 ? (f[i] < '1' || f[i] > '9') : f[i] != '-') return false;
  }
  return true;
}

// The sport is looked up first, so a state of an unknown sport is turned down without a further
// check.
bool usableHere(const State& st) { return sport::Get(st.config.sport) && sport::usable(st); }

// Edits the state field by field, so an error in a later field leaves the earlier ones already
// changed. Callers must pass a copy they can throw away. An absent value leaves its field alone; a
// present but empty one clears it.
base::Status setProfile(State& st, const Command& cmd) {
  if (!sport::validSide(cmd.team) || (cmd.slot != 0 && cmd.slot != 1)) return invalidCommand();
  sport::Team& t = st.teams[cmd.team];
  if (cmd.avatar) {
    if (!cmd.avatar->empty() && !storedFile(*cmd.avatar, ".jpg")) return invalidCommand();
    // Slot 1 of a team without avatars grows the list to two, leaving slot 0 empty.
    if (t.avatars.size() <= size_t(cmd.slot)) t.avatars.resize(size_t(cmd.slot) + 1);
    t.avatars[cmd.slot] = *cmd.avatar;
  }
  for (auto [value, field] : {std::pair{&cmd.color, &t.color}, std::pair{&cmd.color2, &t.color2}}) {
    if (!*value) continue;
    std::string c = base::toLower(base::trimSpace(**value));
    if (!c.empty() && !validColor(c)) return invalidCommand("màu phải có dạng #rrggbb");
    *field = c;
  }
  if (cmd.logo) {
    if (!cmd.logo->empty() && !storedFile(*cmd.logo, ".png")) return invalidCommand();
    t.logo = *cmd.logo;
  }
  struct Limited {
    const std::optional<std::string>* value;
    std::string* field;
    size_t limit;
  };
  for (const Limited& l : {Limited{&cmd.club, &t.club, 40}, Limited{&cmd.country, &t.country, 24},
                           Limited{&cmd.rating, &t.rating, 16}, Limited{&cmd.shortName, &t.shortName, 8}}) {
    if (!*l.value) continue;
    std::string v = collapse(**l.value);
    // The limit counts characters, not bytes, and applies after blanks are collapsed, so accented
    // letters and stray spaces cost nothing extra.
    if (base::runeCount(v) > l.limit) return invalidCommand(fmt::format("tối đa {} ký tự", l.limit));
    *l.field = v;
  }
  if (cmd.shortName) t.shortName = base::toUpper(t.shortName);
  return {};
}

// Push saves the state before the command, Pop drops the entry just restored and Clear forgets
// them all. Keep is the default: labels, names, profiles, squads and clock commands change the
// match without becoming something to undo.
enum class History { Keep, Push, Pop, Clear };

// What the store makes of one of its own command types: the next state and
// how the undo history moves. undone is the state an undo goes back to
// (none with nothing to undo).
struct StepIn {
  // The references and the undone pointer lead into the store's own entries and hold just for the
  // call. cmd alone may be changed, so a step can move data out of it.
  const State& prev;
  const sport::Rules& rules;
  Command& cmd;
  const State* undone;
};
struct StepOut {
  State next;
  History history = History::Keep;
  // The match stays as it is and the answer is the current snapshot.
  bool unchanged = false;
};
using Step = base::Status (*)(const StepIn& in, StepOut& out);

base::Status undoStep(const StepIn& in, StepOut& out) {
  if (!in.undone) {
    // Undo with an empty history succeeds without a new version, a publish or a write.
    out.unchanged = true;
    return {};
  }
  // Copied, not moved: the entry stays in the history until Apply pops it, and the command can
  // still be refused before that.
  out.next = sport::Clone(*in.undone);
  // Undo takes back play, not what the operator typed or the running clocks.
  out.next.teams = in.prev.teams;
  out.next.clocks = in.prev.clocks;
  out.next.label = in.prev.label;
  // Runs last, so the sport can decide what else survives on top of the fields restored above.
  in.rules.KeepOnUndo(in.prev, *in.undone, out.next);
  out.history = History::Pop;
  return {};
}

base::Status setLabelStep(const StepIn& in, StepOut& out) {
  std::string label = collapse(in.cmd.label);
  if (base::runeCount(label) > 40) return invalidCommand(fmt::format("tên trận tối đa {} ký tự", 40));
  out.next = sport::Clone(in.prev);
  out.next.label = std::move(label);
  return {};
}

base::Status setNamesStep(const StepIn& in, StepOut& out) {
  if (!in.cmd.teams) return invalidCommand();
  out.next = sport::Clone(in.prev);
  for (int side = 0; side < 2; side++) {
    const sport::Team& given = (*in.cmd.teams)[side];
    // With avatars given, the whole team is replaced, including its squad and colours. Otherwise
    // just the name and players change and the rest of the profile stays.
    if (in.cmd.teamsHaveAvatars[side]) {
      out.next.teams[side] = given;
    } else {
      out.next.teams[side].name = given.name;
      out.next.teams[side].players = given.players;
    }
  }
  return {};
}

base::Status setProfileStep(const StepIn& in, StepOut& out) {
  out.next = sport::Clone(in.prev);
  return setProfile(out.next, in.cmd);
}

base::Status setSquadStep(const StepIn& in, StepOut& out) {
  if (!sport::validSide(in.cmd.team)) return invalidCommand();
  if (!in.cmd.squad) return invalidCommand();
  // Moves the squad out of the command and checks it before the state is copied. The result
  // replaces the old squad as a whole, so an empty list of players clears it.
  auto squad = checkSquad(std::move(*in.cmd.squad));
  if (!squad) return squad.error();
  out.next = sport::Clone(in.prev);
  sport::Team& t = out.next.teams[in.cmd.team];
  t.squad = std::move(squad->players);
  t.coach = std::move(squad->coach);
  t.formation = std::move(squad->formation);
  return {};
}

base::Status loadMatchStep(const StepIn& in, StepOut& out) {
  if (!in.cmd.teams || !in.cmd.config || !in.cmd.link) return invalidCommand();
  const sport::Rules* r = sport::Get(in.cmd.config->sport);
  if (!r) return unknownSport(in.cmd.config->sport);
  out.next = r->NewState(*in.cmd.config, *in.cmd.teams);
  out.next.link = *in.cmd.link;
  // The saved states belong to the match being replaced, and undoing into them would bring back
  // its teams and link.
  out.history = History::Clear;
  return {};
}

base::Status setConfigStep(const StepIn& in, StepOut& out) {
  if (!in.cmd.config) return invalidCommand();
  // A config without a sport keeps the current one and changes just its settings.
  std::string id = in.cmd.config->sport.empty() ? in.prev.config.sport : in.cmd.config->sport;
  const sport::Rules* r = sport::Get(id);
  if (!r) return unknownSport(id);
  out.next = r->NewState(*in.cmd.config, in.prev.teams);
  out.next.label = in.prev.label;
  // New settings detach the match from its tournament. Apply sees the link go and reports it
  // released if there was no winner yet.
  out.next.link.reset();
  out.history = History::Clear;
  return {};
}

base::Status resetMatchStep(const StepIn& in, StepOut& out) {
  out.next = in.rules.NewState(in.prev.config, in.prev.teams);
  // The link stays, so resetting a finished tournament match counts as taking its result back and
  // needs the observer's consent in Apply.
  out.next.link = in.prev.link;
  // A finished match moves its label on, such as "Trận 4" to "Trận 5"; one reset midway keeps it.
  out.next.label = NextLabel(in.prev.label, in.prev.winner >= 0);
  out.history = History::Clear;
  return {};
}

// The store's own types; clock commands go to the shared clocks and every
// other type to the sport's rules.
constexpr std::pair<std::string_view, Step> kSteps[] = {
    {"undo", undoStep},           {"set_label", setLabelStep},     {"set_names", setNamesStep},
    {"set_profile", setProfileStep}, {"set_squad", setSquadStep},   {"load_match", loadMatchStep},
    {"set_config", setConfigStep}, {"reset_match", resetMatchStep},
};

Step stepFor(std::string_view type) {
  for (const auto& [name, step] : kSteps)
    if (name == type) return step;
  // Null tells Apply that the type is not the store's own and must be tried as a clock command,
  // then by the sport.
  return nullptr;
}

}  // namespace

// A state with its file text, encoded once: undo entries never change, so
// each write encodes only the new state.
struct Store::Entry {
  State state;
  mutable std::string json;

  explicit Entry(State s) : state(std::move(s)) {}
  const std::string& text() const {
    // An empty string means "not encoded yet". The text is never renewed, so the state must not
    // change once this has been called.
    if (json.empty()) json = sport::encodeState(state);
    return json;
  }
};

Store::Store(std::filesystem::path path, base::ClockFn now) : path_(std::move(path)), now_(std::move(now)) {}
Store::~Store() = default;

base::Result<std::unique_ptr<Store>> Store::Open(const std::filesystem::path& dataDir, base::ClockFn now) {
  // Failing to create the directory is the one error returned. An unreadable or damaged match file
  // leads to a new match instead.
  if (auto st = base::makeDirs(dataDir); !st) return st.error();
  std::unique_ptr<Store> s(new Store(dataDir / "match.json", now ? std::move(now) : base::wallClock()));
  s->load();
  return s;
}

void Store::load() {
  auto fallback = [&](std::string_view why) {
    const sport::Rules* pb = sport::Get("pickleball");
    sport::Teams teams;
    teams[0].name = "ĐỘI A";
    teams[1].name = "ĐỘI B";
    cur_ = std::make_unique<Entry>(pb->NewState(pb->Info().defaults, teams));
    undo_.clear();
    // A missing file gives no reason and counts as a normal first start. Any other reason sets
    // damaged_, and the old file stays untouched until persistLocked moves it aside before the
    // first write.
    if (!why.empty()) {
      damaged_ = true;
      base::log::printf("store: {} is unusable ({}); starting a new match", path_.string(), why);
    }
  };
  auto data = base::readFile(path_);
  if (!data) {
    if (data.error().is(base::ErrNotExist)) return fallback("");
    return fallback(data.error().message());
  }
  auto j = base::parseJSON(*data);
  if (!j) return fallback(j.error().message());
  if (!j->is_object()) return fallback("not a match object");

  // The current form: {"state": ..., "undo": [...]}.
  if (auto it = j->find("state"); it != j->end() && !it->is_null()) {
    State st;
    // Everything is read into locals and taken over just when all of it is good. One bad undo
    // entry rejects this form as a whole, and the code goes on to try the older one.
    bool ok = bool(sport::fromJson(*it, st)) && usableHere(st);
    std::deque<std::unique_ptr<Entry>> undo;
    if (auto u = j->find("undo"); ok && u != j->end() && !u->is_null()) {
      ok = u->is_array();
      for (size_t i = 0; ok && i < u->size(); i++) {
        State e;
        ok = bool(sport::fromJson((*u)[i], e)) && usableHere(e);
        undo.push_back(std::make_unique<Entry>(std::move(e)));
      }
      while (undo.size() > kUndoInMemory) undo.pop_front();
    }
    if (ok) {
      sport::EnsureClocks(st);
      cur_ = std::make_unique<Entry>(std::move(st));
      undo_ = std::move(undo);
      return;
    }
  }
  // The older form: a bare state.
  State st;
  // A file whose "state" part was refused also gets here and is tried as a bare state.
  if (sport::fromJson(*j, st) && usableHere(st)) {
    sport::EnsureClocks(st);
    cur_ = std::make_unique<Entry>(std::move(st));
    undo_.clear();
    return;
  }
  // Finds the sport named in either form, so that the log can tell an unknown sport from a broken
  // file.
  std::string sportId = st.config.sport;
  if (auto it = j->find("state"); it != j->end() && it->is_object()) {
    if (auto c = it->find("config"); c != it->end() && c->is_object())
      if (auto sp = c->find("sport"); sp != c->end() && sp->is_string()) sportId = sp->get<std::string>();
  }
  if (!sportId.empty() && !sport::Get(sportId)) return fallback("unknown sport " + base::quote(sportId));
  fallback("not a usable match");
}

void Store::SetObserver(Observer* obs) {
  std::lock_guard lk(mu_);
  // The store does not own the observer, which must live for as long as it is set. Apply calls it
  // with mu_ held.
  obs_ = obs;
}

void Store::SetSportHook(SportHook hook) {
  std::lock_guard lk(mu_);
  sportHook_ = std::move(hook);
}

store::Snapshot Store::Snapshot() {
  std::lock_guard lk(mu_);
  return snapshotLocked();
}

store::Snapshot Store::snapshotLocked() const {
  store::Snapshot s;
  s.version = version_;
  s.serverNow = now_();
  const sport::Rules* r = sport::Get(cur_->state.config.sport);
  s.sportName = r ? r->Info().name : cur_->state.config.sport;
  s.syncError = syncErr_;
  // A deep copy lets the snapshot be read after the lock is released, while later commands replace
  // the match.
  s.state = sport::Clone(cur_->state);
  s.canUndo = !undo_.empty();
  return s;
}

Subscription Store::Subscribe() {
  std::lock_guard lk(mu_);
  return subs_.subscribe();
}

std::string Store::WriteError() {
  std::lock_guard lk(mu_);
  return writeErr_;
}

base::Subscription<std::string> Store::SubscribeWriteError() {
  std::lock_guard lk(mu_);
  return writeErrSubs_.subscribe();
}

base::Result<store::Snapshot> Store::Apply(Command cmd) {
  std::lock_guard lk(mu_);
  const State& prev = cur_->state;
  const sport::Rules* rules = sport::Get(prev.config.sport);
  if (!rules) return unknownSport(prev.config.sport);
  // The store's clock sets the time of the command, whatever the caller put there.
  cmd.At = now_();
  if (cmd.badTeams) return invalidCommand();

  StepOut made;
  const std::string& type = cmd.type;
  if (const Step step = stepFor(type)) {
    const State* undone = undo_.empty() ? nullptr : &undo_.back()->state;
    // Every step works on made alone, so an error here leaves the current match and its history as
    // they were.
    if (auto st = step({prev, *rules, cmd, undone}, made); !st) return st.error();
    if (made.unchanged) return snapshotLocked();
  } else if (sport::IsClockCommand(type)) {
    made.next = sport::Clone(prev);
    if (auto st = sport::ApplyClock(made.next, cmd); !st) return st.error();
  } else {
    made.next = sport::Clone(prev);
    if (auto st = rules->Apply(made.next, cmd); !st) return st.error();
    // Commands handled by the sport's rules are the ones an undo takes back.
    made.history = History::Push;
  }
  State next = std::move(made.next);
  const History history = made.history;

  // A result taken back from a tournament must be accepted there first.
  bool sameLink = prev.link && next.link && *prev.link == *next.link;
  if (obs_ && sameLink && prev.winner >= 0 && next.winner < 0) {
    if (auto st = obs_->Reopened(*prev.link); !st) return st.error();
    syncErr_.clear();
  }

  // The old state must outlive the swap, because prev and was refer to it. With Push the entry
  // itself moves into the history and takes its encoded text along.
  std::unique_ptr<Entry> prevEntry = std::move(cur_);
  cur_ = std::make_unique<Entry>(std::move(next));
  const State& was = prevEntry->state;
  const State& now = cur_->state;
  version_++;

  if (sportHook_ && was.config.sport != now.config.sport) sportHook_(was.config, now.config);

  if (obs_) {
    // Released comes before Started, so moving to another match gives up the old one first. A
    // match that already has a winner is not released.
    if (was.link && (!now.link || *now.link != *was.link) && was.winner < 0) obs_->Released(*was.link);
    if (now.link && (!was.link || *was.link != *now.link)) obs_->Started(*now.link);
    if (sameLink && was.winner < 0 && now.winner >= 0) {
      // By now the command stands, so a failure here does not reject it. The message goes into
      // syncErr_ and reaches the pages with the snapshot published below.
      if (auto st = obs_->Finished(*now.link, sport::Clone(now)); !st) {
        base::log::printf("store: recording result for {}/{} failed: {}", now.link->tournament, now.link->match,
                          st.error().message());
        syncErr_ = "không ghi được kết quả vào giải đấu: " + st.error().message();
      } else {
        syncErr_.clear();
      }
    }
  }

  switch (history) {
    case History::Keep:
      break;
    case History::Push:
      undo_.push_back(std::move(prevEntry));
      if (undo_.size() > kUndoInMemory) undo_.pop_front();
      break;
    case History::Pop:
      // Pop is asked for just when undoStep was given an entry, so the history cannot be empty
      // here.
      undo_.pop_back();
      break;
    case History::Clear:
      undo_.clear();
      break;
  }

  // On air before on disk: pages and docks never wait for the fsync. The
  // reply still does, and the file only ever holds a committed state.
  store::Snapshot out = snapshotLocked();
  // Encoded once and shared through the snapshot, so subscribers can send this text instead of
  // encoding the state again.
  out.text = std::make_shared<const std::string>(encodeSnapshot(out));
  auto snap = std::make_shared<const store::Snapshot>(std::move(out));
  subs_.publish(snap);
  // A failed write does not change the reply; it shows through WriteError and its subscription.
  persistLocked();
  return *snap;
}

void Store::persistLocked() {
  auto failed = [&](const base::Error& err) {
    // A full disk must not stop live scoring: the command stands, and each
    // distinct reason is logged once.
    if (loggedWriteErrors_.insert(err.message()).second)
      base::log::printf("store: writing {} failed: {}", path_.string(), err.message());
    setWriteErrorLocked(err.message());
  };
  if (damaged_) {
    // If the unusable file cannot be moved, nothing is written over it. damaged_ stays set and the
    // next command tries again.
    if (auto st = base::moveAside(path_); !st) return failed(st.error());
    base::log::printf("store: moved unusable {} aside to {}.damaged", path_.string(), path_.string());
    damaged_ = false;
  }
  std::string out = "{\"state\":";
  // The file may keep fewer undo states than memory, and it keeps the newest. With 60 entries and
  // a limit of 50, from would be 10.
  size_t from = undo_.size() > kUndoInFile ? undo_.size() - kUndoInFile : 0;
  // The fixed text around the entries takes 20 bytes, so 32 leaves room to spare. Asking for
  // text() here also fills the caches that the loops below read.
  size_t total = cur_->text().size() + 32;
  for (size_t i = from; i < undo_.size(); i++) total += undo_[i]->text().size() + 1;
  out.reserve(total);
  out += cur_->text();
  out += ",\"undo\":[";
  for (size_t i = from; i < undo_.size(); i++) {
    if (i > from) out += ',';
    out += undo_[i]->text();
  }
  out += "]}";
  if (auto st = base::writeFileAtomic(path_, out); !st) return failed(st.error());
  if (!loggedWriteErrors_.empty()) base::log::printf("store: {} written again", path_.string());
  // Forgetting the reasons after a good write lets the same failure be logged again if it returns.
  loggedWriteErrors_.clear();
  setWriteErrorLocked("");
}

void Store::setWriteErrorLocked(const std::string& why) {
  // Subscribers hear of changes only, not of each failed write; an empty text tells them that
  // writing works again.
  if (why == writeErr_) return;
  writeErr_ = why;
  writeErrSubs_.publish(writeErr_);
}

std::string NextLabel(std::string_view label, bool finished) {
  if (!finished) return std::string(label);
  // End of the label without its trailing white space.
  size_t end = 0;
  for (size_t i = 0; i < label.size();) {
    // decodeRune moves i past the character, so end is the byte after the last one that is not
    // white space.
    char32_t r = base::decodeRune(label, i);
    if (!base::isSpace(r)) end = i;
  }
  // Walks back over the digits at the end. Going by bytes is fine here, because no byte of a
  // longer UTF-8 character equals an ASCII digit. "Trận 12 " yields 12 and becomes "Trận 13",
  // without the trailing blank.
  size_t start = end;
  while (start > 0 && label[start - 1] >= '0' && label[start - 1] <= '9') start--;
  if (start == end) return std::string(label);
  uint64_t n = 0;
  for (size_t i = start; i < end; i++) {
    int d = label[i] - '0';
    // Tests before multiplying, so n never passes INT64_MAX. With n at 922337203685477580, a next
    // digit 7 still fits and 8 does not.
    if (n > (uint64_t(INT64_MAX) - d) / 10) return std::string(label);
    n = n * 10 + d;
  }
  // The largest number has no successor; the label stays as it is.
  if (n == uint64_t(INT64_MAX)) return std::string(label);
  return std::string(label.substr(0, start)) + std::to_string(n + 1);
}

// Returns a cleaned squad or the first error. It works on its own copy, so a refused squad changes
// nothing in the match.
base::Result<Squad> checkSquad(Squad in) {
  if (in.players.size() > 40) return invalidCommand(fmt::format("tối đa {} cầu thủ", 40));
  Squad out;
  out.coach = collapse(in.coach);
  if (base::runeCount(out.coach) > 40) return invalidCommand("tên huấn luyện viên tối đa 40 ký tự");
  if (!in.formation.empty() && !validFormation(in.formation)) return invalidCommand("sơ đồ phải có dạng 4-4-2");
  out.formation = in.formation;
  int captains = 0;
  for (auto& p : in.players) {
    p.name = collapse(p.name);
    // Rows without a name count as blank and are dropped, before their number or position could
    // cause an error.
    if (p.name.empty()) continue;
    if (base::runeCount(p.name) > 40) return invalidCommand("tên cầu thủ tối đa 40 ký tự");
    if (p.number < 1 || p.number > 99) return invalidCommand(fmt::format("số áo của {} phải từ 1 đến 99", p.name));
    // Compares with the players kept so far, so a number in a dropped row does not block another
    // player from using it.
    for (const auto& kept : out.players)
      if (kept.number == p.number) return invalidCommand(fmt::format("số áo {} dùng cho hai cầu thủ", p.number));
    // A photo name of the wrong form is cleared and the player stays, unlike a bad number or
    // position, which refuses the whole squad.
    if (!p.photo.empty() && !storedFile(p.photo, ".jpg")) p.photo.clear();
    if (!p.pos.empty() && p.pos != "GK" && p.pos != "DF" && p.pos != "MF" && p.pos != "FW")
      return invalidCommand(fmt::format("vị trí của {} không hợp lệ", p.name));
    if (p.captain) captains++;
    out.players.push_back(std::move(p));
  }
  // Counts just the players kept; having no captain is allowed.
  if (captains > 1) return invalidCommand("chỉ có một đội trưởng");
  return out;
}

}  // namespace quarro::store
