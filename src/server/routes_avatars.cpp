// The player-picture routes. An upload is read straight from the connection
// into the library, which refuses it while it is still small enough to hold.
// A new picture is remembered under the player's name before the match
// takes it, so a refused command still leaves it found for that name.
#include "server/routes_avatars.h"

#include <fmt/format.h>

#include <string>

#include "avatars/avatars.h"
#include "base/json.h"
#include "command/path.h"
#include "server/body_reader.h"
#include "server/query_int.h"
#include "server/reply.h"
#include "sport/json.h"
#include "store/json.h"

namespace quarro::server {

namespace {

// One byte past the library's own limit, so that its check, which reads one
// byte past the limit, always answers first.
constexpr int64_t kBodyLimit = avatars::kMaxBytes + 1;

// A body the connection refused for its length gets the library's own
// text for a picture over its limit.
const std::string kTooLarge =
    base::Error::make(avatars::ErrInvalidAvatar, fmt::format("ảnh quá lớn (tối đa {} MB)", avatars::kMaxBytes >> 20))
        .message();

// The library's refusals and the body limit's are one answer, 422 with the
// library's text; anything else (the disk) is 500 for a slot's picture and
// 422 for a squad player's photo, which the photo form shows as it is.
const Refusal kAvatarRefusals[] = {
    {ErrBodyTooLarge, 422, kTooLarge}, {avatars::ErrInvalidAvatar, 422}, {kAnyKind, 500}};
const Refusal kPhotoRefusals[] = {{ErrBodyTooLarge, 422, kTooLarge}, {kAnyKind, 422}};

// The squad of a side with one player's photo changed, as "set_squad" takes it.
sport::Squad squadWithPhoto(const sport::Team& team, size_t player, const std::string& photo) {
  sport::Squad s{team.coach, team.formation, team.squad};
  s.players[player].photo = photo;
  return s;
}

}  // namespace

void avatarRoutes(Routes& mux, const Access& access, const AvatarRoutesDeps& deps) {
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };
  avatars::Store* lib = deps.avatars;
  store::Store* match = &deps.store;
  command::Path* commands = &deps.commands;

  mux.handle("GET /assets/avatar/{file}", [lib](Request& r, Response& w) {
    if (!lib) return notFound(w);
    serveAsset(w, r, lib->Dir(), avatars::isAvatarName,
               [](std::string_view name) { return std::string(avatars::ContentType(name)); });
  });

  mux.handle("POST /api/avatar", control([lib, match, commands](Request& r, Response& w) {
               if (!lib) return notFound(w);
               auto team = queryBit(r, "team"), slot = queryBit(r, "slot");
               if (!team || !slot) return fail(w, invalidRequest("bad team or slot"));
               BodyReader body(r, kBodyLimit);
               auto file = lib->Add(body);
               if (!file) return fail(w, file.error(), kAvatarRefusals);
               const auto players = match->Snapshot().state.teams[*team].players;
               if (size_t(*slot) < players.size()) lib->Remember(players[*slot], *file);
               sport::Command cmd;
               cmd.type = "set_profile";
               cmd.team = *team;
               cmd.slot = *slot;
               cmd.avatar = *file;
               respond(w, 200, commands->Apply(std::move(cmd)), kCommandRefusals, store::snapshotText);
             }));

  mux.handle("POST /api/player-photo", control([lib, match, commands](Request& r, Response& w) {
               if (!lib) return notFound(w);
               auto team = queryBit(r, "team");
               auto number = queryInt(r, "number");
               if (!team || !number) return fail(w, badRequest("team and number"));
               const sport::Team side = match->Snapshot().state.teams[*team];
               // An older match file may hold one number twice: the last one counts.
               size_t at = side.squad.size();
               for (size_t i = 0; i < side.squad.size(); ++i) {
                 if (side.squad[i].number == *number) at = i;
               }
               if (at == side.squad.size()) return fail(w, invalidRequest("không có cầu thủ số này trong đội hình"));
               // A declared length of 0 clears the photo; a chunked body is
               // taken as a picture, even when it turns out empty.
               std::string photo;
               if (r.contentLength() != 0) {
                 BodyReader body(r, kBodyLimit);
                 auto file = lib->Add(body);
                 if (!file) return fail(w, file.error(), kPhotoRefusals);
                 photo = *file;
                 lib->Remember(side.squad[at].name, photo);
               }
               sport::Command cmd;
               cmd.type = "set_squad";
               cmd.team = *team;
               cmd.squad = squadWithPhoto(side, at, photo);
               respond(w, 200, commands->Apply(std::move(cmd)), kCommandRefusals, store::snapshotText);
             }));

  // Applied to the store itself, not through the command path, so the
  // remembered profile of the team keeps the slot's picture.
  mux.handle("DELETE /api/avatar", control([lib, match](Request& r, Response& w) {
               if (!lib) return notFound(w);
               auto team = queryBit(r, "team"), slot = queryBit(r, "slot");
               if (!team || !slot) return fail(w, invalidRequest("bad team or slot"));
               sport::Command cmd;
               cmd.type = "set_profile";
               cmd.team = *team;
               cmd.slot = *slot;
               cmd.avatar = "";
               respond(w, 200, match->Apply(std::move(cmd)), kCommandRefusals, store::snapshotText);
             }));

  mux.handle("GET /api/avatars/lookup", control([lib](Request& r, Response& w) {
               if (!lib) return notFound(w);
               writeJSON(w, 200, base::Json{{"file", lib->Lookup(r.query("name"))}});
             }));
}

}  // namespace quarro::server
