#pragma once
// JSON form of the tournament records: the tournament files, the API replies
// and the request bodies. Keys are written in their fixed order and empty
// lists as []; readers take null or an absent key as empty. Include only from
// .cpp files (the JSON library header is heavy).
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tournament/model.h"

namespace quarro::tournament {

base::Json toJSON(const Entrant& e);
base::Json toJSON(const Result& r);
base::Json toJSON(const Match& m);
base::Json toJSON(const Tournament& t);
base::Json toJSON(const Summary& s);
base::Json toJSON(const StandingRow& r);
base::Json toJSON(const std::vector<Summary>& list);
base::Json toJSON(const std::vector<StandingRow>& rows);

// Readers refuse a wrong type or an integer outside 64 bits with ErrParse
// naming the key, so a damaged file is skipped instead of half read.
base::Result<Tournament> tournamentFromJSON(const base::Json& j);
base::Result<Spec> specFromJSON(const base::Json& j);
base::Result<Outcome> outcomeFromJSON(const base::Json& j);
base::Result<EntrantSpec> entrantSpecFromJSON(const base::Json& j);
// The same for the routes' shared body decoder: false refuses the body.
bool fromJson(const base::Json& j, Spec& out);
bool fromJson(const base::Json& j, Outcome& out);
bool fromJson(const base::Json& j, EntrantSpec& out);

// A tournament file's bytes: one blank of indent per level, "<", ">" and "&"
// escaped as in every JSON reply, no newline at the end.
std::string encodeFile(const Tournament& t);
base::Result<Tournament> decodeFile(std::string_view data);

}  // namespace quarro::tournament
