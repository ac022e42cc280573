#pragma once
// The desktop's key repeat: how long a held key waits before it repeats and
// how often it repeats then. Windows: the keyboard delay and speed of the
// system parameters; here the X server's XKB auto-repeat controls.
#include <optional>

namespace vorn::platform {

struct KeyRepeat {
    double delay_s = 0.66;      // the X server's own default
    double interval_s = 0.04;   // 25 repeats a second
};

// Asks the display named by DISPLAY; none when there is no display to ask or
// it has no keyboard extension. Values out of any sane range are refused.
std::optional<KeyRepeat> query_desktop_key_repeat();

// The desktop's key repeat, or the X server's defaults when it cannot be asked.
KeyRepeat desktop_key_repeat();

} // namespace vorn::platform
