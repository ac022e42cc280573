#pragma once
// What the framework keeps per ImGui context. Private to the framework's
// sources; widgets reach it through context_data().
#include <imgui.h>

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/context.h"
#include "framework/fonts.h"
#include "framework/keys.h"

namespace vorn::ui {

struct ContextData {
    std::unordered_map<ImGuiID, std::any> temp;

    // Fonts and icons: what was asked for (sizes in half points, so that the
    // set survives a zoom change) and what the atlas holds now (pixel sizes).
    bool fonts_installed = false;
    float zoom = 1.0f;
    float baked_zoom = 0.0f;
    bool atlas_dirty = true;
    std::set<std::pair<int, int>> wanted_fonts;          // (family, half points)
    std::map<std::pair<int, int>, ImFont*> baked_fonts;  // (family, pixels)
    std::set<int> wanted_icon_px;
    std::map<std::pair<int, int>, int> baked_icons;  // (icon index, pixels) → custom rect
    std::vector<unsigned char> fallback_font;          // system font file, read once
    FontId default_font;                               // ImGui's default font after each build

    std::vector<KeyEvent> key_events;
    // The plot keys claimed in frame `claim_frame` (claim_keys_under_pointer).
    ImGuiID claim_window = 0;
    ImVec2 claim_min, claim_max;
    std::vector<KeyChord> claim_chords;
    int claim_frame = -1;
    int typing_frame = -2;  // last frame a field kept the typing
    // The frame whose presses a widget owns because it had the keyboard when
    // the frame began (a field being edited, an open menu).
    int widget_keys_frame = -1;
    // The window that closes on Escape (escape_closes_window) and the last
    // frame it asked while it had the focus.
    ImGuiID escape_window = 0;
    int escape_frame = -2;
    // The window whose title bar had the keyboard focus (after Alt) when
    // frame `title_bar_frame` began: Escape there is the window's.
    ImGuiID title_bar_window = 0;
    int title_bar_frame = -2;
    // The field that goes back to its old text on Escape, and the last frame
    // it said so (revert_field_on_escape).
    ImGuiID reverting_field = 0;
    int reverting_frame = -2;
    bool keyboard_rules = false;
    bool inputable_pushed = false;  // this frame's Tab-stop flag, popped before EndFrame

    // Text styles of the framework style (Small, Body, Button, Heading,
    // Monospace, micro), in points.
    std::array<FontId, 6> text_styles{};
};

} // namespace vorn::ui
