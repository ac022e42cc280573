// The DGNSS window hosted by the application: opened from the menus' flag,
// its channels stored as computed channels and kept for the fusion runs,
// curves on them kept bound when a second result replaces them, every map
// redrawn on the corrected pair, and answers dropped with the session.
#include <gtest/gtest.h>

#include <memory>

#include "app/app_fixture.h"

namespace vorn {
namespace {

// Feeds ready-made alignment results to a running App and checks what becomes of its channels,
// curves and map. A test installs a recording, opens the window, runs frames so that the window
// sets itself up, then puts a receiver into rtk_job; the next updates read the message and store
// the corrected channels. The order matters, because set-up for a new recording drops a waiting
// job. Closing the session or installing a recording discards the job too, so its answer never
// reaches the channels.
class RtkHost : public test::AppTest {
protected:
    void frames(App& app, int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame([&] { app.update(); });
    }
    // Latitude is constant, so the track's minimum latitude moves by exactly the north correction.
    // Longitude runs from 5.0 to 5.001 so that the track has some length.
    static Dataset track() {
        Dataset ds = test::seconds_of_data(1710072000.0, 10, "/data/run.csv");
        ds.channels.push_back(test::chan("gps_lat", std::vector<double>(11, 45.0)));
        std::vector<double> lng;
        for (int i = 0; i <= 10; ++i) lng.push_back(5.0 + 1e-4 * i);
        ds.channels.push_back(test::chan("gps_lng", lng));
        return ds;
    }
    // The window's job answered at once with a constant north error.
    static Sender<gnss::RtkJobMessage> answer(App& app, double dn) {
        auto [tx, rx] = make_channel<gnss::RtkJobMessage>();
        // Replaces whatever job the window held. The message sent below waits in the channel until
        // an update reads it.
        app.rtk_window().rtk_job = std::move(rx);
        gnss::RtkJobMessage m;
        m.kind = gnss::RtkJobMessage::Kind::Done;
        m.solution = std::make_unique<gnss::RtkSolution>();
        m.solution->t = {0};
        m.solution->de = {0};
        m.solution->dn = {dn};
        m.solution->du = {0};
        tx.send(std::move(m));
        return std::move(tx);
    }
};

TEST_F(RtkHost, SecondResultKeepsCurvesBoundAndMovesTheMapTrack) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(track());
    ASSERT_TRUE(open_window_by_name(app.menu_state(), "rtk"));
    app.workspace().tabs[0].map =
        std::make_shared<map::MapState>(map::MapState::make_auto(*app.recording(), app.workspace().window_counter++));
    EXPECT_EQ(app.workspace().tabs[0].map->lat, "gps_lat");
    frames(app);  // the window set up for the recording

    auto first = answer(app, 100);
    frames(app);
    const Dataset* rec = &*app.recording();
    const auto lat = rec->find_channel("gps_rtk_lat");
    ASSERT_TRUE(lat);
    EXPECT_TRUE(rec->channels[*lat].is_virtual);
    EXPECT_EQ(app.rtk_channels().size(), 4u);
    const map::MapState& m = *app.workspace().tabs[0].map;
    EXPECT_EQ(m.lat, "gps_rtk_lat") << "the map takes the corrected pair";
    // Copied by value, because the second result redraws the track.
    const double lat_min_first = m.track.lat_min;
    // A north error of 100 m is taken off the latitude: 100 * 8.9983e-6 is about 0.0009 degrees,
    // so 45.0 becomes about 44.9991.
    EXPECT_NEAR(45.0 - lat_min_first, 100 * 8.9983e-6, 1e-8);

    PlotWindow* w = app.open_channel_window(*lat);
    ASSERT_NE(w, nullptr);
    const std::size_t channels = rec->channels.size();

    auto second = answer(app, 200);
    frames(app);
    rec = &*app.recording();
    EXPECT_EQ(rec->channels.size(), channels) << "replaced, not added";
    ASSERT_EQ(app.workspace().windows.size(), 1u);
    ASSERT_EQ(app.workspace().windows[0].curves.size(), 1u);
    EXPECT_EQ(rec->channels.at(app.workspace().windows[0].curves[0].channel_index).name, "gps_rtk_lat");
    // The second result is 100 m further south than the first. Had it been applied on top of the
    // corrected pair, the gap would be 200 m.
    EXPECT_NEAR(lat_min_first - app.workspace().tabs[0].map->track.lat_min, 100 * 8.9983e-6, 1e-8)
        << "the map shows the new track";
    // Index 3 holds the north correction, which is the error with its sign reversed.
    EXPECT_EQ(app.rtk_channels()[3].values[0], -200);
}

TEST_F(RtkHost, MenuAndPaletteOpenItAndTheSessionDropsLateAnswers) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.carry_out(AppAction::GpsAlignment);
    EXPECT_FALSE(app.menu_state().rtk_window_open) << "nothing to align without a recording";
    app.install_recording(track());
    app.carry_out(AppAction::GpsAlignment);
    EXPECT_TRUE(app.menu_state().rtk_window_open);
    frames(app);

    auto late = answer(app, 100);
    app.close_session(false);
    EXPECT_FALSE(app.rtk_window().rtk_job);
    app.install_recording(track());
    frames(app);
    EXPECT_FALSE(app.recording()->find_channel("gps_rtk_lat"));

    auto pending = answer(app, 100);
    EXPECT_TRUE(app.rtk_window().rtk_job);
    // The job has to go during the installation itself, since the check below runs before another
    // frame.
    app.install_recording(track());  // the same file opened again
    EXPECT_FALSE(app.rtk_window().rtk_job);
    frames(app);
    EXPECT_FALSE(app.recording()->find_channel("gps_rtk_lat"));
    EXPECT_TRUE(app.rtk_channels().empty());
}

} // namespace
} // namespace vorn
