#pragma once
// The replay package's error kinds. Messages read "kind: detail" so the
// routes test the kind and answer with the text.
#include <string>
#include <string_view>

#include "base/error.h"

namespace quarro::replay {

// Refused input is base::ErrInvalid, the detail a Vietnamese message for the
// operator (422); an unknown clip or source file is base::ErrNotFound (404).
using base::ErrInvalid;
using base::ErrNotFound;
// No row of the encoder table is usable with this ffmpeg. Its text is the
// whole message; it carries no reply status of its own (500).
inline constexpr base::Kind ErrNoEncoder{
    "ffmpeg không có bộ mã hoá video phù hợp (cần libx264, h264_nvenc/qsv/amf/mf hoặc libvpx)"};
// A change that changed nothing; the library turns it into a plain
// snapshot, so it never reaches a caller.
inline constexpr base::Kind errNoChange{"no change"};

// "invalid: " followed by the operator's message.
base::Error invalid(std::string message);
// "not found: clip %q".
base::Error clipNotFound(std::string_view id);

}  // namespace quarro::replay
