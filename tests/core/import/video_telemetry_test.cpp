// GoPro telemetry as recording channels: GPS channels and their validity,
// series names and units, the UTC offset, the placement of the video, the
// "GoPro:" channels merged into an open recording, and the real clips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "core/analysis/lap_series.h"
#include "core/import/video_telemetry.h"
#include "core/interp.h"
#include "libs/mp4_writer.h"
#include "support/language.h"
#include "support/testdata.h"
#include "tesk-gpmf/klv.h"
#include "tesk-mp4/file.h"

using namespace vorn;
using namespace vorn::test;

namespace {

Buf strm(std::initializer_list<Buf> items) { return klv_nest("STRM", cat(items)); }

// Nine one-element scales, as GPS9 streams carry them.
Buf gps9_scal() {
    Buf s = klv_s32("SCAL", {{1, 1, 1, 1, 1, 1, 1000, 100, 1}});
    s[5] = 4;
    s[7] = 9;
    return s;
}

// One second of telemetry: two GPS fixes (quality `fix`), GRAV, CORI, a
// two-component series and one of the program's own "QV" series.
// A GPS5 payload's fix type ("GPSF") and precision ("GPSP", DOP × 100).
struct Gps5Quality {
    std::uint32_t fix;
    std::uint16_t precision;
};

Buf payload(int second, bool gps9, int fix, std::optional<Gps5Quality> quality = std::nullopt) {
    std::vector<std::vector<std::int64_t>> gps;
    for (int j = 2 * second; j < 2 * second + 2; ++j) {
        if (gps9) gps.push_back({45, 7, 100, 10, 10, 8766, 43200000 + 500 * j, 120, fix});
        else gps.push_back({45, 7, 100, 10, 10});
    }
    Buf gps5_items;
    if (quality) {
        append(gps5_items, klv_u32("GPSF", quality->fix));
        append(gps5_items, klv("GPSP", 'S', 2, 1, Buf{std::uint8_t(quality->precision >> 8), std::uint8_t(quality->precision)}));
    }
    append(gps5_items, klv_s32("GPS5", gps));
    const Buf gps_strm = gps9 ? strm({gps9_scal(), klv_s32("GPS9", gps)}) : strm({gps5_items});
    return klv_nest("DEVC", cat({klv_u32("DVID", 1), klv_text("DVNM", "Camera"), gps_strm,
                                 strm({klv_text("SIUN", "m/s2"), klv_s16("GRAV", {{1, 2, 3}, {4, 5, 6}})}),
                                 strm({klv_s16("CORI", {{1, 0, 0, 0}})}),
                                 strm({klv_s16("PAIR", {{1, 2}})}),
                                 strm({klv_text("STNM", " Lap time "), klv_s16("QV01", {{7}})})}));
}

Buf gopro_file(bool gps9, std::optional<Gps5Quality> first = std::nullopt,
               std::optional<Gps5Quality> second = std::nullopt) {
    TrackSpec video;
    video.id = 1;
    video.handler = "vide";
    video.codec = "avc1";
    video.width = 64;
    video.height = 48;
    video.timescale = 30000;
    video.durations = {1001};
    TrackSpec meta;
    meta.id = 2;
    meta.durations = {1000, 1000};
    return make_mp4({video, meta}, {{Buf(16, 0xAA)}, {payload(0, gps9, 0, first), payload(1, gps9, 3, second)}});
}

const Channel& find_channel(const Dataset& ds, std::string_view name) {
    static const Channel none;
    const auto i = ds.find_channel(name);
    EXPECT_TRUE(i) << name;
    return i ? ds.channels[*i] : none;
}

std::string unit_of(const Channel& ch) { return ch.cal ? ch.cal->unit : ""; }

} // namespace

TEST(VideoTelemetry, GoProGps9ChannelsAndPlacement) {
    TempFile f(gopro_file(true), "gps9");
    auto r = read_video_telemetry(f.str());
    ASSERT_TRUE(r) << r.error().en;
    const Dataset& ds = r->dataset;

    std::vector<std::string> names;
    for (const auto& ch : ds.channels) names.push_back(ch.name);
    EXPECT_EQ(names, (std::vector<std::string>{"gps_lat", "gps_lng", "gps_alt", "gps_speed_kmh", "gps_valid", "gps_dop",
                                               "gps_utc", "gps_unix", "grav_x", "grav_y", "grav_z", "cori_w", "cori_x",
                                               "cori_y", "cori_z", "pair_c0", "pair_c1", "QVR_Lap time"}));
    // The first fixes have no quality yet: kept, but invalid; the offset comes from the first good one.
    EXPECT_EQ(find_channel(ds, "gps_valid").values, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(find_channel(ds, "gps_speed_kmh").values[0], 36.0);
    EXPECT_EQ(find_channel(ds, "gps_dop").values[3], 1.2);
    ASSERT_TRUE(ds.start_utc);
    EXPECT_NEAR(*ds.start_utc, 1704110400.0, 1e-6);
    EXPECT_NEAR(find_channel(ds, "gps_unix").values[1], 1704110400.5, 1e-6);
    EXPECT_NEAR(find_channel(ds, "gps_utc").values[1], 43200.5, 1e-6);
    EXPECT_EQ(*find_channel(ds, "gps_lat").time, (std::vector<double>{0, 0.5, 1, 1.5}));

    EXPECT_EQ(unit_of(find_channel(ds, "gps_lat")), "°");
    EXPECT_EQ(unit_of(find_channel(ds, "gps_speed_kmh")), "km/h");
    EXPECT_FALSE(find_channel(ds, "gps_valid").cal);
    EXPECT_EQ(unit_of(find_channel(ds, "gps_unix")), "s");
    EXPECT_EQ(unit_of(find_channel(ds, "grav_z")), "m/s2");  // one unit serves every component
    EXPECT_FALSE(find_channel(ds, "pair_c1").cal);
    EXPECT_EQ(find_channel(ds, "grav_y").values, (std::vector<double>{2, 5, 2, 5}));

    EXPECT_EQ(ds.source, f.str());
    ASSERT_EQ(ds.time.size(), 2u);
    EXPECT_EQ(ds.time[0], 0.0);
    EXPECT_GT(ds.time[1], 1.4);

    ASSERT_TRUE(r->video);
    EXPECT_EQ(r->video->path, f.str());
    EXPECT_EQ(r->video->offset_s, 0.0);
    EXPECT_EQ(r->video->utc_start, ds.start_utc);
    EXPECT_FALSE(r->video->is_360);
}

TEST(VideoTelemetry, Gps5FixesAreValidWithUnknownPrecision) {
    // GPS5 samples carry neither a fix quality nor a precision: the fixes are
    // not declared invalid, the precision is unknown, and there is no clock.
    TempFile f(gopro_file(false), "gps5");
    auto r = gopro_telemetry_read(f.str());
    ASSERT_TRUE(r) << r.error().en;
    const Dataset& ds = r->dataset;
    EXPECT_EQ(find_channel(ds, "gps_valid").values, (std::vector<double>{1, 1, 1, 1}));
    for (double d : find_channel(ds, "gps_dop").values) EXPECT_TRUE(std::isnan(d));
    EXPECT_FALSE(ds.find_channel("gps_utc"));
    EXPECT_FALSE(ds.find_channel("gps_unix"));
    EXPECT_FALSE(ds.start_utc);
    ASSERT_TRUE(r->video);
    EXPECT_FALSE(r->video->utc_start);
}

// Each GPS5 fix takes the fix type and precision of its own payload; a
// payload that gives none leaves its fixes valid with an unknown precision.
TEST(VideoTelemetry, Gps5FixesTakeTheirPayloadsFixTypeAndPrecision) {
    struct Case {
        std::optional<Gps5Quality> first, second;
        std::vector<double> valid, dop;  // dop: NaN for unknown
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {Gps5Quality{0, 9999}, Gps5Quality{3, 154}, {0, 0, 1, 1}, {99.99, 99.99, 1.54, 1.54}},
        {Gps5Quality{2, 250}, Gps5Quality{1, 177}, {1, 1, 0, 0}, {2.5, 2.5, 1.77, 1.77}},
        {std::nullopt, Gps5Quality{3, 177}, {1, 1, 1, 1}, {nan, nan, 1.77, 1.77}},
    };
    int n = 0;
    for (const Case& c : cases) {
        TempFile f(gopro_file(false, c.first, c.second), "gps5q" + std::to_string(n++));
        auto r = gopro_telemetry_read(f.str());
        ASSERT_TRUE(r) << r.error().en;
        EXPECT_EQ(find_channel(r->dataset, "gps_valid").values, c.valid);
        const auto& dop = find_channel(r->dataset, "gps_dop").values;
        ASSERT_EQ(dop.size(), c.dop.size());
        for (std::size_t i = 0; i < dop.size(); ++i) {
            if (std::isnan(c.dop[i])) EXPECT_TRUE(std::isnan(dop[i])) << i;
            else EXPECT_DOUBLE_EQ(dop[i], c.dop[i]) << i;
        }
    }
}

TEST(VideoTelemetry, GoProChannelsPlacedOnAnOpenRecording) {
    TempFile f(gopro_file(true), "merge");
    VideoPlacement video{std::nullopt, f.str(), 2.0, false};
    auto shifted = read_gopro_channels(video, 1704110000.0);
    ASSERT_TRUE(shifted) << shifted.error().en;
    ASSERT_FALSE(shifted->empty());
    EXPECT_EQ(shifted->front().name, "GoPro:gps_lat");
    EXPECT_EQ(*shifted->front().time, (std::vector<double>{-2, -1.5, -1, -0.5}));

    video.utc_start = 1704110400.0;
    auto by_clock = read_gopro_channels(video, 1704110390.0);
    ASSERT_TRUE(by_clock);
    EXPECT_EQ(*by_clock->front().time, (std::vector<double>{8, 8.5, 9, 9.5}));

    Dataset open;
    open.time = {0, 10};
    open.channels.push_back(make_telemetry_channel("gps_lat", {1}, {0}, "°"));
    open.upsert_channels(std::move(*by_clock));
    EXPECT_EQ(open.channels[0].values, std::vector<double>{1});  // the recording's own channel is untouched
    EXPECT_TRUE(open.find_channel("GoPro:grav_x"));
}

TEST(VideoTelemetry, Errors) {
    const std::string missing = "/nonexistent/a08/clip.mp4";
    auto r = read_video_telemetry(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en.rfind("Unreadable GoPro telemetry in “/nonexistent/a08/clip.mp4”: ", 0), 0u) << r.error().en;
    EXPECT_EQ(r.error().fr.rfind("Télémétrie GoPro illisible dans « /nonexistent/a08/clip.mp4 » : ", 0), 0u);

    // A metadata track whose payloads hold no stream at all.
    TrackSpec meta;
    meta.durations = {1000};
    TempFile empty(make_mp4({meta}, {{klv_nest("DEVC", klv_text("DVNM", "Camera"))}}), "empty");
    auto e = gopro_telemetry_read(empty.str());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().en, "No usable telemetry in “" + empty.str() + "”.");
    EXPECT_EQ(e.error().fr, "Aucune télémétrie exploitable dans « " + empty.str() + " ».");
    EXPECT_FALSE(read_gopro_channels(VideoPlacement{std::nullopt, missing, 0, false}, std::nullopt));
}

TEST(VideoTelemetry, DatasetRangeAndChannelShape) {
    std::vector<Channel> chans;
    chans.push_back(make_telemetry_channel("a", {1, 2}, {NAN, 3, 5}, " "));
    chans.push_back(make_telemetry_channel("b", {1}, {-1, 2}, "V"));
    Dataset ds = build_telemetry_dataset("p", std::move(chans), 5.0);
    EXPECT_EQ(ds.time, (std::vector<double>{-1, 5}));
    EXPECT_FALSE(ds.channels[0].cal);  // a blank unit is no calibration
    EXPECT_EQ(ds.channels[1].cal, (ChannelCal{1, 0, "V"}));
    EXPECT_EQ(ds.start_utc, 5.0);
    EXPECT_TRUE(ds.warnings.empty());
    EXPECT_EQ(build_telemetry_dataset("p", {}, std::nullopt).time, (std::vector<double>{0, 0.000001}));
}

TEST(VideoTelemetry, ShiftUtcHours) {
    Dataset ds;
    ds.start_utc = 1000.0;
    ds.channels.push_back(make_telemetry_channel("gps_unix", {1000, 1001}, {0, 1}, "s"));
    for (double h : {0.0, double(NAN), double(INFINITY)}) {
        shift_utc_hours(ds, h);
        EXPECT_EQ(*ds.start_utc, 1000.0);
    }
    shift_utc_hours(ds, 1);
    EXPECT_EQ(*ds.start_utc, 4600.0);
    EXPECT_FALSE(ds.utc_hint);
    EXPECT_EQ(ds.channels[0].values, (std::vector<double>{4600, 4601}));
}

TEST(VideoTelemetry, RealGoProClips) {
    const auto karma = testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    auto k = read_video_telemetry(karma.string());
    ASSERT_TRUE(k) << k.error().en;
    const Dataset& kd = k->dataset;
    // The drone's camera stream has no GPS5/GPS9 (its positions are in other keys).
    EXPECT_FALSE(kd.find_channel("gps_lat"));
    EXPECT_EQ(find_channel(kd, "accl_x").values.size(), find_channel(kd, "accl_x").time->size());
    EXPECT_TRUE(kd.find_channel("gyro_z"));
    EXPECT_FALSE(kd.start_utc);
    EXPECT_NEAR(kd.time[1], 12.08, 0.05);

    const auto max = testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(max);
    auto m = read_video_telemetry(max.string());
    ASSERT_TRUE(m) << m.error().en;
    const Dataset& md = m->dataset;
    // A GPS5 camera with a 3D fix in every payload (GPSF 3) and a precision
    // of 1.54 or 1.77 (GPSP 154, 177); no absolute clock.
    const auto& valid = find_channel(md, "gps_valid").values;
    ASSERT_GT(valid.size(), 100u);
    for (double v : valid) ASSERT_EQ(v, 1.0);
    const auto& dop = find_channel(md, "gps_dop").values;
    ASSERT_EQ(dop.size(), valid.size());
    bool seen154 = false, seen177 = false;
    for (double d : dop) {
        ASSERT_TRUE(d == 1.54 || d == 1.77) << d;
        seen154 |= d == 1.54;
        seen177 |= d == 1.77;
    }
    EXPECT_TRUE(seen154 && seen177);
    EXPECT_FALSE(md.find_channel("gps_unix"));
    EXPECT_FALSE(md.start_utc);
    EXPECT_NEAR(find_channel(md, "gps_lat").values[0], 33.13, 0.05);
    EXPECT_NEAR(find_channel(md, "gps_lng").values[0], -117.33, 0.05);
    for (const char* name : {"grav_x", "grav_y", "grav_z", "cori_w", "cori_x", "cori_y", "cori_z", "wrgb_r"})
        EXPECT_TRUE(md.find_channel(name)) << name;
    ASSERT_TRUE(m->video);
    EXPECT_EQ(m->video->path, max.string());
    EXPECT_FALSE(m->video->utc_start);
    EXPECT_FALSE(m->video->is_360);  // shot in hero mode
    EXPECT_LT(md.time[0], md.time[1]);
}

TEST(VideoTelemetry, GoProChannelsMergedBeforeInstallKeepTheirCalibrations) {
    const auto karma = testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    Dataset rec;
    rec.time = {0, 1, 2};
    Channel v;
    v.name = "v";
    v.values = {1, 2, 3};
    rec.channels.push_back(v);
    VideoPlacement video;
    video.path = karma.string();
    const GoProMerge merged = merge_gopro_channels(rec, video);
    ASSERT_GT(merged.count, 0u);
    EXPECT_FALSE(merged.calibrations.empty()) << "the camera's units come as calibrations";
    EXPECT_EQ(rec.channels.size(), 1 + merged.count);
    for (const auto& [name, cal] : merged.calibrations) {
        const auto i = rec.find_channel(name);
        ASSERT_TRUE(i) << name;
        EXPECT_EQ(name.rfind("GoPro:", 0), 0u) << name;
        EXPECT_EQ(rec.channels[*i].cal, cal) << name;
    }
    // Merged again, the channels are replaced in place, not added twice.
    EXPECT_EQ(merge_gopro_channels(rec, video).count, merged.count);
    EXPECT_EQ(rec.channels.size(), 1 + merged.count);

    video.path = (std::filesystem::temp_directory_path() / "vorn_no_such_video.mp4").string();
    EXPECT_EQ(merge_gopro_channels(rec, video).count, 0u) << "a video without telemetry merges nothing";
}

namespace {

bool has_warning(const Dataset& ds, std::string_view part) {
    for (const std::string& w : ds.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

// No GPS value that cannot be, none marked valid without a value, and a
// distance (speed integrated) that never runs backwards.
void expect_possible_gps(const Dataset& ds, const std::string& what) {
    const auto& lat = find_channel(ds, "gps_lat").values;
    const auto& lng = find_channel(ds, "gps_lng").values;
    const auto& kmh = find_channel(ds, "gps_speed_kmh").values;
    const auto& valid = find_channel(ds, "gps_valid").values;
    for (std::size_t i = 0; i < lat.size(); ++i) {
        // NaN compares false both ways: a missing value passes, an impossible one fails.
        EXPECT_FALSE(std::abs(lat[i]) > 90.0) << what << " " << i;
        EXPECT_FALSE(std::abs(lng[i]) > 180.0) << what << " " << i;
        EXPECT_FALSE(std::abs(kmh[i]) > 1000.0) << what << " " << i;
        EXPECT_FALSE(valid[i] == 1.0 && (std::isnan(lat[i]) || std::isnan(lng[i]) || std::isnan(kmh[i])))
            << what << " " << i;
    }
    const auto d = distance_series(ds);
    ASSERT_TRUE(d) << what;
    double last = 0;
    for (double v : d->values) {
        if (std::isnan(v)) continue;
        EXPECT_GE(v, last) << what;
        last = v;
    }
}

} // namespace

// Values that cannot be are not values: a scale of 0, positions off the
// globe and speeds no car reaches are NaN and not valid, kept out of the
// distance, and said once per stream.
TEST(VideoTelemetry, ImpossibleGoProValuesAreNotValid) {
    const English english;
    auto file = [](const Buf& first) {
        TrackSpec meta;
        meta.durations = {1000, 1000};
        return make_mp4({meta}, {{first, payload(1, false, 0)}});
    };
    auto gps_payload = [](std::vector<std::vector<std::int64_t>> gps, Buf grav_scal) {
        Buf grav_items = grav_scal;
        append(grav_items, klv_s16("GRAV", {{1, 2, 3}, {4, 5, 6}}));
        return klv_nest("DEVC", cat({strm({klv_s32("GPS5", gps)}), strm({grav_items})}));
    };
    Buf damaged_scal = klv_s16("SCAL", {{100}});
    damaged_scal[4] = 'F';  // a FourCC: no number
    struct Case {
        const char* what;
        Buf first;
        std::vector<double> valid;  // gps_valid of the first payload's fixes
        const char* warning;
    };
    const Case cases[] = {
        {"latitude past the pole", gps_payload({{91, 7, 100, 10, 10}, {45, 7, 100, 10, 10}}, {}), {0, 1},
         "1 impossible GPS sample"},
        {"longitude past the date line", gps_payload({{45, 7, 100, 10, 10}, {45, -181, 100, 10, 10}}, {}), {1, 0},
         "1 impossible GPS sample"},
        {"speed no car reaches", gps_payload({{45, 7, 100, 278, 10}, {45, 7, 100, -2000000, 10}}, {}), {0, 0},
         "2 impossible GPS sample"},
        {"scale of 0", gps_payload({{45, 7, 100, 10, 10}, {45, 7, 100, 10, 10}}, klv_s16("SCAL", {{0}})), {1, 1},
         "“GRAV” has a scale of 0"},
        {"damaged scale", gps_payload({{45, 7, 100, 10, 10}, {45, 7, 100, 10, 10}}, damaged_scal), {1, 1},
         "“GRAV” has a damaged scale"},
    };
    int n = 0;
    for (const Case& c : cases) {
        TempFile f(file(c.first), "impossible" + std::to_string(n++));
        auto r = gopro_telemetry_read(f.str());
        ASSERT_TRUE(r) << r.error().en;
        const Dataset& ds = r->dataset;
        const auto& valid = find_channel(ds, "gps_valid").values;
        ASSERT_EQ(valid.size(), 4u) << c.what;
        EXPECT_EQ(std::vector<double>(valid.begin(), valid.begin() + 2), c.valid) << c.what;
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(std::isnan(find_channel(ds, "gps_lat").values[i]), c.valid[i] == 0) << c.what << " " << i;
        EXPECT_EQ(ds.warnings.size(), 1u) << c.what;
        EXPECT_TRUE(has_warning(ds, c.warning)) << c.what << ": " << (ds.warnings.empty() ? "" : ds.warnings[0]);
        expect_possible_gps(ds, c.what);
        const auto& grav = find_channel(ds, "grav_x").values;
        EXPECT_EQ(std::isnan(grav[0]), std::string(c.what).find("scale") != std::string::npos) << c.what;
        EXPECT_EQ(grav[2], 1.0) << c.what << ": the next payload reads as ever";
    }

    const LangGuard french(0);
    TempFile f(file(gps_payload({{91, 7, 100, 10, 10}, {45, 7, 100, 10, 10}}, {})), "impossible_fr");
    auto fr = gopro_telemetry_read(f.str());
    ASSERT_TRUE(fr);
    EXPECT_TRUE(has_warning(fr->dataset, "1 point(s) GPS impossible(s)")) << fr->dataset.warnings[0];
}

namespace {

// The metadata samples (offset, size, start in seconds) of a GoPro file.
struct MetaSample {
    std::uint64_t offset;
    std::uint32_t size;
    double time;
};
std::vector<MetaSample> meta_samples(const std::filesystem::path& path) {
    auto info = tesk::mp4::open_mp4_file(path);
    EXPECT_TRUE(info);
    std::vector<MetaSample> out;
    if (!info) return out;
    for (const auto& t : info->tracks) {
        if (t.codec != tesk::FourCc("gpmd")) continue;
        for (const auto& s : t.samples) out.push_back({s.offset, s.size, double(s.decode_time) / t.timescale});
    }
    return out;
}

// File offset of the header of the first item `k` inside a stream of the
// payload at `at`, and of that stream's "SCAL".
struct ItemAt {
    std::uint64_t item = 0, scal = 0;
};
ItemAt find_in_payload(const Buf& file, const MetaSample& at, std::uint32_t k) {
    using namespace tesk::gpmf;
    const tesk::Bytes payload(file.data() + at.offset, at.size);
    for (std::uint64_t devc : find_devc_offsets(payload)) {
        KlvCursor dc{payload, devc};
        const auto d = klv_next(dc);
        KlvCursor sc{d->data};
        for (std::uint64_t spos = sc.pos; auto strm = klv_next(sc); spos = sc.pos) {
            ItemAt found;
            KlvCursor ic{strm->data};
            for (std::uint64_t ipos = ic.pos; auto it = klv_next(ic); ipos = ic.pos) {
                // Item header offset in the file: payload + container headers + position.
                const std::uint64_t base = at.offset + devc + 8 + spos + 8 + ipos;
                if (it->key == key("SCAL")) found.scal = base;
                if (it->key == k) {
                    found.item = base;
                    return found;
                }
            }
        }
    }
    ADD_FAILURE() << "no such item";
    return {};
}

std::vector<double> samples_from(const Channel& ch, double t0) {
    std::vector<double> out;
    for (std::size_t i = 0; i < ch.values.size(); ++i)
        if ((*ch.time)[i] >= t0) out.push_back(ch.values[i]);
    return out;
}

} // namespace

// The real clip damaged as cards and transfers damage files: each damage is
// said, nothing impossible is read, and everything after the damaged payload
// reads exactly as in the whole clip.
TEST(VideoTelemetry, DamagedRealClipSaysWhatItLeftOut) {
    const English english;
    const auto max = testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(max);
    std::ifstream in(max, std::ios::binary);
    const Buf whole((std::istreambuf_iterator<char>(in)), {});
    const auto meta = meta_samples(max);
    ASSERT_GE(meta.size(), 4u);
    auto whole_read = read_video_telemetry(max.string());
    ASSERT_TRUE(whole_read);
    const Dataset& intact = whole_read->dataset;
    EXPECT_TRUE(intact.warnings.empty());

    const ItemAt accl = find_in_payload(whole, meta[0], tesk::gpmf::key("ACCL"));
    const ItemAt gps5 = find_in_payload(whole, meta[0], tesk::gpmf::key("GPS5"));
    ASSERT_TRUE(accl.item && accl.scal && gps5.item);
    std::mt19937 rng(129);
    struct Case {
        const char* what;
        std::function<void(Buf&)> damage;
        const char* warning;
        // Every sample from here on reads as in the whole clip. Samples timed
        // by their stream's clock may run a little past their payload's end.
        double intact_from;
    };
    const Case cases[] = {
        {"second payload zeroed",
         [&](Buf& b) { std::fill_n(b.begin() + std::ptrdiff_t(meta[1].offset), meta[1].size, 0); },
         "1 unreadable payload(s) (first at 1.00 s)", meta[3].time},
        {"ACCL scale of 0",
         [&](Buf& b) {
             const std::size_t len = std::size_t(b[accl.scal + 5]) * ((b[accl.scal + 6] << 8) | b[accl.scal + 7]);
             std::fill_n(b.begin() + std::ptrdiff_t(accl.scal + 8), len, 0);
         },
         "“ACCL” has a scale of 0", meta[2].time},
        {"random bytes in the first GPS5 block",
         [&](Buf& b) {
             for (std::size_t i = 0; i < 200; ++i) b[gps5.item + 8 + i] = std::uint8_t(rng());
         },
         "impossible GPS sample", meta[2].time},
        {"ACCL repeat count past its stream",
         [&](Buf& b) { b[accl.item + 6] = b[accl.item + 7] = 0xFF; }, "unreadable “ACCL” block", meta[2].time},
    };
    int n = 0;
    for (const Case& c : cases) {
        Buf bad = whole;
        c.damage(bad);
        TempFile f(bad, "damaged" + std::to_string(n++));
        auto r = read_video_telemetry(f.str());
        ASSERT_TRUE(r) << c.what << ": " << r.error().en;
        const Dataset& ds = r->dataset;
        EXPECT_TRUE(has_warning(ds, c.warning)) << c.what << ": " << (ds.warnings.empty() ? "none" : ds.warnings[0]);
        expect_possible_gps(ds, c.what);
        for (const char* name : {"accl_x", "gyro_z", "gps_speed_kmh", "gps_lat", "grav_y"}) {
            const auto& got = find_channel(ds, name);
            const auto& want = find_channel(intact, name);
            EXPECT_EQ(samples_from(got, c.intact_from), samples_from(want, c.intact_from)) << c.what << " " << name;
        }
    }

    // A lost second is a gap: the second before keeps its own times, and
    // nothing is interpolated across the lost one.
    Buf bad = whole;
    std::fill_n(bad.begin() + std::ptrdiff_t(meta[1].offset), meta[1].size, 0);
    TempFile f(bad, "lost_second");
    auto lost = read_video_telemetry(f.str());
    ASSERT_TRUE(lost);
    auto at = [](const Dataset& ds, const char* name, double t) {
        const Channel& ch = find_channel(ds, name);
        return resample_linear(*ch.time, ch.values, std::vector<double>{t})[0];
    };
    EXPECT_NEAR(at(lost->dataset, "gps_speed_kmh", 0.153), at(intact, "gps_speed_kmh", 0.153), 0.03);
    EXPECT_NEAR(at(lost->dataset, "accl_x", 0.153), at(intact, "accl_x", 0.153), 0.05);
    for (const char* name : {"gps_speed_kmh", "accl_x", "grav_x"}) {
        EXPECT_TRUE(std::isfinite(at(intact, name, 1.153))) << name;
        EXPECT_TRUE(std::isnan(at(lost->dataset, name, 1.153))) << name;
    }
}

// Streams lost inside a payload that is otherwise read: its second half
// zeroed, or one stream's repeat count past its stream. Each stream of the
// payload before keeps its samples within that payload's second, the lost
// part is a gap, and the warning names what was lost.
TEST(VideoTelemetry, StreamLostInsideARealPayloadIsAGap) {
    const English english;
    const auto max = testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(max);
    std::ifstream in(max, std::ios::binary);
    const Buf whole((std::istreambuf_iterator<char>(in)), {});
    const auto meta = meta_samples(max);
    ASSERT_GE(meta.size(), 5u);
    auto whole_read = read_video_telemetry(max.string());
    ASSERT_TRUE(whole_read);
    const Dataset& intact = whole_read->dataset;
    const ItemAt accl = find_in_payload(whole, meta[3], tesk::gpmf::key("ACCL"));
    ASSERT_TRUE(accl.item);
    auto at = [](const Dataset& ds, const char* name, double t) {
        const Channel& ch = find_channel(ds, name);
        return resample_linear(*ch.time, ch.values, std::vector<double>{t})[0];
    };

    struct Case {
        const char* what;
        std::function<void(Buf&)> damage;
        const char* warning;
        std::vector<const char*> gapped;  // channels with a gap in the fourth second
    };
    const Case cases[] = {
        {"fourth payload's second half zeroed",
         [&](Buf& b) {
             std::fill_n(b.begin() + std::ptrdiff_t(meta[3].offset + meta[3].size / 2), meta[3].size - meta[3].size / 2,
                         0);
         },
         "lost in 1 damaged payload(s) (first at 3.00 s)", {"gps_speed_kmh", "gps_lat", "grav_x", "cori_w"}},
        {"ACCL repeat count of 65,535", [&](Buf& b) { b[accl.item + 6] = b[accl.item + 7] = 0xFF; },
         "unreadable “ACCL” block", {"accl_x"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buf bad = whole;
        c.damage(bad);
        TempFile f(bad, "stream_lost" + std::to_string(n++));
        auto r = read_video_telemetry(f.str());
        ASSERT_TRUE(r) << r.error().en;
        const Dataset& ds = r->dataset;
        ASSERT_EQ(ds.warnings.size(), 1u) << ds.warnings[0];
        EXPECT_TRUE(has_warning(ds, c.warning)) << ds.warnings[0];
        expect_possible_gps(ds, c.what);
        for (const char* name : c.gapped) {
            // The third second reads as in the whole clip, within its own span.
            // Everything from the third second up to the middle of the fourth:
            // in the damaged clip, all of it is the third payload's, within its
            // second (a stream timed by its own clock may end a little past it).
            const auto third = [&](const Dataset& from, double until, bool damaged) {
                const Channel& ch = find_channel(from, name);
                std::vector<double> v;
                for (std::size_t i = 0; i < ch.values.size(); ++i) {
                    const double t = (*ch.time)[i];
                    if (t >= meta[2].time && t < until && std::isfinite(ch.values[i])) {
                        if (damaged) {
                            EXPECT_LT(t, meta[3].time + 0.1) << name;
                        }
                        v.push_back(ch.values[i]);
                    }
                }
                return v;
            };
            const auto got = third(ds, 3.5, true);
            EXPECT_FALSE(got.empty()) << name;
            const auto want = third(intact, 4.0, false);
            ASSERT_GE(want.size(), got.size()) << name;
            EXPECT_EQ(got, std::vector<double>(want.begin(), want.begin() + std::ptrdiff_t(got.size()))) << name;
            EXPECT_TRUE(std::isnan(at(ds, name, 3.5))) << name;
            EXPECT_TRUE(std::isfinite(at(ds, name, 4.5))) << name;
        }
    }
    // What is not lost reads as ever: the half still there and the seconds after.
    Buf bad = whole;
    std::fill_n(bad.begin() + std::ptrdiff_t(meta[3].offset + meta[3].size / 2), meta[3].size - meta[3].size / 2, 0);
    TempFile f(bad, "stream_lost_kept");
    auto r = read_video_telemetry(f.str());
    ASSERT_TRUE(r);
    EXPECT_NEAR(at(r->dataset, "accl_x", 3.5), at(intact, "accl_x", 3.5), 1e-9);
    const LangGuard french(0);
    auto fr = read_video_telemetry(f.str());
    ASSERT_TRUE(fr);
    EXPECT_TRUE(has_warning(fr->dataset, "« GPS5 »")) << fr->dataset.warnings[0];
}

// One bit of a container key flipped in a real clip: the accelerometer's
// stream, or the second of the two devices a payload holds. The container
// is read by its layout, the damaged key is said in the user's language, and
// every channel reads as in the whole clip.
TEST(VideoTelemetry, FlippedContainerKeyOfARealClipIsSaid) {
    const auto karma = testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    std::ifstream in(karma, std::ios::binary);
    const Buf whole((std::istreambuf_iterator<char>(in)), {});
    const auto meta = meta_samples(karma);
    ASSERT_GE(meta.size(), 5u);
    auto whole_read = read_video_telemetry(karma.string());
    ASSERT_TRUE(whole_read);
    const Dataset& intact = whole_read->dataset;
    ASSERT_TRUE(intact.warnings.empty());

    const tesk::Bytes payload(whole.data() + meta[4].offset, meta[4].size);
    const auto devc = tesk::gpmf::find_devc_offsets(payload);
    ASSERT_EQ(devc.size(), 2u);
    const ItemAt accl = find_in_payload(whole, meta[4], tesk::gpmf::key("ACCL"));
    const std::string_view strm_key = "STRM";
    const auto strm = std::find_end(whole.begin() + std::ptrdiff_t(meta[4].offset),
                                    whole.begin() + std::ptrdiff_t(accl.item), strm_key.begin(), strm_key.end());
    struct Case {
        const char* what;
        std::size_t key_at;  // file offset of the key whose second byte is flipped
        const char* en;
        const char* fr;
    };
    const Case cases[] = {
        {"accelerometer stream", std::size_t(strm - whole.begin()), "“SVRM” block with a damaged key read as “STRM”",
         "bloc « SVRM » à la clé abîmée, lu comme « STRM »"},
        {"second device", std::size_t(meta[4].offset + devc[1]), "“DGVC” block with a damaged key read as “DEVC”",
         "bloc « DGVC » à la clé abîmée, lu comme « DEVC »"},
    };
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
                   return x == y || (std::isnan(x) && std::isnan(y));
               });
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buf bad = whole;
        bad[c.key_at + 1] ^= 0x02;
        TempFile f(bad, "flipped" + std::to_string(n++));
        for (const std::uint8_t lang : {1, 0}) {
            const LangGuard language(lang);
            auto r = read_video_telemetry(f.str());
            ASSERT_TRUE(r) << r.error().en;
            const Dataset& ds = r->dataset;
            ASSERT_EQ(ds.warnings.size(), 1u);
            EXPECT_TRUE(has_warning(ds, lang ? c.en : c.fr)) << ds.warnings[0];
            ASSERT_EQ(ds.channels.size(), intact.channels.size());
            for (std::size_t i = 0; i < ds.channels.size(); ++i) {
                const Channel &got = ds.channels[i], &want = intact.channels[i];
                EXPECT_EQ(got.name, want.name);
                EXPECT_TRUE(same(got.values, want.values)) << got.name;
                EXPECT_EQ(got.time.has_value(), want.time.has_value()) << got.name;
                if (got.time && want.time) {
                    EXPECT_TRUE(same(*got.time, *want.time)) << got.name;
                }
            }
        }
    }
}
