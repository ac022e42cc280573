// The segmented control driven with a simulated pointer.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <vector>

#include "framework/fonts.h"
#include "framework/framework_harness.h"
#include "framework/palette.h"
#include "framework/segmented.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;
using test::in_window;

struct Strip {
    std::vector<Segment> options{{0, "Brut"}, {1, "Comparaison"}, {7, "Autre"}};
    std::uint8_t value = 0;
    std::vector<float> centres_x;  // each button's centre, as last laid out
    float centre_y = 0;
    bool result = false;
    bool highlighted = false;      // the accent fill was painted

    void frame(FrameworkImGui& gui, float x, float y, bool down) {
        gui.mouse(x, y, down);
        ImDrawData* data = gui.frame([&] {
            in_window([&] {
                // The buttons sit 2 px inside the frame, 2 px apart, as wide as
                // their labels in the strip's font plus the frame padding.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::PushFont(font(mono_font(12.5f)));
                float left = at.x + 2;
                centres_x.clear();
                for (const Segment& o : options) {
                    const float w = ImGui::CalcTextSize(o.label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
                    centres_x.push_back(left + w / 2);
                    left += w + 2;
                }
                ImGui::PopFont();
                centre_y = at.y + 2 + 12;
                result = segmented_control(value, options);
            });
        });
        highlighted = false;
        const ImU32 accent = to_imgui(palette().accent_bg);
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) highlighted |= v.col == accent;
    }
    // Press then release on option i; true when either frame reported a change.
    int click(FrameworkImGui& gui, std::size_t i) {
        const float x = centres_x[i], y = centre_y;
        frame(gui, x, y, true);
        int changes = result;
        frame(gui, x, y, false);
        changes += result;
        frame(gui, -50, -50, false);
        changes += result;
        return changes;
    }
};

TEST(SegmentedControl, ReportsOnceWhenAnotherOptionIsPickedAndNeverForTheSelectedOne) {
    FrameworkImGui gui;
    Strip s;
    s.frame(gui, -50, -50, false);
    s.frame(gui, -50, -50, false);
    EXPECT_TRUE(s.highlighted);

    EXPECT_EQ(s.click(gui, 0), 0);  // already selected
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(s.click(gui, 1), 1);
    EXPECT_EQ(s.value, 1);
    EXPECT_EQ(s.click(gui, 1), 0);
    EXPECT_EQ(s.click(gui, 2), 1);
    EXPECT_EQ(s.value, 7);
}

TEST(SegmentedControl, ValueMatchingNoOptionHighlightsNoneAndAnyClickChanges) {
    FrameworkImGui gui;
    Strip s;
    s.value = 3;
    s.frame(gui, -50, -50, false);
    s.frame(gui, -50, -50, false);
    EXPECT_FALSE(s.highlighted);
    EXPECT_EQ(s.click(gui, 0), 1);
    EXPECT_EQ(s.value, 0);
    EXPECT_TRUE(s.highlighted);

    // The same strip over a flag.
    bool compare = false;
    std::vector<Segment> both{{0, "Brut"}, {1, "Comparaison"}};
    gui.frame([&] { in_window([&] { EXPECT_FALSE(segmented_control(compare, std::span<const Segment>(both))); }); });
    EXPECT_FALSE(compare);
}

} // namespace
} // namespace vorn::ui
