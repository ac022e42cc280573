#include "platform/key_repeat.h"

// Kept out of the unity batches (see CMakeLists.txt): Xlib's macros (None,
// Bool, Status…) must not reach the files compiled after this one.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace vorn::platform {

std::optional<KeyRepeat> query_desktop_key_repeat() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return std::nullopt;
    std::optional<KeyRepeat> out;
    unsigned int delay_ms = 0, interval_ms = 0;
    if (XkbGetAutoRepeatRate(dpy, XkbUseCoreKbd, &delay_ms, &interval_ms) && delay_ms > 0 && delay_ms <= 10000 &&
        interval_ms > 0 && interval_ms <= 10000) {
        KeyRepeat r;
        r.delay_s = delay_ms / 1000.0;
        r.interval_s = interval_ms / 1000.0;
        out = r;
    }
    XCloseDisplay(dpy);
    return out;
}

KeyRepeat desktop_key_repeat() { return query_desktop_key_repeat().value_or(KeyRepeat{}); }

} // namespace vorn::platform
