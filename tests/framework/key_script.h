#pragma once
// Scripted keys for headless frames: ImGui's key map set to GLFW's codes (as
// the GLFW backend does) and presses fed both to ImGui and to the key layer.
#include <GLFW/glfw3.h>
#include <imgui.h>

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

} // namespace vorn::test
