#pragma once
// JSON forms of the replay records, keys in declaration order. Decoding is
// strict: a wrong type (a fraction or a text for an integer) refuses the
// whole record, a missing key or null keeps what the record held.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "replay/model.h"

namespace quarro::replay {

base::Json toJSON(const Settings& s);
base::Json toJSON(const Clip& c);
base::Json toJSON(const ClipView& v);
base::Json toJSON(const Player& p);
base::Json toJSON(const Library& l);
base::Json toJSON(const FFmpegInfo& f);
base::Json toJSON(const Snapshot& s);
base::Json toJSON(const Source& s);
base::Json toJSON(const EncoderResult& r);

std::string encodeLibrary(const Library& l);
base::Result<Library> decodeLibrary(std::string_view text);

// Each decodes onto the record it is given (present keys overwrite).
base::Status decodeSettings(const base::Json& j, Settings& s);
base::Status decodeRenderRequest(const base::Json& j, RenderRequest& r);
base::Status decodeReport(const base::Json& j, Report& r);

}  // namespace quarro::replay
