// What the application hands every plot window for the comparing reports: the
// circuit's split lines, and a revision of the recording's channel data that
// moves whenever a channel may have changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_fixture.h"

namespace vorn {
namespace {

using test::AppTest;
using test::chan;
using test::prefs_hiding_about;

Dataset small_recording() {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(chan("speed", {10, 20, 30}));
    ds.channels.push_back(chan("rpm", {7000, 7100, 7200}));
    return ds;
}

TEST_F(AppTest, WindowsReceiveTheSplitLinesAndTheChannelRevision) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(small_recording());
    // Asserted because the test reads the first window afterwards.
    ASSERT_NE(app.open_channel_window(0), nullptr);
    const std::vector<GateConfig> lines{GateConfig{{45.0, 5.0}, {45.001, 5.0}}};
    // Set on the lap state only. The window gets its copy, and the current revision, during the
    // update of the next frame.
    app.lap_state().split_lines = lines;
    gui.frame([&] { app.update(); });
    const PlotWindow& w = app.workspace().windows.at(0);
    EXPECT_EQ(w.split_lines, lines);
    EXPECT_EQ(w.channel_revision, app.channel_revision());
}

TEST_F(AppTest, ChannelRevisionMovesWithEveryChannelChange) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(small_recording());
    ASSERT_NE(app.open_channel_window(0), nullptr);
    // Lets the effects of installing and opening settle, so that they are not counted as the first
    // change.
    gui.frame([&] { app.update(); });
    // The first two only leave a request on the window, which the next update carries out; the
    // others act on the application directly. That is why the revision is read again only after a
    // frame.
    const std::function<void(App&)> changes[] = {
        [](App& a) { a.workspace().windows[0].calibration_request = CalibrationEdit{0, ChannelCal{2, 0, ""}, {}}; },
        [](App& a) {
            a.workspace().windows[0].calibration_request = CalibrationEdit::set_filter(0, Filter::low_pass(2));
        },
        [](App& a) { a.rebind_all_window_curves([](Dataset& rec) { rec.upsert_virtual_channel("x", {1, 2, 3}, {}, ""); }); },
        [](App& a) { a.add_distance_channel(); },
        [](App& a) { a.rebuild_alias_channels(); },
        [](App& a) { a.install_recording(small_recording()); },
    };
    // The changes build on one another in the same App, and the last replaces the recording the
    // others worked on. The revision only has to grow, as one change may move it by more than one
    // step.
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        const std::uint64_t before = app.channel_revision();
        changes[i](app);
        gui.frame([&] { app.update(); });
        EXPECT_GT(app.channel_revision(), before) << "change " << i;
    }
    // Without this check, a revision that moved on every frame would pass the loop above.
    const std::uint64_t still = app.channel_revision();
    gui.frame([&] { app.update(); });
    EXPECT_EQ(app.channel_revision(), still) << "a frame without a change keeps it";
}

} // namespace
} // namespace vorn
