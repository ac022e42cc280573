#pragma once
// A strip of mutually exclusive options side by side, the current one
// highlighted; one click picks another. Values are one byte wide (an
// enumeration or a flag).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn::ui {

struct Segment {
    std::uint8_t value = 0;
    std::string label;  // already in the user's language
};

// The row of buttons inside the frame; sets `changed` when it replaces `value`.
void segmented_buttons_ui(std::uint8_t& value, std::span<const Segment> options, bool& changed);

// True in the frame the user picks an option other than the current one
// (`value` then holds it). A value matching no option highlights none, and
// any click then counts as a change.
bool segmented_control(std::uint8_t& value, std::span<const Segment> options);

// The width segmented_control takes with `options`, frame included, in
// pixels: for a row that must know whether the control still fits.
float segmented_control_width(std::span<const Segment> options);

// The same over a flag or a one-byte enumeration.
template <class T>
bool segmented_control(T& value, std::span<const Segment> options) {
    static_assert(sizeof(T) == 1);
    std::uint8_t v = static_cast<std::uint8_t>(value);
    const bool changed = segmented_control(v, options);
    if (changed) value = static_cast<T>(v);
    return changed;
}

} // namespace vorn::ui
