// Curve colours across a theme change: the colours of the old palette's eight
// curve ranks move to the new palette's; colours the user chose stay.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/compare_entries.h"
#include "app/workspace.h"
#include "core/docs/layout_doc.h"
#include "core/docs/prefs_doc.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn {
namespace {

using ui::kPalettes;

// Checks that curve colours follow a palette change by rank: rank k of the old palette becomes
// rank k of the new one, and a colour matching no rank is left alone. The checks go from the
// single-colour function, through a workspace and a comparison built by hand, to the running
// application, whose update notices a changed theme and remaps. Layouts saved under Paper are also
// loaded into a Night session, before and after its first frame. The current palette index is
// shared by the whole process, so tests depend on what it held before.
constexpr int kPaper = 0, kNight = 1, kLab = 3;
// Must differ from the curve ranks of the palettes used here, because the tests read an unchanged
// kChosen as proof that the remap skipped it.
const ui::Rgba kChosen{10, 200, 30, 255};

// Converts the palette's colour type to the one a curve stores, so that expected and actual values
// can be compared directly.
Rgba curve(ui::Rgba c) { return Rgba{c.r, c.g, c.b, c.a}; }

// Puts ranks 6 and 0 around a chosen colour, out of rank order, so a remap that goes by curve
// position instead of by colour is caught. Rank 7 goes to the XY x curves, a separate list that a
// remap could forget. The channel index is 0 throughout, as only the colours matter.
PlotWindow window_in(int palette, std::uint64_t id) {
    std::vector<PlotCurve> curves = {PlotCurve::for_channel(0, curve(kPalettes[palette].series[6])),
                                     PlotCurve::for_channel(0, curve(kChosen)),
                                     PlotCurve::for_channel(0, curve(kPalettes[palette].series[0]))};
    PlotWindow w = PlotWindow::make(id, "w", std::move(curves), y_layout::Overlay{});
    w.xy_x_curves.push_back(PlotCurve::for_channel(0, curve(kPalettes[palette].series[7])));
    return w;
}

TEST(RemapSeriesColour, RankByRankAndOtherColoursStay) {
    // Covers each ordered pair of palettes, including a palette with itself, where the colour must
    // come back unchanged. The lookup goes by colour value, so two ranks sharing a colour in one
    // palette would have to share one in the others too for this to pass.
    for (int from = 0; from < ui::kPaletteCount; ++from)
        for (int to = 0; to < ui::kPaletteCount; ++to)
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(ui::remap_series_colour(kPalettes[from].series[k], kPalettes[from], kPalettes[to]),
                          kPalettes[to].series[k])
                    << from << "→" << to << " rank " << k;
    EXPECT_EQ(ui::remap_series_colour(kChosen, kPalettes[kPaper], kPalettes[kNight]), kChosen);
    EXPECT_EQ(ui::remap_series_colour(kPalettes[kNight].series[0], kPalettes[kPaper], kPalettes[kLab]),
              kPalettes[kNight].series[0])
        << "a Night colour is not a Paper curve colour";
}

TEST(RemapCurveColours, EveryWindowOfEveryTabAndTheComparison) {
    Workspace ws;
    ws.reset();
    ws.windows.push_back(window_in(kPaper, 1));
    // This window lives in a tab's own list while the previous one lives in ws.windows, so a remap
    // that handles just the windows on screen fails here.
    ws.tabs.push_back(Tab{"Panneau 2", {window_in(kPaper, 2)}, std::nullopt, {}, nullptr});
    CompareState compare;
    compare.entries.push_back(CompareEntry{EntrySource::Recording, 0, 1, 0.0, kPalettes[kPaper].series[2]});
    compare.entries.push_back(CompareEntry{EntrySource::Recording, 0, 2, 0.0, kChosen});

    remap_curve_colours(ws, kPalettes[kPaper], kPalettes[kNight]);
    remap_compare_colours(compare, kPalettes[kPaper], kPalettes[kNight]);
    // Counting the visits keeps the checks inside the lambda from passing unnoticed if a window is
    // skipped or the lambda is not called at all.
    int windows = 0;
    ws.for_each_window([&](PlotWindow& w) {
        ++windows;
        EXPECT_EQ(w.curves[0].color, curve(kPalettes[kNight].series[6])) << "Paper's dark grey becomes Night's pale one";
        EXPECT_EQ(w.curves[1].color, curve(kChosen));
        EXPECT_EQ(w.curves[2].color, curve(kPalettes[kNight].series[0]));
        EXPECT_EQ(w.xy_x_curves[0].color, curve(kPalettes[kNight].series[7]));
    });
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(compare.entries[0].colour, kPalettes[kNight].series[2]);
    EXPECT_EQ(compare.entries[1].colour, kChosen);
}

class ThemeColoursApp : public test::AppTest {};

TEST_F(ThemeColoursApp, TheFirstFrameRecordsThePaletteAndAChangeRemapsOnce) {
    PrefsLoad load = test::prefs_hiding_about();
    load.prefs.appearance.theme = Theme::Paper;
    App app(std::move(load), std::nullopt);
    // Colours of another palette read before the first frame stay as they are.
    app.workspace().tabs.push_back(Tab{"Panneau 2", {window_in(kNight, 7)}, std::nullopt, {}, nullptr});
    gui.frame([&] { app.update(); });
    const PlotWindow& kept = app.workspace().tabs.back().windows[0];
    EXPECT_EQ(kept.curves[0].color, curve(kPalettes[kNight].series[6]));

    // Overwrites the window in place with Paper colours, the palette the first frame recorded, so
    // the coming change to Lab has matching ranks to move.
    app.workspace().tabs.back().windows[0] = window_in(kPaper, 7);
    app.prefs().appearance.theme = Theme::Lab;
    gui.frame([&] { app.update(); });
    const PlotWindow& moved = app.workspace().tabs.back().windows[0];
    EXPECT_EQ(moved.curves[0].color, curve(kPalettes[kLab].series[6]));
    EXPECT_EQ(moved.curves[1].color, curve(kChosen));
    gui.frame([&] { app.update(); });
    EXPECT_EQ(moved.curves[0].color, curve(kPalettes[kLab].series[6])) << "remapped once";
    app.prefs().appearance.theme = Theme::Paper;  // the palette is process-wide
    // This frame applies Paper again, so later tests in the process do not start with Lab as the
    // current palette.
    gui.frame([&] { app.update(); });
}

// A layout saved under Paper: two curve colours of Paper's ranks and one
// the user chose, which no palette holds.
LayoutConfig paper_layout() {
    auto saved = [](ui::Rgba c) {
        CurveConfig k;
        k.channel = "v";
        k.color = curve(c);
        return k;
    };
    WindowConfig w;
    w.title = "Vitesse";
    w.kind = WindowKind::Time;
    // The order matters: expect_night_colours checks by position for rank 0, rank 6 and then the
    // chosen colour.
    w.curves = {saved(kPalettes[kPaper].series[0]), saved(kPalettes[kPaper].series[6]), saved(kChosen)};
    TabConfig t;
    t.name = "Essais";
    t.windows = {w};
    LayoutConfig layout;
    layout.tabs = {t};
    return layout;
}

// A failed ASSERT leaves this helper before it indexes a list that is too short, but it returns
// only from here: the calling test carries on and is still marked as failed.
void expect_night_colours(App& app) {
    ASSERT_EQ(app.workspace().windows.size(), 1u);
    const auto& c = app.workspace().windows[0].curves;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].color, curve(kPalettes[kNight].series[0]));
    EXPECT_EQ(c[1].color, curve(kPalettes[kNight].series[6]));
    EXPECT_EQ(c[2].color, curve(kChosen)) << "a colour of no palette is taken as it is";
}

PrefsLoad night_prefs() {
    PrefsLoad load = test::prefs_hiding_about();
    load.prefs.appearance.theme = Theme::Night;
    return load;
}

TEST_F(ThemeColoursApp, ALayoutSavedUnderPaperIsLoadedInNightColours) {
    const std::filesystem::path file = dir / "paper.json";
    ASSERT_TRUE(save_layout_file(file, paper_layout()).ok());
    App app(night_prefs(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt));
    // Night is already in force when the file is loaded, so no later theme change can convert the
    // colours; the load itself has to do it.
    gui.frame([&] { app.update(); });
    app.take_chooser_answer(ChooserFor::LoadLayout, file);
    expect_night_colours(app);
    // One more frame must leave the converted colours as they are.
    gui.frame([&] { app.update(); });
    expect_night_colours(app);
}

TEST_F(ThemeColoursApp, ALayoutRestoredAtStartBeforeTheFirstFrameEndsInTheThemeOfThatFrame) {
    // The palette left by the previous theme is Paper's when the layout is
    // applied; the first frame then applies Night.
    ASSERT_TRUE(save_layout_file(default_layout_path(), paper_layout()).ok());
    // Set by hand because an earlier test may have left another palette, and this case needs Paper
    // in force while the layout is applied.
    ui::current_palette_index = kPaper;
    App app(night_prefs(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt));
    gui.frame([&] { app.update(); });
    expect_night_colours(app);
    ui::current_palette_index = kPaper;
}

TEST_F(ThemeColoursApp, ThemesChangedWhileTheDisplayMenuIsOpen) {
    // Every theme in turn, each for two frames, with the menu and its theme
    // submenu held open: the open title and the menus follow, nothing breaks.
    App app(night_prefs(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt));
    app.force_menu_open(5);
    app.force_submenu_open("theme");
    // Night comes last and is also the starting theme, so the first step, to Paper, is already a
    // real change.
    for (const Theme t : {Theme::Paper, Theme::Oscilloscope, Theme::Lab, Theme::Draft, Theme::System, Theme::Night}) {
        app.prefs().appearance.theme = t;
        gui.frame([&] { app.update(); });
        gui.frame([&] { app.update(); });
        // The expected index comes from theme_palette_index, so the check does not assume which
        // palette System stands for.
        EXPECT_EQ(ui::palette_index(), ui::theme_palette_index(t));
        EXPECT_FALSE(app.menu_trace().items.empty()) << "the menu is still drawn";
    }
    ui::current_palette_index = kPaper;
}

} // namespace
} // namespace vorn
