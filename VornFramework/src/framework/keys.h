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
#include <imgui.h>

#include <span>
#include <string>
#include <vector>

namespace vorn::ui {

// GLFW_MOD_* bits, kept as plain ints so this header needs no GLFW.
inline constexpr int kModShift = 0x1, kModCtrl = 0x2, kModAlt = 0x4, kModSuper = 0x8;

// A character that has no GLFW code of its own ("+", "ß", "à") is the logical
// key kKeyChar + its code point; GLFW's codes all lie below.
inline constexpr int kKeyChar = 0x1000000;
inline constexpr int kKeyPlus = kKeyChar + '+';
// A printable key its layout prints nothing on (a dead key such as "^" or
// "´"): it answers to no shortcut.
inline constexpr int kKeyNone = kKeyChar;

struct KeyEvent {
    int key = 0;   // logical key: a GLFW_KEY_* code or kKeyChar + a code point
    int mods = 0;  // kMod* bits
    bool pressed = true;  // press or repeat; false for a release
    bool repeat = false;  // a held key repeating, as the desktop repeats it
    bool consumed = false;
    // An Escape kept for the focused window that closes on it: no other
    // handler takes it (escape_closes_window).
    bool kept_for_window = false;
    int code = 0;  // GLFW_KEY_* of the physical key
    std::u32string typed;  // the characters the press typed, hidden with it
};

// The character the layout prints on a key, as UTF-8 (glfwGetKeyName's
// contract: null for a key without one). Null function: no layout is known
// and every key keeps its code. The window installs GLFW's; tests their own.
using KeyNameFn = const char* (*)(int code, int scancode);
void set_key_name_function(KeyNameFn fn);

// The logical key of a physical one. A printable key becomes the character
// its layout prints (a letter its GLFW letter code, "-" GLFW_KEY_MINUS, "+"
// kKeyPlus), or kKeyNone when it prints none (a dead key); keys without a
// character keep their code, and so does a digit-row key whose layout puts a
// national letter there (AZERTY's "à" is still 0, typed with Shift). Keypad
// keys are their characters whatever the layout. A shortcut also answers to
// a press by the character the press typed (Shift+0 typing "=" on QWERTZ is
// "=" as well as 0).
int logical_key(int code, int scancode);

// Called by the window's GLFW key callback (and by tests): `code` is GLFW's
// key, translated through the key-name function.
void push_key_event(int code, int mods, bool pressed, int scancode = 0);
// A held key repeating (GLFW_REPEAT): a press for the shortcuts, and the one
// repeat ImGui's widgets see (install_keyboard_rules).
void push_key_repeat(int code, int mods, int scancode = 0);
// Links a typed character to the press that typed it (GLFW reports it right
// after the press); the window's character callback calls it.
void push_typed_char(unsigned int codepoint);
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

// A shortcut as a plot reads it: the logical key, the modifiers (kMod*) that
// must be held and those that must not; the others are ignored.
struct KeyChord {
    int key = 0;
    int held = 0;
    int not_held = 0;
};
// Takes every unconsumed press that fits `chord`, as consume_presses does.
bool consume_chord(const KeyChord& chord);

// Keys of the plot under the pointer. A plot hovered this frame claims its
// chords over its area [min, max] of the current window and then reads them.
// Widgets drawn earlier in a frame (a search field in a side panel) would see
// the presses first; so at the start of the next frame, while the pointer is
// still over that area of that window, presses fitting the claim are hidden
// from ImGui (keys, navigation and typed characters) before anything is
// drawn, and left for the plot to consume (install_keyboard_rules). False, and
// nothing claimed, while a widget has the keyboard (keyboard_taken): every
// key then goes to that widget and the plot reads none.
bool claim_keys_under_pointer(ImVec2 min, ImVec2 max, std::span<const KeyChord> chords);
// Said every frame by a window that keeps the keyboard while it is open or
// focused (the command palette and a go-to box for their fields, the about
// box for Tab): for this frame and the next, no plot claims keys.
void keep_keyboard_in_window();

// Whether a widget has the keyboard: a text field is being edited, a window
// keeps it (above), a menu or other popup is open, or the menu bar has the
// focus (after Alt). The program's global keys (the lap bar's arrows, the
// layout keys, a plot's keys) then act on nothing and the widget gets them.
// What held when the frame began holds for the whole frame: a menu that an
// arrow closes (moving to the next menu) used that arrow, and a plot drawn
// after the menu bar does not read it again.
bool keyboard_taken();

// Escape for the current window, a dialog that closes on it: true, the press
// taken, when Escape was pressed (no Ctrl, Shift or Alt) while the window or
// one of its children has the keyboard focus and none of its widgets uses the
// key (a field being edited reverts with it, an open list or menu closes
// with it: the next Escape closes the window). Call it every frame the window
// is drawn, inside it: while it has the focus, Escape goes to no plot under
// the pointer nor to any other handler.
bool escape_closes_window();

// The same for a prompt whose one field takes the keyboard as it opens (a
// time typed for the cursor): Escape closes it even while the field is being
// edited, since ending the edit would leave nothing else to do with the key.
// Call it inside the window before its field is drawn.
bool escape_closes_prompt();

// Escape in a field being edited ends the edit and keeps the text typed
// (install_keyboard_rules), instead of ImGui's going back to the text the
// field held when the edit began. A field whose old value Escape must keep
// (a number typed into a drag value: Escape leaves the setting as it was)
// says so every frame it is drawn, with its item id.
void revert_field_on_escape(ImGuiID field);

// Called right after ImGui's NewFrame. This ImGui moves Tab on only from an
// item being edited (a text field); from a focused button, chip or menu row
// it would start again at the window's first item. Tab then moves on from the
// item that has the keyboard focus.
void continue_tabbing_from_focus();

// Points ImGui's text-editing shortcuts (Ctrl+A, C, V, X, Y, Z) at the keys
// the layout prints those letters on; a letter no key prints stays on its US
// position. Looked up again in each frame that has key events.
void map_text_shortcuts();

// The keyboard rules of every frame, installed once on an ImGui context (the
// main window does; a test may). Before NewFrame: text shortcuts follow the
// layout, the claimed plot keys are held, Escape in a text field keeps its
// text (revert_field_on_escape), and while a text field is being edited Alt
// does not move the focus to the menu bar (AltGr with a dead key, or
// a lone Alt, would end the edit). After it: a held key repeats when the
// desktop repeats it (push_key_repeat), never on ImGui's own timer, and a
// held Ctrl+X, C, V or A (or Shift+Delete, Shift/Ctrl+Insert) acts once per
// press; Tab continues from the focus (above), every item is a Tab stop, and
// Enter presses the focused item as Space does.
void install_keyboard_rules();

} // namespace vorn::ui
