// The formula-channel editor and the function reference as the user meets
// them: the windows drawn by the application, clicked, and what the curves of
// the open windows do after a channel is updated, renamed or deleted.
#include "app/vchan_window.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "app_fixture.h"
#include "framework/fonts.h"
#include "framework/framework_harness.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

using test::chan;

// Works the formula-channel editor and the function reference through their drawn windows: text is
// located in the last frame's draw data, its centre is clicked, and the form, the recording and
// the curves are then checked. The click helpers draw a frame first so that positions are current,
// and return false when their target is not on screen. In the shared recording the formula channel
// b sits between the plain channels a and c, so a change to b can disturb the index of c but not
// that of a.
Dataset formula_recording() {
    Dataset ds;
    ds.time = {0, 1, 2, 3, 4};
    ds.channels.push_back(chan("a", {1, 2, 3, 4, 5}));
    Channel b;
    b.name = "b";
    b.formula = "a * 2";
    ds.channels.push_back(std::move(b));
    ds.channels.push_back(chan("c", {5, 4, 3, 2, 1}));
    return ds;
}

class VchanApp : public test::AppTest {
protected:
    // Draw data of the latest frame. Dear ImGui reuses it for the next one, so text must be looked
    // up again after more frames have run.
    ImDrawData* d = nullptr;
    void frames(App& app, int n = 2) {
        for (int i = 0; i < n; ++i) d = gui.frame([&] { app.update(); });
    }
    // The pointer is moved off the window after the click so that no hover effect remains, and one
    // more frame then draws the result.
    void click_at(App& app, ImVec2 at) {
        gui.click(at.x, at.y, [&] { frames(app, 1); });
        gui.mouse(-10, -10);
        frames(app, 1);
    }
    bool click_text(App& app, std::string_view text) {
        frames(app, 1);
        const auto box = test::find_text(d, text);
        if (!box) return false;
        click_at(app, ImVec2((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2));
        return true;
    }
    // The delete (0) or edit (1) button of the formula row showing `formula_text`.
    bool click_row_button(App& app, std::string_view formula_text, int button) {
        frames(app, 1);
        const auto box = test::find_text(d, formula_text);
        // Dear ImGui takes a window's identity from the part starting at "###", so this finds the
        // editor whatever title is shown before it.
        const ImGuiWindow* w = ImGui::FindWindowByName("###vchan_window");
        if (!box || !w) return false;
        // The buttons are found by geometry, which has to match the row layout of the editor. With
        // the window at x 100, padding 8, size 20 and gap 8, button 0 is clicked at 100 + 8 + 10 =
        // 118 and button 1 at 100 + 8 + 28 + 10 = 146. The height comes from the formula text on
        // the same row.
        const float size = ui::pt(20), gap = ImGui::GetStyle().ItemSpacing.x;
        const float x = w->Pos.x + ImGui::GetStyle().WindowPadding.x + float(button) * (size + gap) + size / 2;
        click_at(app, ImVec2(x, (box->min.y + box->max.y) / 2));
        return true;
    }
    // The channel names of a window's curves.
    static std::vector<std::string> curve_names(const App& app, const PlotWindow& w) {
        std::vector<std::string> out;
        // Curves refer to channels by index, so turning the indices back into names shows whether
        // a curve still points at the right channel; at() throws on an index past the end.
        for (const PlotCurve& c : w.curves) out.push_back(app.recording()->channels.at(c.channel_index).name);
        return out;
    }
    // The lookup result is dereferenced without a check, so the name must exist in the recording.
    static std::size_t index_of(const App& app, const char* name) { return *app.recording()->find_channel(name); }
};

TEST_F(VchanApp, EditRenameAddAndDeleteKeepEveryOtherCurveOnItsChannel) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(formula_recording());
    // Opens the windows in the order a, b, c; the rest of the test reaches them as windows 0, 1
    // and 2.
    for (const char* n : {"a", "b", "c"}) ASSERT_NE(app.open_channel_window(index_of(app, n)), nullptr);
    PlotWindow& on_b = app.workspace().windows[1];
    // A fixed range that does not fit the values, so that a later refit is visible.
    on_b.y_layout = y_layout::SharedFixed{0, 1};
    app.vchan_form().open = true;
    frames(app);
    EXPECT_TRUE(test::drew_text(d, "= a * 2"));
    EXPECT_TRUE(test::drew_text(d, "Ajouter"));
    // The button for starting a new channel is drawn only while an existing one is being edited.
    EXPECT_FALSE(test::drew_text(d, "Nouveau"));

    // The edit button loads the channel.
    ASSERT_TRUE(click_row_button(app, "= a * 2", 1));
    EXPECT_EQ(app.vchan_form().edited_name, std::optional<std::string>("b"));
    frames(app, 1);
    EXPECT_TRUE(test::drew_text(d, "Mettre \u00e0 jour"));
    EXPECT_TRUE(test::drew_text(d, "Nouveau"));

    // A new formula: the fixed range of the window showing it follows the values.
    app.vchan_form().formula = "a * 10";
    ASSERT_TRUE(click_text(app, "Mettre \u00e0 jour"));
    // get_if gives null if the layout is no longer a fixed shared range, so the update must keep
    // the kind of layout and change only its limits. Channel a runs from 1 to 5, hence 10 to 50
    // for a * 10.
    const auto* fixed = std::get_if<y_layout::SharedFixed>(&app.workspace().windows[1].y_layout);
    ASSERT_TRUE(fixed);
    EXPECT_DOUBLE_EQ(fixed->min, 10.0);
    EXPECT_DOUBLE_EQ(fixed->max, 50.0);
    EXPECT_EQ(curve_names(app, app.workspace().windows[1]), std::vector<std::string>{"b"});

    // Renamed: its curve goes, the others stay.
    app.vchan_form().name = "b2";
    ASSERT_TRUE(click_text(app, "Mettre \u00e0 jour"));
    EXPECT_TRUE(app.recording()->find_channel("b2"));
    // The window itself stays open with no curves, which keeps the indices of the windows after it
    // valid for the checks below.
    EXPECT_TRUE(app.workspace().windows[1].curves.empty());
    EXPECT_EQ(curve_names(app, app.workspace().windows[2]), std::vector<std::string>{"c"});

    ASSERT_TRUE(click_text(app, "Nouveau"));
    // With no edited name left, the next confirmation adds a channel instead of updating b2.
    EXPECT_FALSE(app.vchan_form().edited_name);
    app.vchan_form().name = "d";
    app.vchan_form().formula = "c + 1";
    ASSERT_TRUE(click_text(app, "Ajouter"));
    const Channel& added = app.recording()->channels.back();
    EXPECT_EQ(added.name, "d");
    ASSERT_EQ(added.values.size(), 5u);
    // The first value of c is 5, so c + 1 starts at 6; there is one value for each of the five
    // times.
    EXPECT_DOUBLE_EQ(added.values[0], 6.0);

    // Deleting b2 moves c up one place; its window follows it.
    const std::size_t c_before = index_of(app, "c");
    // The row is now found by the updated formula, and button 0 deletes.
    ASSERT_TRUE(click_row_button(app, "= a * 10", 0));
    EXPECT_FALSE(app.recording()->find_channel("b2"));
    EXPECT_EQ(index_of(app, "c"), c_before - 1);
    EXPECT_EQ(curve_names(app, app.workspace().windows[0]), std::vector<std::string>{"a"});
    // The index of c has dropped by one, so the curve shows c only if its stored index was lowered
    // as well.
    EXPECT_EQ(curve_names(app, app.workspace().windows[2]), std::vector<std::string>{"c"});

    // The channel list's "Modifier la formule…" comes here too.
    app.vchan_form().open = false;
    app.edit_formula_channel(index_of(app, "d"));
    EXPECT_TRUE(app.vchan_form().open);
    EXPECT_EQ(app.vchan_form().formula, "c + 1");
}

TEST_F(VchanApp, MessagesEmptyListsAndTheWaysIn) {
    App app(test::prefs_hiding_about(), std::nullopt);
    Dataset ds = formula_recording();
    // Removes b, the only formula channel, so that the editor's list is empty.
    ds.channels.erase(ds.channels.begin() + 1);
    app.install_recording(std::move(ds));

    app.vchan_form().open = true;
    frames(app);
    EXPECT_TRUE(test::drew_text(d, "Aucun canal virtuel pour l'instant."));

    // A failure: red text, nothing changed, the text kept.
    const std::size_t count = app.recording()->channels.size();
    // A name made only of spaces must be refused like an empty one.
    app.vchan_form().name = "  ";
    app.vchan_form().formula = "a";
    ASSERT_TRUE(click_text(app, "Ajouter"));
    ASSERT_TRUE(app.vchan_form().error);
    frames(app, 1);
    const auto err = test::find_text(d, "Donnez un nom au canal.");
    ASSERT_TRUE(err);
    // The drawn colour is compared as well, since the text alone would not show that the message
    // stands out as an error.
    EXPECT_EQ(err->col, IM_COL32(226, 93, 93, 255));
    EXPECT_EQ(app.recording()->channels.size(), count);
    EXPECT_EQ(app.vchan_form().formula, "a");

    // The available channels: a search that finds nothing says so.
    app.vchan_form().channel_search = "zzz";
    // Clicking the heading unfolds the channel list, which is filtered by the search text set just
    // before.
    ASSERT_TRUE(click_text(app, "Canaux disponibles (cliquer pour ins\u00e9rer)"));
    frames(app, 1);
    EXPECT_TRUE(test::drew_text(d, "Aucun canal."));

    // The channel list's "Modifier la formule…" loads the channel.
    app.vchan_form().open = false;
    app.edit_formula_channel(index_of(app, "a"));
    EXPECT_FALSE(app.vchan_form().open) << "a recorded channel has no formula";

    // The Channels menu's row opens the editor.
    app.force_menu_open(2);
    frames(app, 3);
    const auto& items = app.menu_trace().items;
    EXPECT_NE(std::find(items.begin(), items.end(), std::pair<std::string, bool>{"Canaux virtuels\u2026", true}),
              items.end());
    EXPECT_NE(std::find(items.begin(), items.end(),
                        std::pair<std::string, bool>{"R\u00e9f\u00e9rence des fonctions\u2026", true}),
              items.end());
    // The row is clicked while the menu is still held open; the editor was closed above, so
    // finding it open proves that the row opened it.
    ASSERT_TRUE(click_text(app, "Canaux virtuels\u2026"));
    EXPECT_TRUE(app.vchan_form().open);
}

// The reference window alone, in either language.
class ReferenceScene {
public:
    // Keeps a reference and not a copy, so a test can change the search between frames; the state
    // must outlive the scene.
    explicit ReferenceScene(VchanReferenceState& s) : s_(s) {}
    ImDrawData* frame() {
        // The window is drawn twice and the second frame is returned, because Dear ImGui may still
        // be settling a new window's size during its first frame.
        gui_.frame([&] { show_vchan_reference_window(s_); });
        return gui_.frame([&] { show_vchan_reference_window(s_); });
    }

private:
    test::FrameworkImGui gui_;
    VchanReferenceState& s_;
};

TEST(VchanReferenceWindow, SearchResultsAndNoExampleForRecipes) {
    // The spaces and capitals are deliberate: the search must ignore both to find the row
    // containing "biais".
    VchanReferenceState state{"  BIAIS ", true};
    ReferenceScene scene(state);
    ImDrawData* d = scene.frame();
    EXPECT_TRUE(test::drew_text(d, "Exemples utiles"));
    EXPECT_TRUE(test::drew_text(d, "Retire l'offset moyen (biais) d'un canal."));
    EXPECT_TRUE(test::drew_text(d, "acc_z - chavg(acc_z)"));
    // A recipe's row already shows its formula, so an arrow line would only repeat it; the lag row
    // below does have one.
    EXPECT_FALSE(test::drew_text(d, "\u2192 acc_z - chavg(acc_z)")) << "recipes show no example line";

    state.search = "lag";
    d = scene.frame();
    EXPECT_TRUE(test::drew_text(d, "Signal"));
    EXPECT_TRUE(test::drew_text(d, "\u2192 gps_speed_kmh - lag(gps_speed_kmh, 0.5)"));

    state.search = "xyzzy";
    EXPECT_TRUE(test::drew_text(scene.frame(), "Aucun r\u00e9sultat."));
    // No App runs here to apply a language preference, so the language is set directly.
    set_language(1);
    EXPECT_TRUE(test::drew_text(scene.frame(), "No results."));
    state.search = "soustraction";  // French words find rows in English too
    EXPECT_TRUE(test::drew_text(scene.frame(), "Operators"));
    // Puts French back for the tests that follow in the same process.
    set_language(0);
}

} // namespace
} // namespace vorn
