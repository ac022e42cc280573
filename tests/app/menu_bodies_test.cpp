// The bodies of the Display, Channels and Windows menus as the user meets
// them: the menu held open by the bar, its rows clicked, and what the
// preferences, the layout, the windows and the video choices hold afterwards.
#include "app/display_menu.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/icon_submenus.h"
#include "app/rpm_menu.h"
#include "app_fixture.h"
#include "core/docs/prefs_doc.h"
#include "core/video/ffmpeg_locate.h"
#include "core/video/video_views.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

using test::chan;

// Runs the application headless, holds one menu of the bar open by its index, clicks rows by the
// text drawn for them, and then reads what changed. Results come back three ways: the
// application's own state, the menu trace (label and enabled flag for each row, plus the indices
// of ticked rows), and the preferences file on disk. The trace and the draw data describe the last
// frame drawn, so a change must be followed by a frame before either is read. A forced menu or
// submenu stays forced between calls, which lets one test click several rows in a row. Labels are
// matched in French, except after a test has switched to English.
constexpr std::size_t kChannelsMenu = 2;
// These indices count from zero in the bar's title order: Fichier 0, Séance 1, Canaux 2, Fenêtres
// 3, Outils 4, Affichage 5. A menu inserted before one of them shifts its number.
constexpr std::size_t kWindowsMenu = 3;
constexpr std::size_t kDisplayMenu = 5;

// Four samples one second apart, with a single channel named "v". Having neither speed nor GPS, it
// enables rows that need just a recording while leaving the inputs of the derived channels absent.
Dataset short_recording() {
    Dataset ds;
    ds.source = "/data/essai.csv";
    ds.time = {0, 1, 2, 3};
    ds.channels.push_back(chan("v", {1, 2, 3, 4}));
    return ds;
}

// The engine and acceleration choices live behind free functions in video, outside the App, so
// they outlast the App of one test and have to be put back by the fixture.
class MenuBodies : public test::AppTest {
protected:
    // Draw data of the latest frame, null until frames() has run. ImGui reuses it on the next
    // frame, so text has to be looked up again after each redraw.
    ImDrawData* d = nullptr;
    // With VORN_VIDEO set, an engine choice is not written to the preferences. Clearing it here
    // keeps the caller's environment, or an earlier test that set it, from changing what the video
    // test finds on disk.
    void SetUp() override {
        test::AppTest::SetUp();
        ::unsetenv("VORN_VIDEO");
    }
    // Restores ffmpeg and automatic acceleration for the next test in the same process, before the
    // base fixture is taken down.
    void TearDown() override {
        video::set_video_engine(VideoEngine::Ffmpeg);
        video::set_accel_pref(FfmpegAccel::Auto);
        test::AppTest::TearDown();
    }
    // Several frames by default, because ImGui windows and popups may need more than one to settle
    // their size and position. A click measured on the first could land beside the row.
    void frames(App& app, int n = 3) {
        for (int i = 0; i < n; ++i) d = gui.frame([&] { app.update(); });
    }
    // Presses and releases on the topmost drawing of `text`; the menu is held
    // open by the bar, so it is there again for the next click.
    bool click_text(App& app, std::string_view text) {
        // Redraws first, so the position comes from the menu as it is now and not from before the
        // previous click.
        frames(app);
        // The same words may also be drawn in a window beneath the menu, so the topmost drawing is
        // taken. Part of a label is enough: "Taille réelle" finds the row "Taille réelle (100 %)".
        const auto box = test::find_text_topmost(d, text);
        // Returns false without clicking when the text is not drawn. Callers wrap the call in
        // ASSERT_TRUE, so a missing row stops the test there.
        if (!box) return false;
        // Aims at the middle of the text: a box from x 10 to 50 and y 20 to 30 is clicked at (30,
        // 25).
        const ImVec2 at((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2);
        gui.click(at.x, at.y, [&] { frames(app, 1); });
        // Parks the pointer off the screen, so that no row stays hovered in the frames that
        // follow.
        gui.mouse(-10, -10);
        return true;
    }
    // Forces the menu and submenu, draws, and returns a copy of the traced rows. The rows of an
    // open submenu are listed directly after the entry that opens it, which shifts the later rows
    // down. The force remains after the call, so click_text can follow at once.
    std::vector<std::pair<std::string, bool>> rows(App& app, std::size_t menu, const char* submenu = "") {
        app.force_menu_open(menu);
        app.force_submenu_open(submenu);
        frames(app);
        return app.menu_trace().items;
    }
    // The trace keeps ticked rows as indices into its items. They are turned into labels here, and
    // at() throws if an index does not belong to the list.
    static std::vector<std::string> selected(const App& app) {
        std::vector<std::string> out;
        for (std::size_t i : app.menu_trace().selected) out.push_back(app.menu_trace().items.at(i).first);
        return out;
    }
    // Reads the file again on each call, so it shows what was really written and not what the
    // application holds in memory. No file gives nullopt, which tests use as "nothing was saved".
    std::optional<Prefs> saved() const {
        const auto path = default_prefs_path();
        if (!std::filesystem::exists(path)) return std::nullopt;
        return load_prefs(path, dir / "no-layout.json").prefs;
    }
    // Once the file is gone, finding it again proves a new write, even when the value written is
    // the same as before. Removing a file that does not exist is no error.
    static void forget_saved() { std::filesystem::remove(default_prefs_path()); }
};

using Rows = std::vector<std::pair<std::string, bool>>;

// The full list is compared, so a row added, moved or renamed has to be changed here too. Without
// a recording, the mosaic and both layout file rows are greyed.
TEST_F(MenuBodies, RowsAndWhatEnablesThem) {
    App app(test::prefs_hiding_about(), std::nullopt);
    EXPECT_EQ(rows(app, kDisplayMenu),
              (Rows{{"Thème", true},
                    {"Langue", true},
                    {"Échelle de l'interface", true},
                    {"Moteur vidéo", true},
                    {"Barre de tours", true},
                    {"Fenêtres flottantes", true},
                    {"Tuiles (grille)", true},
                    {"Mosaïque", false},
                    {"Sauver la disposition…", false},
                    {"Charger une disposition…", false}}));
    // Tiles is the starting layout, so this first check cannot tell whether the mosaic is greyed
    // for want of a recording or for want of floating windows. The loop below separates the two.
    EXPECT_EQ(selected(app), (std::vector<std::string>{"Tuiles (grille)"}));

    app.install_recording(short_recording());
    struct Case {
        LayoutMode mode;
        bool mosaic;
        const char* ticked;
    };
    // The recording is present in both cases and only the layout mode differs: the mosaic row
    // follows the mode, while saving and loading a layout stay enabled.
    for (const Case& c : {Case{LayoutMode::Tiles, false, "Tuiles (grille)"},
                          Case{LayoutMode::Floating, true, "Fenêtres flottantes"}}) {
        app.set_layout_mode(c.mode);
        const Rows r = rows(app, kDisplayMenu);
        // The size is asserted first because operator[] does not check its range; 7, 8 and 9 are
        // the mosaic, save and load rows.
        ASSERT_EQ(r.size(), 10u);
        EXPECT_EQ(r[7], (std::pair<std::string, bool>{"Mosaïque", c.mosaic}));
        EXPECT_TRUE(r[8].second);
        EXPECT_TRUE(r[9].second);
        EXPECT_EQ(selected(app), (std::vector<std::string>{c.ticked}));
    }
}

// The menu is forced once and stays up through the whole test. The lap bar row is a toggle, while
// the two arrangement rows act as a choice between modes.
TEST_F(MenuBodies, LapBarArrangementAndMosaic) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(short_recording());
    app.force_menu_open(kDisplayMenu);
    ASSERT_TRUE(app.lap_bar_shown());
    ASSERT_TRUE(click_text(app, "Barre de tours"));
    EXPECT_FALSE(app.lap_bar_shown());
    ASSERT_TRUE(click_text(app, "Barre de tours"));
    EXPECT_TRUE(app.lap_bar_shown());

    ASSERT_TRUE(click_text(app, "Fenêtres flottantes"));
    EXPECT_EQ(app.layout_mode(), LayoutMode::Floating);
    ASSERT_TRUE(click_text(app, "Fenêtres flottantes"));  // already ticked: stays so
    EXPECT_EQ(app.layout_mode(), LayoutMode::Floating);

    // The grid request runs down by one per floating frame once set.
    ASSERT_TRUE(click_text(app, "Mosaïque"));
    // A range and not an exact number: the frames drawn during the click have already used part of
    // the count, and a fixed value would depend on how many frames a click takes.
    EXPECT_GT(app.floating().mosaic_frames, 0);
    EXPECT_LT(app.floating().mosaic_frames, kMosaicFrames);

    ASSERT_TRUE(click_text(app, "Tuiles (grille)"));
    EXPECT_EQ(app.layout_mode(), LayoutMode::Tiles);
}

TEST_F(MenuBodies, ThemeAndLanguageAreWrittenAtOnceEvenUnchanged) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // Set in memory before the first click, so that choosing "Stintbook Papier" below changes
    // nothing and any file found afterwards comes from the click alone.
    app.prefs().appearance.theme = Theme::Paper;
    // The six themes in id order, right under their entry.
    const Rows r = rows(app, kDisplayMenu, "theme");
    ASSERT_GE(r.size(), 7u);
    // Row 0 is the "Thème" entry itself, so its submenu fills rows 1 to 6 and at least seven rows
    // must exist before this slice is taken.
    EXPECT_EQ(Rows(r.begin() + 1, r.begin() + 7), (Rows{{"Système", true},
                                                        {"Stintbook Papier", true},
                                                        {"Stintbook Nuit", true},
                                                        {"Oscilloscope", true},
                                                        {"Laboratoire (papier millimétré)", true},
                                                        {"Brouillon (manuscrit)", true}}));
    // One trace covers the submenu and its parent menu, in drawing order, so the ticked theme
    // comes before the ticked layout.
    EXPECT_EQ(selected(app), (std::vector<std::string>{"Stintbook Papier", "Tuiles (grille)"}));

    // The theme is already Paper, so only a file that reappears can show that clicking the ticked
    // row still saves.
    forget_saved();
    ASSERT_TRUE(click_text(app, "Stintbook Papier"));
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->appearance.theme, Theme::Paper);
    ASSERT_TRUE(click_text(app, "Stintbook Nuit"));
    EXPECT_EQ(app.prefs().appearance.theme, Theme::Night);
    EXPECT_EQ(saved()->appearance.theme, Theme::Night);

    // Replaces the forced theme submenu. The trace still describes the old one until frames are
    // drawn.
    app.force_submenu_open("language");
    frames(app);
    EXPECT_EQ(selected(app), (std::vector<std::string>{"Français", "Tuiles (grille)"}));
    ASSERT_TRUE(click_text(app, "English"));
    EXPECT_EQ(app.prefs().lang, Lang::En);
    EXPECT_TRUE(is_english());
    EXPECT_EQ(saved()->lang, Lang::En);
    forget_saved();
    // This row reads "English" in either language, so it can be found again after the switch. The
    // second click changes nothing but must still write the file.
    ASSERT_TRUE(click_text(app, "English"));
    ASSERT_TRUE(saved());
    EXPECT_EQ(app.menu_trace().titles.at(kDisplayMenu), "Display");
}

// Unlike the theme and the language, choosing the scale already in use must leave the disk alone.
TEST_F(MenuBodies, ScaleIsWrittenOnlyOnARealChange) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const Rows r = rows(app, kDisplayMenu, "scale");
    ASSERT_GE(r.size(), 6u);
    // "Échelle de l'interface" is row 2, so its submenu starts at row 3, and row 5 is the third
    // scale choice.
    EXPECT_EQ(r[3], (std::pair<std::string, bool>{"Agrandir", true}));
    EXPECT_EQ(r[5].first, "Taille réelle (100\u00a0%)");
    forget_saved();
    // The scale is 1.0 at this point, so real size changes nothing and no file may appear. One
    // step of "Agrandir" then takes it to 1.1, which is written.
    ASSERT_TRUE(click_text(app, "Taille réelle"));
    EXPECT_FALSE(saved());
    ASSERT_TRUE(click_text(app, "Agrandir"));
    ASSERT_TRUE(saved());
    EXPECT_FLOAT_EQ(saved()->appearance.scale, 1.1f);
}

TEST_F(MenuBodies, VideoEngineAndAccelerationChoices) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // Set after the App is built, so that nothing done while it starts can replace these values.
    video::set_video_engine(VideoEngine::Ffmpeg);
    video::set_accel_pref_byte(7);  // outside 0..2: reads as automatic
    rows(app, kDisplayMenu, "engine");
    // Byte 7 shows up as a tick on "Automatique". Ticks are listed in drawing order: engine,
    // acceleration, then the layout of the parent menu.
    EXPECT_EQ(selected(app), (std::vector<std::string>{"ffmpeg", "Automatique", "Tuiles (grille)"}));
    EXPECT_TRUE(test::drew_text(d, "Carte graphique (VA-API)"));

    ASSERT_TRUE(click_text(app, "GStreamer"));
    // The choice takes effect as soon as the click is done. The file is read after one more frame.
    EXPECT_EQ(video::current_video_engine(), VideoEngine::GStreamer);
    ASSERT_TRUE(click_text(app, "Processeur"));
    EXPECT_EQ(video::accel_pref(), FfmpegAccel::Processeur);
    frames(app, 1);
    ASSERT_TRUE(saved());
    // Both choices are stored as words, so the file does not depend on the numeric values of the
    // enums.
    EXPECT_EQ(saved()->moteur_video, "GStreamer");
    EXPECT_EQ(saved()->accel_ffmpeg, "processeur");

    // The variable names an engine: a choice holds for the session only.
    ::setenv("VORN_VIDEO", "GStreamer", 1);
    // The variable was set after the App started, so it must be looked at when the choice is made.
    // The engine in use becomes ffmpeg while the file keeps "GStreamer" from the earlier click.
    ASSERT_TRUE(click_text(app, "ffmpeg"));
    EXPECT_EQ(video::current_video_engine(), VideoEngine::Ffmpeg);
    // The extra frame matters for a check that nothing was written: a save that came one frame
    // late would show here.
    frames(app, 1);
    EXPECT_EQ(saved()->moteur_video, "GStreamer");
}

TEST_F(MenuBodies, TheEngineSubmenuWithOneEngineHoldsOnlyTheAcceleration) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // Calls the submenu's body directly inside a plain ImGui window, without app.update(), so the
    // list of engines can be chosen and the trace holds just the rows of this call.
    gui.frame([&] {
        ImGui::Begin("menu_body");
        constexpr VideoEngine kOne[] = {VideoEngine::Ffmpeg};
        video_engine_menu_ui(kOne, app);
        ImGui::End();
    });
    const Rows& r = app.menu_trace().items;
    EXPECT_EQ(r, (Rows{{"Automatique", true}, {"Carte graphique (VA-API)", true}, {"Processeur", true}}));
}

TEST_F(MenuBodies, LayoutFilesSaveReportAndLoad) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(short_recording());
    // Saved as Floating and later switched to Tiles, so that loading the file at the end has a
    // visible effect.
    app.set_layout_mode(LayoutMode::Floating);
    const auto file = dir / "mine.json";
    // Hands over the path as if the file chooser had returned it, so no dialog is needed.
    app.take_chooser_answer(ChooserFor::SaveLayout, file);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(app.status().error);

    // A folder that does not exist: said on the error line, not passed over.
    app.take_chooser_answer(ChooserFor::SaveLayout, dir / "missing" / "x.json");
    ASSERT_TRUE(app.status().error);
    EXPECT_TRUE(app.status().error->starts_with("Impossible d'enregistrer la disposition : ")) << *app.status().error;

    // An unreadable file leaves the layout as it was and says why.
    app.set_layout_mode(LayoutMode::Tiles);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(dir / "bad.json") << "{ not json";
    app.take_chooser_answer(ChooserFor::LoadLayout, dir / "bad.json");
    ASSERT_TRUE(app.status().error);
    // The error from the failed save may still be set, so a non-empty error proves little. The
    // different opening words show that this one comes from loading.
    EXPECT_TRUE(app.status().error->starts_with("Disposition illisible")) << *app.status().error;
    EXPECT_EQ(app.layout_mode(), LayoutMode::Tiles);
    EXPECT_TRUE(std::filesystem::exists(dir / "bad.json"));  // never renamed

    app.take_chooser_answer(ChooserFor::LoadLayout, file);
    EXPECT_EQ(app.layout_mode(), LayoutMode::Floating);
}

TEST_F(MenuBodies, InstrumentsOpenNumberedWindows) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const Rows off = rows(app, 3, "instruments");
    // The submenu opens without a recording; its rows are greyed.
    EXPECT_NE(std::find(off.begin(), off.end(), std::pair<std::string, bool>{"Jauges…", false}), off.end());

    app.install_recording(short_recording());
    rows(app, 3, "instruments");
    // Counted after the recording is installed, so a window brought by the installation would not
    // be taken for the one the click opens.
    const std::size_t before = app.workspace().windows.size();
    ASSERT_TRUE(click_text(app, "Jauges…"));
    ASSERT_EQ(app.workspace().windows.size(), before + 1);
    const PlotWindow& w = app.workspace().windows.back();
    EXPECT_EQ(w.kind, WindowKind::Gauge);
    // Only the start of the title is fixed; the number after "#" depends on the window counter.
    EXPECT_TRUE(w.title.starts_with("Jauges \u2014 #")) << w.title;
}

TEST_F(MenuBodies, EstimatorNeedsAVideo) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const Rows r = rows(app, 2, "speed");
    EXPECT_NE(std::find(r.begin(), r.end(), std::pair<std::string, bool>{"Estimateur de régime…", false}), r.end());
    ASSERT_TRUE(click_text(app, "Estimer le régime par le son"));
    // Keeps the value after the first click without assuming how the option started. The second
    // click then has to give the opposite.
    const bool after_click = app.sound_analyser().estimer_regime;
    ASSERT_TRUE(click_text(app, "Estimer le régime par le son"));
    EXPECT_NE(app.sound_analyser().estimer_regime, after_click);  // the menu stayed usable: toggled back

    // The greyed row cannot be clicked, but the action can be reached without the menu, so it must
    // refuse by itself. It leaves the analyser closed and says why in a message, not an error.
    app.carry_out(AppAction::EngineSpeedEstimator);
    EXPECT_FALSE(app.sound_analyser().open);
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Demande une vidéo dans la séance (Fichier → Importer vidéo…)");
}

TEST_F(MenuBodies, ChannelsRowsAndWhatEnablesThem) {
    App app(test::prefs_hiding_about(), std::nullopt);
    EXPECT_EQ(rows(app, kChannelsMenu), (Rows{{"Canal distance (m)", false},
                                              {"Accélérations GPS (repère véhicule)", false},
                                              {"Estimation du régime", true},
                                              {"Piste de delta-temps", false},
                                              {"Écart de temps (par point GPS)", false},
                                              {"Fusion (Kalman)…", false},
                                              {"Recalage GPS (DGNSS)…", false},
                                              {"Recaler position sur carte…", false},
                                              {"Altitude (terrain)", false},
                                              {"Canaux virtuels…", false},
                                              {"Référence des fonctions…", false},
                                              {"Alias de canaux…", false},
                                              {"Glossaire des canaux…", true}}));

    struct Case {
        const char* channel;  // beside "v"
        bool compare;
        bool deltas;
        bool georef;
    };
    // Each case adds one channel to "v". The two delta rows follow compare mode, on in the last
    // case alone, and the map row needs a channel named exactly "pos_x".
    const Case cases[] = {
        {"A:pos_x", false, false, false},  // a merged recording's prefixed name does not count
        {"pos_x", false, false, true},     // pos_y is not required
        {"pos_y", true, true, false},
    };
    for (const Case& c : cases) {
        Dataset ds = short_recording();
        ds.channels.push_back(chan(c.channel, {0, 1, 2, 3}));
        app.install_recording(std::move(ds));
        // Set after the recording is installed, so that the installation cannot undo it, and
        // before rows() draws the menu that reads it.
        app.compare().mode = c.compare;
        const Rows r = rows(app, kChannelsMenu);
        ASSERT_EQ(r.size(), 13u);
        // Enabled by a recording alone, though this one has no speed or GPS. The menu does not
        // look at the inputs; the action itself reports what is missing.
        EXPECT_TRUE(r[0].second);
        EXPECT_EQ(r[3].second, c.deltas) << c.channel;
        EXPECT_EQ(r[4].second, c.deltas) << c.channel;
        EXPECT_EQ(r[7].second, c.georef) << c.channel;
        // Each case holds at most one of pos_x and pos_y, so the terrain altitude row stays greyed
        // throughout.
        EXPECT_FALSE(r[8].second) << "no GPS pair";
    }
}

TEST_F(MenuBodies, ChannelsWindowEntriesRaiseTheirFlagsAndCloseTheMenu) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(short_recording());
    // Forced once for three clicks: the bar puts the menu back after an entry has closed it.
    app.force_menu_open(kChannelsMenu);
    ASSERT_TRUE(click_text(app, "Canaux virtuels…"));
    EXPECT_TRUE(app.vchan_form().open);
    ASSERT_TRUE(click_text(app, "Alias de canaux…"));
    EXPECT_TRUE(app.menu_state().aliases_window_open);
    ASSERT_TRUE(click_text(app, "Fusion (Kalman)…"));
    EXPECT_TRUE(app.menu_state().fusion_dock_open);
    EXPECT_FALSE(app.status().message) << "the dock opens, with no note";
}

TEST_F(MenuBodies, WindowsRowsNumbersMapAndThumbnail) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const Rows off = rows(app, kWindowsMenu);
    const Rows expected_off = {{"Graphe temporel…", false},
                               {"Graphe X/Y…", false},
                               {"Graphe XYZ (3D)…", false},
                               {"Table numérique…", false},
                               {"Histogramme…", false},
                               {"Analyse PSD…", false},
                               {"Rainfall (spectrogramme)…", false},
                               {"Instruments", true},
                               {"Diagramme G-G…", false},
                               {"Rapport de laps…", false},
                               {"Rapport par virage…", false},
                               {"Rapport d'écart…", false},
                               {"Bilan de session…", false},
                               {"Tendance par laps…", false},
                               {"Carte GPS", false},
                               {"Miniature circuit", false},
                               {"Vue 3D…", false},
                               {"3D Render…", false},
                               {"Vue vidéo", false}};
    EXPECT_EQ(off, expected_off);

    app.install_recording(short_recording());
    // A known start makes the titles predictable: 4 for the time graph, 5 for X/Y, 6 for the map
    // and 7 for the lap report. The counter holds the next number to give, hence 8 at the end.
    app.workspace().window_counter = 4;
    app.force_menu_open(kWindowsMenu);
    for (const char* row : {"Graphe temporel…", "Graphe X/Y…", "Carte GPS", "Carte GPS", "Rapport de laps…"})
        ASSERT_TRUE(click_text(app, row)) << row;
    std::vector<std::string> titles;
    for (const PlotWindow& w : app.workspace().windows) titles.push_back(w.title);
    // The map took number 6; a second "Carte GPS" made nothing.
    EXPECT_EQ(titles, (std::vector<std::string>{"Graphe temporel — #4", "X/Y — #5", "Rapport de laps — #7"}));
    EXPECT_EQ(app.workspace().window_counter, 8u);
    // The map is a flag on the active tab and not an entry in the window list, which is why the
    // titles above skip number 6.
    EXPECT_TRUE(app.tabs()[app.workspace().active].map);

    ASSERT_FALSE(app.minimap().open);
    ASSERT_TRUE(click_text(app, "Miniature circuit"));
    EXPECT_TRUE(app.minimap().open);
    // The tick belongs to the frame drawn, so the menu is drawn again before the ticked rows are
    // read.
    frames(app);
    EXPECT_EQ(selected(app), (std::vector<std::string>{"Miniature circuit"}));
    ASSERT_TRUE(click_text(app, "Miniature circuit"));
    EXPECT_FALSE(app.minimap().open);

    // "3D Render…" opens its window, which the frame then shows.
    ASSERT_FALSE(app.splat_window().open);
    ASSERT_TRUE(click_text(app, "3D Render…"));
    EXPECT_TRUE(app.splat_window().open);
    frames(app);
    EXPECT_TRUE(test::find_text_topmost(d, "3D Render"));
}

TEST_F(MenuBodies, PaletteRowsReachTheDerivedChannelActions) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(short_recording());  // neither speed nor GPS
    struct Case {
        AppAction action;
        const char* error;
    };
    const Case cases[] = {
        {AppAction::DistanceChannel, "Ni vitesse ni GPS : impossible de calculer la distance."},
        {AppAction::DeltaTimeTrace, "Aucun tour : découpez d'abord (Séance → Laps)."},
        {AppAction::DeltaTimeByGps, "Aucun tour : découpez d'abord (Séance → Laps)."},
        {AppAction::GpsAccelerations, "Trace GPS inexploitable : les accélérations GPS en dépendent."},
        {AppAction::VehicleDynamics,
         "Trace GPS inexploitable : les canaux de dynamique en dépendent (courbure de la trajectoire)."},
    };
    for (const Case& c : cases) {
        // Cleared before each action, because two neighbouring cases expect the same text and the
        // second could otherwise pass on the error left by the first.
        app.status().error.reset();
        app.carry_out(c.action);
        ASSERT_TRUE(app.status().error);
        EXPECT_EQ(*app.status().error, c.error);
    }
}

// The yaw depends on how many views exist already: 0 for the first, 90 for the second, -90 for the
// third, and 180 for any further one tried here. Pitch and field of view do not vary.
TEST(VideoViews, ANewViewLooksByHowManyThereAre) {
    const std::pair<std::size_t, float> cases[] = {{0, 0.0f}, {1, 90.0f}, {2, -90.0f}, {3, 180.0f}, {4, 180.0f}, {9, 180.0f}};
    for (const auto& [present, yaw] : cases) {
        const VideoViewConfig v = video::new_video_view(present);
        EXPECT_EQ(v.yaw, yaw) << present;
        EXPECT_EQ(v.pitch, 0.0f);
        EXPECT_EQ(v.fov, 100.0f);
    }
}

} // namespace
} // namespace vorn
