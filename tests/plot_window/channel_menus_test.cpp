// The channel menu entries and their editors: channel swap, filter rows,
// linearisation, reference value and a channel's context menu, driven with a
// scripted pointer and keyboard.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstring>
#include <variant>

#include "base/i18n.h"
#include "framework/item_script.h"
#include "plot_window/channel_entries.h"
#include "plot_window/channel_popups.h"
#include "plot_window/plot_fixture.h"

namespace vorn {
namespace {

// Exercises each menu piece alone on a two-channel recording, with speed at index 0 and rpm at
// index 1. Swaps and curve filters act on the curves directly, and a changed data_version shows
// that a curve was refreshed. The filter rows, the linearisation editor and the context menu
// instead report through an optional or a list passed in by the caller, which the tests read
// afterwards. The scripts run the draw lambda once per frame, so a click needs a frame with the
// button down and another with it up.
Dataset two_channels() {
    return test::make_dataset(test::ramp_time(5), {test::make_channel("speed", {1, 2, 3, 4, 5}),
                                                   test::make_channel("rpm", {10, 20, 30, 40, 50})});
}

TEST(SwapCurveChannel, ReplacesTheChannelAndKeepsTheCurveSettings) {
    const Dataset ds = two_channels();
    std::vector<PlotCurve> curves{PlotCurve::for_channel(0, Rgba{1, 2, 3, 255})};
    curves[0].filter = Filter::moving_average(2000);
    curves[0].shift_x = 0.5;
    curves[0].refresh(ds);
    // Versions are compared only for being equal or different, so the tests do not depend on how
    // they are numbered.
    const auto before = curves[0].data_version;

    swap_curve_channel(curves, 0, 1, ds);
    EXPECT_EQ(curves[0].channel_index, 1u);
    EXPECT_NE(curves[0].data_version, before) << "refreshed";
    // Speed peaks at 5, so a maximum above 10 can only come from rpm. The bound is loose because
    // the moving average is still on and may pull the peak below 50.
    EXPECT_GT(curves[0].full_max, 10) << "the values of the new channel";
    EXPECT_EQ(curves[0].color, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(curves[0].filter, Filter::moving_average(2000));
    EXPECT_EQ(curves[0].shift_x, 0.5);

    const auto swapped = curves[0].data_version;
    swap_curve_channel(curves, 0, 1, ds);
    EXPECT_EQ(curves[0].channel_index, 1u);
    EXPECT_NE(curves[0].data_version, swapped) << "the current channel again only refreshes";

    const auto last = curves[0].data_version;
    // Curve 3 does not exist in a list of one, nor channel 9 in a recording of two. Either bad
    // index must leave both the channel and the version alone, so not even a refresh may happen.
    swap_curve_channel(curves, 3, 0, ds);
    swap_curve_channel(curves, 0, 9, ds);
    EXPECT_EQ(curves[0].channel_index, 1u);
    EXPECT_EQ(curves[0].data_version, last) << "outside the lists nothing happens";
}

TEST(ChannelPickerSubmenu, OutsideAMenuAButtonOpensThePickerAndAPickSwaps) {
    set_language(0);
    const Dataset ds = two_channels();
    std::vector<PlotCurve> curves{PlotCurve::for_channel(0, Rgba{1, 2, 3, 255})};
    curves[0].refresh(ds);
    test::LastItemScript script([&] { channel_picker_submenu(ds, "Canal…", curves, 0); });
    script.click();
    script.frame();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty()) << "the button opened the picker";
    ImGuiWindow* list = nullptr;
    // The picker's rows live in a child window of the popup. ImGui builds a child's name from its
    // parent's name and its own label, so the label is searched for within the name.
    for (ImGuiWindow* child : g.OpenPopupStack.back().Window->DC.ChildWindows)
        if (std::strstr(child->Name, "##chan_picker_list")) list = child;
    ASSERT_NE(list, nullptr);
    // Sorted by name: "rpm" first.
    const ImVec2 row(list->Pos.x + 10, list->Pos.y + ImGui::GetTextLineHeight() / 2);
    script.gui().mouse(row.x, row.y, true);
    script.frame();
    script.gui().mouse(row.x, row.y, false);
    script.frame();
    EXPECT_EQ(curves[0].channel_index, 1u);
    EXPECT_EQ(curves[0].color, (Rgba{1, 2, 3, 255}));
    script.frame();
    EXPECT_TRUE(g.OpenPopupStack.empty()) << "a pick closes the picker";
}

TEST(CurveFilterEntry, AChoiceFiltersThatCurveOnly) {
    set_language(0);
    const Dataset ds = two_channels();
    // Both curves show channel 0, so a filter stored on the channel instead of the curve would
    // show up on the first curve too.
    std::vector<PlotCurve> curves{PlotCurve::for_channel(0, Rgba{1, 2, 3, 255}),
                                  PlotCurve::for_channel(0, Rgba{4, 5, 6, 255})};
    for (PlotCurve& c : curves) c.refresh(ds);
    const auto first = curves[0].data_version, second = curves[1].data_version;
    test::LastItemScript script([&] { curve_filter_menu_entry(ds, curves[1]); });
    script.click();
    script.frame();
    script.frame();  // the popup takes its size
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty()) << "the filter icon opened the popup";
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    // The last row starts with "Moyenne mobile".
    const ImVec2 label(popup->Pos.x + popup->WindowPadding.x + 8,
                       popup->Pos.y + popup->Size.y - popup->WindowPadding.y - ImGui::GetFrameHeight() / 2);
    script.gui().mouse(label.x, label.y, true);
    script.frame();
    script.gui().mouse(label.x, label.y, false);
    script.frame();
    // The curve had no filter, so choosing the row takes its start value of 100.
    EXPECT_EQ(curves[1].filter, Filter::moving_average(100));
    EXPECT_NE(curves[1].data_version, second) << "refreshed";
    EXPECT_EQ(curves[0].filter, Filter::none());
    EXPECT_EQ(curves[0].data_version, first) << "the other curve of the channel stays";
}

TEST(FilterRows, StartValuesFollowTheCurrentFilter) {
    const struct {
        Filter current;
        double low_pass, moving_average;
    } cases[] = {
        {Filter::none(), 5.0, 100.0},
        {Filter::low_pass(12), 12.0, 100.0},
        {Filter::moving_average(250), 5.0, 250.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter_row_value(c.current, FilterKind::LowPass), c.low_pass);
        EXPECT_EQ(filter_row_value(c.current, FilterKind::MovingAverage), c.moving_average);
    }
}

TEST(FilterRows, TypedOrDraggedValuesReportTheRowsKindWithinItsRange) {
    set_language(0);
    const struct {
        FilterKind row;
        const char* typed;  // nullptr: drag 40 px right
        Filter expected;
    } cases[] = {
        {FilterKind::LowPass, "5000", Filter::low_pass(1000)},
        {FilterKind::LowPass, "0", Filter::low_pass(0.01)},
        {FilterKind::LowPass, "2,5", Filter::low_pass(2.5)},
        {FilterKind::MovingAverage, "100000", Filter::moving_average(60000)},
        {FilterKind::MovingAverage, "0", Filter::moving_average(1)},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so a value left by the previous case cannot pass for a report.
        std::optional<Filter> result;
        test::LastItemScript script([&] { filter_value_row(c.row, Filter::none(), result); });
        script.type(c.typed);
        ASSERT_TRUE(result) << c.typed;
        EXPECT_EQ(*result, c.expected) << c.typed;
    }
    // Dragging the moving average of a channel without filter reports a moving average at once.
    std::optional<Filter> result;
    bool reported_while_dragging = false;
    test::LastItemScript script([&] {
        filter_value_row(FilterKind::MovingAverage, Filter::none(), result);
        reported_while_dragging |= result.has_value();
    });
    script.drag(40);
    ASSERT_TRUE(result);
    EXPECT_TRUE(reported_while_dragging);
    EXPECT_EQ(result->kind, FilterKind::MovingAverage);
    // The row starts at 100 without a filter, so a drag to the right has to end above it.
    EXPECT_GT(result->value, 100);
}

TEST(EntryLabels, TickedWhenTheChannelCarriesTheSetting) {
    Dataset ds = two_channels();
    ds.channels[1].cal = ChannelCal{2, 0, "bar"};
    ds.channels[1].filter = Filter::low_pass(3);
    set_language(0);
    EXPECT_EQ(linearization_entry_label(ds, 0), "Lin\u00e9arisation\u2026");
    EXPECT_EQ(linearization_entry_label(ds, 1), "Lin\u00e9arisation \u2714");
    // Index 7 is outside the recording and gets the plain label, as a channel without calibration
    // does.
    EXPECT_EQ(linearization_entry_label(ds, 7), "Lin\u00e9arisation\u2026");
    EXPECT_EQ(channel_filter_entry_label(ds, 0), "Filtre du canal\u2026");
    EXPECT_EQ(channel_filter_entry_label(ds, 1), "Filtre du canal \u2714");
    set_language(1);
    EXPECT_EQ(linearization_entry_label(ds, 1), "Linearization \u2714");
    EXPECT_EQ(channel_filter_entry_label(ds, 0), "Channel filter\u2026");
    set_language(0);
}

// Works out the ID the reset button gets inside the editor. ImGui hashes the label with the
// current ID stack, so this must be called in the same window and at the same stack level as the
// editor, with the same language set.
ImGuiID reset_button_id() {
    ImGui::PushID("linearization");
    const ImGuiID id = ImGui::GetID(tr("Remettre en brut", "Reset to raw"));
    ImGui::PopID();
    return id;
}

TEST(LinearizationEditor, UnitOnlyEditKeepsTheShownSlopeAndOffset) {
    set_language(0);
    double scale = 2.5, offset = -1;
    std::string unit;
    std::optional<CalibrationEdit> result;
    bool reset_drawn = false;
    test::LastItemScript script([&] {
        linearization_editor_ui(scale, offset, unit, 4, false, result);
        // The reset button is the last item when it is drawn, so comparing the last item's ID
        // tells whether it is there. Adding an item after it in the editor would break this check.
        reset_drawn |= ImGui::GetItemID() == reset_button_id();
    });
    // Without the reset button the unit field is the last item, so the script types into it.
    script.type("bar");
    EXPECT_FALSE(reset_drawn) << "no \"Remettre en brut\" without a calibration";
    ASSERT_TRUE(result);
    EXPECT_EQ(result->channel, 4u);
    EXPECT_FALSE(result->filter);
    ASSERT_TRUE(result->cal);
    // The edit carries the whole calibration, not just the typed part: slope 2.5 and offset -1
    // come from the values shown.
    EXPECT_EQ(*result->cal, (ChannelCal{2.5, -1, "bar"}));
}

TEST(LinearizationEditor, ResetToRawReportsTheRemovalAndCloses) {
    set_language(0);
    // Uses the ImGui harness directly instead of the item script, because the editor has to sit in
    // a real popup for its closing to be seen.
    test::FrameworkImGui gui;
    double scale = 2, offset = 1;
    std::string unit = "bar";
    std::optional<CalibrationEdit> result;
    bool open = false, last_is_reset = false;
    ImVec2 button;
    auto frame = [&](bool open_it) {
        gui.frame([&] {
            test::in_window([&] {
                // The popup is opened on request only. Opening it on every frame would bring it
                // back right after the reset and hide that it closed.
                if (open_it) ImGui::OpenPopup("cal");
                open = ImGui::BeginPopup("cal");
                if (open) {
                    linearization_editor_ui(scale, offset, unit, 1, true, result);
                    last_is_reset = ImGui::GetItemID() == reset_button_id();
                    button = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                    (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
                    ImGui::EndPopup();
                }
            });
        });
    };
    frame(true);
    frame(false);
    ASSERT_TRUE(open);
    EXPECT_TRUE(last_is_reset);
    gui.mouse(button.x, button.y, true);
    frame(false);
    gui.mouse(button.x, button.y, false);
    frame(false);
    // The release frame has already begun the popup when the button closes it, so it takes one
    // more frame for BeginPopup to return false.
    frame(false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->channel, 1u);
    // An edit with an empty cal asks for the calibration to be removed, while one with a value
    // sets it.
    EXPECT_FALSE(result->cal) << "a removal";
    EXPECT_FALSE(open) << "the menu closed";
}

TEST(RefLineValueRow, TickingAddsUntickingRemovesAndTheValueFollows) {
    std::vector<RefLine> lines{ref_line::Min{}, ref_line::Custom{3}};
    double value = 3;
    ImVec2 box;
    test::LastItemScript script([&] {
        std::optional<std::size_t> at;
        // Looked up again on each frame, because ticking and unticking add and remove the line and
        // an index kept from before would be out of date.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (std::holds_alternative<ref_line::Custom>(lines[i])) at = i;
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // The tick box is a square one frame height wide at the start of the row, so its centre is
        // half that height right of and below the cursor.
        box = ImVec2(start.x + ImGui::GetFrameHeight() / 2, start.y + ImGui::GetFrameHeight() / 2);
        ref_line_value_editor_row(lines, at, value);
    });
    auto click_box = [&] {
        script.gui().mouse(box.x, box.y, true);
        script.frame();
        script.gui().mouse(box.x, box.y, false);
        script.frame();
    };
    // The custom line exists at the start, so the first click unticks the box; only the Min line
    // stays.
    click_box();
    ASSERT_EQ(lines.size(), 1u) << "unticked: the custom line goes";
    value = 7.5;
    click_box();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::get<ref_line::Custom>(lines[1]).value, 7.5) << "ticked: a line at the shown value";
    // The value field is the last item of the row. Typing there must change both the shown value
    // and the line already in the list.
    script.type("9");
    EXPECT_EQ(value, 9);
    EXPECT_EQ(std::get<ref_line::Custom>(lines[1]).value, 9);
}

TEST(ChannelContextMenu, FormulaEntryOnlyOnAFormulaChannel) {
    set_language(0);
    Dataset ds = two_channels();
    ds.channels[1].formula = "speed * 2";
    ds.channels[1].is_virtual = true;
    for (std::size_t index : {0u, 1u}) {
        std::vector<CalibrationEdit> pending;
        std::optional<std::size_t> formula;
        test::LastItemScript script(
            [&] { channel_context_menu_ui(ds.channels[index], ds, index, pending, formula); });
        // The script clicks the last item of the menu. On the formula channel that is the formula
        // entry; on the recorded one another entry is last and must not ask for the formula
        // editor.
        script.click();
        if (ds.channels[index].formula) {
            EXPECT_EQ(formula, index) << "its last entry asks for the formula editor";
        } else {
            EXPECT_FALSE(formula) << "no formula entry on a recorded channel";
        }
        // Neither click may queue a calibration or filter edit.
        EXPECT_TRUE(pending.empty());
    }
}

} // namespace
} // namespace vorn
