#include "framework/keys.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstring>

#include "framework/context_data.h"

namespace vorn::ui {
namespace {

std::atomic<KeyNameFn> g_key_name{nullptr};

// The one code point of a UTF-8 text, or 0 when the text is empty, holds more
// than one character or is not UTF-8.
char32_t single_char(const char* s) {
    if (!s || !*s) return 0;
    unsigned int cp = 0;
    const size_t n = std::strlen(s);
    const int len = ImTextCharFromUtf8(&cp, s, s + n);
    if (len <= 0 || size_t(len) != n || cp == IM_UNICODE_CODEPOINT_INVALID || cp == 0) return 0;
    return char32_t(cp);
}

// Keypad keys print the same characters on every layout.
int keypad_key(int code) {
    if (code >= GLFW_KEY_KP_0 && code <= GLFW_KEY_KP_9) return GLFW_KEY_0 + (code - GLFW_KEY_KP_0);
    switch (code) {
    case GLFW_KEY_KP_DECIMAL: return GLFW_KEY_PERIOD;
    case GLFW_KEY_KP_DIVIDE: return GLFW_KEY_SLASH;
    case GLFW_KEY_KP_MULTIPLY: return kKeyChar + '*';
    case GLFW_KEY_KP_SUBTRACT: return GLFW_KEY_MINUS;
    case GLFW_KEY_KP_ADD: return kKeyPlus;
    case GLFW_KEY_KP_EQUAL: return GLFW_KEY_EQUAL;
    default: return 0;
    }
}

// The characters whose GLFW code is their ASCII value (the printable keys of
// a US keyboard, unshifted).
bool has_glfw_code(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || std::strchr("',-./;=[\\]`", int(c));
}

void hide_from_imgui(int code) {
    ImGuiIO& io = ImGui::GetIO();
    if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) {
        // ImGui reads presses from these two; the key stays hidden until
        // it is released, since GLFW sends no new press before that.
        io.KeysDown[code] = false;
        io.KeysDownDuration[code] = -1.0f;
    }
    // Keyboard navigation read the press when the frame began: a key a
    // shortcut owns must not also move the focus or press the focused widget,
    // and the Alt of a chord must not put the focus on the menu bar when it
    // is released.
    ImGuiContext& g = *GImGui;
    g.NavWindowingToggleLayer = false;
    switch (code) {
    case GLFW_KEY_LEFT:
    case GLFW_KEY_RIGHT:
    case GLFW_KEY_UP:
    case GLFW_KEY_DOWN:
    case GLFW_KEY_TAB:
    case GLFW_KEY_PAGE_UP:
    case GLFW_KEY_PAGE_DOWN:
    case GLFW_KEY_HOME:
    case GLFW_KEY_END: ImGui::NavMoveRequestCancel(); break;
    case GLFW_KEY_SPACE:
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
        g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavActivateInputId = 0;
        break;
    default: break;
    }
}

bool chord_matches(const KeyEvent& e, int mods) {
    constexpr int kChordMods = kModCtrl | kModShift | kModAlt;
    return !e.consumed && e.pressed && (e.mods & kChordMods) == (mods & kChordMods);
}

} // namespace

void set_key_name_function(KeyNameFn fn) { g_key_name.store(fn); }

int logical_key(int code, int scancode) {
    if (const int k = keypad_key(code)) return k;
    const bool printable = code >= GLFW_KEY_APOSTROPHE && code <= GLFW_KEY_WORLD_2;
    const KeyNameFn name = g_key_name.load();
    if (!printable || !name) return code;
    char32_t c = single_char(name(code, scancode));
    if (c == 0) return code;
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    if (has_glfw_code(c)) return int(c);
    // AZERTY and its kin print letters on the digit row and the digits with
    // Shift: the key still answers to its digit ("Ctrl 0" is Ctrl with "à").
    if (code >= GLFW_KEY_0 && code <= GLFW_KEY_9 && c >= 0x80) return code;
    return kKeyChar + int(c);
}

void push_key_event(int code, int mods, bool pressed, int scancode) {
    context_data().key_events.push_back({logical_key(code, scancode), mods, pressed, false, code});
}

void clear_key_events() { context_data().key_events.clear(); }

const std::vector<KeyEvent>& key_events() { return context_data().key_events; }

namespace {
// The first unconsumed press whose `field` (logical key or physical code) is
// `value`, with exactly `mods` among Ctrl, Shift and Alt.
bool consume_first(int mods, int KeyEvent::*field, int value) {
    for (KeyEvent& e : context_data().key_events) {
        if (e.*field != value || !chord_matches(e, mods)) continue;
        e.consumed = true;
        hide_from_imgui(e.code);
        return true;
    }
    return false;
}
} // namespace

bool consume_key(int mods, int key) { return consume_first(mods, &KeyEvent::key, key); }

bool consume_physical_key(int mods, int code) { return consume_first(mods, &KeyEvent::code, code); }

bool consume_presses(int key, bool ctrl) {
    bool found = false;
    for (KeyEvent& e : context_data().key_events) {
        if (e.consumed || !e.pressed || e.key != key || ((e.mods & kModCtrl) != 0) != ctrl) continue;
        e.consumed = true;
        found = true;
        hide_from_imgui(e.code);
    }
    return found;
}

void continue_tabbing_from_focus() {
    ImGuiContext& g = *GImGui;
    if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavTabbingDir == 0 && g.NavId != 0 &&
        !g.NavDisableHighlight)
        g.NavTabbingDir = +1;
}

} // namespace vorn::ui
