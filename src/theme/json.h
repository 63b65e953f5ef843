#pragma once
// JSON of the look's records: keys in declaration order, as every page and
// dock reads them. Heavy header (nlohmann/json): include from .cpp files only.
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "theme/settings.h"

namespace quarro::theme {

base::Json toJson(const Colors& c);
base::Json toJson(const Mark& m);
// data is left out when empty.
base::Json toJson(const TickerItem& t);
base::Json toJson(const Ticker& t);
base::Json toJson(const Settings& s);
// The 54 keys, then version and logoData (left out when empty).
base::Json toJson(const View& v);
base::Json toJson(const SharedPart& p);
// A View as compact JSON, as the streams and replies carry it.
std::string encodeView(const View& v);
// What the look tab offers beside the look: {"skins": [{id, name, feature,
// hint}]}, hint holding the skin's hint colours (none for a rainbow).
base::Json infoJson();

// Decoders fill the record they are given: a present key overwrites its
// member, absent keys and nulls keep it, unknown keys are ignored, and a
// value of the wrong type (a fraction into an integer, a text into a flag)
// is an error of kind base::ErrJSON naming the key.
base::Status fromJson(const base::Json& j, Settings& s);
base::Status fromJson(const base::Json& j, SharedPart& p);
// A bare JSON text is a row with that text and no logo; null an empty row;
// anything else must be the three-key object.
base::Status fromJson(const base::Json& j, TickerItem& t);

}  // namespace quarro::theme
