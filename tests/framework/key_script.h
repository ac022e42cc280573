#pragma once
// Scripted keys for headless frames: ImGui's key map set to GLFW's codes (as
// the GLFW backend does) and presses fed both to ImGui and to the key layer.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <functional>
#include <initializer_list>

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
