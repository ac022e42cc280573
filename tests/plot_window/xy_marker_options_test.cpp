// The X/Y marker section driven with a scripted pointer: greyed while the
// scatter is off, enabled in the frame its box is ticked, shapes stored at
// once inside a menu that stays open, the diameter held within 1…40 px.
#include "plot_window/xy_marker_options.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

TEST(XyMarkerOptions, SixShapeLabelsInEachLanguage) {
    const XyMarker all[] = {XyMarker::Circle, XyMarker::Diamond, XyMarker::Square,
                            XyMarker::Cross,  XyMarker::Plus,    XyMarker::Asterisk};
    const char* fr[] = {"\u25cf Cercle", "\u2666 Diamant", "\u25a0 Carr\u00e9",
                        "\u2716 Croix",  "+ Plus",         "\u2733 Ast\u00e9risque"};
    const char* en[] = {"\u25cf Circle", "\u2666 Diamond", "\u25a0 Square", "\u2716 Cross", "+ Plus", "\u2733 Asterisk"};
    for (int i = 0; i < 6; ++i) {
        set_language(0);
        EXPECT_STREQ(xy_marker_label(all[i]), fr[i]);
        set_language(1);
        EXPECT_STREQ(xy_marker_label(all[i]), en[i]);
    }
    set_language(0);
}

// The section inside an open popup under a "Nuage de points" box, as the X/Y
// settings show it; the pointer is scripted frame by frame.
struct Section {
    bool points = false;
    XyMarker marker = XyMarker::Circle;
    float radius = 2.0f;
    bool filled = true;
    bool popup_open = false;
    ImDrawData* data = nullptr;
    test::FrameworkImGui gui;

    Section() {
        frame();
        frame();
    }
    void frame() {
        data = gui.frame([&] {
            test::in_window([&] {
                if (ImGui::GetFrameCount() <= 1) ImGui::OpenPopup("points");
                ImGui::SetNextWindowPos(ImVec2(10, 10));
                popup_open = ImGui::BeginPopup("points");
                if (!popup_open) return;
                ImGui::Checkbox(tr("Nuage de points", "Scatter (points)"), &points);
                xy_marker_options_ui(points, marker, radius, filled);
                ImGui::EndPopup();
            });
        });
    }
    std::optional<test::TextBox> find(const char* text) const { return test::find_text(data, text); }
    ImVec2 centre(const char* text) const {
        const auto b = find(text);
        EXPECT_TRUE(b) << text;
        return b ? ImVec2((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2) : ImVec2(-50, -50);
    }
    void press(ImVec2 at, bool down) {
        gui.mouse(at.x, at.y, down);
        frame();
    }
    void click(const char* text) {
        const ImVec2 at = centre(text);
        press(at, true);
        press(at, false);
    }
    // Drags the diameter field `dx` pixels sideways.
    void drag_diameter(const char* shown, float dx) {
        const ImVec2 at = centre(shown);
        press(at, true);
        for (int i = 1; i <= 4; ++i) press(ImVec2(at.x + dx * float(i) / 4, at.y), true);
        press(ImVec2(at.x + dx, at.y), false);
    }
    // The text's alpha as drawn: a greyed section is faded.
    int alpha(const char* text) const {
        const auto b = find(text);
        return b ? int(b->col >> IM_COL32_A_SHIFT) : -1;
    }
};

TEST(XyMarkerOptions, GreyedWhileTheScatterIsOffButStillShowingTheValues) {
    set_language(0);
    Section s;
    ASSERT_TRUE(s.popup_open);
    EXPECT_TRUE(s.find("\u25cf Cercle"));
    EXPECT_TRUE(s.find("4 px")) << "diameter = twice the radius";
    EXPECT_LT(s.alpha("Forme"), 255);

    s.click("\u2733 Ast\u00e9risque");
    s.click("Plein");
    s.drag_diameter("4 px", 200);
    EXPECT_EQ(s.marker, XyMarker::Circle);
    EXPECT_TRUE(s.filled);
    EXPECT_EQ(s.radius, 2.0f);
    EXPECT_TRUE(s.popup_open);
}

TEST(XyMarkerOptions, TickingTheBoxEnablesTheSectionInTheSameFrame) {
    set_language(0);
    Section s;
    const ImVec2 box = s.centre("Nuage de points");
    s.press(box, true);
    EXPECT_LT(s.alpha("Forme"), 255);
    s.press(box, false);  // the box is ticked in this frame, before the section reads it
    EXPECT_TRUE(s.points);
    EXPECT_EQ(s.alpha("Forme"), 255);
}

TEST(XyMarkerOptions, ShapesAreStoredAtOnceAndTheMenuStaysOpen) {
    set_language(1);
    Section s;
    s.points = true;
    s.frame();
    s.click("\u2733 Asterisk");
    EXPECT_EQ(s.marker, XyMarker::Asterisk);
    EXPECT_TRUE(s.popup_open);
    s.frame();
    EXPECT_TRUE(s.popup_open);
    s.click("\u2666 Diamond");
    EXPECT_EQ(s.marker, XyMarker::Diamond);
    s.click("Filled");
    EXPECT_FALSE(s.filled);
    EXPECT_TRUE(s.popup_open);
    set_language(0);
}

TEST(XyMarkerOptions, DiameterHeldWithinOneToFortyPixels) {
    set_language(1);
    Section s;
    s.points = true;
    s.frame();
    s.drag_diameter("4 px", 1000);  // 0.2 a pixel: far past 40
    EXPECT_EQ(s.radius, 20.0f);
    s.frame();
    s.drag_diameter("40 px", -1000);
    EXPECT_EQ(s.radius, 0.5f);
    set_language(0);
}

} // namespace
} // namespace vorn
