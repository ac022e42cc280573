#pragma once
// Monospaced text at a size in points, measured and painted on a draw list:
// the plot views write their readouts, tags and hints with it so that
// columns of numbers line up.
#include <imgui.h>

#include <cstdint>
#include <string>

#include "framework/fonts.h"

namespace vorn {

struct MonoText {
    ImFont* font;
    float px;
    explicit MonoText(float points) : font(ui::font(ui::mono_font(points))), px(ui::font_px(ui::mono_font(points))) {}
    ImVec2 size(const std::string& s) const { return font->CalcTextSizeA(px, 1e9f, 0.0f, s.c_str()); }
    void draw(ImDrawList* dl, ImVec2 at, std::uint32_t c, const std::string& s) const {
        dl->AddText(font, px, at, c, s.c_str());
    }
    // From one row of this text to the next, `gap` points apart: rows keep
    // apart at any interface zoom, the gap growing with the text.
    float pitch(float gap_points) const { return px + ui::pt(gap_points); }
};

} // namespace vorn
