#pragma once
// settings.json and the client view as JSON. Includes the JSON library:
// include from .cpp files only.
#include <string>
#include <string_view>

#include "appsettings/settings.h"
#include "base/json.h"

namespace quarro::appsettings {

// What a settings file holds before the password is unsealed.
struct Decoded {
  Settings settings;           // decoded into a copy of the defaults
  std::string sealedPassword;  // "passwordSealed" of the obs block, when present
};

// Decodes settings.json into a copy of the defaults (absent keys keep their
// default, null scalars too). A wrong type, a fraction where an integer
// belongs, or anything but an object where a record belongs does not decode.
base::Result<Decoded> decodeSettings(std::string_view text);
// The file form: two-space indent, "<", ">" and "&" escaped, no final line
// feed. The password appears only in its sealed form; empty parts are left out.
std::string encodeSettings(const Settings& s, std::string_view sealedPassword);

base::Json viewJSON(const View& v);

}  // namespace quarro::appsettings
