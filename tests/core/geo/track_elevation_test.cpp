// The track elevation job: cells, batches, the profile made from the cell
// heights, the inputs taken from a recording (GPS on its own time base
// included) and the job's thread. A fake transport and clock throughout.
#include "core/geo/track_elevation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "support/eventually.h"
#include "support/fake_elevation.h"
#include "base/numbers.h"
#include "support/channels.h"

namespace vorn {
namespace {

using test::FakeElevation;

struct Track {
    std::vector<double> time, lat, lng;
    std::vector<std::uint8_t> valid;
    void add(double t, double la, double lo, bool ok = true) {
        time.push_back(t);
        lat.push_back(la);
        lng.push_back(lo);
        valid.push_back(ok);
    }
    Result<std::vector<double>> run(ElevationSource s, FakeElevation& fake) const {
        return compute_track_elevation(s, time, lat, lng, valid, fake.client());
    }
};

TEST(TrackElevation, NoUsablePositionAsksNothing) {
    Track invalid, zero;
    for (int k = 0; k < 5; ++k) {
        invalid.add(k, 45.0 + k * 0.01, 6.0, false);
        zero.add(k, 0.0, 0.0);
    }
    zero.add(5, kNaN, 6.0);
    for (const Track* t : {&invalid, &zero}) {
        FakeElevation fake(FakeElevation::by_latitude);
        auto r = t->run(ElevationSource::OpenMeteo, fake);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (Msg{"Aucune position GPS valide pour interroger l'altitude.",
                                  "No valid GPS position to query elevation for."}));
        EXPECT_TRUE(fake.urls.empty());
    }
}

TEST(TrackElevation, CellsAreAskedOnceInFirstSeenOrder) {
    Track t;
    t.add(0, 45.0001, 6.0001);     // cell (45000, 6000)
    t.add(1, 45.0021, 6.0001);     // (45002, 6000)
    t.add(2, 45.00005, 5.99995);   // back in the first cell
    t.add(3, -0.0025, -0.0025);    // a half: away from zero, (-3, -3)
    FakeElevation fake(FakeElevation::by_latitude);
    ASSERT_TRUE(t.run(ElevationSource::OpenMeteo, fake));
    ASSERT_EQ(fake.urls.size(), 1u);
    EXPECT_EQ(fake.urls[0], "https://om/v1/elevation?latitude=45.00000,45.00200,-0.00300"
                            "&longitude=6.00000,6.00000,-0.00300");
}

TEST(TrackElevation, BatchesAndPausesPerService) {
    struct Case {
        ElevationSource source;
        double step;  // one cell per sample
        double pause;
    };
    for (const Case& c : {Case{ElevationSource::OpenMeteo, 0.001, 0.4}, Case{ElevationSource::Srtm30m, 0.0003, 1.1},
                          Case{ElevationSource::Eudem25m, 0.00025, 1.1}}) {
        Track t;
        for (int k = 0; k < 250; ++k) t.add(k, 45.0 + k * c.step, 6.0);
        FakeElevation fake(FakeElevation::by_latitude);
        auto r = t.run(c.source, fake);
        ASSERT_TRUE(r) << r.error().en;
        EXPECT_EQ(fake.points, (std::vector<std::size_t>{100, 100, 50}));
        EXPECT_EQ(fake.waits, (std::vector<double>{c.pause, c.pause}));
    }
}

TEST(TrackElevation, ProfileFromTheCellHeights) {
    const auto height = [](double lat, double) { return lat > 45.0005 ? 200.0 : 100.0; };
    {
        // Standing in one cell: one knot, every usable sample gets its height,
        // an invalid one in between none.
        Track t;
        for (int k = 0; k < 6; ++k) t.add(k, 45.0, 6.0, k != 3);
        FakeElevation fake(height);
        auto r = t.run(ElevationSource::OpenMeteo, fake);
        ASSERT_TRUE(r);
        for (int k = 0; k < 6; ++k) {
            if (k == 3) EXPECT_TRUE(std::isnan((*r)[k]));
            else EXPECT_EQ((*r)[k], 100.0) << k;
        }
    }
    // Two cells: knots in the middle of each stay, linear between them,
    // held at the ends; an invalid sample stays NaN.
    Track t;
    for (int k = 0; k < 4; ++k) t.add(k, 45.0, 6.0);
    for (int k = 4; k < 8; ++k) t.add(k, 45.001, 6.0, k != 6);
    FakeElevation fake(height);
    auto r = t.run(ElevationSource::OpenMeteo, fake);
    ASSERT_TRUE(r);
    // Knots: t = 1.5 → 100 and, the invalid sample ending the second stay, t = 4.5 → 200 and t = 7 → 200.
    const double want[] = {100, 100, 100 + 100 * 0.5 / 3, 100 + 100 * 1.5 / 3, 100 + 100 * 2.5 / 3, 200, kNaN, 200};
    for (int k = 0; k < 8; ++k) {
        if (std::isnan(want[k])) EXPECT_TRUE(std::isnan((*r)[k])) << k;
        else EXPECT_DOUBLE_EQ((*r)[k], want[k]) << k;
    }
}

TEST(TrackElevation, ServiceFaultsEndTheJob) {
    Track t;
    t.add(0, 45.0, 6.0);
    t.add(1, 45.01, 6.0);
    FakeElevation short_answer({{200, {}, R"({"elevation":[1]})"}});
    auto r = t.run(ElevationSource::OpenMeteo, short_answer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en, "Incomplete elevation response.");
    FakeElevation refused({{0, {}, ""}});
    auto n = t.run(ElevationSource::Srtm30m, refused);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().fr.rfind("Réseau : ", 0), 0u);
}

using test::channel;

// GPS at 1 Hz on its own time base in an 8 Hz recording: everything is put on
// the latitude's base, which the result keeps.
TEST(TrackElevationInput, GpsOnItsOwnTimeBase) {
    Dataset ds;
    for (int k = 0; k < 100; ++k) ds.time.push_back(k * 0.125);
    std::vector<double> gps_t, lat, lng_t, lng, valid;
    for (int k = 0; k < 10; ++k) {
        gps_t.push_back(k);
        lat.push_back(45.0 + k * 0.001);
        lng_t.push_back(k + 0.5);  // another base again
        lng.push_back(6.0 + k * 0.001);
    }
    for (int k = 0; k < 100; ++k) valid.push_back(k >= 24 && k < 48 ? 0.0 : 1.0);  // 3 s to 6 s
    ds.channels.push_back(channel("speed", std::vector<double>(100, 1.0)));
    ds.channels.push_back(channel("gps_lat", lat, gps_t));
    ds.channels.push_back(channel("gps_lng", lng, lng_t));
    ds.channels.push_back(channel("GPS:gps_valid", valid));
    auto in = track_elevation_input(ds, ElevationSource::Srtm30m);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->source, ElevationSource::Srtm30m);
    EXPECT_EQ(in->time, gps_t);
    EXPECT_EQ(in->own_time, gps_t);
    ASSERT_EQ(in->longitude.size(), 10u);
    EXPECT_TRUE(std::isnan(in->longitude[0]));  // before the longitude's first sample
    EXPECT_NEAR(in->longitude[1], 6.0005, 1e-9);
    EXPECT_EQ(in->valid, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 1, 1, 1, 1}));

    Dataset none;
    none.channels.push_back(channel("speed", {1.0}));
    EXPECT_FALSE(track_elevation_input(none, ElevationSource::OpenMeteo));

    // On the recording's axis without a flag channel: all valid, no own base.
    Dataset plain;
    plain.time = {0, 1, 2};
    plain.channels.push_back(channel("gps_lat", {45, 45, 45}));
    plain.channels.push_back(channel("gps_lng", {6, 6, 6}));
    auto p = track_elevation_input(plain, ElevationSource::OpenMeteo);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->own_time);
    EXPECT_EQ(p->valid, (std::vector<std::uint8_t>{1, 1, 1}));
    EXPECT_EQ(p->longitude, (std::vector<double>{6, 6, 6}));
}

TEST(TrackElevationJob, AnswersOnItsChannelAndAnAbandonedJobEndsSoon) {
    TrackElevationInput in;
    in.time = {0, 1};
    in.latitude = {45.0, 45.0};
    in.longitude = {6.0, 6.0};
    in.valid = {1, 1};
    in.own_time = in.time;
    FakeElevation fake(FakeElevation::by_latitude);
    TrackElevationJob job(in, fake.client());
    bool gone = false;
    std::optional<Result<TrackElevation>> answer;
    ASSERT_TRUE(test::eventually([&] { return (answer = job.poll(gone)).has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->values, (std::vector<double>{45000.0, 45000.0}));
    EXPECT_EQ((*answer)->time, in.time);

    // A job waiting out a retry is dropped: the wait ends at once. Its wait
    // outlasts any suite, so only the drop can end it, and no request
    // follows.
    net::ElevationClient slow;
    slow.open_meteo_base = "https://om";
    std::atomic<int> asked{0}, waits{0};
    slow.get = [&](const std::string&, const net::HttpOptions& o) {
        if (o.cancel && o.cancel->load()) return Result<net::HttpResponse>(fail("annulé", "cancelled"));
        ++asked;
        return Result<net::HttpResponse>(net::HttpResponse{503, {{"Retry-After", "60"}}, ""});
    };
    slow.sleep = [&](double, const std::atomic<bool>* cancel) {
        ++waits;
        net::ElevationClient::real_sleep(3600.0, cancel);
    };
    {
        TrackElevationJob dropped(in, slow);
        ASSERT_TRUE(test::eventually([&] { return waits.load() == 1; }));
    }
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(waits.load(), 1);
}

} // namespace
} // namespace vorn
