// The shared value editors, the playback speeds and the thumbnail title row,
// driven with a scripted pointer and keyboard.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <functional>

#include "base/i18n.h"
#include "framework/item_script.h"
#include "framework/theme.h"
#include "plot_window/playback_speed.h"
#include "plot_window/thumbnail_row.h"
#include "plot_window/value_editors.h"

namespace vorn {
namespace {

using Editor = std::function<void(double&)>;

// Each row of the table runs alone: the editor starts from `start`, takes one typed text or one
// drag, and must end on `expected`. Typing 5000 as a radius ends on 1000, an angle of 2 ends on 5,
// and text that gives no finite number ("abc", "inf") leaves the starting 1 in place.
TEST(ValueEditors, TypedAndDraggedValuesKeepTheirRanges) {
    set_language(0);
    const struct {
        const char* name;
        Editor editor;
        double start;
        // The UTF-8 minus sign in one of these is a literal apart from its digits, since a \x
        // escape would take the following 0 as another hex digit.
        const char* typed;  // nullptr: drag instead
        float drag_px;
        double expected;
    } cases[] = {
        {"radius typed", corner_radius_editor, 150, "5000", 0, 1000},
        {"radius dragged", corner_radius_editor, 150, nullptr, -300, 20},
        {"angle typed", corner_angle_editor, 25, "150", 0, 120},
        {"angle low", corner_angle_editor, 25, "2", 0, 5},
        {"merge zero", corner_merge_editor, 25, "0", 0, 0},
        {"step zero", cursor_step_editor, 10, "0", 0, 0.1},
        {"step comma", cursor_step_editor, 10, "2,5", 0, 2.5},
        {"shift minus", x_shift_editor, 0, "\xE2\x88\x92" "0,25", 0, -0.25},
        {"shift unreadable", x_shift_editor, 1, "abc", 0, 1},
        {"shift infinite", x_shift_editor, 1, "inf", 0, 1},
    };
    for (const auto& c : cases) {
        double value = c.start;
        // A new script per case, so no focus or half-typed text passes to the next; it draws the
        // editor on `value` by reference, which must therefore outlive it.
        test::LastItemScript script([&] { c.editor(value); });
        if (c.typed) script.type(c.typed);
        else script.drag(c.drag_px);
        EXPECT_DOUBLE_EQ(value, c.expected) << c.name;
    }
}

// A maximum typed below the minimum stays as typed: -500 is neither raised to the 0 of `lo` nor
// swapped with it.
TEST(ValueEditors, MinMaxEditsBothBoundsWithoutLimits) {
    double lo = 0, hi = 10;
    test::LastItemScript script([&] { min_max_editor(lo, hi); });
    script.type("-500");
    EXPECT_EQ(hi, -500) << "the last field is max";
    EXPECT_EQ(lo, 0);
}

TEST(ValueEditors, ColourEditorLeavesTheColourWhenUntouched) {
    Rgba colour{10, 20, 30, 255};
    test::LastItemScript script([&] { colour_editor(colour); });
    script.frame();
    EXPECT_EQ(colour, (Rgba{10, 20, 30, 255}));
}

// The tag, not the position, is what gets stored: the first four entries are there either way, and
// the removing entry is added at index 4 only when a marker is set.
TEST(LapMarker, FourChoicesWithoutAMarkerFiveWithOne) {
    set_language(0);
    const auto none = lap_marker_choices(kNoLapMarker);
    ASSERT_EQ(none.size(), 4u);
    EXPECT_STREQ(none[3].text, "BEST");
    EXPECT_EQ(none[3].tag, 3);
    const auto marked = lap_marker_choices(1);
    ASSERT_EQ(marked.size(), 5u);
    EXPECT_STREQ(marked[4].text, "Aucun");
    EXPECT_EQ(marked[4].tag, kNoLapMarker);
    set_language(1);
    EXPECT_STREQ(lap_marker_choices(0)[4].text, "None");
    EXPECT_STREQ(lap_marker_choices(0)[1].text, "OUT");
    // The language is shared by the whole process, so it goes back to 0 for the tests that follow.
    set_language(0);
}

// The marker menu open as a popup; a click on row `row` (0: first choice).
struct MarkerMenu {
    test::FrameworkImGui gui;
    std::uint8_t tag;
    bool open = false;
    ImVec2 first_row;
    float row_step = 0;

    // The popup is requested in the first frame only; the second shows that it stays open by
    // itself and measures the rows again.
    explicit MarkerMenu(std::uint8_t t) : tag(t) {
        frame(true);
        frame(false);
    }
    void frame(bool open_it) {
        gui.frame([&] {
            test::in_window([&] {
                // Asking in every frame would reopen the menu after a choice, and its closing
                // could not be seen.
                if (open_it) ImGui::OpenPopup("marker");
                open = ImGui::BeginPopup("marker");
                if (open) {
                    const ImVec2 start = ImGui::GetCursorScreenPos();
                    row_step = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
                    // The choices start one line below the cursor, and half a text height more
                    // aims at the middle of a row: row 3 is clicked four steps and a half line
                    // down.
                    first_row = ImVec2(start.x + 10, start.y + row_step + ImGui::GetTextLineHeight() / 2);
                    lap_marker_editor(tag);
                    ImGui::EndPopup();
                }
            });
        });
    }
    void click_row(int row) {
        const ImVec2 at(first_row.x, first_row.y + row * row_step);
        gui.mouse(at.x, at.y, false);
        frame(false);
        gui.mouse(at.x, at.y, true);
        frame(false);
        gui.mouse(at.x, at.y, false);
        frame(false);
        // `open` is read before the editor handles the click, so a menu closed during one frame
        // shows as closed only in the next.
        frame(false);
    }
};

TEST(LapMarker, AChoiceStoresItAndClosesTheMenu) {
    MarkerMenu menu(kNoLapMarker);
    ASSERT_TRUE(menu.open);
    menu.click_row(3);
    EXPECT_EQ(menu.tag, 3);
    EXPECT_FALSE(menu.open);

    MarkerMenu marked(2);
    marked.click_row(4);
    EXPECT_EQ(marked.tag, kNoLapMarker) << "\"Aucun\" removes the marker";
    EXPECT_FALSE(marked.open);
}

TEST(ZoomSubmenu, SavesOnlyWhenTheScaleChanged) {
    Settings s;
    int saves = 0;
    ImVec2 start;
    test::LastItemScript script([&] {
        start = ImGui::GetCursorScreenPos();
        zoom_submenu(s, [&] { ++saves; });
    });
    // One frame first, so that `start` holds the drawn position before a click is computed from
    // it.
    script.frame();
    // Items: zoom out (20 pt), percentage (44 pt, a click resets), zoom in (20 pt).
    auto click = [&](float x_pt) {
        const ImVec2 at(start.x + ui::pt(x_pt), start.y + ui::pt(10));
        script.gui().mouse(at.x, at.y, false);
        script.frame();
        script.gui().mouse(at.x, at.y, true);
        script.frame();
        script.gui().mouse(at.x, at.y, false);
        script.frame();
    };
    click(42);
    EXPECT_EQ(saves, 0) << "reset at 100 % changes nothing";
    click(74);
    EXPECT_EQ(s.scale, 1.1f);
    // Still one after all the frames of the click: the save follows the change, not each redraw.
    EXPECT_EQ(saves, 1);
}

TEST(PlaybackSpeed, LabelsKeepThePointAndAClickStoresTheFactor) {
    set_language(0);
    const char* expected[] = {"\u00d7" "0.25", "\u00d7" "0.5", "\u00d7" "1", "\u00d7" "2", "\u00d7" "4"};
    for (std::size_t i = 0; i < kPlaybackSpeeds.size(); ++i)
        EXPECT_EQ(playback_speed_label(kPlaybackSpeeds[i]), expected[i]);

    // A start outside the list means the final 0.5 can only come from the click.
    double speed = 0.75;  // none of the five
    ImVec2 start;
    float step = 0;
    test::LastItemScript script([&] {
        start = ImGui::GetCursorScreenPos();
        step = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        playback_speed_choices(speed);
    });
    const ImVec2 at(start.x + 10, start.y + step + ImGui::GetTextLineHeight() / 2);  // the second entry
    script.gui().mouse(at.x, at.y, true);
    script.frame();
    script.gui().mouse(at.x, at.y, false);
    script.frame();
    EXPECT_EQ(speed, 0.5);
}

TEST(ThumbnailTitleRow, FirstOptionButtonSitsAtTheRightEnd) {
    set_language(0);
    ImVec2 first_max, second_max, label_min;
    float right = 0;
    test::LastItemScript script([&] {
        // The content region's maximum is relative to the window, hence the window position added
        // to it.
        right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        thumbnail_title_row([&](ui::RightToLeft& row) {
            // Each place() is given the size of the button drawn right after it, and the row fills
            // leftwards: the second button ends 20 plus one item spacing before the right edge.
            row.place(20, 20);
            ImGui::Button("a", ImVec2(20, 20));
            first_max = ImGui::GetItemRectMax();
            row.place(30, 20);
            ImGui::Button("b", ImVec2(30, 20));
            second_max = ImGui::GetItemRectMax();
        });
    });
    script.frame();
    EXPECT_NEAR(first_max.x, right, 0.5f);
    EXPECT_NEAR(second_max.x, right - 20 - ImGui::GetStyle().ItemSpacing.x, 0.5f);
    EXPECT_NEAR(first_max.y, second_max.y, 0.5f) << "both centred on the row";
}

} // namespace
} // namespace vorn
