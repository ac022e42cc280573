#pragma once
// UTF-8 helpers for texts stored in media files.
#include <cstdint>
#include <string>
#include <string_view>

#include "tesk-utf8/utf8.h"
#include "tesk-mp4/fourcc.h"

namespace tesk {

// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(Bytes b);
// True when `b` is valid UTF-8 holding no control character (U+0000-001F, U+007F-009F).
bool utf8_clean(Bytes b);
// ISO 8859-1 bytes (byte value = code point) as UTF-8.
std::string latin1_to_utf8(Bytes b);
// Removes leading and trailing Unicode white space from valid UTF-8.
std::string trim_unicode(std::string_view s);

} // namespace tesk
