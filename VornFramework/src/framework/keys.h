#pragma once
// The key events of one frame, recorded from GLFW before ImGui sees them. A
// handler that owns a shortcut (the command palette, the zoom keys) consumes
// its key here; ImGui then does not see the press for the rest of the frame,
// so a text field does not also act on it.
#include <vector>

namespace vorn::ui {

// GLFW_MOD_* bits, kept as plain ints so this header needs no GLFW.
inline constexpr int kModShift = 0x1, kModCtrl = 0x2, kModAlt = 0x4, kModSuper = 0x8;

struct KeyEvent {
    int key = 0;   // GLFW_KEY_*
    int mods = 0;  // kMod* bits
    bool pressed = true;  // press or repeat; false for a release
    bool consumed = false;
};

// Called by the window's GLFW key callback (and by tests).
void push_key_event(int key, int mods, bool pressed);
// Forgets the previous frame's events; the window calls it before polling.
void clear_key_events();
const std::vector<KeyEvent>& key_events();

// Takes the first unconsumed press of `key` with exactly `mods` among Ctrl,
// Shift and Alt (Super and lock keys ignored). True when one was found; the
// press is then hidden from ImGui for the rest of the frame.
bool consume_key(int mods, int key);

// Takes every unconsumed press of `key` made with Ctrl held (or not, as
// `ctrl` says), whatever the state of Shift and Alt. Several presses in one
// frame count as one: true when there was any.
bool consume_presses(int key, bool ctrl);

} // namespace vorn::ui
