// Devices, streams, merged series and GPS fixes.
#include <gtest/gtest.h>

#include <cmath>

#include "libs/mp4_writer.h"
#include "tesk-gpmf/series.h"

using namespace tesk::gpmf;
using namespace vorn::test;

namespace {

GpmfDevice device_of(const Buf& devc_bytes) {
    KlvCursor cur{devc_bytes};
    auto it = klv_next(cur);
    EXPECT_TRUE(it);
    auto d = parse_devc(*it);
    EXPECT_TRUE(d);
    return d ? *d : GpmfDevice{};
}

Buf strm(std::initializer_list<Buf> items) { return klv_nest("STRM", cat(items)); }

} // namespace

TEST(GpmfSeries, DeviceItemsAndStreams) {
    Buf devc = klv_nest("DEVC", cat({klv_u32("DVID", 1), klv_text("DVNM", "HERO9 Black"), klv_text("MINF", "HERO9"),
                                     strm({klv_text("STNM", "Accelerometer"), klv_u32("TSMP", 12),
                                           klv_text("UNIT", "g"), klv_text("SIUN", "m/s2"),
                                           klv_s16("SCAL", {{100}}), klv_s16("ACCL", {{980, 10, -5}, {981, 11, -6}})}),
                                     strm({klv_text("SIUN", "m/s2"), klv_text("UNIT", "g"), klv_s16("GYRO", {{1, 2, 3}})}),
                                     strm({klv_text("STNM", "nothing"), klv_u32("TSMP", 1), klv_s16("SCAL", {{1}})}),
                                     klv_nest("XTRA", klv_u32("NONE", 1))}));
    GpmfDevice d = device_of(devc);
    EXPECT_EQ(d.name, "HERO9 Black");
    EXPECT_EQ(d.id_number, 1u);
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(d.items[0].text, "HERO9");
    ASSERT_EQ(d.streams.size(), 2u);  // the stream without data is dropped
    const GpmfStream& a = d.streams[0];
    EXPECT_EQ(a.fourcc, key("ACCL"));
    EXPECT_EQ(a.units, (std::vector<std::string>{"m/s2"}));
    EXPECT_EQ(a.tsmp, 12u);
    EXPECT_EQ(a.components, 3u);
    EXPECT_EQ(a.samples[1], (std::vector<double>{9.81, 0.11, -0.06}));
    EXPECT_EQ(d.streams[1].units, (std::vector<std::string>{"m/s2"}));  // SIUN first, later UNIT ignored

    // A FourCC DVID shorter than four bytes makes the device unreadable.
    Buf bad = klv_nest("DEVC", klv("DVID", 'F', 2, 1, Buf{'G', 'E'}));
    KlvCursor cur{bad};
    EXPECT_FALSE(parse_devc(*klv_next(cur)));
}

TEST(GpmfSeries, LargestDataItemWins) {
    std::vector<std::vector<int>> small(20, {1, 2, 3}), large(100, {4, 5, 6});  // 120 and 600 bytes
    GpmfDevice d = device_of(klv_nest("DEVC", strm({klv_s16("AAAA", small), klv_s16("BBBB", large)})));
    ASSERT_EQ(d.streams.size(), 1u);
    EXPECT_EQ(d.streams[0].fourcc, key("BBBB"));
    EXPECT_EQ(d.streams[0].samples.size(), 100u);
}

TEST(GpmfSeries, TimesFromStmpOrPayloads) {
    auto record = [](double t, double dur, std::optional<std::uint64_t> stmp, int n, int width = 3) {
        Buf items;
        if (stmp) append(items, klv_u64("STMP", *stmp));
        append(items, klv_s16("ACCL", std::vector<std::vector<int>>(std::size_t(n), std::vector<int>(std::size_t(width), 1))));
        return PayloadRecord{device_of(klv_nest("DEVC", strm({items}))), t, dur};
    };
    // Starts 10 s and 11 s, five samples each: 0.2 s apart, reused by the last entry.
    auto s = build_series({record(10, 1, std::nullopt, 5), record(11, 3, std::nullopt, 5)});
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].times.size(), 10u);
    EXPECT_NEAR(s[0].times[1], 10.2, 1e-12);
    EXPECT_NEAR(s[0].times[9], 11.8, 1e-12);
    EXPECT_FALSE(s[0].times_from_stmp);

    auto single = build_series({record(0, 2, std::nullopt, 4)});
    EXPECT_NEAR(single[0].times[1], 0.5, 1e-12);

    auto stmp = build_series({record(0, 1, 5000000, 2), record(1, 1, 6000000, 2)});
    EXPECT_TRUE(stmp[0].times_from_stmp);
    EXPECT_NEAR(stmp[0].times[0], 5.0, 1e-12);
    // One payload without STMP: every entry uses the payload times.
    auto mixed = build_series({record(0, 1, 5000000, 2), record(1, 1, std::nullopt, 2), record(2, 1, 7000000, 2)});
    EXPECT_FALSE(mixed[0].times_from_stmp);
    EXPECT_NEAR(mixed[0].times[4], 2.0, 1e-12);

    // A narrower later item leaves NaN in its missing column.
    auto ragged = build_series({record(0, 1, std::nullopt, 1, 3), record(1, 1, std::nullopt, 1, 2)});
    ASSERT_EQ(ragged[0].stride, 3u);
    EXPECT_TRUE(std::isnan(ragged[0].values[5]));
    EXPECT_EQ(ragged[0].component(0), (std::vector<double>{1, 1}));
}

TEST(GpmfSeries, GpsFixesPreferGps9) {
    std::vector<std::vector<std::int64_t>> gps9{{0, 0, 0, 0, 0, 8766, 43200500, 120, 3}};
    Buf scal9 = klv_s32("SCAL", {{1, 1, 1, 1, 1, 1, 1000, 100, 1}});
    scal9[5] = 4;
    scal9[7] = 9;  // nine scales of one element each
    Buf g9 = klv_nest("DEVC", strm({scal9, klv_s32("GPS9", gps9)}));
    Buf g5 = klv_nest("DEVC", strm({klv_s32("GPS5", {{1, 2, 3, 4, 5}})}));
    auto series = build_series({{device_of(g5), 0, 1}, {device_of(g9), 0, 1}});
    auto fixes = gps_fixes(series);
    ASSERT_TRUE(fixes);
    ASSERT_EQ(fixes->size(), 1u);
    EXPECT_DOUBLE_EQ(*(*fixes)[0].utc, 1704110400.5);
    EXPECT_DOUBLE_EQ((*fixes)[0].dop, 1.2);
    EXPECT_EQ((*fixes)[0].fix, 3);

    auto only5 = gps_fixes(build_series({{device_of(g5), 0, 1}}));
    ASSERT_TRUE(only5);
    EXPECT_FALSE((*only5)[0].utc);
    EXPECT_FALSE((*only5)[0].fix_known);  // a GPS5 payload without "GPSF" says nothing of its quality
    EXPECT_FALSE((*only5)[0].dop_known);
    EXPECT_EQ((*only5)[0].speed3d, 5.0);
    EXPECT_FALSE(gps_fixes({}));
}

// A damaged item loses only itself, is named among the device's faults, and
// no value is read from it.
TEST(GpmfSeries, DamagedItemsAreNamedAndLeftOut) {
    using Kind = GpmfFault::Kind;
    const Buf accl = klv_s16("ACCL", {{980, 10, -5}, {981, 11, -6}});
    Buf too_many = accl;
    too_many[6] = 0x7F;  // a repeat count the stream cannot hold
    Buf odd_struct = accl;
    odd_struct[5] = 5;  // five bytes per structure of 16-bit values
    odd_struct[7] = 2;
    const Buf gyro = strm({klv_s16("SCAL", {{10}}), klv_s16("GYRO", {{1, 2, 3}})});
    Buf cut_strm = strm({klv_s16("SCAL", {{100}}), accl});
    Buf scal_no_number = klv_s16("SCAL", {{100}});
    scal_no_number[4] = 'n';  // a type that holds no number
    Buf scal_too_wide = klv_s32("SCAL", {{100}});
    scal_too_wide[4] = 'd';  // 8-byte doubles in a 4-byte structure
    cut_strm[7] = std::uint8_t(cut_strm[7] + 64);  // the stream claims 64 bytes it does not have
    struct Case {
        const char* what;
        Buf devc;
        std::vector<std::pair<Kind, std::uint32_t>> faults;
        std::size_t streams;
    };
    const Case cases[] = {
        {"intact", klv_nest("DEVC", cat({strm({klv_s16("SCAL", {{100}}), accl}), gyro})), {}, 2},
        {"impossible repeat count", klv_nest("DEVC", cat({strm({klv_s16("SCAL", {{100}}), too_many}), gyro})),
         {{Kind::BadItem, key("ACCL")}}, 1},
        {"structure size that fits no value", klv_nest("DEVC", cat({strm({odd_struct}), gyro})),
         {{Kind::BadItem, key("ACCL")}}, 2},
        {"stream longer than its device", klv_nest("DEVC", cat({gyro, cut_strm})), {{Kind::BadItem, key("STRM")}}, 1},
        {"scale of 0", klv_nest("DEVC", cat({strm({klv_s16("SCAL", {{0}}), accl}), gyro})),
         {{Kind::ZeroScale, key("ACCL")}}, 2},
        // One scale of 0 among three: the item is damaged, and the other two
        // scales are no surer, so no value of the stream is kept.
        {"scale item of no numeric type", klv_nest("DEVC", cat({strm({scal_no_number, accl}), gyro})),
         {{Kind::BadScale, key("ACCL")}}, 2},
        {"scale item whose structure fits no element", klv_nest("DEVC", cat({strm({scal_too_wide, accl}), gyro})),
         {{Kind::BadScale, key("ACCL")}}, 2},
        {"one scale of 0 among three", klv_nest("DEVC", cat({strm({klv_s16("SCAL", {{100, 0, 100}}), accl}), gyro})),
         {{Kind::ZeroScale, key("ACCL")}}, 2},
    };
    for (const Case& c : cases) {
        const GpmfDevice d = device_of(c.devc);
        std::vector<std::pair<Kind, std::uint32_t>> got;
        for (const GpmfFault& f : d.faults) got.emplace_back(f.kind, f.key);
        EXPECT_EQ(got, c.faults) << c.what;
        ASSERT_EQ(d.streams.size(), c.streams) << c.what;
        for (const GpmfStream& s : d.streams) {
            if (s.fourcc == key("GYRO")) {
                EXPECT_EQ(s.samples[0], (std::vector<double>{0.1, 0.2, 0.3})) << c.what;
            }
            if (s.fourcc != key("ACCL")) continue;
            if (s.samples.size() < 2) {
                EXPECT_TRUE(s.samples.empty()) << c.what;
                continue;
            }
            const bool zero_scale =
                !c.faults.empty() && (c.faults[0].first == Kind::ZeroScale || c.faults[0].first == Kind::BadScale);
            for (const auto& sample : s.samples)
                for (double v : sample) EXPECT_EQ(std::isnan(v), zero_scale) << c.what << ": " << v;
        }
    }
}

// Samples stay within their own payload's span. A payload lost between two
// (the next one starts two durations later) leaves a gap closed by a NaN row
// instead of the samples being stretched over it.
TEST(GpmfSeries, LostPayloadLeavesAGap) {
    auto record = [](double t, std::optional<std::uint64_t> stmp) {
        Buf items;
        if (stmp) append(items, klv_u64("STMP", *stmp));
        append(items, klv_u32("GPSF", 3));
        append(items, klv_s32("GPS5", std::vector<std::vector<std::int64_t>>(4, {45, 7, 100, 10, 10})));
        return PayloadRecord{device_of(klv_nest("DEVC", strm({items}))), t, 1.0};
    };
    struct Case {
        std::vector<PayloadRecord> records;
        std::vector<double> times;  // NaN where the row is the gap's
        std::vector<bool> gap_row;
    };
    const Case cases[] = {
        {{record(0, std::nullopt), record(1, std::nullopt), record(2, std::nullopt)},
         {0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75},
         std::vector<bool>(12, false)},
        {{record(0, std::nullopt), record(2, std::nullopt)},
         {0, 0.25, 0.5, 0.75, 1, 2, 2.25, 2.5, 2.75},
         {false, false, false, false, true, false, false, false, false}},
        {{record(0, 5000000), record(3, 8000000)},
         {5, 5.25, 5.5, 5.75, 6, 8, 8.25, 8.5, 8.75},
         {false, false, false, false, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const auto series = build_series(c.records);
        ASSERT_EQ(series.size(), 1u);
        const GpmfSeries& s = series[0];
        ASSERT_EQ(s.times.size(), c.times.size());
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_NEAR(s.times[i], c.times[i], 1e-12) << i;
            EXPECT_EQ(std::isnan(s.values[i * s.stride]), bool(c.gap_row[i])) << i;
        }
        ASSERT_EQ(s.gps_fix.size(), c.times.size());  // one quality per row, the gap's included
        const auto fixes = gps_fixes(series);
        ASSERT_TRUE(fixes);
        for (std::size_t i = 0; i < fixes->size(); ++i) EXPECT_EQ(gps_fix_possible((*fixes)[i]), !c.gap_row[i]) << i;
    }
}

TEST(GpmfSeries, ImpossibleFixes) {
    struct Case {
        double lat, lon, speed2d;  // degrees, degrees, m/s
        bool possible;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {45.9, 7.1, 15, true},        {-90, 180, 0, true},         {90.01, 7, 15, false},
        {-168, 7, 15, false},         {45, 180.5, 15, false},      {45, -203, 15, false},
        {45, 7, 277.7, true},         {45, 7, 278, false},         {45, 7, -2000000, false},
        {nan, 7, 15, false},          {45, nan, 15, false},        {45, 7, nan, false},
    };
    for (const Case& c : cases) {
        GpsFix f;
        f.lat = c.lat;
        f.lon = c.lon;
        f.speed2d = c.speed2d;
        EXPECT_EQ(gps_fix_possible(f), c.possible) << c.lat << " " << c.lon << " " << c.speed2d;
    }
}

// A stream lost inside a payload that is otherwise read (its bytes zeroed,
// or an item that cannot fit): the payload before keeps its samples within
// its own span, and the lost second is a gap closed by a row of NaN, as for a
// payload lost whole. The damaged payload names the streams its neighbours
// hold and it lacks; a stream merely absent from an intact payload is not
// said, and a stream whose own item was said unreadable is not said twice.
TEST(GpmfSeries, StreamLostInsideAPayloadIsAGap) {
    const Buf accl = strm({klv_s16("ACCL", std::vector<std::vector<int>>(4, {1, 2, 3}))});
    const Buf gps5 = strm({klv_s32("GPS5", std::vector<std::vector<std::int64_t>>(2, {45, 7, 100, 10, 10}))});
    const Buf zeroed(40, 0);
    Buf bad_accl = klv_s16("ACCL", std::vector<std::vector<int>>(4, {1, 2, 3}));
    bad_accl[6] = bad_accl[7] = 0xFF;  // a repeat count of 65,535
    const auto record = [](const Buf& devc_body, double t) {
        return PayloadRecord{device_of(klv_nest("DEVC", devc_body)), t, 1.0};
    };
    struct Case {
        const char* what;
        Buf second;  // the middle payload's device body
        bool damaged;
        std::vector<std::uint32_t> said;  // streams named lost, in order
        bool accl_kept, gps_kept;         // in the middle payload
    };
    const Case cases[] = {
        {"intact", cat({accl, gps5}), false, {}, true, true},
        {"second half zeroed", cat({accl, zeroed}), true, {key("GPS5")}, true, false},
        {"all zeroed", zeroed, true, {key("ACCL"), key("GPS5")}, false, false},
        {"GPS absent, nothing damaged", accl, false, {}, true, false},
        {"impossible repeat count", cat({strm({bad_accl}), gps5}), true, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PayloadRecord> records = {record(cat({accl, gps5}), 0), record(c.second, 1),
                                                    record(cat({accl, gps5}), 2)};
        EXPECT_EQ(records[1].device.damaged, c.damaged);
        std::vector<GpmfFault> faults;
        for (GpmfFault f : records[1].device.faults) f.time = 1, faults.push_back(f);
        std::vector<std::uint32_t> said;
        for (const GpmfFault& f : lost_streams(records, faults)) {
            EXPECT_EQ(f.kind, GpmfFault::Kind::LostStream);
            EXPECT_EQ(f.time, 1.0);
            said.push_back(f.key);
        }
        EXPECT_EQ(said, c.said);

        for (const GpmfSeries& s : build_series(records)) {
            const bool present = s.fourcc == key("ACCL") ? c.accl_kept : c.gps_kept;
            const std::size_t n = s.fourcc == key("ACCL") ? 4 : 2;
            // Every sample of a payload lies inside it; a payload followed by
            // a second without the stream ends with a NaN row at its end.
            ASSERT_EQ(s.times.size(), present ? 3 * n : 2 * n + 1) << s.fourcc;
            for (std::size_t i = 0; i < n; ++i) EXPECT_LT(s.times[i], 1.0);
            if (!present) {
                EXPECT_DOUBLE_EQ(s.times[n], 1.0);
                EXPECT_TRUE(std::isnan(s.values[n * s.stride]));
                EXPECT_DOUBLE_EQ(s.times[n + 1], 2.0);
            }
        }
    }
}

// A stream key damaged in one payload (GYRO read GYSO) is a key no other
// payload holds, where a stream the payloads beside it hold is missing: that
// stream's stretch is a gap, said lost, and the stray key makes no series.
// A stream of its own that only one payload holds, with nothing missing
// there, stays.
TEST(GpmfSeries, StrayKeyIsTheStreamItStandsFor) {
    const auto gyro = [](const char* k) {
        return strm({klv_text("STNM", "Gyroscope"), klv_s16(k, std::vector<std::vector<int>>(4, {5, 6, 7}))});
    };
    const Buf accl = strm({klv_s16("ACCL", std::vector<std::vector<int>>(4, {1, 2, 3}))});
    const Buf magn = strm({klv_s16("MAGN", std::vector<std::vector<int>>(2, {8, 9, 10}))});
    const Buf whole = cat({accl, gyro("GYRO")});
    struct Case {
        const char* what;
        std::size_t at;  // the payload that differs
        Buf body;
        std::vector<std::uint32_t> said;   // streams said lost there
        std::vector<std::uint32_t> keys;   // the series made, in order
    };
    const Case cases[] = {
        {"intact", 2, whole, {}, {key("ACCL"), key("GYRO")}},
        {"key damaged in the middle", 2, cat({accl, gyro("GYSO")}), {key("GYRO")}, {key("ACCL"), key("GYRO")}},
        {"key damaged in the first payload", 0, cat({accl, gyro("GYSO")}), {key("GYRO")},
         {key("ACCL"), key("GYRO")}},
        {"key damaged in the last payload", 4, cat({accl, gyro("G\x01RO")}), {key("GYRO")},
         {key("ACCL"), key("GYRO")}},
        {"a stream of its own once", 2, cat({whole, magn}), {}, {key("ACCL"), key("GYRO"), key("MAGN")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PayloadRecord> records;
        for (std::size_t i = 0; i < 5; ++i)
            records.push_back({device_of(klv_nest("DEVC", i == c.at ? c.body : whole)), double(i), 1.0});
        std::vector<std::uint32_t> said;
        for (const GpmfFault& f : drop_stray_streams(records)) {
            EXPECT_EQ(f.kind, GpmfFault::Kind::LostStream);
            EXPECT_EQ(f.time, double(c.at));
            said.push_back(f.key);
        }
        EXPECT_EQ(said, c.said);
        const auto series = build_series(records);
        std::vector<std::uint32_t> keys;
        for (const GpmfSeries& s : series) keys.push_back(s.fourcc);
        EXPECT_EQ(keys, c.keys);
        const GpmfSeries& g = series.at(1);
        if (c.said.empty()) {
            EXPECT_EQ(g.sample_count(), 20u);
            continue;
        }
        // Four samples fewer; a payload followed by the lost one ends with a NaN row.
        EXPECT_EQ(g.sample_count(), c.at == 0 || c.at == 4 ? 16u : 17u);
        for (std::size_t i = 0; i < g.sample_count(); ++i) {
            const double t = g.times[i];
            EXPECT_FALSE(t > double(c.at) && t < double(c.at) + 1) << t;
            if (std::isfinite(g.values[i * g.stride])) {
                EXPECT_EQ(g.values[i * g.stride], 5);
            }
        }
    }
}
