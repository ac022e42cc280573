// Switching the language renames what the program named: the windows made
// by kind, the tabs it numbered and the status bar. What the user named
// stays as written.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "plot_window/new_windows.h"
#include "plot_window/window_titles.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

using test::chan;

// Checks that names made by the program are translated when shown while the stored strings stay as
// created. One test takes the application through French, English and French again, comparing the
// shown titles, the text actually drawn and the status line; the other calls the title functions
// directly, including on names that only resemble the program's own. The recording has 61 samples
// and a single channel, speed, whose name serves as a title that must stay the same in both
// languages.
Dataset with_speed() {
    Dataset ds;
    ds.source = "/data/essai.csv";
    Channel v = chan("speed", {});
    for (int i = 0; i <= 60; ++i) {
        ds.time.push_back(i);
        v.values.push_back(i);
    }
    ds.channels.push_back(std::move(v));
    return ds;
}

class TitlesFollowTheLanguage : public test::AppTest {};

TEST_F(TitlesFollowTheLanguage, WindowsTabsAndStatusReadBackInEachLanguage) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(with_speed());
    Workspace& ws = app.workspace();
    // Made in French, as a French session makes them.
    add_plot_window(ws.windows, ws.window_counter, app.displayed_recording(), WindowKind::LapReport,
                    kind_title_base(WindowKind::LapReport));
    add_histogram_window(ws.windows, ws.window_counter, app.displayed_recording());
    add_channel_time_window(ws.windows, ws.window_counter, app.displayed_recording(), 0);
    TabBarRequest add;
    add.add = true;
    apply_tab_requests(ws, add);
    ws.tabs[0].name = "Essais";  // renamed by the user
    TabBarRequest back;
    back.activate = 0;
    // Returning to the first tab puts its three windows back in ws.windows, which the size check
    // and the index-based readings below rely on.
    apply_tab_requests(ws, back);
    // Split mode gives the status bar a phrase that differs between the languages, so there is
    // something to look for.
    app.menu_state().split_mode = true;
    ASSERT_EQ(ws.windows.size(), 3u);

    struct Reading {
        Lang lang;
        // The bases are listed in the order the windows were added, since they are matched to
        // ws.windows by index.
        std::vector<std::string> bases, tabs;
        const char* status;  // a piece of the status bar's line
    };
    // French is read twice, so the switch has to be reversible: the last row must match the first
    // after English has been shown.
    const Reading readings[] = {
        {Lang::Fr, {"Rapport de laps", "Histogramme", "speed"}, {"1\u00b7Essais", "2\u00b7Panneau 2"}, "Mode d\u00e9coupe"},
        {Lang::En, {"Lap report", "Histogram", "speed"}, {"1\u00b7Essais", "2\u00b7Panel 2"}, "Split mode"},
        {Lang::Fr, {"Rapport de laps", "Histogramme", "speed"}, {"1\u00b7Essais", "2\u00b7Panneau 2"}, "Mode d\u00e9coupe"},
    };
    for (const Reading& r : readings) {
        app.prefs().lang = r.lang;
        ImDrawData* drawn = nullptr;
        // The language is changed through the preferences, so it takes effect through update; only
        // the last frame's drawing is examined.
        for (int i = 0; i < 3; ++i) drawn = gui.frame([&] { app.update(); });
        const char* in = r.lang == Lang::En ? "en" : "fr";
        for (std::size_t i = 0; i < r.bases.size(); ++i) {
            // The number comes from the window's own id, so the test does not depend on how the
            // workspace counter hands ids out.
            const std::string title = numbered_title(r.bases[i], ws.windows[i].id);
            EXPECT_EQ(shown_window_title(ws.windows[i]), title) << in;
            EXPECT_TRUE(test::drew_text(drawn, title)) << in << ": " << title;
        }
        for (const std::string& tab : r.tabs) EXPECT_TRUE(test::drew_text(drawn, tab)) << in << ": " << tab;
        const std::string line = status_bar_line(status_bar_segments(app.status_bar_state()));
        EXPECT_NE(line.find(r.status), std::string::npos) << in << ": " << line;
        EXPECT_TRUE(test::drew_text(drawn, r.status)) << in;
    }
    EXPECT_EQ(ws.windows[0].title, numbered_title("Rapport de laps", ws.windows[0].id))
        << "the layout keeps the title as made";
    EXPECT_EQ(ws.tabs[1].name, "Panneau 2");
}

TEST(WindowTitles, OnlyTheKindsOwnNameIsTranslated) {
    struct Case {
        WindowKind kind;
        const char* title;
        const char* en;
    };
    // A title changes only if it is the name of its own window kind, alone or followed by a proper
    // number, which is kept: "#3" stays "#3". The near misses are a lap report name on a time
    // window, a channel name, and "#x" in place of a number.
    const Case cases[] = {
        {WindowKind::Time, "Graphe temporel \u2014 #3", "Time graph \u2014 #3"},
        {WindowKind::Gg, "G-G diagram \u2014 #12", "G-G diagram \u2014 #12"},
        {WindowKind::Time, "Rapport de laps \u2014 #3", "Rapport de laps \u2014 #3"},  // not its kind's name
        {WindowKind::Time, "speed \u2014 #1", "speed \u2014 #1"},
        {WindowKind::Table, "Table num\u00e9rique \u2014 #x", "Table num\u00e9rique \u2014 #x"},
        {WindowKind::Time, "\u00c9cart au tour de r\u00e9f\u00e9rence", "Delta to reference lap"},
    };
    // The language is process-wide too: 1 selects English here, and French, 0, is put back before
    // the end.
    set_language(1);
    for (const Case& c : cases) {
        PlotWindow w = PlotWindow::make(0, c.title, {}, y_layout::Overlay{});
        w.kind = c.kind;
        EXPECT_EQ(shown_window_title(w), c.en) << c.title;
    }
    // Only the word followed by a whole number counts as a numbered tab: "Panneau 4" becomes
    // "Panel 4", while "Panneau" and "Panneau 2b" stay as written.
    const std::pair<const char*, const char*> tabs[] = {
        {"Panneau 4", "Panel 4"}, {"Panel 1", "Panel 1"}, {"Panneau", "Panneau"}, {"Panneau 2b", "Panneau 2b"},
        {"Essais", "Essais"},
    };
    for (const auto& [name, en] : tabs) EXPECT_EQ(shown_tab_name(name), en) << name;
    set_language(0);
    // The translation works the other way as well: a name made in English is recognised and shown
    // in French.
    EXPECT_EQ(shown_tab_name("Panel 1"), "Panneau 1");
}

} // namespace
} // namespace vorn
