// The numeric table and histogram in the application: their Windows menu
// entries, and a view's line for the status bar taken after the frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_fixture.h"
#include "plot_window/new_windows.h"

namespace vorn {
namespace {

using test::chan;
using test::prefs_hiding_about;

// Runs the application through whole frames on a small one-channel recording and reads back what
// those frames left behind. One test holds a menu open and searches the trace of its entries; the
// other places a status request on a window and checks that the next update moves it to the status
// bar.
class TableHistApp : public test::AppTest {
protected:
    static Dataset recording() {
        Dataset ds;
        ds.time = {0.0, 1.0, 2.0};
        ds.channels.push_back(chan("v", {1.0, 2.0, 3.0}));
        return ds;
    }
};

TEST_F(TableHistApp, WindowsMenuListsBothEntriesEnabledWithARecording) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(recording());
    app.force_menu_open(3);
    for (int i = 0; i < 3; ++i) gui.frame([&] { app.update(); });
    const auto& items = app.menu_trace().items;
    // An entry is looked up together with its enabled flag, so one that is listed but greyed out
    // fails just as a missing one does.
    for (const char* label : {"Table num\u00e9rique\u2026", "Histogramme\u2026"})
        EXPECT_NE(std::find(items.begin(), items.end(), std::pair<std::string, bool>{label, true}), items.end())
            << label;
}

TEST_F(TableHistApp, AViewsStatusLineReachesTheStatusBarOnce) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(recording());
    // Clears the status first, so the message found after the frame comes from the window's
    // request and not from installing the recording.
    app.status().replace(std::nullopt, false);
    Workspace& ws = app.workspace();
    PlotWindow* w = add_numeric_table_window(ws.windows, ws.window_counter, app.displayed_recording());
    ASSERT_NE(w, nullptr);
    w->status_request = StatusRequest{"Copied 5 of 9 rows", true};
    gui.frame([&] { app.update(); });
    EXPECT_EQ(app.status().message, "Copied 5 of 9 rows");
    EXPECT_TRUE(app.status().message_is_error) << "shown as a warning";
    // Taking the request must empty it, otherwise the following frame would deliver it a second
    // time.
    EXPECT_FALSE(app.workspace().windows.front().status_request);
    gui.frame([&] { app.update(); });
    EXPECT_EQ(app.status().message, "Copied 5 of 9 rows") << "taken once, not appended again";
}

} // namespace
} // namespace vorn
