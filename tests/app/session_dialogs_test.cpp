// The session's dialogs as the application hosts them: their windows, and
// what their results change, once, with every plot window keeping its channels.
#include "app/session_dialogs.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "app/compare_entries.h"
#include "app_fixture.h"
#include "core/docs/prefs_doc.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

using test::chan;

// Checks the dialogs at both ends: the windows drawn from the menu's flags, and the apply
// functions that turn a dialog's result into changes of laps, aliases, split marks or session.
// Many tests skip the widgets and hand a result straight to an apply function, while others draw
// frames and look the windows up in ImGui. The recording made here has 61 samples from 0 to 60 s,
// with v equal to the time and a to its negative, so expected laps and values can be worked out by
// hand.
Dataset dialogs_sixty_seconds() {
    Dataset ds;
    ds.source = "/data/essai.csv";
    Channel v = chan("v", {});
    Channel lat = chan("Lat", {});
    Channel a = chan("a", {});
    for (int i = 0; i <= 60; ++i) {
        ds.time.push_back(i);
        v.values.push_back(i);
        lat.values.push_back(45.0 + i * 1e-4);
        a.values.push_back(-i);
    }
    ds.channels.push_back(std::move(v));
    ds.channels.push_back(std::move(lat));
    ds.channels.push_back(std::move(a));
    return ds;
}

class SessionDialogs : public test::AppTest {
protected:
    void frames(App& app, int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame([&] { app.update(); });
    }
    // Both optionals are dereferenced unchecked, so a recording must be installed and must hold
    // the name. The index is looked up afresh on each call, which matters after the channels have
    // been rebuilt.
    std::size_t channel(const App& app, const char* name) { return *app.recording()->find_channel(name); }
    // Existence of the file stands for a save, so a test has to remove it before the step it
    // checks.
    static bool prefs_written() { return std::filesystem::exists(default_prefs_path()); }
};

TEST_F(SessionDialogs, WindowsOpenWithTheirTitleAndSizeAndCloseTheirFlag) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(dialogs_sixty_seconds());
    MenuState& m = app.menu_state();
    struct Case {
        bool MenuState::*flag;
        // ImGui takes the window's identity from the part starting at ###, so the lookup does not
        // depend on the visible title before it.
        const char* window;  // title###id
        float w, h;
    };
    const Case cases[] = {
        {&MenuState::laps_dialog_open, "Laps (découpe)###laps_dialog", 430, 420},
        {&MenuState::aliases_window_open, "Alias de canaux###aliases", 560, 420},
        {&MenuState::glossary_window_open, "Glossaire des canaux###glossary", 560, 460},
        {&MenuState::split_confirm_open, "Valider la découpe###split_confirm", 340, 420},
        {&MenuState::vehicle_dialog_open, "Profil véhicule###vehicle_profile", 360, 420},
        {&MenuState::close_session_open, "Fermer la séance###close_session", 480, 420},
    };
    for (const Case& c : cases) m.*(c.flag) = true;
    // Opened by a call of its own, not by a menu flag, and therefore checked apart from the table.
    app.open_engine_speed_estimator();
    frames(app);
    for (const Case& c : cases) {
        const ImGuiWindow* w = ImGui::FindWindowByName(c.window);
        ASSERT_NE(w, nullptr) << c.window;
        // ImGui copies this flag from the frame before, so at least two frames must run before it
        // can be true.
        EXPECT_TRUE(w->WasActive) << c.window;
        EXPECT_EQ(w->Size.x, c.w) << c.window;
        EXPECT_EQ(w->Size.y, c.h) << c.window;
    }
    const ImGuiWindow* est = ImGui::FindWindowByName("Estimateur de régime###analyseur_spectre_son");
    ASSERT_NE(est, nullptr);
    EXPECT_EQ(est->Size.x, 520.0f);
    EXPECT_EQ(est->Size.y, 320.0f);
    EXPECT_TRUE(m.split_confirm_open && m.close_session_open) << "the windows stay while nothing is chosen";
    EXPECT_TRUE(app.recording());
}

// Sizes in points, like the side panels: at 150 % each dialog opens that
// many times larger (held within the 1200 × 800 screen), and follows to
// 200 %; the vehicle profile's number fields lie inside its window.
TEST_F(SessionDialogs, DialogsGrowWithTheInterfaceScale) {
    struct Case {
        bool MenuState::*flag;
        const char* window;
        float w, h;  // points
    };
    const Case cases[] = {
        {&MenuState::laps_dialog_open, "Laps (découpe)###laps_dialog", 430, 420},
        {&MenuState::aliases_window_open, "Alias de canaux###aliases", 560, 420},
        {&MenuState::glossary_window_open, "Glossaire des canaux###glossary", 560, 460},
        {&MenuState::vehicle_dialog_open, "Profil véhicule###vehicle_profile", 360, 420},
    };
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    // The GUI context outlives the loop body, so at 2.0 the windows already exist with their sizes
    // from 1.5 and have to be resized, not merely created at the right size.
    for (const float scale : {1.5f, 2.0f}) {
        PrefsLoad prefs = test::prefs_hiding_about();
        prefs.prefs.appearance.scale = scale;
        App app(std::move(prefs), std::nullopt);
        app.install_recording(dialogs_sixty_seconds());
        for (const Case& c : cases) app.menu_state().*(c.flag) = true;
        app.vchan_form().open = true;
        const ImDrawData* d = nullptr;
        // The sizes and texts are read after the third frame, and d keeps that frame's drawing.
        for (int i = 0; i < 3; ++i) d = gui.frame([&] { app.update(); });
        for (const Case& c : cases) {
            const ImGuiWindow* w = ImGui::FindWindowByName(c.window);
            ASSERT_NE(w, nullptr) << c.window;
            EXPECT_FLOAT_EQ(w->Size.x, std::min(c.w * scale, screen.x)) << c.window << " at " << scale;
            // At 1.5 the heights 420 and 460 become 630 and 690 and fit. At 2.0 they would be 840
            // and 920, so the screen's 800 holds them; the widths fit at both scales.
            EXPECT_FLOAT_EQ(w->Size.y, std::min(c.h * scale, screen.y)) << c.window << " at " << scale;
        }
        const ImGuiWindow* formulas = ImGui::FindWindowByName("###vchan_window");
        ASSERT_NE(formulas, nullptr);
        EXPECT_FLOAT_EQ(formulas->Size.x, 460 * scale) << "the formula editor too, at " << scale;

        const ImGuiWindow* vehicle = ImGui::FindWindowByName("Profil véhicule###vehicle_profile");
        // The right edge of the content area: a value drawn into the padding would already count
        // as outside.
        const float right = vehicle->Pos.x + vehicle->Size.x - ImGui::GetStyle().WindowPadding.x;
        for (const char* value : {"1300 kg", "2,6 m", "1,55 m", "0,5 m", "52 %", "1,2 g"}) {
            const auto box = test::find_text(d, value);
            ASSERT_TRUE(box) << value << " at " << scale;
            EXPECT_GT(box->min.x, vehicle->Pos.x) << value << " at " << scale;
            EXPECT_LE(box->max.x, right) << value << " lies inside the window at " << scale;
        }
    }
}

// The scale changed while the vehicle profile's name is being typed: the
// window follows the scale, the field keeps the keyboard and every letter.
TEST_F(SessionDialogs, ScaleChangedWhileTypingInADialogLosesNothing) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.menu_state().vehicle_dialog_open = true;
    const auto run = [&](int n) {
        for (int i = 0; i < n; ++i) gui.frame([&] { app.update(); });
    };
    run(2);
    const char* title = "Profil véhicule###vehicle_profile";
    ASSERT_NE(ImGui::FindWindowByName(title), nullptr);
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName(title)->Size.x, 360);
    // The name field fills the first line, right of its label.
    const ImGuiWindow* w = ImGui::FindWindowByName(title);
    // 40 pixels in from the right edge, and half a frame height below the start of the content,
    // which is the middle of the first row.
    gui.click(w->Pos.x + w->Size.x - 40, w->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2, [&] { run(1); });
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the name field has the keyboard";
    // The characters are only queued here; the field takes them during the next frame.
    ImGui::GetIO().AddInputCharactersUTF8("Alpine");
    run(1);
    // One step up and one step down, to 720 and then 540 pixels, so that both growing and
    // shrinking happen during the same edit.
    for (const float scale : {2.0f, 1.5f}) {
        app.prefs().appearance.scale = scale;
        run(2);
        EXPECT_FLOAT_EQ(ImGui::FindWindowByName(title)->Size.x, 360 * scale) << scale;
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field keeps the keyboard at " << scale;
    }
    // Typed without another click. The full name below comes out only if the field kept its text,
    // its caret and the keyboard through both changes.
    ImGui::GetIO().AddInputCharactersUTF8(" A110");
    run(1);
    EXPECT_EQ(app.vehicle().name, "Alpine A110");
    EXPECT_TRUE(app.menu_state().vehicle_dialog_open);
}

// The dialog edits the live settings, so the caller passes the lap 0 settings from before and the
// apply function compares them with the present ones. Appearing, disappearing or a single changed
// speed counts as a change; equal values do not.
TEST_F(SessionDialogs, LapsDialogSavesTheLap0SettingsOnlyWhenTheyChanged) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(dialogs_sixty_seconds());
    // A reference to the application's own settings: assigning through it plays the part of the
    // dialog's edits.
    LapConfig& settings = app.lap_state().settings;
    settings.lap0.reset();
    struct Case {
        const char* what;
        std::optional<Lap0Config> before, after;
        bool saved;
    };
    const Case cases[] = {
        {"unchanged", std::nullopt, std::nullopt, false},
        {"appears", std::nullopt, Lap0Config{5, 20}, true},
        {"only stop_kmh differs", Lap0Config{5, 20}, Lap0Config{6, 20}, true},
        {"same speeds", Lap0Config{5, 20}, Lap0Config{5, 20}, false},
        {"disappears", Lap0Config{5, 20}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Removed before each case, otherwise the file from an earlier save would hide a missing
        // one or look like a wrong one.
        std::filesystem::remove(default_prefs_path());
        settings.lap0 = c.after;
        app.apply_laps_dialog(c.before, {});
        EXPECT_EQ(prefs_written(), c.saved) << c.what;
    }

    // The laps follow an edit of the cuts; a zoom moves every time window.
    settings.manual = {20, 40};
    // The first flag reports edited cuts: 20 and 40 split the 60 s into three laps. The range is
    // the requested zoom, and the cursor goes to its start, 10 s. Passing the present lap 0
    // settings as the earlier ones means there is no difference to save.
    app.apply_laps_dialog(settings.lap0, LapsDialogResult{true, false, Range{10.0, 30.0}});
    EXPECT_EQ(app.laps().size(), 3u);
    EXPECT_EQ(app.cursor_time(), 10.0);
}

TEST_F(SessionDialogs, AppliedAliasesKeepEveryCurveOnItsChannelByName) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // Each alias names a source channel with a factor and an offset, here 1 and 0, so the new
    // channels start as plain copies.
    app.aliases() = {{"gps_lat", {{"Lat", 1.0, 0.0}}}, {"acc_x", {{"a", 1.0, 0.0}}}};
    app.install_recording(dialogs_sixty_seconds());
    // Opened in this order, the windows have indices 0 for "acc_x", 1 for "gps_lat" and 2 for "v",
    // which the checks below rely on.
    ASSERT_NE(app.open_channel_window(channel(app, "acc_x")), nullptr);
    ASSERT_NE(app.open_channel_window(channel(app, "gps_lat")), nullptr);
    ASSERT_NE(app.open_channel_window(channel(app, "v")), nullptr);

    // "acc_x" removed: "gps_lat" moves down one index and its curve follows;
    // the curve on the removed alias goes.
    app.aliases() = {{"gps_lat", {{"Lat", 2.0, 0.0}}}};
    app.apply_aliases_dialog({true});
    const auto& windows = app.workspace().windows;
    ASSERT_EQ(windows.size(), 3u);
    // The window itself stays, so the positions of the other windows do not shift.
    EXPECT_TRUE(windows[0].curves.empty());
    ASSERT_EQ(windows[1].curves.size(), 1u);
    EXPECT_EQ(windows[1].curves[0].channel_index, channel(app, "gps_lat"));
    // The first latitude, 45.0, times the new factor 2: the values are recomputed as well as the
    // index.
    EXPECT_DOUBLE_EQ(app.recording()->channels[channel(app, "gps_lat")].values[0], 90.0);
    EXPECT_EQ(windows[2].curves[0].channel_index, channel(app, "v"));

    // Nothing applied: nothing changes.
    app.aliases().clear();
    app.apply_aliases_dialog({false});
    EXPECT_TRUE(app.recording()->find_channel("gps_lat"));

    // Without a recording only the laps are recomputed.
    App empty(test::prefs_hiding_about(), std::nullopt);
    empty.apply_aliases_dialog({true});
    EXPECT_TRUE(empty.laps().empty());
}

TEST_F(SessionDialogs, SplitConfirmationTakesThinnedCutsOrKeepsTheMarks) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(dialogs_sixty_seconds());
    MenuState& m = app.menu_state();
    m.split_mode = true;
    // The first three marks lie within 0.9 microseconds of 12.0, so they count as one cut once
    // confirmed.
    m.split_marks = {12.0, 12.0000004, 12.0000009, 40.0};
    m.split_confirm_open = true;

    // The first flag confirms and the second cancels. Cancelling hides the dialog but leaves split
    // mode on and the marks unthinned, so marking can go on.
    app.apply_split_confirmation({false, true});
    EXPECT_FALSE(m.split_confirm_open);
    EXPECT_TRUE(m.split_mode);
    EXPECT_EQ(m.split_marks.size(), 4u) << "Enter shows the same marks again";

    m.split_confirm_open = true;
    app.apply_split_confirmation({true, false});
    // Thinning happens on confirmation: 12.0 stands for its two close neighbours. The cuts at 12
    // and 40 make three laps, and split mode ends with its marks cleared.
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{12.0, 40.0}));
    EXPECT_EQ(app.laps().size(), 3u);
    EXPECT_FALSE(m.split_mode || m.split_confirm_open);
    EXPECT_TRUE(m.split_marks.empty());

    // The window's close control counts as cancelling.
    m.split_mode = true;
    m.split_marks = {30.0};
    m.split_confirm_open = true;
    frames(app);
    const ImGuiWindow* w = ImGui::FindWindowByName("Valider la découpe###split_confirm");
    ASSERT_NE(w, nullptr);
    const ImRect title = w->TitleBarRect();
    // The close button is a square of the font size set in from the right by the frame padding, so
    // its centre lies half a font size further left.
    const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2,
                       (title.Min.y + title.Max.y) / 2);
    gui.click(close.x, close.y, [&] { frames(app, 1); });
    EXPECT_FALSE(m.split_confirm_open);
    EXPECT_TRUE(m.split_mode);
    EXPECT_EQ(m.split_marks, (std::vector<double>{30.0}));
}

// In compare mode a mark is the comparison's cursor, a time into the compared
// laps: the dialog lists the recording's time where each cut lands.
TEST_F(SessionDialogs, SplitConfirmationInCompareModeListsWhereEachCutLands) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(dialogs_sixty_seconds());
    app.lap_state().settings.manual = {10.0, 30.0};  // OUT, lap 1 from 10 s to 30 s, IN
    // The cuts were written straight into the settings, so the laps must be rebuilt before the
    // comparison can refer to lap 1.
    app.recompute_laps();
    MenuState& m = app.menu_state();
    m.split_mode = true;
    m.split_marks = {4.5};
    EXPECT_EQ(app.split_marks_listed(), std::vector<double>{4.5}) << "outside compare mode, as marked";

    app.compare().mode = true;
    app.rebuild_lap_view();
    // Lap index 1 is the stretch from 10 s to 30 s, since index 0 is the part before the first
    // cut.
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::size_t(1));
    app.compare().entries[0].offset_s = 0.5;  // lap 1 slid: 4.5 s into the laps is 14 s of the file
    // The lap's start plus the mark, less the slide: 10 + 4.5 - 0.5 = 14.
    EXPECT_EQ(app.split_marks_listed(), std::vector<double>{14.0});
    m.split_confirm_open = true;
    gui.frame([&] { app.update(); });
    // The drawing is taken from the second frame, after the dialog has had one frame to appear.
    const ImDrawData* d = gui.frame([&] { app.update(); });
    EXPECT_TRUE(test::drew_text(d, "14,000 s"));
    EXPECT_FALSE(test::drew_text(d, "4,500 s"));
    app.apply_split_confirmation({true, false});
    // The converted time is merged in order with the cuts already there; 4.5, the time as marked,
    // must not turn up.
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{10.0, 14.0, 30.0})) << "it lands where listed";
}

// The input is sorted first, and each cut is then measured against the last one kept, not against
// its direct neighbour. So 1.0000005 goes, being 0.5 microseconds after 1.0, while 1.0000011 stays
// at 1.1 microseconds, although it is only 0.6 after the dropped one.
TEST(SortAndThinCuts, DropsACutWithinAMicrosecondOfThePreviousKept) {
    const std::pair<std::vector<double>, std::vector<double>> cases[] = {
        {{12.0000009, 12.0, 12.0000004}, {12.0}},
        {{3.0, 1.0, 2.0}, {1.0, 2.0, 3.0}},
        {{1.0, 1.0000005, 1.0000011}, {1.0, 1.0000011}},
        {{}, {}},
    };
    // Bound by value, because the function changes its argument in place and the table is const.
    for (auto [in, out] : cases) {
        sort_and_thin_cuts(in);
        EXPECT_EQ(in, out);
    }
}

TEST_F(SessionDialogs, CloseSessionConfirmedOrCancelled) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(dialogs_sixty_seconds());
    MenuState& m = app.menu_state();
    m.close_session_open = true;
    app.apply_close_session({false, true});
    EXPECT_FALSE(m.close_session_open);
    EXPECT_TRUE(app.recording());

    m.close_session_open = true;
    // Leaves an earlier error in the status, so the closing message has to be reported as no error
    // even after one.
    app.status().error = "old";
    app.apply_close_session({true, false});
    EXPECT_FALSE(m.close_session_open);
    EXPECT_FALSE(app.recording());
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Séance fermée.");
    EXPECT_FALSE(app.status().message_is_error);
}

TEST_F(SessionDialogs, PaletteRaisesTheDialogFlags) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(dialogs_sixty_seconds());
    MenuState& m = app.menu_state();
    // Set beforehand so that an action which reset the option would be noticed.
    m.close_reset_layout = true;
    app.carry_out(AppAction::LapsSplit);
    app.carry_out(AppAction::VehicleProfile);
    // Raises the confirmation's flag; the session is closed later, through apply_close_session.
    app.carry_out(AppAction::CloseSession);
    EXPECT_TRUE(m.laps_dialog_open && m.vehicle_dialog_open && m.close_session_open);
    EXPECT_TRUE(m.close_reset_layout) << "the palette leaves the option as it was";
}

} // namespace
} // namespace vorn
