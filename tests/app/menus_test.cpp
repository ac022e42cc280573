// The File and Session menus as tables, their actions on the application,
// the lap strip's results and the bar drawn with a menu held open.
#include "app/menus.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

#include "app/app_fixture.h"
#include "support/drawn_text.h"
#include "framework/key_script.h"
#include "framework/window.h"

namespace vorn {
namespace {

using test::chan;
using test::prefs_hiding_about;


// Checks the menu tables and their actions, then the lap strip and the drawn bar. Most tests look
// an entry up by its French label and call its action directly, or send the matching palette
// action, and then read the flags left in the application's menu state. Others draw frames with
// keys or clicks to cover what depends on input. Nearly all of them share one kind of recording,
// 61 samples from 0 to 60 seconds, cut into laps by manual times. Those cuts take effect only
// after recompute_laps(), which therefore comes before any lap is used.
Dataset sixty_seconds() {
    Dataset ds;
    ds.source = "/data/essai.csv";
    Channel v = chan("v", {});
    // The end is included, so the last sample lies at 60 s. The lap strip test relies on this when
    // it expects the full range to be 0 to 60.
    for (int i = 0; i <= 60; ++i) {
        ds.time.push_back(i);
        v.values.push_back(i);
    }
    ds.channels.push_back(std::move(v));
    return ds;
}

// Compares the text of the labels, since they are plain C strings. An unknown label marks the test
// as failed but does not stop it: the first entry is returned so that the reference stays valid,
// which needs a menu that is not empty.
const MenuEntry& entry(std::span<const MenuEntry> menu, const char* fr) {
    for (const MenuEntry& e : menu)
        if (std::strcmp(e.fr, fr) == 0) return e;
    ADD_FAILURE() << "no entry " << fr;
    return menu.front();
}

class MenuApp : public test::AppTest {
protected:
    // Runs the action without asking entry_enabled and without drawing, so an entry the menu would
    // grey can still be run, as the merge entry is below with no recording open.
    void choose(App& app, std::span<const MenuEntry> menu, const char* fr) { entry(menu, fr).act(app); }
};

TEST(FileMenu, TenEntriesWithTheirIconsTooltipsAndRules) {
    struct Row {
        const char* fr;
        const char* en;
        const char* icon;
        bool needs_recording;
        bool tooltip;
        bool separator_before;
    };
    // One row per entry, in menu order. The last three columns say whether it needs a recording,
    // has a tooltip and follows a separator.
    const Row rows[] = {
        {"Ouvrir fichier\u2026", "Open file\u2026", "folder-open", false, false, false},
        {"Parcourir un dossier\u2026", "Browse a folder\u2026", "folder", false, true, false},
        {"Importer vidéo (GoPro / VBOX)\u2026", "Import video (GoPro / VBOX)\u2026", "film", false, true, true},
        {"Télécharger des données F1 (OpenF1)\u2026", "Download F1 data (OpenF1)\u2026", "download", false, true, false},
        {"Fusionner des fichiers\u2026", "Merge files\u2026", "merge", true, true, false},
        {"Sauver fichier QVR\u2026", "Save QVR file\u2026", "save", true, true, true},
        {"Métadonnées QVR\u2026", "QVR metadata\u2026", "file-code", false, true, false},
        {"Analyse répertoire\u2026", "Folder analysis\u2026", "clock", false, true, false},
        {"Fermer la séance\u2026", "Close the session\u2026", "x", true, true, false},
        {"Quitter", "Quit", "log-out", false, false, true},
    };
    const auto menu = file_menu_entries();
    // Asserted before the loop, which uses the same index for both tables.
    ASSERT_EQ(menu.size(), std::size(rows));
    // Declared before the App so that it is destroyed after it; this test does not use the fixture
    // that otherwise provides it.
    test::HeadlessImGui gui;
    App app(prefs_hiding_about(), std::nullopt);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const MenuEntry& e = menu[i];
        const Row& r = rows[i];
        EXPECT_STREQ(e.fr, r.fr);
        EXPECT_STREQ(e.en, r.en);
        EXPECT_STREQ(e.icon, r.icon);
        // Both languages are compared with the same column, so a tooltip written in just one of
        // them fails.
        EXPECT_EQ(e.tip_fr != nullptr, r.tooltip) << r.fr;
        EXPECT_EQ(e.tip_en != nullptr, r.tooltip) << r.fr;
        EXPECT_EQ(e.separator_before, r.separator_before) << r.fr;
        // The first context flag says whether a recording is open. Without one, an entry is
        // enabled exactly when it does not need it; with one, all ten are enabled.
        EXPECT_EQ(entry_enabled(e, app, MenuContext{false, false}), !r.needs_recording) << r.fr;
        EXPECT_TRUE(entry_enabled(e, app, MenuContext{true, false})) << r.fr;
    }
}

TEST_F(MenuApp, FileEntriesRaiseTheirFlagsAndCallTheirOperations) {
    App app(prefs_hiding_about(), std::nullopt);
    const auto file = file_menu_entries();
    // A reference into the App, so it shows what each action changes without being fetched again.
    MenuState& m = app.menu_state();

    // A folder already listed is shown again without a dialog (asked while
    // no chooser is pending, so that a second one would show).
    m.browse_folder = dir;
    choose(app, file, "Parcourir un dossier\u2026");
    EXPECT_TRUE(m.browse_pane_open);
    EXPECT_FALSE(app.pending_chooser()) << "no second browse";
    EXPECT_FALSE(app.status().error);
    // Both fields go back to their initial state, so the second call has to open the pane by
    // itself and has no folder to show.
    m.browse_pane_open = false;
    m.browse_folder.reset();
    choose(app, file, "Parcourir un dossier\u2026");
    EXPECT_TRUE(m.browse_pane_open);
    EXPECT_FALSE(app.status().message) << "no more \"not available\"";
    // Either outcome shows that the entry tried to ask: a chooser is pending, or it could not be
    // started and the error line says so.
    EXPECT_TRUE(app.pending_chooser() == ChooserFor::BrowseFolder || app.status().error) << "no folder yet: asks";
    app.status().error.reset();

    // Nothing must reach the network should the list be asked for again.
    app.set_f1_client(net::OpenF1Client("http://127.0.0.1:9/v1", std::nullopt, [](double) {}));
    // Two states in which no new list may be fetched: a download already running with 0 meetings
    // so far, and 3 meetings already listed. The status text set beforehand would be replaced if
    // one began.
    for (bool loading : {true, false}) {
        m.f1_meetings_loading = loading;
        m.f1_meetings = loading ? 0 : 3;
        app.f1_dialog().status = "as before";
        choose(app, file, "Télécharger des données F1 (OpenF1)\u2026");
        EXPECT_TRUE(m.f1_dialog_open);
        EXPECT_FALSE(app.status().message);
        EXPECT_FALSE(app.f1_dialog().meetings_job) << "no second download, loading " << loading;
        EXPECT_EQ(app.f1_dialog().status, "as before") << loading;
        EXPECT_EQ(m.f1_meetings, loading ? 0u : 3u);
    }

    choose(app, file, "Métadonnées QVR\u2026");  // nothing open: asks for a file
    EXPECT_FALSE(app.meta_viewer().open);
    EXPECT_FALSE(app.status().message);

    // Tried with the box ticked and then cleared: the entry opens the dialog both times and must
    // not impose a value of its own.
    m.close_reset_layout = true;
    choose(app, file, "Fermer la séance\u2026");
    EXPECT_TRUE(m.close_session_open);
    EXPECT_TRUE(m.close_reset_layout) << "the box keeps its last value";
    m.close_session_open = false;
    m.close_reset_layout = false;
    choose(app, file, "Fermer la séance\u2026");
    EXPECT_FALSE(m.close_reset_layout);

    choose(app, file, "Fusionner des fichiers\u2026");
    EXPECT_TRUE(m.merge_window_open);

    // Checked before the entry is chosen, so the request found afterwards can only come from it.
    EXPECT_FALSE(ui::close_requested());
    choose(app, file, "Quitter");
    EXPECT_TRUE(ui::close_requested());
}

TEST_F(MenuApp, QvrMetadataOfTheOpenQvrFileShowsAtOnce) {
    const auto path = dir / "run.qvr";
    {
        // The writer lives in its own scope: the save is finished and its error checked, and the
        // App is gone before a second one opens the file.
        App writer(prefs_hiding_about(), std::nullopt);
        writer.install_recording(sixty_seconds());
        writer.save_qvr_to(path);
        writer.finish_qvr_save();
        ASSERT_FALSE(writer.status().error);
    }
    // The file is opened through the constructor, as the recording of the session. The metadata
    // entry can then show that path at once instead of asking for one.
    App app(prefs_hiding_about(), path);
    choose(app, file_menu_entries(), "Métadonnées QVR\u2026");
    EXPECT_EQ(app.meta_viewer().path, path);
    EXPECT_TRUE(app.meta_viewer().open);
}

TEST_F(MenuApp, SessionEntries) {
    App app(prefs_hiding_about(), std::nullopt);
    const auto session = session_menu_entries();
    MenuState& m = app.menu_state();
    // With no recording, the circuits entry is the one that stays enabled.
    for (const MenuEntry& e : session)
        EXPECT_EQ(entry_enabled(e, app, MenuContext{false, false}), std::strcmp(e.fr, "Circuits\u2026") == 0) << e.fr;

    app.install_recording(sixty_seconds());
    const MenuContext with{true, false};
    const MenuEntry& split = entry(session, "Mode découpe (curseur)");
    // Leftovers of an earlier split, put here so that entering split mode has something to clear.
    m.split_marks = {12.0};
    m.split_confirm_open = true;
    split.act(app);
    EXPECT_TRUE(m.split_mode);
    EXPECT_TRUE(m.split_marks.empty());
    EXPECT_FALSE(m.split_confirm_open);
    // The context still says a recording is open, so it is split mode itself that greys the entry.
    EXPECT_FALSE(entry_enabled(split, app, with));

    // Compare mode is only switched on, and the lap view rebuilt every time.
    app.lap_state().settings.manual = {20, 40};
    // Cuts at 20 and 40 divide the 60 seconds into three laps. The selected index 1 is the middle
    // one.
    app.recompute_laps();
    for (int round = 0; round < 2; ++round) {
        app.lap_state().selected = {1};
        app.compare().mode = false;
        // Built with compare mode off, so a lap view exists at the start of each round. Round 0
        // then switches the mode on, and round 1 finds it on already. The view must be gone both
        // times, so the rebuild cannot depend on the mode having changed.
        app.rebuild_lap_view();
        ASSERT_TRUE(app.lap_state().view);
        app.compare().mode = round == 1;
        choose(app, session, "Mode Comparaison");
        EXPECT_TRUE(app.compare().mode);
        EXPECT_FALSE(app.lap_state().view) << "round " << round;
    }

    m.current_circuit_name = "Magny-Cours";
    // A name made of white space counts as empty and is replaced by the current circuit's name.
    // The no-break and ideographic spaces are there because a test for ASCII blanks alone would
    // miss them. A typed name such as "Ledenon" is kept.
    m.circuit_name_input = " \u00a0\u3000\t";  // only Unicode white space
    choose(app, session, "Circuits\u2026");
    EXPECT_TRUE(m.circuits_window_open);
    EXPECT_EQ(m.circuit_name_input, "Magny-Cours");
    m.circuit_name_input = "Ledenon";
    choose(app, session, "Circuits\u2026");
    EXPECT_EQ(m.circuit_name_input, "Ledenon");

    choose(app, session, "Laps (découpe)\u2026");
    choose(app, session, "Profil véhicule\u2026");
    EXPECT_TRUE(m.laps_dialog_open && m.vehicle_dialog_open);
}

TEST_F(MenuApp, SplitModeKeysMarkConfirmAndLeave) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(sixty_seconds());
    test::map_glfw_keys();
    MenuState& m = app.menu_state();
    // One frame sees the key go down and another sees it released. Without the second, pressing L
    // again would look like a key still held and not like a new press.
    auto key = [&](int k, double cursor) {
        app.set_cursor_time(cursor);
        test::press({k});
        gui.frame([&] { app.update(); });
        test::release_all();
        gui.frame([&] { app.update(); });
    };
    key(GLFW_KEY_L, 12.0);
    EXPECT_TRUE(m.split_marks.empty()) << "keys do nothing outside split mode";
    choose(app, session_menu_entries(), "Mode découpe (curseur)");
    // Confirming needs at least one mark, so Enter has no effect while the list is empty.
    key(GLFW_KEY_ENTER, 12.0);
    EXPECT_FALSE(m.split_confirm_open) << "nothing to confirm yet";
    key(GLFW_KEY_L, 12.0);
    // A mark a ten-millionth of a second from an existing one is taken as the same mark and
    // dropped, so three presses leave two marks.
    key(GLFW_KEY_L, 12.0 + 1e-7);
    key(GLFW_KEY_L, 5.0);
    EXPECT_EQ(m.split_marks, (std::vector<double>{12.0, 5.0})) << "in marking order";
    key(GLFW_KEY_ENTER, 5.0);
    EXPECT_TRUE(m.split_confirm_open);
    key(GLFW_KEY_L, 30.0);
    EXPECT_EQ(m.split_marks.size(), 2u) << "no mark while the confirmation is shown";
    // One press leaves both the confirmation and split mode and drops the marks, after which the
    // menu entry can be used again.
    key(GLFW_KEY_ESCAPE, 30.0);
    EXPECT_FALSE(m.split_mode || m.split_confirm_open);
    EXPECT_TRUE(m.split_marks.empty());
    EXPECT_TRUE(entry_enabled(entry(session_menu_entries(), "Mode découpe (curseur)"), app, MenuContext{true, false}));
}

TEST_F(MenuApp, PaletteRowsShareTheMenusOperations) {
    App app(prefs_hiding_about(), std::nullopt);
    MenuState& m = app.menu_state();
    // Unlike the menu entry, a palette action has no greyed state to stop it here, so it has to
    // check for a recording itself.
    app.carry_out(AppAction::CloseSession);
    EXPECT_FALSE(m.close_session_open) << "nothing to close";
    app.install_recording(sixty_seconds());
    m.close_reset_layout = true;
    app.carry_out(AppAction::CloseSession);
    EXPECT_TRUE(m.close_session_open);
    EXPECT_TRUE(m.close_reset_layout) << "the palette keeps the option as last left";

    m.current_circuit_name = "Dijon";
    app.carry_out(AppAction::Circuits);
    EXPECT_EQ(m.circuit_name_input, "Dijon");
    // With a folder already set, the window opens straight away and nothing is asked. The browse
    // action below follows the same rule.
    m.analysed_folder = dir;
    app.carry_out(AppAction::FolderAnalysis);
    EXPECT_TRUE(m.folder_analysis_open);
    EXPECT_FALSE(app.status().message) << "a folder already analysed is shown again";
    m.browse_folder = dir;
    app.carry_out(AppAction::BrowseFolder);
    EXPECT_TRUE(m.browse_pane_open);
    EXPECT_FALSE(app.status().message) << "a folder already listed is shown again";
}

TEST_F(MenuApp, MapKeyDialogFromToolsMenuPaletteAndName) {
    App app(prefs_hiding_about(), std::nullopt);
    MenuState& m = app.menu_state();
    const auto tools = tools_menu_entries();
    EXPECT_TRUE(entry_enabled(entry(tools, "Clé MapTiler\u2026"), app, MenuContext{false, false}));
    choose(app, tools, "Clé MapTiler\u2026");
    EXPECT_TRUE(m.maptiler_dialog_open);
    // Lowered again so that the palette action has to raise it.
    m.maptiler_dialog_open = false;
    app.carry_out(AppAction::MapTilerKey);
    EXPECT_TRUE(m.maptiler_dialog_open);
    // A separate state, so the flag can only have been raised through the argument and not through
    // the App.
    MenuState probe;
    EXPECT_TRUE(open_window_by_name(probe, "maptiler_key"));
    EXPECT_TRUE(probe.maptiler_dialog_open);
    EXPECT_FALSE(app.status().message);
}

TEST_F(MenuApp, LapStripClicksToggleTheSelectionAndSetTheTimeWindows) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(sixty_seconds());
    // Five cuts in 60 seconds give six laps of ten seconds, with indices 0 to 5.
    app.lap_state().settings.manual = {10, 20, 30, 40, 50};
    app.recompute_laps();
    ASSERT_GE(app.laps().size(), 6u);
    // The strip passes its time range on to the open windows, so one is needed to receive it.
    PlotWindow* w = app.open_channel_window(0);
    ASSERT_NE(w, nullptr);
    // Each click toggles its lap: the selection goes from {2} to {2, 5} and then to {5}.
    for (std::size_t lap : {2u, 5u, 2u}) app.apply_lap_strip({LapStripClick{false, lap}, std::nullopt});
    EXPECT_EQ(app.lap_state().selected, std::vector<std::size_t>{5});
    ASSERT_TRUE(app.lap_state().view);
    // With laps selected, the windows show the spliced time, which runs from 0 to the joined
    // length of the selection, and the cursor returns to its start.
    const double length = app.lap_state().splice_length;
    EXPECT_GT(length, 0.0);
    ASSERT_TRUE(app.workspace().windows[0].requested_x_range);
    EXPECT_EQ(app.workspace().windows[0].requested_x_range->first, 0.0);
    EXPECT_EQ(app.workspace().windows[0].requested_x_range->second, length);
    EXPECT_EQ(app.cursor_time(), 0.0);

    // The true flag asks for the whole recording, and the index beside it selects nothing. The
    // selection and the lap view go, and the range is 0 to 60 again.
    app.apply_lap_strip({LapStripClick{true, 0}, std::nullopt});
    EXPECT_TRUE(app.lap_state().selected.empty());
    EXPECT_FALSE(app.lap_state().view);
    EXPECT_EQ(app.workspace().windows[0].requested_x_range->first, 0.0);
    EXPECT_EQ(app.workspace().windows[0].requested_x_range->second, 60.0);

    // A marker writes its one entry and nothing else; an index out of range is ignored.
    app.set_cursor_time(33.0);
    const auto tags = app.lap_state().tags;
    app.apply_lap_strip({std::nullopt, std::pair<std::size_t, std::uint8_t>{1, 3}});
    // tags.size() is the first index past the end, the nearest one that must be refused.
    app.apply_lap_strip({std::nullopt, std::pair<std::size_t, std::uint8_t>{tags.size(), 2}});
    auto expected = tags;
    // One changed entry in a copy of the old tags: comparing the whole list also shows that no
    // other lap was touched and that the list did not grow.
    expected[1] = 3;
    EXPECT_EQ(app.lap_state().tags, expected);
    EXPECT_EQ(app.cursor_time(), 33.0);
    EXPECT_TRUE(app.lap_state().selected.empty());
}

// Six laps fit on the strip at 100 % and 150 %; twenty at 200 % do not, and
// the strip then ends with the list of every lap, whose rows tick the laps
// the strip has no room for.
TEST_F(MenuApp, EveryLapOfTheStripIsWithinReach) {
    const struct {
        float scale;
        int laps;
    } cases[] = {{1.0f, 6}, {1.5f, 6}, {2.0f, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        PrefsLoad load = prefs_hiding_about();
        load.prefs.appearance.scale = c.scale;
        App app(std::move(load), std::nullopt);
        app.install_recording(test::seconds_of_data(std::nullopt, 30 * c.laps));
        // Laps of 30 seconds need one cut fewer than there are laps: for six, the cuts run from 30
        // to 150.
        for (int i = 1; i < c.laps; ++i) app.lap_state().settings.manual.push_back(30.0 * i);
        app.recompute_laps();
        ASSERT_EQ(app.laps().size(), std::size_t(c.laps));
        const ImDrawData* d = nullptr;
        const auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) d = gui.frame([&] { app.update(); });
        };
        frames(3);
        // "IN" labels the last lap, so seeing it on the strip means the strip had room up to its
        // end.
        const bool whole = test::find_shown_text(d, "IN").has_value();
        const ImGuiWindow* bar = ImGui::FindWindowByName("vorn_menu_bar");
        ASSERT_NE(bar, nullptr);
        if (c.laps == 6) {
            EXPECT_TRUE(whole) << "the strip shows the last lap";
            // The strip reaches the last lap here, so the list is tested only in the case of
            // twenty laps.
            continue;
        }
        ASSERT_FALSE(whole) << "no room for the last lap on the strip";
        // The list's button ends the bar's content, 4 pixels in.
        const float right = bar->Pos.x + bar->Size.x - bar->WindowPadding.x - 4.0f;
        // The button grows with the interface, so the distance from the right edge is scaled: 20
        // pixels at 200 %. Vertically the click falls in the middle of the menu bar.
        const ImVec2 button(right - 10.0f * c.scale, bar->Pos.y + bar->MenuBarHeight() / 2);
        gui.click(button.x, button.y, [&] { frames(1); });
        gui.mouse(-10, -10);
        frames(2);
        // One numbered row and the last lap. They give indices 17 and 19, since the number shown
        // is the lap's index and twenty laps end at 19.
        for (const char* label : {"17", "IN"}) {
            const std::optional<test::TextBox> row = test::find_text_topmost(d, label);
            ASSERT_TRUE(row) << "the list shows " << label;
            gui.click(row->centre().x, row->centre().y, [&] { frames(1); });
            gui.mouse(-10, -10);
            frames(2);
        }
        EXPECT_EQ(app.lap_state().selected, (std::vector<std::size_t>{17, 19})) << "the list stays open between clicks";
    }
}

TEST_F(MenuApp, OneSampleRecordingKeepsRangeAndCursor) {
    App app(prefs_hiding_about(), std::nullopt);
    // The first and last times are both 5.0, so the recording has no length to show. Asking for
    // the whole of it must leave the cursor at 7.0.
    Dataset one;
    one.time = {5.0};
    one.channels.push_back(chan("v", {1.0}));
    app.install_recording(std::move(one));
    app.set_cursor_time(7.0);
    app.apply_lap_strip({LapStripClick{true, 0}, std::nullopt});
    EXPECT_EQ(app.cursor_time(), 7.0);
}

TEST_F(MenuApp, BarDrawsSevenTitlesAndTheOpenMenusEntries) {
    App app(prefs_hiding_about(), std::nullopt);
    // Index 0 is the Fichier menu. The trace is read after three frames, once the forced menu has
    // been drawn.
    app.force_menu_open(0);
    for (int i = 0; i < 3; ++i) gui.frame([&] { app.update(); });
    const MenuTrace& t = app.menu_trace();
    // This order is what the menu indices passed to force_menu_open count along.
    EXPECT_EQ(t.titles, (std::vector<std::string>{"Fichier", "Séance", "Canaux", "Fenêtres", "Outils", "Affichage",
                                                  "Aide"}));
    ASSERT_EQ(t.items.size(), 10u);
    EXPECT_EQ(t.items[0], (std::pair<std::string, bool>{"Ouvrir fichier\u2026", true}));
    // Greyed because no recording is open, while opening a file at row 0 stays possible.
    EXPECT_EQ(t.items[5], (std::pair<std::string, bool>{"Sauver fichier QVR\u2026", false}));
}

} // namespace
} // namespace vorn
