#pragma once
// The key events of one frame, recorded from GLFW before ImGui sees them. A
// handler that owns a shortcut (the command palette, the zoom keys) consumes
// its key here; ImGui then does not see the press for the rest of the frame,
// so a text field does not also act on it.
//
// Shortcuts name logical keys: the key the user's layout prints. GLFW's codes
// name positions on a US keyboard (on AZERTY the key printed Z arrives as W),
// so each event carries both: `code` for ImGui and the physical shortcuts
// (Alt+digit), `key` for every shortcut that the menus print.
#include <vector>

namespace vorn::ui {

// GLFW_MOD_* bits, kept as plain ints so this header needs no GLFW.
inline constexpr int kModShift = 0x1, kModCtrl = 0x2, kModAlt = 0x4, kModSuper = 0x8;

// A character that has no GLFW code of its own ("+", "ß", "à") is the logical
// key kKeyChar + its code point; GLFW's codes all lie below.
inline constexpr int kKeyChar = 0x1000000;
inline constexpr int kKeyPlus = kKeyChar + '+';

struct KeyEvent {
    int key = 0;   // logical key: a GLFW_KEY_* code or kKeyChar + a code point
    int mods = 0;  // kMod* bits
    bool pressed = true;  // press or repeat; false for a release
    bool consumed = false;
    int code = 0;  // GLFW_KEY_* of the physical key
};

// The character the layout prints on a key, as UTF-8 (glfwGetKeyName's
// contract: null for a key without one). Null function: no layout is known
// and every key keeps its code. The window installs GLFW's; tests their own.
using KeyNameFn = const char* (*)(int code, int scancode);
void set_key_name_function(KeyNameFn fn);

// The logical key of a physical one. A printable key becomes the character
// its layout prints (a letter its GLFW letter code, "-" GLFW_KEY_MINUS, "+"
// kKeyPlus); keys without a character keep their code, and so does a digit-row
// key whose layout puts a national letter there (AZERTY's "à" is still 0,
// typed with Shift). Keypad keys are their characters whatever the layout.
int logical_key(int code, int scancode);

// Called by the window's GLFW key callback (and by tests): `code` is GLFW's
// key, translated through the key-name function.
void push_key_event(int code, int mods, bool pressed, int scancode = 0);
// Forgets the previous frame's events; the window calls it before polling.
void clear_key_events();
const std::vector<KeyEvent>& key_events();

// Takes the first unconsumed press of logical `key` with exactly `mods` among
// Ctrl, Shift and Alt (Super and lock keys ignored). True when one was found;
// the press is then hidden from ImGui for the rest of the frame.
bool consume_key(int mods, int key);
// The same for the physical key `code`, whatever the layout prints on it.
bool consume_physical_key(int mods, int code);

// Takes every unconsumed press of logical `key` made with Ctrl held (or not,
// as `ctrl` says), whatever the state of Shift and Alt. Several presses in one
// frame count as one: true when there was any.
bool consume_presses(int key, bool ctrl);

// Called right after ImGui's NewFrame. This ImGui moves Tab on only from an
// item being edited (a text field); from a focused button, chip or menu row
// it would start again at the window's first item. Tab then moves on from the
// item that has the keyboard focus.
void continue_tabbing_from_focus();

} // namespace vorn::ui
