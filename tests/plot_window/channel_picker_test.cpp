// The channel picker of the plot-window menus and the curve list of the
// instrument menus, driven headless with a scripted pointer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "plot_window/channel_picker.h"
#include "plot_window/curve_list.h"
#include "plot_window/curves.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

Dataset recording_with(const std::vector<std::string>& names) {
    Dataset ds;
    ds.time = {0.0, 0.1, 0.2};
    for (const std::string& n : names) {
        Channel ch;
        ch.name = n;
        ch.values = {1.0, 2.0, 3.0};
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// Pickers drawn in a plain window, one per id; `list_origin` records where each picker's list
// starts so a row can be clicked (rows are one text line apart).
struct PickerHarness {
    test::FrameworkImGui gui;
    Dataset ds;
    std::optional<std::size_t> current;
    std::vector<const char*> ids{"pick"};
    bool in_popup = false;
    bool popup_open = false;
    std::vector<std::optional<std::size_t>> picked;  // per picker, last frame
    std::vector<ImVec2> list_origin;
    std::optional<ImVec2> field;

    explicit PickerHarness(Dataset d, bool popup = false) : ds(std::move(d)), in_popup(popup) {
        set_language(0);
        frame();
        frame();
    }
    void draw() {
        picked.assign(ids.size(), std::nullopt);
        list_origin.assign(ids.size(), ImVec2());
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (k == 0) field = ImVec2(at.x + 20, at.y + ImGui::GetFrameHeight() * 0.5f);
            picked[k] = channel_picker_ui(ids[k], ds, current);
            list_origin[k] = ImGui::GetItemRectMin();  // the list area is the last item
        }
    }
    void frame() {
        gui.frame([&] {
            test::in_window([&] {
                if (!in_popup) return draw();
                if (!popup_open) {
                    ImGui::OpenPopup("menu");
                    popup_open = true;
                }
                ImGui::SetNextWindowPos(ImVec2(50, 50));
                if (ImGui::BeginPopup("menu")) {
                    draw();
                    ImGui::EndPopup();
                } else {
                    popup_open = false;
                }
            });
        });
    }
    ImVec2 row_point(int picker, int row) const {
        const ImVec2 o = list_origin[picker];
        return ImVec2(o.x + 10, o.y + row * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetTextLineHeight() * 0.5f);
    }
    // Clicks a row of picker `k` and returns what it picked on release.
    std::optional<std::size_t> click_row(int k, int row) {
        const ImVec2 p = row_point(k, row);
        gui.mouse(p.x, p.y, true);
        frame();
        gui.mouse(p.x, p.y, false);
        frame();
        return picked[k];
    }
    void type_in_field(const char* text) {
        gui.mouse(field->x, field->y, true);
        frame();
        gui.mouse(field->x, field->y, false);
        frame();
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        gui.mouse(0, 0);
        frame();
    }
};

TEST(ChannelPicker, RowsAreSortedAToZAndAClickPicksTheIndex) {
    PickerHarness h(recording_with({"speed", "Brake", "gps_lat"}));
    // A→Z: Brake (1), gps_lat (2), speed (0).
    EXPECT_EQ(h.click_row(0, 0), 1u);
    EXPECT_EQ(h.click_row(0, 2), 0u);
}

TEST(ChannelPicker, ClickingTheCurrentChannelPicksItAgain) {
    PickerHarness h(recording_with({"speed", "Brake"}));
    h.current = 0;
    EXPECT_EQ(h.click_row(0, 1), 0u);
}

TEST(ChannelPicker, SearchIgnoresCaseAndIsKeptUnderTheCallersId) {
    PickerHarness h(recording_with({"speed", "oil_temp", "Brake"}));
    h.type_in_field("OIL");
    EXPECT_EQ(h.click_row(0, 0), 1u);
    EXPECT_EQ(h.click_row(0, 1), std::nullopt) << "nothing below the single match";
    // Drawn again lower down under the same id, the picker keeps its search;
    // a picker under another id has its own, empty one.
    h.ids = {"other", "pick"};
    h.frame();
    EXPECT_EQ(h.click_row(1, 0), 1u);
    EXPECT_EQ(h.click_row(0, 0), 2u) << "Brake heads the unfiltered list";
}

TEST(ChannelPicker, NothingToPickWithoutAMatchOrAChannel) {
    PickerHarness empty(Dataset{});
    EXPECT_EQ(empty.click_row(0, 0), std::nullopt);

    PickerHarness h(recording_with({"speed"}));
    h.type_in_field("zzz");
    EXPECT_EQ(h.click_row(0, 0), std::nullopt);
}

TEST(ChannelPicker, NamesStartInsideTheListWhole) {
    // In a window and in a menu: every name is drawn from its first letter,
    // inside the list area, each on its own row.
    for (const bool popup : {false, true}) {
        PickerHarness h(recording_with({"Air Temp Inlet", "Baro Pres"}), popup);
        ImDrawData* d = h.gui.frame([&] {
            test::in_window([&] {
                if (popup) ImGui::SetNextWindowPos(ImVec2(50, 50));
                if (popup && !ImGui::BeginPopup("menu")) return;
                h.draw();
                if (popup) ImGui::EndPopup();
            });
        });
        const ImGuiWindow* list = nullptr;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::string_view(w->Name).find("chan_picker_list") != std::string_view::npos) list = w;
        ASSERT_NE(list, nullptr) << popup;
        const auto air = test::find_text_topmost(d, "Air Temp Inlet");
        const auto baro = test::find_text_topmost(d, "Baro Pres");
        ASSERT_TRUE(air && baro) << popup;
        for (const test::TextBox& b : {*air, *baro}) {
            EXPECT_GE(b.min.x, list->InnerClipRect.Min.x) << popup << ": the first letter is not cut";
            EXPECT_GE(b.min.y, list->InnerClipRect.Min.y) << popup;
        }
        EXPECT_LT(air->max.y, baro->min.y + 1) << popup << ": rows do not overlap";
    }
}

TEST(ChannelPicker, APickClosesTheEnclosingPopup) {
    PickerHarness h(recording_with({"a", "b"}), true);
    ASSERT_TRUE(h.popup_open);
    EXPECT_EQ(h.click_row(0, 1), 1u);
    h.frame();
    EXPECT_FALSE(h.popup_open);
}

// The curve list labels a row with channel_label: the unit trimmed, a blank
// unit dropped.
TEST(CurveListLabel, NameWithTrimmedUnitOrAlone) {
    Dataset ds = recording_with({"speed", "temp", "plain", "rpm"});
    ds.channels[0].cal = ChannelCal{1.0, 0.0, " km/h  "};
    ds.channels[1].cal = ChannelCal{1.0, 0.0, "   "};
    ds.channels[3].cal = ChannelCal{2.0, 0.0, "bar"};
    const struct {
        std::size_t channel;
        const char* label;
    } cases[] = {{0, "speed [km/h]"}, {1, "temp"}, {2, "plain"}, {3, "rpm [bar]"}, {9, ""}};
    for (const auto& c : cases) EXPECT_EQ(channel_label(ds, c.channel), c.label) << c.channel;
}

// A window's curve list in a plain window; the cursor before each row is
// where its "×" button sits.
struct CurveListHarness {
    test::FrameworkImGui gui;
    Dataset ds = recording_with({"a", "b", "c"});
    PlotWindow window = PlotWindow::make(1, "w", {}, YLayout{});
    std::vector<ImVec2> row_starts;
    std::optional<std::size_t> removal;
    int rows_drawn = 0;

    CurveListHarness() {
        set_language(0);
        for (std::size_t i = 0; i < 3; ++i) window.curves.push_back(PlotCurve::for_channel(i, {0, 128, 255, 255}));
    }
    // Draws the rows directly, to see the slot and every row of the frame.
    void rows_frame() {
        gui.frame([&] {
            test::in_window([&] {
                row_starts.clear();
                rows_drawn = 0;
                for (std::size_t i = 0; i < window.curves.size(); ++i) {
                    row_starts.push_back(ImGui::GetCursorScreenPos());
                    curve_list_row(removal, i, window.curves[i], ds);
                    ++rows_drawn;
                }
            });
        });
    }
    void list_frame() {
        gui.frame([&] { test::in_window([&] { curve_list_ui(window, ds); }); });
    }
};

TEST(CurveList, CrossOnTheSecondRowFillsTheSlotAndLaterRowsStillDraw) {
    CurveListHarness h;
    h.rows_frame();
    const ImVec2 p(h.row_starts[1].x + 5, h.row_starts[1].y + 5);
    h.gui.mouse(p.x, p.y, true);
    h.rows_frame();
    h.gui.mouse(p.x, p.y, false);
    h.rows_frame();
    EXPECT_EQ(h.removal, 1u);
    EXPECT_EQ(h.rows_drawn, 3);
}

TEST(CurveList, RemovingDropsThatCurveAndTheLapStatistics) {
    CurveListHarness h;
    h.window.lap_stats = std::vector<std::vector<LapStat>>(3);
    h.window.lap_stats_hash = 42;
    remove_window_curve(h.window, 1);
    ASSERT_EQ(h.window.curves.size(), 2u);
    EXPECT_EQ(h.window.curves[0].channel_index, 0u);
    EXPECT_EQ(h.window.curves[1].channel_index, 2u);
    EXPECT_FALSE(h.window.lap_stats);
    remove_window_curve(h.window, 7);  // out of range: nothing
    EXPECT_EQ(h.window.curves.size(), 2u);
}

TEST(CurveList, ClickingTheCrossesEmptiesTheWindow) {
    CurveListHarness h;
    h.list_frame();
    for (int left = 3; left > 0; --left) {
        // Find the first "×" by its hover: scan down the left edge.
        bool removed = false;
        for (float y = 0; y < 200 && !removed; y += 2) {
            h.gui.mouse(12, y);
            h.list_frame();
            if (ImGui::GetCurrentContext()->HoveredId == 0) continue;
            h.gui.mouse(12, y, true);
            h.list_frame();
            h.gui.mouse(12, y, false);
            h.list_frame();
            removed = static_cast<int>(h.window.curves.size()) == left - 1;
        }
        ASSERT_TRUE(removed) << left;
    }
    h.list_frame();  // the drag hint stands alone, without a crash
    EXPECT_TRUE(h.window.curves.empty());
}

} // namespace
} // namespace vorn
