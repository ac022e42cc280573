// The channel list of the left pane: grouping, pins, rates, and the row
// gestures driven with a scripted pointer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/channel_panel.h"
#include "base/i18n.h"
#include "core/native_rate.h"
#include "core/text_format.h"
#include "framework/fonts.h"
#include "framework/framework_harness.h"

namespace vorn {
namespace {

// Channels named `names`, in file order, on a 100 Hz shared axis of one second.
Dataset recording_with(const std::vector<std::string>& names) {
    Dataset ds;
    // 101 samples, both ends included. Each channel below gets as many values as this axis has
    // times.
    for (int i = 0; i <= 100; ++i) ds.time.push_back(i * 0.01);
    for (const std::string& n : names) {
        Channel ch;
        ch.name = n;
        ch.values.assign(ds.time.size(), 1.0);
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// With nothing pinned or folded, the panel lists: row 0 the Engine header, 1 Engine.rpm, 2
// Engine.oil, 3 the gps header, 4 gps_lat, 5 gps_lng, 6 the rpm header, 7 rpm. The pointer tests
// count on these row numbers, and a channel's index is its place in this vector.
const std::vector<std::string> kFiveChannels = {"Engine.rpm", "Engine.oil", "gps_lat", "gps_lng", "rpm"};

// A point, an underscore and a space each cut the name, whichever comes first: "a_b.c d" gives
// "a". A colon does not cut. Without a separator the whole name is the key, and a leading
// separator gives the empty key.
TEST(ChannelGroupKey, CutsAtTheFirstSeparator) {
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"Engine.rpm", "Engine"}, {"gps_lat", "gps"},     {"Oil temp", "Oil"}, {"rpm", "rpm"},
        {"a_b.c d", "a"},         {"_hidden", ""},        {".dot", ""},        {" lead", ""},
        {"", ""},                 {"GPS:speed", "GPS:speed"},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_group_key(c.name), c.key) << c.name;
}

// From 1 Hz up the rate is rounded to a whole number, 99.6 giving "100 Hz"; below that it keeps
// two decimals. A zero or negative rate is left out, but the unit keeps its two leading spaces,
// hence "  km/h".
TEST(ChannelRateText, RoundsAndAppendsTheUnitWithoutLocalising) {
    set_language(0);  // French: the rate still keeps its point
    const struct {
        double rate;
        const char* unit;
        const char* text;
    } cases[] = {
        {100.0, "", "100 Hz"},     {99.6, "", "100 Hz"},    {1.0, "", "1 Hz"},
        {0.5, "", "0.50 Hz"},      {0.25, "", "0.25 Hz"},   {0.0, "", ""},
        {-3.0, "", ""},            {100.0, "bar", "100 Hz  bar"}, {0.0, "km/h", "  km/h"},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_rate_text(c.rate, c.unit), c.text) << c.rate << " " << c.unit;
}

// The panel reads rates from the time base through estimate_sample_period,
// which returns Hz despite its name; these pin that pairing.
TEST(ChannelRateText, FromTheChannelTimeBase) {
    auto own_time = [](std::vector<double> t) {
        Channel ch;
        ch.values.assign(t.size(), 0.0);
        ch.time = std::move(t);
        return ch;
    };
    std::vector<double> fast;
    for (int i = 0; i < 500; ++i) fast.push_back(i * 0.01);
    const struct {
        const char* what;
        Channel ch;
        const char* text;
    } cases[] = {
        {"100 samples a second", own_time(fast), "100 Hz"},
        {"one sample every 2 s", own_time({0, 2, 4, 6, 8}), "0.50 Hz"},
        {"a single sample", own_time({3.0}), ""},
        {"no sample", own_time({}), ""},
    };
    // Left empty, so the rates can come only from each channel's own times. Times 2 s apart give
    // 0.50 Hz, and fewer than two samples give no text.
    const Dataset ds;
    for (const auto& c : cases) EXPECT_EQ(channel_rate_text(estimate_sample_period(ds, c.ch), ""), c.text) << c.what;
}

TEST(ChannelIndicesInSet, KeepsGivenOrderAndDropsUnknownIndices) {
    const Dataset ds = recording_with(kFiveChannels);
    const std::set<std::string> names = {"rpm", "gps_lat", "absent"};
    // Index 4 is rpm and 2 is gps_lat, both in the set. Index 0 is Engine.rpm, which a set holding
    // "rpm" does not match, and 9 lies past the five channels. The result follows the given order,
    // where the set's own would put gps_lat first.
    EXPECT_EQ(channel_indices_in_set({4, 0, 2, 9}, names, ds), (std::vector<std::size_t>{4, 2}));
    EXPECT_TRUE(channel_indices_in_set({}, names, ds).empty());
}

TEST(ChannelKindIcon, FormulaThenComputedThenRecorded) {
    Channel recorded, computed, formula;
    computed.is_virtual = true;
    formula.is_virtual = true;
    // This channel is virtual as well, so the formula has to be tested before the virtual flag.
    formula.formula = "a + b";
    EXPECT_STREQ(channel_kind_icon(recorded), "chart-line");
    EXPECT_STREQ(channel_kind_icon(computed), "sigma");
    EXPECT_STREQ(channel_kind_icon(formula), "square-function");
}

TEST(ToggleInSet, InsertsThenRemoves) {
    std::set<std::string> s;
    toggle_in_set(s, "gps_lat");
    EXPECT_TRUE(s.contains("gps_lat"));
    toggle_in_set(s, "gps_lat");
    EXPECT_TRUE(s.empty());
}

// Rows written compactly: "H:key:count" for a header ("H*" pinned, "h" folded),
// "C:index" for a channel.
std::vector<std::string> describe(const std::vector<ChannelListRow>& rows) {
    std::vector<std::string> out;
    for (const ChannelListRow& r : rows) {
        if (const auto* g = std::get_if<GroupHeader>(&r))
            out.push_back(std::string(g->pinned ? "H*" : g->collapsed ? "h" : "H") + ":" + g->key + ":" +
                          std::to_string(g->count));
        else
            out.push_back("C:" + std::to_string(std::get<ChannelEntry>(r).index));
    }
    return out;
}

// In the A to Z case the lower-cased order is alpha (2), Alpha.z (4), Beta.x (1), beta_y (3), zeta
// (0). The pins alpha and zeta come out first as C:2 and C:0. The keys keep their case, so Beta
// and beta stay two groups. A header counts what the search and the pins leave in its group, and
// keeps that count when folded.
TEST(ChannelListRows, GroupsPinsFoldsAndOrder) {
    using V = std::vector<std::string>;
    const std::string star(kPinnedGroupKey);
    const struct {
        const char* what;
        std::vector<std::string> names;
        const char* search;
        bool az;
        std::set<std::string> pinned, collapsed;
        V rows;
    } cases[] = {
        {"groups in order of their first channel", kFiveChannels, "", false, {}, {},
         V{"H:Engine:2", "C:0", "C:1", "H:gps:2", "C:2", "C:3", "H:rpm:1", "C:4"}},
        {"a pinned channel leaves its group", kFiveChannels, "", false, {"gps_lat"}, {},
         V{"H*:" + star + ":1", "C:2", "H:Engine:2", "C:0", "C:1", "H:gps:1", "C:3", "H:rpm:1", "C:4"}},
        {"pinning the whole group removes it", kFiveChannels, "", false, {"gps_lng", "gps_lat"}, {},
         V{"H*:" + star + ":2", "C:2", "C:3", "H:Engine:2", "C:0", "C:1", "H:rpm:1", "C:4"}},
        {"a folded group keeps its header", kFiveChannels, "", false, {}, {"Engine"},
         V{"h:Engine:2", "H:gps:2", "C:2", "C:3", "H:rpm:1", "C:4"}},
        {"the pinned group ignores a fold of its key", kFiveChannels, "", false, {"rpm"}, {star},
         V{"H*:" + star + ":1", "C:4", "H:Engine:2", "C:0", "C:1", "H:gps:2", "C:2", "C:3"}},
        {"a pinned channel the search hides drops the pinned group", kFiveChannels, "  ENGINE ", false, {"rpm"}, {},
         V{"H:Engine:2", "C:0", "C:1"}},
        {"no match, no rows", kFiveChannels, "zzz", false, {"rpm"}, {}, V{}},
        {"blank search lists every channel", {"b", "a"}, "   ", false, {}, {}, V{"H:b:1", "C:0", "H:a:1", "C:1"}},
        {"A to Z orders pins and groups by lower-cased name", {"zeta", "Beta.x", "alpha", "beta_y", "Alpha.z"}, "",
         true, {"zeta", "alpha"}, {},
         V{"H*:" + star + ":2", "C:2", "C:0", "H:Alpha:1", "C:4", "H:Beta:1", "C:1", "H:beta:1", "C:3"}},
        {"names starting with a separator share the empty key", {"_a", ".b", "c"}, "", false, {}, {},
         V{"H::2", "C:0", "C:1", "H:c:1", "C:2"}},
        {"a pin on a name the recording lacks shows nowhere", {"a", "b"}, "", false, {"gone"}, {},
         V{"H:a:1", "C:0", "H:b:1", "C:1"}},
    };
    for (const auto& c : cases) {
        const Dataset ds = recording_with(c.names);
        // The search and the order are applied first and the rows are built from what remains,
        // which is why a pinned channel the search hides cannot appear.
        const auto filtered = filter_channel_list(ds.channels, c.search, c.az);
        EXPECT_EQ(describe(channel_list_rows(ds, filtered, c.pinned, c.collapsed)), c.rows) << c.what;
    }
}

// The panel in a 300 × 600 pane, with the pointer under the test's control.
// Row positions follow the layout: every row, header or channel, is one
// frame-height line under the previous one in the "##channel_rows" area.
struct PanelHarness {
    test::FrameworkImGui gui;
    ChannelPanel panel;
    Dataset ds;
    // Points into this harness, so a harness must not be copied. A test sets it to null to draw
    // the panel without a recording.
    const Dataset* shown = &ds;
    std::vector<std::size_t> opened;
    std::optional<std::size_t> formula;
    std::vector<CalibrationEdit> edits;
    ImGuiWindow* rows_area = nullptr;

    explicit PanelHarness(Dataset d) : ds(std::move(d)) {
        set_language(0);
        frame();
        frame();
    }
    void frame() {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 600));
            ImGui::Begin("vorn_list_pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            const ChannelPanelActions a = channel_list_ui(panel, shown);
            if (a.open_time_window) opened.push_back(*a.open_time_window);
            if (a.edit_formula) formula = a.edit_formula;
            edits.insert(edits.end(), a.channel_edits.begin(), a.channel_edits.end());
            // Cleared in each frame, so it stays null when the panel places no rows area. The
            // children have to be read before End(), while the pane is still the current window.
            rows_area = nullptr;
            for (ImGuiWindow* child : ImGui::GetCurrentWindow()->DC.ChildWindows)
                if (std::strstr(child->Name, "##channel_rows")) rows_area = child;
            ImGui::End();
        });
    }
    float row_y(int row) const {
        // With a frame height of 20 and a spacing of 4, row 3 starts 72 px down and its middle is
        // at 82. Scrolling is not counted, so the row must be in view with the area at its top.
        const float pitch = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        return rows_area->Pos.y + row * pitch + ImGui::GetFrameHeight() * 0.5f;
    }
    ImVec2 star_point(int row) const { return ImVec2(rows_area->Pos.x + ui::pt(6), row_y(row)); }
    ImVec2 name_point(int row) const {
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        // Skips three cells of 12, 64 and 14 points with the gap after each, then goes 3 px into
        // the name.
        return ImVec2(rows_area->Pos.x + ui::pt(12 + 64 + 14) + 3 * gap + 3, row_y(row));
    }
    ImVec2 header_point(int row) const { return ImVec2(rows_area->Pos.x + 30, row_y(row)); }
    // The id of channel `index`'s name, to check the pointer is where we think.
    ImGuiID name_id(int index) const {
        // Repeats ImGui's id stack: the index is hashed with the area's id as seed, and the label
        // with that result as seed. The index must stay an int, since its bytes and their number
        // both enter the hash.
        return ImHashStr("##name", 0, ImHashData(&index, sizeof index, rows_area->ID));
    }
    ImGuiID hovered() const { return ImGui::GetCurrentContext()->HoveredId; }
    void click(ImVec2 p) {
        // Press and release each get a frame, since ImGui sees only the button's state at each
        // frame.
        gui.mouse(p.x, p.y, true);
        frame();
        gui.mouse(p.x, p.y, false);
        frame();
    }
    // A right click, then a frame for an auto-sized menu to take its size.
    void right_click(ImVec2 p) {
        gui.mouse(p.x, p.y, false);
        frame();
        ImGui::GetIO().MouseDown[1] = true;
        frame();
        ImGui::GetIO().MouseDown[1] = false;
        frame();
        frame();
    }
};

TEST(ChannelPanelUi, DoubleClickOnANameAsksForATimeWindowEachTime) {
    PanelHarness h(recording_with(kFiveChannels));
    ASSERT_NE(h.rows_area, nullptr);
    // Rows: Engine header, Engine.rpm, Engine.oil, gps header, gps_lat …
    const ImVec2 p = h.name_point(4);
    h.gui.mouse(p.x, p.y);
    h.frame();
    // Makes sure that the computed point really lies on channel 2. Otherwise a layout change could
    // make "a single click opens nothing" pass by missing the row.
    ASSERT_EQ(h.hovered(), h.name_id(2));
    h.click(p);
    EXPECT_TRUE(h.opened.empty()) << "a single click opens nothing";
    h.click(p);
    EXPECT_EQ(h.opened, (std::vector<std::size_t>{2}));
    for (int i = 0; i < 30; ++i) h.frame();  // past the double-click delay
    h.click(p);
    h.click(p);
    EXPECT_EQ(h.opened, (std::vector<std::size_t>{2, 2}));
}

TEST(ChannelPanelUi, TypingInTheSearchFieldFiltersTheRows) {
    PanelHarness h(recording_with(kFiveChannels));
    // The field sits above the rows area: find it by the text cursor it shows.
    std::optional<ImVec2> field;
    // The cursor's shape is known only once a frame has run with the pointer in place, so each
    // step of 2 px draws one before looking.
    for (float y = 0; y < h.rows_area->Pos.y && !field; y += 2) {
        h.gui.mouse(80, y);
        h.frame();
        if (ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput) field = ImVec2(80, y);
    }
    ASSERT_TRUE(field);
    h.click(*field);
    ImGui::GetIO().AddInputCharactersUTF8("OIL");
    h.frame();
    h.frame();
    EXPECT_EQ(h.panel.channel_search, "OIL");
    // Only Engine.oil is left: its header, then its row.
    const ImVec2 p = h.name_point(1);
    h.click(p);
    h.click(p);
    // The index is the channel's place in the recording, 1, not its place in the filtered list,
    // which would be 0.
    EXPECT_EQ(h.opened, (std::vector<std::size_t>{1}));
}

TEST(ChannelPanelUi, DraggingANameCarriesTheChannelIndex) {
    PanelHarness h(recording_with(kFiveChannels));
    const ImVec2 p = h.name_point(7);  // rpm, in the last group
    h.gui.mouse(p.x, p.y, true);
    h.frame();
    // Moving 40 px across and 30 px down with the button held goes past ImGui's drag threshold, so
    // the press becomes a drag.
    h.gui.mouse(p.x + 40, p.y + 30, true);
    h.frame();
    h.frame();
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(payload->IsDataType("VORN_CHANNEL"));
    ASSERT_EQ(payload->DataSize, static_cast<int>(sizeof(std::uint64_t)));
    std::uint64_t index = 0;
    // The payload is raw bytes behind a void pointer. It is copied out once the type and size have
    // been checked.
    std::memcpy(&index, payload->Data, sizeof index);
    EXPECT_EQ(index, 4u);
    EXPECT_NE(ImGui::FindWindowByName("##drag_ghost_4"), nullptr);
    h.gui.mouse(p.x + 40, p.y + 30, false);
    h.frame();
    h.frame();
    EXPECT_TRUE(h.opened.empty());
}

TEST(ChannelPanelUi, StarPinsAtTheEndOfTheCallAndUnpinsAgain) {
    PanelHarness h(recording_with(kFiveChannels));
    h.click(h.star_point(4));  // gps_lat
    EXPECT_EQ(h.panel.pinned_channels, (std::set<std::string>{"gps_lat"}));
    // Now: pinned header, gps_lat, …; its star is on row 1.
    h.click(h.star_point(1));
    EXPECT_TRUE(h.panel.pinned_channels.empty());
}

TEST(ChannelPanelUi, GroupHeadersFoldButThePinnedOneDoesNot) {
    PanelHarness h(recording_with(kFiveChannels));
    h.panel.pinned_channels = {"rpm"};
    // Draws the panel with the pin before any click. The rows are then 0 the pinned header, 1 rpm,
    // 2 Engine, 3 and 4 its channels, 5 gps.
    h.frame();
    h.click(h.header_point(0));  // the pinned header
    EXPECT_TRUE(h.panel.collapsed_groups.empty());
    h.click(h.header_point(2));  // Engine
    EXPECT_EQ(h.panel.collapsed_groups, (std::set<std::string>{"Engine"}));
    // Folded: the gps header is now right under the Engine header.
    h.click(h.header_point(3));
    EXPECT_EQ(h.panel.collapsed_groups, (std::set<std::string>{"Engine", "gps"}));
    h.click(h.header_point(2));
    EXPECT_EQ(h.panel.collapsed_groups, (std::set<std::string>{"gps"}));
}

// The innermost open menu, and a point on its last row.
ImGuiWindow* top_menu() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The stack holds the open popups from outermost to innermost. An entry gets its window when
    // the popup is first drawn, so a frame must run between opening a menu and asking for it.
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
}
ImVec2 last_row(const ImGuiWindow* menu) {
    // Aims 6 px above the bottom padding, inside the last row whatever the number of rows. The
    // menu must already have its final size.
    return ImVec2(menu->Pos.x + menu->WindowPadding.x + 8, menu->Pos.y + menu->Size.y - menu->WindowPadding.y - 6);
}

TEST(ChannelPanelUi, RightClickMenuAsksForTheFormulaOfAComputedChannel) {
    Dataset ds = recording_with({"a", "b"});
    ds.channels[1].formula = "a * 2";
    ds.channels[1].is_virtual = true;
    PanelHarness h(std::move(ds));
    h.right_click(h.name_point(3));  // rows: a header, a, b header, b
    ImGuiWindow* menu = top_menu();
    ASSERT_NE(menu, nullptr) << "the channel's menu opened";
    // "Modifier la formule…" is the menu's last row.
    h.click(last_row(menu));
    EXPECT_EQ(h.formula, 1u);
    h.frame();
    EXPECT_EQ(top_menu(), nullptr) << "and closed";
}

TEST(ChannelPanelUi, ResetToRawInTheChannelMenuIsReturnedAsAnEdit) {
    Dataset ds = recording_with({"a", "b"});
    ds.channels[1].cal = ChannelCal{2, 0, "bar"};
    PanelHarness h(std::move(ds));
    h.right_click(h.name_point(3));  // rows: a header, a, b header, b
    ImGuiWindow* menu = top_menu();
    ASSERT_NE(menu, nullptr);
    // Hovering the last entry, "Linéarisation ✔", opens its editor.
    const ImVec2 entry = last_row(menu);
    h.gui.mouse(entry.x, entry.y, false);
    // Submenus open by hovering, with no click. The extra frames let the editor appear and become
    // the innermost popup that top_menu() returns.
    for (int i = 0; i < 4; ++i) h.frame();
    ImGuiWindow* editor = top_menu();
    ASSERT_NE(editor, menu) << "the editor opened";
    // One more frame for the editor to take its size, which last_row() measures from.
    h.frame();
    // Its last row is "Remettre en brut".
    h.click(last_row(editor));
    // The edits of all frames are gathered, so a size of 1 also shows that the request was made
    // once and not again in later frames.
    ASSERT_EQ(h.edits.size(), 1u);
    EXPECT_EQ(h.edits[0].channel, 1u);
    EXPECT_FALSE(h.edits[0].cal) << "a removal";
    EXPECT_FALSE(h.edits[0].filter);
    h.frame();
    EXPECT_EQ(top_menu(), nullptr) << "the whole menu closed";
}

TEST(ChannelPanelUi, WithoutARecordingOrMatchNothingIsListed) {
    PanelHarness none(Dataset{});
    none.shown = nullptr;
    none.frame();
    EXPECT_EQ(none.rows_area, nullptr) << "no rows area without a recording";

    PanelHarness h(recording_with(kFiveChannels));
    h.panel.channel_search = "zzz";
    h.frame();
    ASSERT_NE(h.rows_area, nullptr) << "the area is placed even when empty";
    // The point where the first name would be if a row were there. The second click makes it a
    // double click, the gesture that opens a time window.
    h.click(h.name_point(0));
    h.click(h.name_point(0));
    EXPECT_TRUE(h.opened.empty());
}

} // namespace
} // namespace vorn
