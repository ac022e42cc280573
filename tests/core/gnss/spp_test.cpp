/*
 * Checks the single point positioning solver against a simulated sky: pseudoranges are computed
 * for a known receiver, and the solver must find that receiver again from a start some distance
 * off. One test goes through RINEX text and its parsers; the others build epochs and ephemeris
 * tables directly, so that a single measurement or ephemeris can be altered. Several use exactly
 * five satellites, the fewest that give a fix, so that losing one shows as no fix at all. The
 * geodetic conversions are tested first, on their own.
 */
#include "core/gnss/spp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_obs.h"
#include "support/gnss_sim.h"

namespace vorn::gnss {
namespace {

namespace sim = test::gnss_sim;
using sim::kDeg;
using sim::Vec3;

// 2024-03-10 12:00:00 in GPS seconds since 1970.
constexpr double kT0 = 1710072000.0;

double distance(const SppFix& f, const Vec3& p) { return sim::norm({f.x - p[0], f.y - p[1], f.z - p[2]}); }

std::array<double, 3> offset(const Vec3& p, double dx, double dy, double dz) { return {p[0] + dx, p[1] + dy, p[2] + dz}; }

// The lists are keyed by satellite number and sorted by toe, because a tie between two ephemerides
// goes to the first in that order. Whoever appends entries afterwards has to sort again.
EphemerisTable table_of(const std::vector<sim::Sat>& sats) {
    EphemerisTable t;
    for (const sim::Sat& s : sats) t[std::uint8_t(s.prn)].push_back(s.eph);
    sort_by_toe(t);
    return t;
}

// Goes around the RINEX text. A missing P1 becomes 0, a missing P2 stays empty.
ObsEpoch epoch_of(const sim::Epoch& e) {
    ObsEpoch o;
    o.t = e.t;
    for (const sim::ObsSat& s : e.gps) o.sats.push_back({std::uint8_t(s.prn), s.p1.value_or(0), s.p2});
    return o;
}

TEST(Geodesy, GeodeticOfAnEcefPoint) {
    // 6378137 m is the equatorial radius of WGS 84, so the point lies on the ellipsoid where the
    // equator meets the zero meridian, and the zeros are exact.
    const Geodetic g = ecef_to_geodetic(6378137, 0, 0);
    EXPECT_EQ(g.lat, 0.0);
    EXPECT_EQ(g.lon, 0.0);
    EXPECT_EQ(g.h, 0.0);
    const struct {
        double lat, lon, h;
    } cases[] = {{48.8566, 2.3522, 35}, {-33.92, 151.2, 2000}, {64.1, -21.9, -30}, {0.5, 179.9, 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lat);
        const Vec3 p = sim::geodetic_to_ecef(c.lat, c.lon, c.h);
        const Geodetic r = ecef_to_geodetic(p[0], p[1], p[2]);
        // 1e-11 rad of latitude is about 0.06 mm on the ground, in line with the 0.1 mm allowed in
        // height.
        EXPECT_NEAR(r.lat, c.lat * kDeg, 1e-11);
        EXPECT_NEAR(r.lon, c.lon * kDeg, 1e-12);
        EXPECT_NEAR(r.h, c.h, 1e-4);
    }
}

TEST(Geodesy, EcefDifferenceInEastNorthUp) {
    const struct {
        double lat_deg, lon_deg;
        std::array<double, 3> d;
        double e, n, u;
    } cases[] = {
        {0, 0, {1, 0, 0}, 0, 0, 1},     {0, 0, {0, 1, 0}, 1, 0, 0},  {0, 0, {0, 0, 1}, 0, 1, 0},
        {0, 90, {1, 0, 0}, -1, 0, 0},   {90, 0, {0, 0, 2}, 0, 0, 2}, {90, 0, {1, 0, 0}, 0, -1, 0},
        {45, 0, {1, 0, 1}, 0, 0, std::sqrt(2.0)},
    };
    // At latitude 0, longitude 0, X points up, Y east and Z north. A quarter turn east makes +X
    // point west, hence e = -1; at the pole +X points down the zero meridian, that is south, hence
    // n = -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lat_deg << "," << c.lon_deg);
        const Enu r = ecef_delta_to_enu(c.d, c.lat_deg * kDeg, c.lon_deg * kDeg);
        EXPECT_NEAR(r.e, c.e, 1e-12);
        EXPECT_NEAR(r.n, c.n, 1e-12);
        EXPECT_NEAR(r.u, c.u, 1e-12);
    }
}

class Spp : public ::testing::Test {
protected:
    const Vec3 rx = sim::geodetic_to_ecef(48.7, 2.2, 160);
    const std::vector<sim::Sat> sky = sim::constellation(kT0 - 1800);

    // The first `n` satellites standing 15° or more over the receiver.
    std::vector<sim::Sat> high(std::size_t n) const {
        // Gives fewer than n when too few stand high enough, so the tests check the size before
        // relying on it.
        auto v = sim::visible(sky, rx, kT0, 15);
        v.resize(std::min(n, v.size()));
        return v;
    }
};

TEST_F(Spp, ReceiverRecoveredFromItsFilesAfterAStartKilometresOff) {
    const auto sats = sim::visible(sky, rx, kT0, 10);
    ASSERT_GE(sats.size(), 7u);
    std::vector<sim::Epoch> epochs;
    for (int i = 0; i < 20; ++i)  // a drifting receiver clock, Galileo lines between
        epochs.push_back(sim::observe(sats, rx, 1500.0 + 3.0 * i, kT0 + i, 3));
    // The header position, about 5.6 km from the receiver, becomes the start of the solution
    // below.
    const std::string obs_text = sim::obs_file(epochs, offset(rx, 3000, -2500, 4000));
    auto obs = parse_rinex_obs(obs_text, -1e300, 1e300);
    auto nav = parse_rinex_nav(sim::nav_file(sky));
    ASSERT_TRUE(obs.ok()) << obs.error().text();
    ASSERT_TRUE(nav.ok()) << nav.error().text();
    ASSERT_TRUE(obs->approx.has_value());

    const std::vector<SppFix> fixes = solve_spp(obs->epochs, nav.value(), *obs->approx);
    ASSERT_EQ(fixes.size(), 20u);
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fixes[i].t, kT0 + double(i));
        EXPECT_LT(distance(fixes[i], rx), 0.01);
        // The GPS count alone: the Galileo lines of the file must not be counted.
        EXPECT_EQ(fixes[i].sats, sats.size());
        EXPECT_LT(fixes[i].rms, 0.01);
    }
}

TEST_F(Spp, WhichObservationsMakeASolution) {
    // Where P1 and P2 are both set to v, the ionosphere-free combination (γ·P1 - P2) / (γ - 1) is
    // v again, so the rows around 1.5e7 and 5e7 m set the tested value directly. emplace returns
    // the stored number, which the same statement assigns to P1.
    struct Case {
        const char* name;
        std::size_t sats;
        void (*change)(ObsEpoch&);
        std::uint64_t expected;  // 0: no fix
    } cases[] = {
        {"five satellites", 5, [](ObsEpoch&) {}, 5},
        {"four satellites", 4, [](ObsEpoch&) {}, 0},
        {"single frequency", 8, [](ObsEpoch& e) { for (auto& s : e.sats) s.p2.reset(); }, 0},
        {"one without L2 of six", 6, [](ObsEpoch& e) { e.sats[2].p2.reset(); }, 5},
        {"combination below 1.5e7 m", 6, [](ObsEpoch& e) { e.sats[0].p1 = e.sats[0].p2.emplace(1.4999e7); }, 5},
        {"combination above 5e7 m", 6, [](ObsEpoch& e) { e.sats[4].p1 = e.sats[4].p2.emplace(5.0001e7); }, 5},
        {"combination out of range leaves four", 5, [](ObsEpoch& e) { e.sats[1].p1 = e.sats[1].p2.emplace(1e7); }, 0},
        {"satellite without ephemeris", 5, [](ObsEpoch& e) { e.sats[3].prn = 77; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sats = high(c.sats);
        ASSERT_EQ(sats.size(), c.sats);
        ObsEpoch e = epoch_of(sim::observe(sats, rx, 800, kT0));
        c.change(e);
        const auto fixes = solve_spp({e}, table_of(sky), offset(rx, 2000, 2000, -2000));
        // Four satellites would determine position and clock with no residual left to judge them
        // by. The solver needs five usable ones and otherwise returns no entry for the epoch.
        if (c.expected == 0) {
            EXPECT_TRUE(fixes.empty());
            continue;
        }
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_EQ(fixes[0].sats, c.expected);
        EXPECT_LT(distance(fixes[0], rx), 0.01);
    }
}

TEST_F(Spp, EphemerisWithin7500SecondsNearestFirst) {
    const auto sats = high(5);
    ASSERT_EQ(sats.size(), 5u);
    // With five satellites, refusing one ephemeris leaves four and no fix. The row with three
    // offsets sorts as -3601, 3600, 3700: the right one is neither first nor last, so the choice
    // has to go by distance in time. The limit of 7500 s itself is still accepted on both sides.
    struct Case {
        std::vector<double> toe_offsets;  // of the satellite's true orbit first, then of decoys
        bool solved;
    } cases[] = {
        {{7500}, true},
        {{-7500}, true},
        {{7501}, false},
        {{-7501}, false},
        {{3600, 3700, -3601}, true},  // the nearest of three is the true one
        {{-3600, 3600}, true},        // a tie goes to the first in toe order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.toe_offsets[0] << " and " << c.toe_offsets.size() - 1 << " decoys");
        std::vector<sim::Sat> with = sats;
        // The last satellite flies the same path from an ephemeris of
        // another reference time: its mean anomaly moved to match.
        sim::Sat& moved = with.back();
        const GpsEphemeris base = moved.eph;
        // Mean motion: the sixth power of sqrt_a is a³, so this is sqrt(μ / a³) plus the broadcast
        // correction.
        const double n = std::sqrt(sim::kMu / std::pow(base.sqrt_a, 6)) + base.delta_n;
        auto at = [&](double dt, double m0) {
            GpsEphemeris e = base;
            e.toe = e.toc = kT0 + dt;
            e.m0 = m0;
            return e;
        };
        // The mean anomaly at time t is m0 + n·(t - toe). Moving toe by some seconds and m0 by n
        // times as many leaves it unchanged, so the satellite keeps its place along the orbit.
        moved.eph = at(c.toe_offsets[0], base.m0 + n * (kT0 + c.toe_offsets[0] - base.toe));
        EphemerisTable table = table_of(with);
        for (std::size_t i = 1; i < c.toe_offsets.size(); ++i)
            table[std::uint8_t(moved.prn)].push_back(at(c.toe_offsets[i], base.m0 + 1.0));  // elsewhere in the sky
        // table_of sorted before the decoys were appended, so the order has to be restored.
        sort_by_toe(table);
        // The observations come from the moved ephemeris. A decoy lies 1 rad away along the orbit,
        // and using it could not give the receiver to a centimetre.
        const auto fixes = solve_spp({epoch_of(sim::observe(with, rx, 0, kT0))}, table, offset(rx, 900, 0, 0));
        if (!c.solved) {
            EXPECT_TRUE(fixes.empty());
            continue;
        }
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_LT(distance(fixes[0], rx), 0.01);
    }
}

TEST_F(Spp, LowSatellitesCountOnlyInTheFirstTwoIterations) {
    // Four high satellites and one that stands 5°, then 12°, over the receiver.
    std::vector<sim::Sat> sats = high(4);
    ASSERT_EQ(sats.size(), 4u);
    for (const double el : {5.0, 12.0}) {
        SCOPED_TRACE(el);
        std::vector<sim::Sat> with = sats;
        std::optional<GpsEphemeris> low;
        // An orbital plane may not offer the wanted elevation at this moment; the first one that
        // does is taken.
        for (int plane = 0; plane < 6 && !low; ++plane)
            low = sim::orbit_at_elevation(rx, kT0, kT0 - 1800, plane * 60 * kDeg, el, 3);
        ASSERT_TRUE(low.has_value());
        ASSERT_NEAR(sim::elevation_at(*low, rx, kT0), el * kDeg, 1e-6);
        // The number 31 must not belong to one of the high satellites, since the table is keyed by
        // it.
        with.push_back({31, *low});
        EphemerisTable table = table_of(with);
        const ObsEpoch e = epoch_of(sim::observe(with, rx, 0, kT0));

        // Five satellites with the low one above: its 5° keeps it out of
        // the final solution, which then lacks a fifth satellite.
        auto fixes = solve_spp({e}, table, offset(rx, 1500, -1500, 1500));
        EXPECT_EQ(fixes.size(), el > 10 ? 1u : 0u);

        // With a sixth high satellite the 5° one is left out of the count.
        std::vector<sim::Sat> six = high(5);
        six.push_back({31, *low});
        fixes = solve_spp({epoch_of(sim::observe(six, rx, 0, kT0))}, table_of(six), offset(rx, 1500, -1500, 1500));
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_EQ(fixes[0].sats, el > 10 ? 6u : 5u);
        EXPECT_LT(distance(fixes[0], rx), 0.01);

        // From a start 600 km away, the 12° satellite looks below 10°: the
        // first iterations still take it and bring the position home.
        if (el > 10) {
            const Vec3 sat = sim::seen_satellite(*low, rx, kT0, sim::pseudorange(*low, rx, 0, kT0));
            const Vec3 l = sim::enu(rx, sim::sub(sat, rx));
            // Azimuth clockwise from north, from the east and north parts of the line of sight.
            const double az = std::atan2(l[0], l[1]);
            const double lat = sim::lat_height(rx)[0] / kDeg, lon = std::atan2(rx[1], rx[0]) / kDeg;
            // 5.4° of arc away from the satellite, at the receiver's height.
            const Vec3 start = sim::geodetic_to_ecef(lat - 5.4 * std::cos(az), lon - 5.4 * std::sin(az) / std::cos(lat * kDeg), 160);
            // Precondition of the case: with the 10° limit applied from the first iteration, this
            // satellite would be dropped, four would remain and there would be no fix.
            ASSERT_LT(sim::elevation_of(start, sat), 10 * kDeg);
            fixes = solve_spp({e}, table, start);
            ASSERT_EQ(fixes.size(), 1u);
            EXPECT_EQ(fixes[0].sats, 5u);
            EXPECT_LT(distance(fixes[0], rx), 0.01);
        }
    }
}

TEST_F(Spp, ResidualRmsUpTo30Metres) {
    const auto sats = high(7);
    ASSERT_EQ(sats.size(), 7u);
    const EphemerisTable table = table_of(sats);
    // For GPS, γ = (77/60)² ≈ 1.647, so 40 m on P2 moves this satellite's combination by about -62
    // m.
    auto solve_with_bias = [&](double bias) {
        ObsEpoch e = epoch_of(sim::observe(sats, rx, 0, kT0));
        *e.sats[2].p2 += bias;  // the combination moves by -bias / (γ - 1)
        return solve_spp({e}, table, offset(rx, 100, 100, 100));
    };
    const auto probe = solve_with_bias(40);
    ASSERT_EQ(probe.size(), 1u);
    // Seven satellites against four unknowns leave three spare measurements, so the fault shows in
    // the residuals. The rms is the divisor of the scaling below and must not be near zero.
    ASSERT_GT(probe[0].rms, 1.0);
    // The residuals grow in proportion to one faulty measurement.
    const auto kept = solve_with_bias(40 * 29.99 / probe[0].rms);
    // Had the probe given 20 m, the scaled bias would be 40 · 29.99 / 20 = 59.98 m. The small
    // tolerance allows for the proportion not being perfectly exact.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(kept[0].rms, 29.99, 0.002);
    EXPECT_TRUE(solve_with_bias(40 * 30.01 / probe[0].rms).empty());
}

TEST_F(Spp, SingularGeometryGivesNoFix) {
    // Satellites on equatorial orbits and a receiver on the equator: every
    // line of sight lies in the equatorial plane, so height is unobservable.
    const Vec3 eq = sim::geodetic_to_ecef(0, 10, 0);
    std::vector<sim::Sat> sats;
    // Five satellites meet the count and stand well above 10°, so the missing fix comes from the
    // geometry alone.
    for (const double el : {20.0, 35.0, 50.0, 65.0, 80.0}) {
        GpsEphemeris flat = sim::orbit(0, 0, kT0, 0);
        auto placed = [&](double m0) {
            GpsEphemeris e = flat;
            e.m0 = m0;
            // With no inclination and no corrections to it, z stays 0 along the whole orbit.
            e.i0 = e.cis = e.cic = e.idot = 0;
            return e;
        };
        double best = 0, err = 1e9;
        // Tries the orbit in steps of half a degree and keeps the closest; the elevation need not
        // be exact here.
        for (int i = 0; i < 720; ++i) {
            const double m0 = 2 * M_PI * i / 720;
            const double d = std::abs(sim::elevation_at(placed(m0), eq, kT0) - el * kDeg);
            if (d < err) err = d, best = m0;
        }
        sats.push_back({int(sats.size()) + 1, placed(best)});
    }
    const ObsEpoch e = epoch_of(sim::observe(sats, eq, 0, kT0));
    // The start has z = 0 as well, so the z part of each line of sight is zero and the normal
    // matrix has no inverse.
    EXPECT_TRUE(solve_spp({e}, table_of(sats), {eq[0] + 500, eq[1], 0.0}).empty());
}

TEST_F(Spp, EpochsAreSolvedIndependently) {
    const auto sats = high(8);
    std::vector<ObsEpoch> epochs;
    for (int i = 0; i < 3; ++i) epochs.push_back(epoch_of(sim::observe(sats, rx, 100.0 * i, kT0 + 30 * i)));
    epochs[1].sats.resize(4);  // unsolvable, and left out
    const auto fixes = solve_spp(epochs, table_of(sats), offset(rx, -4000, 0, 0));
    ASSERT_EQ(fixes.size(), 2u);
    EXPECT_EQ(fixes[0].t, kT0);
    EXPECT_EQ(fixes[1].t, kT0 + 60);
    // Fixes come back in the order given, not sorted by time. EXPECT_EQ asks for identical
    // numbers, which a start taken over from the previous epoch's fix could spoil.
    std::vector<ObsEpoch> reversed = {epochs[2], epochs[0]};
    const auto again = solve_spp(reversed, table_of(sats), offset(rx, -4000, 0, 0));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].x, fixes[1].x);
    EXPECT_EQ(again[1].z, fixes[0].z);
}

// A run that solves nothing says why, first the reason a user mends first.
TEST_F(Spp, NoFixSaysWhy) {
    const auto sats = high(8);
    const ObsEpoch good = epoch_of(sim::observe(sats, rx, 0, kT0));
    ObsEpoch single = good;
    for (SatObs& o : single.sats) o.p2.reset();
    ObsEpoch four = good;
    four.sats.resize(4);
    // A day is far more than the 7500 s an ephemeris may be away, so none fits although the
    // observations themselves are complete.
    ObsEpoch day_later = good;
    day_later.t += 86400;
    struct Case {
        const char* what;
        std::vector<ObsEpoch> epochs;
        const char* starts;
    };
    const Case cases[] = {
        {"no epoch", {}, "no observation epoch"},
        {"L1 only", {single}, "no epoch solved: no GPS code observation on both L1 and L2"},
        {"navigation of another day", {day_later}, "no epoch solved: no ephemeris within 7500 s"},
        {"four satellites", {four}, "no epoch solved: at most 4 satellites with L1/L2 code and an ephemeris, 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(solve_spp(c.epochs, table_of(sats), rx).empty());
        // The reason is worked out from the same inputs, not from a state the solver left behind,
        // so both calls must be given the same epochs and table.
        const Msg why = spp_no_fix_reason(c.epochs, table_of(sats));
        EXPECT_TRUE(why.en.starts_with(c.starts)) << why.en;
        EXPECT_FALSE(why.fr.empty());
    }
}

} // namespace
} // namespace vorn::gnss
