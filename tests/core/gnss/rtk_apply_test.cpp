/*
 * Checks that an RTK error series is subtracted from logged GPS channels, giving new latitude,
 * longitude, optional altitude and correction channels. Most cases put a small Dataset and an
 * RtkSolution into apply_rtk_correction, where the time offset carries dataset times onto the
 * solution's clock. The remaining tests take the neighbouring helpers by themselves:
 * interpolation, median, scoring of time shifts, colon replacement and the choice of base
 * stations.
 */
#include "core/gnss/rtk_apply.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/numbers.h"
#include "core/gnss/catalogue.h"
#include "core/interp.h"
#include "core/text_case.h"
#include "core/time_shift.h"
#include "support/channels.h"

namespace vorn::gnss {
namespace {

using test::channel;

// A constant error over [t0, t1].
RtkSolution constant_error(double e, double n, double u, double t0 = 0, double t1 = 1e10) {
    // Two epochs with equal values are enough, since interpolating between them gives the same
    // error at every time in the span.
    RtkSolution s;
    s.t = {t0, t1};
    s.de = {e, e};
    s.dn = {n, n};
    s.du = {u, u};
    return s;
}

// Latitude is channel 0 and longitude channel 1, and tests alter them by those indices; extra
// channels must therefore come after.
Dataset track_at_45(std::vector<Channel> extra = {}) {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(channel("gps_lat", {45, 45, 45}));
    ds.channels.push_back(channel("gps_lng", {10, 10, 10}));
    for (Channel& c : extra) ds.channels.push_back(std::move(c));
    return ds;
}

// The pointer refers into the vector passed in, so it must not outlive it. Null means no channel
// has that name.
const RtkChannel* find_out(const std::vector<RtkChannel>& out, std::string_view name) {
    for (const RtkChannel& c : out)
        if (c.name == name) return &c;
    return nullptr;
}

TEST(RtkApply, OneMetreNorthAndEastAt45Degrees) {
    const auto r = apply_rtk_correction(track_at_45(), constant_error(1, 1, 0), "gps_lat", "gps_lng", std::nullopt, 0);
    ASSERT_TRUE(r.ok()) << r.error().en;
    const RtkChannel& lat = r->at(0);
    const RtkChannel& lng = r->at(1);
    EXPECT_EQ(lat.unit, "deg");
    // Subtracting a northward error lowers the latitude. One metre is 1/6367382 rad at 45 degrees
    // on the WGS84 meridian, or 8.9983e-6 degrees; a sphere of 6371 km would give 8.9932e-6,
    // outside the tolerance. Longitude uses the other radius of curvature times cos 45.
    EXPECT_NEAR(45 - lat.values[0], 8.9983e-6, 5e-11);
    EXPECT_NEAR(10 - lng.values[2], 1.26828e-5, 5e-11);
}

TEST(RtkApply, ErrorsHeldBeforeAndAfterTheSolution) {
    Dataset ds = track_at_45();
    ds.time = {0, 15, 100};  // + offset 1000: before, inside, after [1010, 1020]
    RtkSolution s;
    s.t = {1010, 1020};
    s.de = {2, 4};
    s.dn = {-1, -3};
    s.du = {0, 0};
    const auto r = apply_rtk_correction(ds, s, "gps_lat", "gps_lng", std::nullopt, 1000);
    ASSERT_TRUE(r.ok());
    const RtkChannel* de = find_out(*r, "gps_rtk_de");
    const RtkChannel* dn = find_out(*r, "gps_rtk_dn");
    ASSERT_TRUE(de && dn);
    // These channels hold the correction, which is the error with its sign turned. The times
    // become 1000, 1015 and 1100: the first takes the starting error 2, the middle one lies
    // halfway between 2 and 4, and the last keeps 4.
    EXPECT_EQ(de->values, (std::vector<double>{-2, -3, -4}));
    EXPECT_EQ(dn->values, (std::vector<double>{1, 2, 3}));
}

TEST(RtkApply, TimeBasesAndChannelOrder) {
    // Latitude on its own time base, longitude on the axis.
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(channel("lat", {45, 45}, std::vector<double>{0.5, 1.5}));
    ds.channels.push_back(channel("lon", {10, 10, 10}));
    ds.channels.push_back(channel("alt", {100, kNaN, 102}));
    const RtkSolution s = constant_error(1, 1, 2);

    const auto four = apply_rtk_correction(ds, s, "lat", "lon", std::nullopt, 0);
    ASSERT_TRUE(four.ok());
    std::vector<std::string> names;
    for (const RtkChannel& c : *four) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"gps_rtk_lat", "gps_rtk_lng", "gps_rtk_de", "gps_rtk_dn"}));
    EXPECT_EQ((*four)[0].time, ds.channels[0].time);
    EXPECT_FALSE((*four)[1].time);
    // The corrections follow the latitude's time base, hence two values here and not the axis's
    // three.
    EXPECT_EQ((*four)[2].time, ds.channels[0].time);
    EXPECT_EQ((*four)[3].time, ds.channels[0].time);
    EXPECT_EQ((*four)[3].values.size(), 2u);

    // A named altitude that is missing is not an error; a present one comes third.
    const auto missing_alt = apply_rtk_correction(ds, s, "lat", "lon", "nope", 0);
    ASSERT_TRUE(missing_alt.ok());
    EXPECT_EQ(missing_alt->size(), 4u);
    const auto five = apply_rtk_correction(ds, s, "lat", "lon", "alt", 0);
    ASSERT_TRUE(five.ok());
    ASSERT_EQ(five->size(), 5u);
    // Altitude goes in between, moving the two correction channels from 2 and 3 to 3 and 4, so
    // they are better found by name than by index.
    EXPECT_EQ((*five)[2].name, "gps_rtk_alt");
    EXPECT_EQ((*five)[2].unit, "m");
    EXPECT_EQ((*five)[2].values[0], 98);
    EXPECT_TRUE(std::isnan((*five)[2].values[1]));
}

TEST(RtkApply, MissingTimesAndValuesGiveNaN) {
    Dataset ds = track_at_45();
    ds.channels[0].values = {45, kNaN, 45};
    ds.channels[0].time = std::vector<double>{0, 1};  // shorter than the values
    const auto r = apply_rtk_correction(ds, constant_error(0, 0, 0), "gps_lat", "gps_lng", std::nullopt, 0);
    ASSERT_TRUE(r.ok());
    // The two NaN have different causes: sample 1 has no latitude, sample 2 has no time. The
    // correction needs just the time, so it is still 0 at sample 1.
    const std::vector<double>& lat = (*r)[0].values;
    EXPECT_EQ(lat[0], 45);
    EXPECT_TRUE(std::isnan(lat[1]));
    EXPECT_TRUE(std::isnan(lat[2]));
    const std::vector<double>& dn = (*r)[3].values;  // follows the times only
    EXPECT_EQ(dn[1], 0);
    EXPECT_TRUE(std::isnan(dn[2]));
}

TEST(RtkApply, Refusals) {
    RtkSolution no_epoch;
    RtkSolution uneven = constant_error(0, 0, 0);
    uneven.du.pop_back();
    struct Case {
        const char* what;
        Dataset ds;
        RtkSolution sol;
        const char* lat;
        std::string en;
    };
    // A latitude of zeros counts as empty, and so does one whose sole finite value is zero.
    // Channel names must match in case as well, which is why GPS_Lat isn't found.
    Dataset zero = track_at_45();
    zero.channels[0].values = {0, 0, 0};
    Dataset nan = track_at_45();
    nan.channels[0].values = {kNaN, 0, kNaN};
    const std::vector<Case> cases = {
        {"all-zero latitude", zero, constant_error(0, 0, 0), "gps_lat", "Canal latitude vide."},
        {"NaN latitude", nan, constant_error(0, 0, 0), "gps_lat", "Canal latitude vide."},
        {"missing latitude", track_at_45(), constant_error(0, 0, 0), "GPS_Lat", "Canal GPS_Lat introuvable."},
        {"no epoch", track_at_45(), no_epoch, "gps_lat", "Empty RTK solution."},
        {"uneven series", track_at_45(), uneven, "gps_lat", "Empty RTK solution."},
    };
    for (const Case& c : cases) {
        const auto r = apply_rtk_correction(c.ds, c.sol, c.lat, "gps_lng", std::nullopt, 0);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().en, c.en) << c.what;
    }
    const auto lon = apply_rtk_correction(track_at_45(), constant_error(0, 0, 0), "gps_lat", "lon", std::nullopt, 0);
    ASSERT_FALSE(lon.ok());
    EXPECT_EQ(lon.error().fr, "Canal lon introuvable.");
    EXPECT_EQ(apply_rtk_correction(track_at_45(), no_epoch, "gps_lat", "gps_lng", std::nullopt, 0).error().fr,
              "Solution RTK vide.");
}

TEST(RtkApply, InterpolationAndMedian) {
    // Time 10 appears twice and makes a step: 5 lies between 0 and 1, giving 0.5, while 15 lies
    // between 5 and 6, giving 5.5. Outside the span the end values are held.
    const std::vector<double> ts = {0, 10, 10, 20}, vs = {0, 1, 5, 6};
    EXPECT_EQ(rtk_interp_at(ts, vs, -5), 0);
    EXPECT_EQ(rtk_interp_at(ts, vs, 5), 0.5);
    EXPECT_EQ(rtk_interp_at(ts, vs, 15), 5.5);
    EXPECT_EQ(rtk_interp_at(ts, vs, 25), 6);
    EXPECT_EQ(rtk_interp_at(std::vector<double>{3}, std::vector<double>{7}, 0), 7);

    Dataset ds;
    ds.channels.push_back(channel("v", {0, 4, kNaN, 1, 3, 2}));
    // Zero is left out together with NaN; with it the middle of 0 1 2 3 4 would be 2.
    EXPECT_EQ(channel_median(ds, "v"), 3.0);  // of 1 2 3 4: the upper middle
    EXPECT_FALSE(channel_median(ds, "w"));
    EXPECT_EQ(collect_finite(std::vector<double>{1, kNaN, kInf, -2}), (std::vector<double>{1, -2}));
}

TEST(RtkApply, ScoresPerEntry) {
    const std::vector<double> t = {0, 10}, flat = {1, 1}, ramp = {0, 10};
    const std::vector<double> grid = {0, 5, 10};
    const std::vector<TimeShiftPair> entries = {{t, ramp, t, ramp}, {t, flat, t, flat}, {t, ramp, t, ramp}};
    // Offset 10: only the first grid point lies inside the entries' span.
    const auto one = score_candidates_by_residuals(entries, grid, 10);
    ASSERT_EQ(one.size(), 3u);
    // A single usable value has no spread, and a flat series has none either; both score 1e-12
    // instead of 0.
    EXPECT_EQ(one[0].variance, 1e-12);
    EXPECT_TRUE(std::isnan(one[0].values[1]));
    const auto all = score_candidates_by_residuals(entries, grid, 0);
    // The values 0, 5, 10 have mean 5, so the variance is (25 + 0 + 25) / 3, divided by the count
    // and not by one less.
    EXPECT_NEAR(all[0].variance, 50.0 / 3, 1e-12);
    EXPECT_EQ(all[1].variance, 1e-12);
    EXPECT_EQ(all[2].values, (std::vector<double>{0, 5, 10}));
}

TEST(RtkApply, ColonsAndNeighbours) {
    std::string out = "x";
    // The result is appended, so the "x" already there stays. Bytes other than colons pass
    // through, which keeps the accented letter whole.
    replace_colons("GoPro:Accél:z", out);
    EXPECT_EQ(out, "xGoPro_Accél_z");

    auto base = [](std::string id, bool archive) {
        BaseStation b;
        b.id = std::move(id);
        b.has_archive = archive;
        return b;
    };
    const std::vector<BaseStation> bases = {base("a", true), base("b", false), base("c", true), base("d", true)};
    std::vector<std::string> ids;
    // The named station itself is left out, as is b, which has no archive; the rest keep their
    // order.
    for (const BaseStation& b : flagged_base_entries(bases, "c")) ids.push_back(b.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(flagged_base_entries_alt(bases, "a").size(), 2u);
}

} // namespace
} // namespace vorn::gnss
