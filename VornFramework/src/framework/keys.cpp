#include "framework/keys.h"

#include <imgui.h>

#include "framework/context_data.h"

namespace vorn::ui {

void push_key_event(int key, int mods, bool pressed) {
    context_data().key_events.push_back({key, mods, pressed, false});
}

void clear_key_events() { context_data().key_events.clear(); }

const std::vector<KeyEvent>& key_events() { return context_data().key_events; }

namespace {

void hide_from_imgui(int key) {
    ImGuiIO& io = ImGui::GetIO();
    if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) {
        // ImGui reads presses from these two; the key stays hidden until
        // it is released, since GLFW sends no new press before that.
        io.KeysDown[key] = false;
        io.KeysDownDuration[key] = -1.0f;
    }
}

} // namespace

bool consume_key(int mods, int key) {
    constexpr int kChordMods = kModCtrl | kModShift | kModAlt;
    for (KeyEvent& e : context_data().key_events) {
        if (e.consumed || !e.pressed || e.key != key || (e.mods & kChordMods) != (mods & kChordMods)) continue;
        e.consumed = true;
        hide_from_imgui(key);
        return true;
    }
    return false;
}

bool consume_presses(int key, bool ctrl) {
    bool found = false;
    for (KeyEvent& e : context_data().key_events) {
        if (e.consumed || !e.pressed || e.key != key || ((e.mods & kModCtrl) != 0) != ctrl) continue;
        e.consumed = true;
        found = true;
    }
    if (found) hide_from_imgui(key);
    return found;
}

} // namespace vorn::ui
