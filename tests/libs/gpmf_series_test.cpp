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
