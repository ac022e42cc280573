/*
 * Drives the tab workspace through the same request structure the tab bar uses, then checks which
 * tabs remain, which is active and where the windows are. The active tab's windows live in the
 * workspace's own list, and those of the other tabs are parked in their tab entries, so a switch
 * has to store one list and load the other. Most tests start from with_tabs and send requests that
 * set a single field. The rename test draws the real bar, and the last one checks pane identity
 * and filters without a workspace.
 */
#include "app/workspace.h"

#include <gtest/gtest.h>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

PlotWindow window(std::uint64_t id) {
    PlotWindow w;
    w.id = id;
    return w;
}

// This builder and the ones after it set one field and leave the others at their defaults, so each
// call to apply_tab_requests exercises one action.
TabBarRequest close(std::size_t i) {
    TabBarRequest r;
    r.close = i;
    return r;
}
TabBarRequest activate(std::size_t i) {
    TabBarRequest r;
    r.activate = i;
    return r;
}
TabBarRequest start_renaming(std::size_t i) {
    TabBarRequest r;
    r.start_renaming = i;
    return r;
}
TabBarRequest add() {
    TabBarRequest r;
    r.add = true;
    return r;
}
TabBarRequest commit() {
    TabBarRequest r;
    r.commit_rename = true;
    return r;
}

// Makes n tabs named A, B, C and so on, with the given one active. The loop starts at 1 because
// reset already leaves one tab. Adding a tab also activates it, so the wanted tab is loaded last;
// with_tabs(3, 0) would otherwise end on C.
Workspace with_tabs(std::size_t n, std::size_t active) {
    Workspace ws;
    ws.reset();
    for (std::size_t i = 1; i < n; ++i) apply_tab_requests(ws, add());
    for (std::size_t i = 0; i < n; ++i) ws.tabs[i].name = std::string(1, char('A' + i));
    ws.load_tab(active);
    return ws;
}

// Joins the names in bar order, so a single comparison shows both which tab went and that the rest
// kept their order.
std::string names(const Workspace& ws) {
    std::string s;
    for (const Tab& t : ws.tabs) s += t.name;
    return s;
}

TEST(Workspace, ClosingMovesTheActiveTabAsTheBarPromises) {
    // In the first case C is active at index 2; closing A shifts it to index 1, so the index has
    // to drop for the same tab to stay active.
    struct Case {
        std::size_t close, active_before;
        std::string left;
        std::size_t active_after;
    } cases[] = {
        {0, 2, "BCDE", 1},  // a tab before the active one: the same tab stays active
        {2, 2, "ABDE", 2},  // the active tab itself: the next one takes its place
        {4, 4, "ABCD", 3},  // the last one while active: the one before it
        {4, 1, "ABCD", 1},
    };
    for (const Case& c : cases) {
        Workspace ws = with_tabs(5, c.active_before);
        apply_tab_requests(ws, close(c.close));
        EXPECT_EQ(names(ws), c.left) << c.close;
        EXPECT_EQ(ws.active, c.active_after) << c.close;
    }
    // The last remaining tab cannot be closed, and an index past the end is ignored.
    Workspace one = with_tabs(1, 0);
    apply_tab_requests(one, close(0));
    EXPECT_EQ(one.tabs.size(), 1u);
    Workspace past_end = with_tabs(2, 0);
    apply_tab_requests(past_end, close(7));
    EXPECT_EQ(past_end.tabs.size(), 2u);
}

TEST(Workspace, SwitchingTabsCarriesEachTabsWindows) {
    Workspace ws = with_tabs(2, 0);
    // Written straight into the live list, these windows belong to tab 0 because it is active.
    ws.windows = {window(1), window(2)};
    apply_tab_requests(ws, activate(1));
    EXPECT_TRUE(ws.windows.empty());
    EXPECT_EQ(ws.tabs[0].windows.size(), 2u);
    ws.windows = {window(3)};
    apply_tab_requests(ws, activate(0));
    ASSERT_EQ(ws.windows.size(), 2u);
    EXPECT_EQ(ws.windows[1].id, 2u);
    EXPECT_TRUE(ws.tabs[0].windows.empty());  // the live list holds the active tab's content only
    // Window 3 was put in the live list while tab 1 was active, so leaving that tab must have
    // parked it here.
    EXPECT_EQ(ws.tabs[1].windows.size(), 1u);

    // Clicking the active tab, or recalling it or a missing one, changes nothing.
    apply_tab_requests(ws, activate(0));
    recall_tab(ws, 0);
    recall_tab(ws, 9);
    EXPECT_EQ(ws.windows.size(), 2u);
    recall_tab(ws, 1);
    EXPECT_EQ(ws.active, 1u);
    EXPECT_EQ(ws.windows[0].id, 3u);
}

TEST(Workspace, NewTabsAreNumberedByCountAndRenamingTrims) {
    Workspace ws = with_tabs(3, 0);
    apply_tab_requests(ws, add());
    // Three tabs exist, so the new one is number 4. The name is made in the language in force when
    // the tab is added, hence "Panel 5" for the next one under English.
    EXPECT_EQ(ws.tabs.back().name, "Panneau 4");
    EXPECT_EQ(ws.active, 3u);
    set_language(1);
    apply_tab_requests(ws, add());
    set_language(0);
    EXPECT_EQ(ws.tabs.back().name, "Panel 5");

    apply_tab_requests(ws, start_renaming(1));
    EXPECT_EQ(ws.rename_text, "B");
    // A name of spaces only is refused: the tab stays "B", yet the commit still ends the renaming.
    ws.rename_text = "   ";
    apply_tab_requests(ws, commit());
    EXPECT_EQ(ws.tabs[1].name, "B");
    EXPECT_FALSE(ws.renaming);
    apply_tab_requests(ws, start_renaming(1));
    ws.rename_text = "  Essais libres ";
    apply_tab_requests(ws, commit());
    EXPECT_EQ(ws.tabs[1].name, "Essais libres");
}

// The field renaming a tab is as wide as the name, whatever the zoom: the
// whole name shows, none of it scrolled out or cut.
TEST(Workspace, RenameFieldShowsTheWholeNameAtEveryZoom) {
    const struct {
        const char* name;
        float zoom;
    } cases[] = {{"Essais libres du vendredi matin", 1.0f}, {"Essais libres du vendredi matin", 2.0f},
                 {"Qualifications", 1.5f}, {"Course 2 - relais du pilote B", 2.0f}};
    for (const auto& c : cases) {
        test::FrameworkImGui gui;
        ui::set_zoom(c.zoom);
        Workspace ws = with_tabs(2, 0);
        apply_tab_requests(ws, start_renaming(0));
        ws.rename_text = c.name;
        const ImDrawData* d = nullptr;
        // Only the last of the four frames is examined, which gives the field time to take its
        // width and focus before its text is looked for.
        for (int i = 0; i < 4; ++i) d = gui.frame([&] { test::in_window([&] { tab_bar_ui(ws); }); });
        EXPECT_TRUE(test::find_shown_text(d, c.name)) << c.name << " at " << c.zoom;
        EXPECT_EQ(ws.rename_text, c.name) << "nothing of it lost";
        // The zoom is not part of the workspace or the harness object, so it is put back for the
        // next case and for later tests.
        ui::set_zoom(1.0f);
    }
}

TEST(Workspace, PanesAndFilters) {
    // The id is ignored for the map but tells plot windows apart, and two panes of different kinds
    // differ even with the same id.
    EXPECT_EQ((Pane{PaneKind::Map, 3}), (Pane{PaneKind::Map, 9}));
    EXPECT_NE((Pane{PaneKind::PlotWindow, 3}), (Pane{PaneKind::PlotWindow, 9}));
    EXPECT_NE((Pane{PaneKind::PlotWindow, 3}), (Pane{PaneKind::VideoView, 3}));
    const Pane p{PaneKind::VideoView, 42};
    EXPECT_EQ(Pane::from_key(p.key()), p);
    EXPECT_TRUE(pane_filter_keeps(PaneFilter::VideoAndGraphs, PaneKind::PlotWindow));
    EXPECT_FALSE(pane_filter_keeps(PaneFilter::VideoAndGraphs, PaneKind::Map));
    EXPECT_STREQ(pane_filter_label(PaneFilter::VideoAndGraphs), "Vidéo + graphiques");
}

} // namespace
} // namespace vorn
