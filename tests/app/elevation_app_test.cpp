// The terrain elevation from the application: its start, the answer becoming
// the computed "altitude", failures in the error line, the Channels menu's
// rows, and answers that come too late for the recording. A fake transport.
#include "app/elevation_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "support/eventually.h"
#include "support/fake_elevation.h"

namespace vorn {
namespace {

using test::chan;
using test::FakeElevation;
using test::prefs_hiding_about;

// Twenty samples one second apart. The latitude climbs by 0.0005 a step while the longitude stands
// still, so heights made from the latitude differ from sample to sample. The channel order matters
// to the tests: speed is 0, gps_lat 1 and gps_lng 2, so cutting the list to one channel removes
// the GPS altogether and cutting it to two removes only the longitude.
Dataset gps_run() {
    Dataset ds;
    ds.source = "/data/run.csv";
    Channel v = chan("speed", {}), la = chan("gps_lat", {}), lo = chan("gps_lng", {});
    for (int k = 0; k < 20; ++k) {
        ds.time.push_back(k);
        v.values.push_back(k);
        la.values.push_back(45.0 + k * 0.0005);
        lo.values.push_back(6.0);
    }
    ds.channels = {v, la, lo};
    return ds;
}

class ElevationApp : public test::AppTest {
protected:
    // Polls as the frames do, until the job has answered.
    void wait(App& app) {
        // The first function is the condition, the second the work done between checks. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(test::eventually([&] { return !app.elevation_job_running(); }, [&] { app.poll_elevation_job(); }));
    }
    std::vector<std::pair<std::string, bool>> channels_menu(App& app) {
        app.force_menu_open(2);
        for (int i = 0; i < 3; ++i) gui.frame([&] { app.update(); });
        // The elevation row, whichever of its two forms is drawn; the other rows
        // are other features'.
        auto items = app.menu_trace().items;
        // The prefix fits both "Altitude (terrain)" and "Altitude… (en cours)", so a result of one
        // pair also shows that the two forms are not drawn together.
        std::erase_if(items, [](const auto& item) { return !item.first.starts_with("Altitude"); });
        return items;
    }
};

TEST_F(ElevationApp, HeightsBecomeTheAltitudeChannel) {
    // Declared before the App and so destroyed after it, since the App holds a client made from
    // this fake.
    FakeElevation fake(FakeElevation::by_latitude);
    App app(prefs_hiding_about(), std::nullopt);
    app.set_elevation_client(fake.client());
    app.install_recording(gps_run());
    // The window shows gps_lng, channel 2, before any altitude exists. The index is checked again
    // after the install, which must not shift or lose the curve.
    PlotWindow* w = app.open_channel_window(2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(channels_menu(app), (std::vector<std::pair<std::string, bool>>{{"Altitude (terrain)", true}}));

    // A left-over error, planted so that the check after the start proves that starting clears it.
    app.status().error = "old";
    // The answer is held back so that the job is still running while the menu is drawn. Otherwise
    // it could end before the "(en cours)" row is seen.
    fake.hold();
    app.start_track_elevation(ElevationSource::OpenMeteo);
    EXPECT_FALSE(app.status().error);
    EXPECT_TRUE(app.elevation_job_running());
    EXPECT_EQ(channels_menu(app), (std::vector<std::pair<std::string, bool>>{{"Altitude\u2026  (en cours)", false}}));
    fake.release();
    wait(app);

    const Dataset& rec = *app.recording();
    const auto alt = rec.find_channel("altitude");
    ASSERT_TRUE(alt);
    const Channel& ch = rec.channels[*alt];
    EXPECT_TRUE(ch.is_virtual);
    // The latitude has no time base of its own here, so the altitude has none either and its 20
    // values follow the recording's time.
    EXPECT_FALSE(ch.time);
    ASSERT_EQ(ch.values.size(), 20u);
    // The fake's height is a thousand times the latitude: 45.0 degrees gives 45000.
    EXPECT_NEAR(ch.values.front(), 45000.0, 1e-6);
    ASSERT_TRUE(app.elevation_values());
    EXPECT_EQ(app.elevation_values()->values, ch.values);
    EXPECT_EQ(app.workspace().windows[0].curves[0].channel_index, 2u) << "a curve keeps its channel";

    // Another service replaces the computed channel; nothing remembers the first.
    const std::size_t count = rec.channels.size();
    // The count was taken with the first altitude already in the list, so an equal count
    // afterwards means replaced and not added.
    app.start_track_elevation(ElevationSource::Srtm30m);
    wait(app);
    EXPECT_EQ(app.recording()->channels.size(), count);
    EXPECT_NE(fake.urls.back().find("/v1/srtm30m?"), std::string::npos);
    EXPECT_EQ(channels_menu(app), (std::vector<std::pair<std::string, bool>>{{"Altitude (terrain)", true}}));
}

TEST_F(ElevationApp, StartWithoutGpsOrRecordingAndFailures) {
    // Two scripted replies with status 0 and no body, one for each start that gets as far as a
    // request. The starts without a recording or without GPS are refused earlier and must not use
    // one up.
    FakeElevation fake({{0, {}, ""}, {0, {}, ""}});
    App app(prefs_hiding_about(), std::nullopt);
    app.set_elevation_client(fake.client());
    app.start_track_elevation(ElevationSource::OpenMeteo);
    EXPECT_FALSE(app.elevation_job_running());
    EXPECT_FALSE(app.status().error) << "no recording: nothing at all";

    Dataset no_gps = gps_run();
    // Only speed is left.
    no_gps.channels.resize(1);
    app.install_recording(no_gps);
    app.start_track_elevation(ElevationSource::OpenMeteo);
    EXPECT_FALSE(app.elevation_job_running());
    EXPECT_EQ(app.status().error, "Canaux gps_lat / gps_lng absents.");

    app.install_recording(gps_run());
    app.start_track_elevation(ElevationSource::OpenMeteo);
    wait(app);
    ASSERT_TRUE(app.status().error);
    // rfind with position 0 tests for a prefix, so the wording after "Réseau : " stays free.
    EXPECT_EQ(app.status().error->rfind("Altitude : Réseau : ", 0), 0u) << *app.status().error;
    EXPECT_FALSE(app.recording()->find_channel("altitude"));

    // Only the leading word follows the language. The network part of the message reads the same
    // in both checks.
    set_language(1);
    app.start_track_elevation(ElevationSource::OpenMeteo);
    wait(app);
    EXPECT_EQ(app.status().error->rfind("Elevation: Réseau : ", 0), 0u) << *app.status().error;
}

// An answer for a recording that has since been replaced or closed must not
// land in the one open now.
TEST_F(ElevationApp, AnAnswerForAnotherRecordingIsDropped) {
    for (bool close : {false, true}) {
        FakeElevation fake(FakeElevation::by_latitude);
        App app(prefs_hiding_about(), std::nullopt);
        app.set_elevation_client(fake.client());
        app.install_recording(gps_run());
        fake.hold();  // still asking when the recording goes
        app.start_track_elevation(ElevationSource::OpenMeteo);
        Dataset other = gps_run();
        other.channels.resize(2);  // a shorter recording: the old answer would not even fit
        if (close) app.close_session(false);
        else app.install_recording(other);
        // Checked before the first poll: the job must end with the recording it was started for,
        // not when its answer comes in.
        EXPECT_FALSE(app.elevation_job_running()) << close;
        EXPECT_FALSE(app.elevation_values()) << close;
        for (int i = 0; i < 20; ++i) app.poll_elevation_job();
        // After a close there is no recording to look into.
        if (!close) {
            EXPECT_FALSE(app.recording()->find_channel("altitude"));
        }
    }
}

// GPS on its own time base: the altitude is stored on the latitude's base,
// with its length.
TEST_F(ElevationApp, AltitudeKeepsTheGpsTimeBase) {
    FakeElevation fake(FakeElevation::by_latitude);
    App app(prefs_hiding_about(), std::nullopt);
    app.set_elevation_client(fake.client());
    Dataset ds;
    // 80 samples at 0.125 s cover 0 to 9.875 s, and the GPS has 10 samples over 0 to 9 s. The
    // lengths differ so that an altitude stored on the wrong base would show.
    for (int k = 0; k < 80; ++k) ds.time.push_back(k * 0.125);
    Channel la = chan("gps_lat", {}), lo = chan("gps_lng", {});
    std::vector<double> gps_t;
    for (int k = 0; k < 10; ++k) {
        gps_t.push_back(k);
        la.values.push_back(45.0 + k * 0.001);
        lo.values.push_back(6.0);
    }
    la.time = gps_t;
    lo.time = gps_t;
    ds.channels = {chan("speed", std::vector<double>(80, 1.0)), la, lo};
    app.install_recording(ds);
    app.start_track_elevation(ElevationSource::OpenMeteo);
    wait(app);
    const auto alt = app.recording()->find_channel("altitude");
    ASSERT_TRUE(alt);
    const Channel& ch = app.recording()->channels[*alt];
    EXPECT_EQ(ch.values.size(), 10u);
    // The channel's time is optional, and an empty optional never equals a vector, so this also
    // proves that the channel has its own base.
    EXPECT_EQ(ch.time, gps_t);
}

TEST(ElevationMenu, ThreeServicesInOrder) {
    const auto e = elevation_source_entries();
    // Asserted, because the lines below index the entries.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_STREQ(e[0].fr, "Open-Meteo \u2014 Copernicus 90 m (mondial, bonne dispo)");
    EXPECT_STREQ(e[0].en, "Open-Meteo \u2014 Copernicus 90 m (global, good uptime)");
    EXPECT_STREQ(e[1].fr, "OpenTopoData \u2014 SRTM 30 m (mondial)");
    EXPECT_STREQ(e[1].en, "OpenTopoData \u2014 SRTM 30 m (global)");
    EXPECT_STREQ(e[2].fr, "OpenTopoData \u2014 EU-DEM 25 m (Europe)");
    // The Europe label is the same text in both languages.
    EXPECT_STREQ(e[2].en, e[2].fr);
    EXPECT_EQ(e[0].source, ElevationSource::OpenMeteo);
    EXPECT_EQ(e[1].source, ElevationSource::Srtm30m);
    EXPECT_EQ(e[2].source, ElevationSource::Eudem25m);
}

} // namespace
} // namespace vorn
