// Headings, separators, chips, tone pills, status dots and the about box,
// drawn in headless frames.
#include <gtest/gtest.h>

#include "framework/about.h"
#include "framework/chips.h"
#include "framework/framework_harness.h"
#include "framework/labels.h"
#include "framework/theme.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;
using test::in_window;

// Submits labels, chips, buttons and the about box in headless ImGui frames and checks the
// rectangles and flags they return. The drawing tests build a FrameworkImGui, draw from a callback
// inside in_window, and read the captured responses once the frame has ended. Pointer tests spend
// a first frame learning where the widget lies, then feed its centre back as mouse input ahead of
// the next frames. Wording is compared through widths, so two labels of equal width stand for the
// same shown text.
float width(const Response& r) { return r.max.x - r.min.x; }

TEST(Labels, UpperCasingFollowsUnicodeInCaptionsAndChips) {
    FrameworkImGui gui;
    Response e, E, sharp, ss;
    Response ce, cE;
    // Glyph sizes asked for in one frame are baked at the start of the next, so two frames are
    // drawn; the second overwrites the responses of the first.
    for (int f = 0; f < 2; ++f)
        gui.frame([&] {
            in_window([&] {
                ce = caption_label("\xC3\xA9");
                cE = caption_label("\xC3\x89");
                // One letter becomes two here: a mapping from one character to one character could
                // not make this chip as wide as "SS".
                sharp = outlined_chip("\xC3\x9F");
                ss = outlined_chip("SS");
                e = outlined_chip("ref");
                E = outlined_chip("REF");
            });
        });
    EXPECT_EQ(width(ce), width(cE)) << "é is shown as É";
    EXPECT_EQ(width(sharp), width(ss)) << "ß is shown as SS";
    EXPECT_EQ(width(e), width(E));
    // Two empty chips would also have equal widths, so the width must be positive too.
    EXPECT_GT(width(sharp), 0);
}

TEST(Labels, SeparatorsTakeTheirExactSize) {
    FrameworkImGui gui;
    Response h, v;
    float avail = 0;
    gui.frame([&] {
        in_window([&] {
            // Read before anything is submitted, while the cursor is at the start of the first
            // line, so it is the whole content width.
            avail = ImGui::GetContentRegionAvail().x;
            h = horizontal_separator();
            ImGui::TextUnformatted("a");
            v = vertical_separator();
        });
    });
    EXPECT_EQ(width(h), avail);
    EXPECT_EQ(h.max.y - h.min.y, pt(1));
    EXPECT_EQ(width(v), pt(1));
    EXPECT_EQ(v.max.y - v.min.y, pt(18));
}

TEST(Chips, ToggleChipFlipsOnClickAndReportsIt) {
    FrameworkImGui gui;
    bool on = false;
    Response r;
    auto frame = [&](float x, float y, bool down) {
        gui.mouse(x, y, down);
        gui.frame([&] { in_window([&] { r = toggle_chip(on, "A\xE2\x86\x92Z"); }); });
    };
    // The pointer is outside the window: this frame only yields the rectangle from which the
    // centre is worked out.
    frame(-10, -10, false);
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    frame(c.x, c.y, false);
    EXPECT_TRUE(r.hovered);
    frame(c.x, c.y, true);
    // A click is complete on the release frame. r holds the latest frame alone, so clicked has to
    // be read before another frame is drawn.
    frame(c.x, c.y, false);
    EXPECT_TRUE(r.clicked);
    EXPECT_TRUE(on);
    // A second press and release on the same chip turns the flag back off.
    frame(c.x, c.y, true);
    frame(c.x, c.y, false);
    EXPECT_FALSE(on);
}

// The icon button's frame border in each state: at rest, hovered, pressed.
TEST(Chips, IconButtonBorderFollowsTheState) {
    FrameworkImGui gui;
    const Palette& p = palette();
    Response r;
    bool border_seen = false;
    auto frame = [&](float x, float y, bool down, Rgba want) {
        gui.mouse(x, y, down);
        border_seen = false;
        gui.frame([&] {
            in_window([&] {
                ImDrawList* dl = ImGui::GetWindowDrawList();
                // Vertices already in the list belong to the window itself; counting from here
                // limits the search to those the button adds.
                const int first = dl->VtxBuffer.Size;
                r = icon_button("circle-help", "Guide");
                // One vertex of exactly the wanted packed colour is enough, since antialiased
                // edges also add transparent ones.
                for (int v = first; v < dl->VtxBuffer.Size; ++v)
                    border_seen |= dl->VtxBuffer[v].col == to_imgui(want);
            });
        });
        return border_seen;
    };
    frame(-10, -10, false, p.border);
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    EXPECT_TRUE(frame(-10, -10, false, p.border)) << "at rest: border";
    EXPECT_TRUE(frame(c.x, c.y, false, p.border_hover)) << "hovered: border_hover";
    EXPECT_TRUE(frame(c.x, c.y, true, p.accent)) << "pressed: accent";
    frame(c.x, c.y, false, p.border_hover);
}

TEST(Chips, DisplayWidgetsNeverReportAClick) {
    FrameworkImGui gui;
    Response rs[4];
    auto frame = [&](bool down) {
        gui.mouse(20, 12, down);
        gui.frame([&] {
            in_window([&] {
                rs[0] = tone_button(Tone::Success, "no-such-icon", "RÉF");
                rs[1] = filled_chip("Entr\xC3\xA9" "e", "valider");
                rs[2] = outlined_chip("lap");
                rs[3] = status_dot(Rgba{});
            });
        });
    };
    // The button goes up, down, up, down, so frames 1 and 2 make a full click.
    for (int i = 0; i < 4; ++i) frame(i % 2 == 1);
    for (const Response& r : rs) EXPECT_FALSE(r.clicked);
    EXPECT_EQ(width(rs[3]), pt(10)) << "a transparent dot still takes its cell";
    EXPECT_EQ(rs[3].max.y - rs[3].min.y, pt(10));
}

TEST(Chips, TonesFollowThePaletteRoles) {
    const Palette& p = kPalettes[2];
    // Neutral has no role of its own and borrows the weak text and field fill; the other tones
    // pair a colour with its _bg fill.
    const struct {
        Tone tone;
        Rgba text, fill;
    } cases[] = {{Tone::Neutral, p.text_weak, p.field_fill},
                 {Tone::Accent, p.accent, p.accent_bg},
                 {Tone::Success, p.success, p.success_bg},
                 {Tone::Warning, p.warning, p.warning_bg},
                 {Tone::Danger, p.danger, p.danger_bg}};
    for (const auto& c : cases) {
        const ToneColours t = tone_colours(p, c.tone);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.fill, c.fill);
    }
}

TEST(About, LogoIsDecodedOnceAndTheBoxDrawsHeadless) {
    const RgbaImage img = decode_logo();
    EXPECT_EQ(img.width, 600);
    EXPECT_EQ(img.height, 132);
    FrameworkImGui gui;
    // Starts empty and outlives both frames, so show_about_content can fill it once and find it
    // again.
    std::optional<Texture> logo;
    AboutInfo info;
    info.owner_text = "VornViewer";
    info.link_text = "vornviewer.example";
    for (int f = 0; f < 2; ++f) gui.frame([&] { in_window([&] { show_about_content(logo, info); }); });
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->valid()) << "no GL context: nothing to upload";
    EXPECT_EQ(framework_licences().front().component, std::string("Dear ImGui"));
}

} // namespace
} // namespace vorn::ui
