#pragma once
// Scripted keys for headless frames: ImGui's key map set to GLFW's codes (as
// the GLFW backend does) and presses fed both to ImGui and to the key layer.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <functional>
#include <initializer_list>
#include <string_view>

#include "framework/keys.h"

namespace vorn::test {

inline void map_glfw_keys() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
}

// Keyboard navigation on, as the main window has it, with Space mapped too.
inline void enable_keyboard_navigation() {
    map_glfw_keys();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

// Before a frame: releases every key of the last frame, then presses `keys`
// with `mods` (kMod* bits) for this one.
inline void press(std::initializer_list<int> keys, int mods = 0) {
    ImGuiIO& io = ImGui::GetIO();
    ui::clear_key_events();
    for (bool& down : io.KeysDown) down = false;
    io.KeyCtrl = mods & ui::kModCtrl;
    io.KeyShift = mods & ui::kModShift;
    io.KeyAlt = mods & ui::kModAlt;
    for (int k : keys) {
        io.KeysDown[k] = true;
        ui::push_key_event(k, mods, true);
    }
}

inline void release_all() { press({}); }

// One press of `key`: a frame with it down, then two frames without.
inline void tap_key(int key, const std::function<void()>& frame) {
    press({key});
    frame();
    release_all();
    frame();
    frame();
}

// A printable key as GLFW reports it: the press, then the character it typed
// (none for 0). GLFW_KEY_UNKNOWN stands for a key GLFW has no code for.
struct TypedKey {
    int key;
    char32_t ch = 0;
};

// Before a frame: as press(), each key typing its character.
inline void press_typing(std::initializer_list<TypedKey> keys, int mods = 0) {
    press({}, mods);
    ImGuiIO& io = ImGui::GetIO();
    for (const TypedKey& k : keys) {
        if (k.key >= 0) io.KeysDown[k.key] = true;
        ui::push_key_event(k.key, mods, true);
        if (!k.ch) continue;
        io.AddInputCharacter(k.ch);
        ui::push_typed_char(k.ch);
    }
}

} // namespace vorn::test

namespace vorn::test {

// The keyboard as GLFW on X reports it, to the key layer and, through ImGui's
// GLFW backend, to ImGui: each key's own press, repeats and release; ImGui's
// modifier flags read from the modifier keys held, AltGr (GLFW's right Alt)
// counting as Alt; the events' modifier bits as X states them before the
// event, in which AltGr's level shift is no modifier at all.
class Keyboard {
public:
    // Forgets the last frame's events; call before each frame's keys.
    void next_frame() { ui::clear_key_events(); }

    // `code` goes down (or repeats), typing `typed` (a dead key types
    // nothing; the key after one that does not combine with it types both).
    void down(int code, std::u32string_view typed = {}) { event(code, true, false, typed); }
    void repeat(int code, std::u32string_view typed = {}) { event(code, true, true, typed); }
    void up(int code) { event(code, false, false, {}); }

    // A tap: its press in one frame, its release in the next.
    void tap(int code, std::u32string_view typed, const std::function<void()>& frame) {
        next_frame();
        down(code, typed);
        frame();
        next_frame();
        up(code);
        frame();
    }

private:
    int mods() const {
        const ImGuiIO& io = ImGui::GetIO();
        int m = 0;
        if (io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT]) m |= ui::kModShift;
        if (io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL]) m |= ui::kModCtrl;
        if (io.KeysDown[GLFW_KEY_LEFT_ALT]) m |= ui::kModAlt;
        return m;
    }
    void event(int code, bool pressed, bool repeat, std::u32string_view typed) {
        const int m = mods();
        if (repeat)
            ui::push_key_repeat(code, m);
        else
            ui::push_key_event(code, m, pressed);
        ImGuiIO& io = ImGui::GetIO();
        if (code >= 0 && !repeat) io.KeysDown[code] = pressed;
        io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
        io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
        io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
        for (char32_t ch : typed) {
            io.AddInputCharacter(ch);
            ui::push_typed_char(ch);
        }
    }
};

} // namespace vorn::test
