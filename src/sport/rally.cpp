/*
 * Plays rally-scored games on top of the shared helpers, with a RallyStyle passed through each
 * step instead of being stored. A command enters through applyRally, which changes score, server
 * or timeouts and then refreshes the callout and notice from them. A won game goes through
 * finishGame, which calls back into startRallyGame for the next one.
 */
#include "sport/rally.h"

namespace quarro::sport {
namespace {

// Marks a refresh that follows no rally, so the sport's own notice is not asked for.
constexpr int kNoScorer = -1;

void refresh(State& st, int scorer, const RallyStyle& style) {
  st.serverNumbers = false;
  int srv = servingSide(st);
  st.callout = scoreText(st.score[srv], st.score[1 - srv]);
  st.notice = pointNotice([](int) { return true; }, st);
  if (st.notice.empty() && scorer != kNoScorer && style.ownNotice) st.notice = style.ownNotice(st, scorer);
}

base::Status rally(State& st, const Command& cmd, const RallyStyle& style) {
  if (auto s = checkSideInPlay(st, cmd); !s) return s;
  int t = int(cmd.team);
  if (!style.resetTimeoutEveryRally) stopTimeoutClock(st);
  addPoint(st, t);
  st.server = {t, 1};
  if (style.resetTimeoutEveryRally) {
    if (Clock* c = st.FindClock("timeout")) c->Reset();
  }
  if (gameWon(st.score[t], st.score[1 - t], effective(st))) {
    finishGame(st, t, [&](State& s) { startRallyGame(s, t, style); });
    // startRallyGame has already refreshed the next game without a scorer. Refreshing again with t
    // could put the sport's own notice on a 0-0 score, so this is kept for the decided match,
    // where no next game started.
    if (st.winner >= 0) refresh(st, t, style);
    return {};
  }
  refresh(st, t, style);
  return {};
}

}  // namespace

void startRallyGame(State& st, int side, const RallyStyle& style) {
  st.score = {0, 0};
  st.streak = {0, 0};
  newGameTimeouts(st);
  st.server = {side, 1};
  refresh(st, kNoScorer, style);
}

State newRallyState(const Config& normalized, const Teams& teams, int64_t timeoutMs, const RallyStyle& style) {
  State st;
  st.config = normalized;
  st.teams = teams;
  st.clocks = {newClock("timeout", "down", timeoutMs)};
  startRallyGame(st, 0, style);
  return st;
}

base::Status applyRally(State& st, const Command& cmd, const RallyStyle& style) {
  if (cmd.type == "rally") return rally(st, cmd, style);
  if (cmd.type == "timeout") return takeTimeout(st, cmd);
  if (cmd.type == "reset_game") {
    if (st.winner >= 0) return base::Error::make(ErrMatchOver);
    // The side serving now keeps the serve, even if the other side opened the game.
    startRallyGame(st, servingSide(st), style);
    return {};
  }
  if (cmd.type == "set_server") {
    if (!validSide(cmd.team)) return invalidCommand();
    st.server = {cmd.team, 1};
    refresh(st, kNoScorer, style);
    return {};
  }
  return unknownType(cmd.type);
}

}  // namespace quarro::sport
