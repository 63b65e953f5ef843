#pragma once
// JSON forms of the sponsor records: the library file and what clients get
// and send. Heavy header (nlohmann/json): include from .cpp files only.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "sponsor/model.h"

namespace quarro::sponsor {

base::Json toJSON(const Settings& s);
base::Json toJSON(const Sponsor& s);
base::Json toJSON(const View& v);
base::Json toJSON(const Player& p);
base::Json toJSON(const Library& l);
base::Json toJSON(const Snapshot& s);

// The library file: every level indented by one blank, no final line break.
std::string encodeLibrary(const Library& l);
// Decodes a library file. Absent keys and nulls keep zero values and unknown
// keys are ignored; a value of the wrong type is an error. The result still
// needs sanitize before use.
base::Result<Library> decodeLibrary(std::string_view text);

// Decoders of client bodies; a wrong type is an error (the routes answer
// "bad json"), absent keys and nulls stay absent or zero.
base::Result<Settings> decodeSettings(const base::Json& j);
base::Result<SettingsPatch> decodeSettingsPatch(const base::Json& j);
base::Result<Report> decodeReport(const base::Json& j);

}  // namespace quarro::sponsor
