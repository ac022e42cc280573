// Telemetry of a whole video file: track choice, timing, errors, real files,
// and every truncation of a small GoPro-like file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "libs/mp4_writer.h"
#include "support/testdata.h"
#include "tesk-gpmf/gopro.h"

using namespace tesk;
using namespace tesk::gpmf;
using namespace vorn::test;
namespace fs = std::filesystem;

namespace {

// One second of GoPro-like telemetry: ACCL at 200 Hz, GPS5 at 18 Hz.
Buf gopro_payload(int second, std::string_view name = "HERO12 Black") {
    std::vector<std::vector<int>> accl(200, {0, 0, 0});
    for (int i = 0; i < 200; ++i) accl[std::size_t(i)] = {980 + (i % 7), i % 50, -(i % 30)};
    std::vector<std::vector<std::int64_t>> gps(18, {0, 0, 0, 0, 0});
    for (int i = 0; i < 18; ++i)
        gps[std::size_t(i)] = {459000000 + second * 18 + i, 71000000, 250000, 15000 + i, 15100 + i};
    Buf gps_scal = klv_s32("SCAL", {{10000000, 10000000, 1000, 1000, 100}});
    gps_scal[5] = 4;
    gps_scal[7] = 5;
    Buf devc = cat({klv_u32("DVID", 1), klv_text("DVNM", name),
                    klv_nest("STRM", cat({klv_text("STNM", "Accelerometer"), klv_text("SIUN", "m/s2"),
                                          klv_s16("SCAL", {{100}}), klv_s16("ACCL", accl)})),
                    klv_nest("STRM", cat({klv_text("STNM", "GPS (Lat., Long., Alt., 2D speed, 3D speed)"), gps_scal,
                                          klv_s32("GPS5", gps)}))});
    return klv_nest("DEVC", devc);
}

TrackSpec video_track() {
    TrackSpec v;
    v.id = 1;
    v.handler = "vide";
    v.handler_name = "GoPro AVC";
    v.codec = "avc1";
    v.width = 64;
    v.height = 48;
    v.timescale = 30000;
    v.durations = {1001, 1001, 1001};
    return v;
}

TrackSpec meta_track(std::uint32_t timescale = 1000) {
    TrackSpec m;
    m.id = 2;
    m.timescale = timescale;
    m.durations = {timescale, timescale};
    return m;
}

Buf small_gopro_file() {
    Buf udta = klv_nest("DEVC", cat({klv_text("MINF", "HERO12 Black"), klv_text("FMWR", "H23.01.02")}));
    return make_mp4({video_track(), meta_track()}, {{Buf(40, 0xAA), Buf(30, 0xBB), Buf(20, 0xCC)},
                                                     {gopro_payload(0), gopro_payload(1)}},
                    udta);
}

} // namespace

TEST(GpmfFile, SyntheticGoProFile) {
    TempFile f(small_gopro_file());
    auto t = read_gpmf_file_path(f.path);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->device_name, "HERO12 Black");
    EXPECT_EQ(t->payload_count, 2u);
    EXPECT_DOUBLE_EQ(t->duration_s, 2.0);
    ASSERT_TRUE(t->camera);
    EXPECT_EQ(t->camera->firmware, "H23.01.02");
    const GpmfSeries* accl = t->stream_by_fourcc(key("ACCL"));
    ASSERT_TRUE(accl);
    EXPECT_EQ(accl->units, (std::vector<std::string>{"m/s2"}));
    ASSERT_EQ(accl->sample_count(), 400u);
    EXPECT_NEAR(accl->times[1], 0.005, 1e-12);  // 200 samples between payloads 1 s apart
    EXPECT_NEAR(accl->times[399], 1.995, 1e-12);
    EXPECT_DOUBLE_EQ(accl->values[3], 9.81);
    auto gps = t->gps_series();
    ASSERT_TRUE(gps);
    ASSERT_EQ(gps->size(), 36u);
    EXPECT_DOUBLE_EQ((*gps)[0].lat, 45.9);
    EXPECT_DOUBLE_EQ((*gps)[0].speed2d, 15.0);
    EXPECT_FALSE((*gps)[0].utc);
}

TEST(GpmfFile, TrackChoiceAndTimescale) {
    // A "meta" track whose codec is not gpmd is still taken when it comes first.
    TrackSpec other = meta_track(0);
    other.codec = "mett";
    other.durations = {7, 7};
    TempFile f(make_mp4({video_track(), other}, {{Buf(4)}, {gopro_payload(0), gopro_payload(1, "")}}));
    auto t = read_gpmf_file_path(f.path);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->duration_s, 0.0);  // timescale 0
    const GpmfSeries* accl = t->stream_by_fourcc(key("ACCL"));
    ASSERT_TRUE(accl);
    EXPECT_NEAR(accl->times[200], 7.0, 1e-12);  // raw units over 1

    // The first device name may be empty; a later one is taken.
    TempFile g(make_mp4({meta_track()}, {{gopro_payload(0, ""), gopro_payload(1, "Later")}}), "named");
    auto named = read_gpmf_file_path(g.path);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->device_name, "Later");
}

TEST(GpmfFile, Errors) {
    TempFile video_only(make_mp4({video_track()}, {{Buf(4)}}), "video");
    auto none = read_gpmf_file_path(video_only.path);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "no GPMF telemetry track ('gpmd') in this file");

    // A sample past the end of the file fails the whole read, before any buffer is sized by it.
    TrackSpec m = meta_track();
    m.sizes = {0x7FFFFFF0, 64};
    m.offsets = {1000, 1u << 30};
    Buf file = cat({ftyp(), moov({m})});
    TempFile past(file, "past");
    auto r = read_gpmf_file_path(past.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("I/O error: ", 0), 0u) << r.error().text();

    auto missing = read_gpmf_file_str("/nonexistent/file.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "I/O error: No such file or directory");
}

TEST(GpmfFile, EveryTruncationIsAnError) {
    // Movie box last (as GoPro writes it) and first (with the telemetry last in the file).
    const Buf tail_moov = small_gopro_file();
    TrackSpec m = meta_track();
    Buf p0 = gopro_payload(0), p1 = gopro_payload(1);
    Buf head = ftyp();
    m.sizes = {std::uint32_t(p0.size()), std::uint32_t(p1.size())};
    m.offsets = {0, 0};  // the movie box's size does not depend on the offsets
    const std::uint64_t moov_size = moov({m}).size();
    m.offsets = {head.size() + moov_size + 8, head.size() + moov_size + 8 + p0.size()};
    const Buf head_moov = cat({head, moov({m}), box("mdat", cat({p0, p1}))});
    ASSERT_TRUE(read_gpmf_file_path(TempFile(head_moov, "whole").path));

    for (const Buf* full : {&tail_moov, &head_moov}) {
        for (std::size_t n = 0; n < full->size(); ++n) {
            TempFile f(Buf(full->begin(), full->begin() + std::ptrdiff_t(n)), "cut");
            auto r = read_gpmf_file_path(f.path);
            ASSERT_FALSE(r) << "truncated at " << n;
        }
    }
}

// A payload that holds no whole device container (overwritten with zeros, or
// cut anywhere) is said, and its second stays a gap: the payload before it
// keeps its own times instead of being stretched over the lost one.
TEST(GpmfFile, UnreadablePayloadIsSaidAndLeftAsAGap) {
    TrackSpec m = meta_track();
    m.durations = {1000, 1000, 1000};
    const Buf p1 = gopro_payload(1);
    auto read = [&](const Buf& second) {
        TempFile f(make_mp4({m}, {{gopro_payload(0), second, gopro_payload(2)}}), "lost");
        auto t = read_gpmf_file_path(f.path);
        EXPECT_TRUE(t) << t.error().text();
        return t ? *t : GpmfTelemetry{};
    };
    const GpmfTelemetry whole = read(p1);
    EXPECT_TRUE(whole.faults.empty());
    const GpmfTelemetry lost = read(Buf(p1.size(), 0));
    ASSERT_EQ(lost.faults.size(), 1u);
    EXPECT_EQ(lost.faults[0].kind, GpmfFault::Kind::LostPayload);
    EXPECT_EQ(lost.faults[0].time, 1.0);

    const GpmfSeries* a = whole.stream_by_fourcc(key("ACCL"));
    const GpmfSeries* b = lost.stream_by_fourcc(key("ACCL"));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->sample_count(), 401u);  // two payloads and the row that closes the gap
    for (std::size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(b->times[i], a->times[i]) << i;
        ASSERT_EQ(b->values[3 * i], a->values[3 * i]) << i;
    }
    EXPECT_EQ(b->times[200], 1.0);
    EXPECT_TRUE(std::isnan(b->values[600]));
    EXPECT_EQ(b->times[201], 2.0);
    EXPECT_EQ(b->values[603], a->values[1200]);

    // Every cut of a payload: said, and nothing read from it.
    for (std::size_t n = 1; n < p1.size(); ++n) {
        GpmfTelemetry t;
        std::vector<PayloadRecord> records;
        append_payload({Bytes(p1.data(), n), 1.0, 1.0}, records, t);
        ASSERT_TRUE(records.empty()) << "cut at " << n;
        ASSERT_EQ(t.faults.size(), 1u) << "cut at " << n;
        ASSERT_EQ(t.faults[0].kind, GpmfFault::Kind::LostPayload) << "cut at " << n;
    }
}

TEST(GpmfFile, CorruptBytesNeverCrash) {
    const Buf good = small_gopro_file();
    std::mt19937 rng(7);
    TempFile f(good, "corrupt");
    for (int round = 0; round < 1500; ++round) {
        Buf bad = good;
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = std::uint8_t(rng());
        std::ofstream(f.path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
        auto r = read_gpmf_file_path(f.path);
        if (!r) {
            EXPECT_FALSE(r.error().text().empty());
        }
    }
}

TEST(GpmfFile, RealGoProFiles) {
    auto karma = testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    auto k = read_gpmf_file_path(karma);
    ASSERT_TRUE(k) << k.error().text();
    EXPECT_EQ(k->device_name, "Camera");
    EXPECT_FALSE(k->camera);  // no user-data GPMF box in this file
    EXPECT_NEAR(k->duration_s, 13.013, 1e-3);
    const GpmfSeries* accl = k->stream_by_fourcc(key("ACCL"));
    ASSERT_TRUE(accl);
    EXPECT_EQ(accl->stride, 3u);
    EXPECT_GT(accl->sample_count(), 2000u);
    // Gravity dominates one accelerometer axis.
    double sum = 0;
    for (double v : accl->component(0)) sum += v;
    EXPECT_NEAR(sum / double(accl->sample_count()), 9.8, 1.0);
    ASSERT_TRUE(k->stream_by_fourcc(key("GYRO")));

    auto max = testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(max);
    auto m = read_gpmf_file_path(max);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->device_name, "GoPro Max");
    ASSERT_TRUE(m->camera);
    EXPECT_EQ(m->camera->model, "GoPro Max");
    const GpmfSeries* grav = m->stream_by_fourcc(key("GRAV"));
    ASSERT_TRUE(grav);
    EXPECT_TRUE(grav->times_from_stmp);
    for (std::size_t i = 1; i < grav->times.size(); ++i) ASSERT_GT(grav->times[i], grav->times[i - 1]);
    auto gps = m->gps_series();
    ASSERT_TRUE(gps);
    ASSERT_FALSE(gps->empty());
    EXPECT_NEAR((*gps)[0].lat, 33.13, 0.05);
    EXPECT_NEAR((*gps)[0].lon, -117.33, 0.05);
}

// One byte of a gyroscope key damaged in one payload of a real clip: the
// gyroscope keeps every other payload and a gap there, said lost; no stream
// is made of the damaged key.
TEST(GpmfFile, RealClipWithADamagedStreamKey) {
    const auto karma = testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    std::ifstream in(karma, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto whole = read_gpmf_file_path(karma);
    ASSERT_TRUE(whole) << whole.error().text();
    const GpmfSeries* intact = whole->stream_by_fourcc(key("GYRO"));
    ASSERT_TRUE(intact);
    // The key of the sixth payload's gyroscope.
    std::size_t at = 0;
    for (int n = 0; n < 6; ++n) at = bytes.find("GYRO", at + 1);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = 'S';
    const fs::path dir = fs::temp_directory_path() / ("vorn_gpmf_stray_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "karma.mp4", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    auto damaged = read_gpmf_file_path(dir / "karma.mp4");
    fs::remove_all(dir);
    ASSERT_TRUE(damaged) << damaged.error().text();
    EXPECT_FALSE(damaged->stream_by_fourcc(key("GYSO")));
    EXPECT_EQ(damaged->series.size(), whole->series.size());
    const GpmfSeries* gyro = damaged->stream_by_fourcc(key("GYRO"));
    ASSERT_TRUE(gyro);
    EXPECT_LT(gyro->sample_count(), intact->sample_count());
    std::size_t nan_rows = 0;
    for (std::size_t i = 0; i < gyro->sample_count(); ++i) nan_rows += std::isnan(gyro->values[i * gyro->stride]);
    EXPECT_EQ(nan_rows, 1u);
    std::vector<std::uint32_t> lost;
    for (const GpmfFault& f : damaged->faults)
        if (f.kind == GpmfFault::Kind::LostStream) lost.push_back(f.key);
    EXPECT_EQ(lost, std::vector<std::uint32_t>{key("GYRO")});
    EXPECT_TRUE(whole->faults.empty());
}

TEST(GpmfFile, RealRawPayloads) {
    for (const char* name : {"gopro/hero8-grass.gpmf", "gopro/hero6.gpmf"}) {
        auto path = testdata(name);
        VORN_REQUIRE_TESTDATA(path);
        std::ifstream in(path, std::ios::binary);
        Buf bytes((std::istreambuf_iterator<char>(in)), {});
        GpmfTelemetry t;
        std::vector<PayloadRecord> records;
        append_payload({bytes, 0.0, 1.0}, records, t);
        auto series = build_series(records);
        auto find = [&](std::uint32_t k) {
            for (const auto& s : series)
                if (s.fourcc == k) return &s;
            return static_cast<const GpmfSeries*>(nullptr);
        };
        ASSERT_TRUE(find(key("ACCL"))) << name;
        ASSERT_TRUE(find(key("GYRO"))) << name;
        auto fixes = gps_fixes(series);
        ASSERT_TRUE(fixes) << name;
        EXPECT_FALSE(fixes->empty()) << name;
        if (std::string(name).find("hero8") != std::string::npos) {
            EXPECT_EQ(t.device_name, "HERO8 Black");
            const GpmfSeries* grav = find(key("GRAV"));
            ASSERT_TRUE(grav);
            EXPECT_EQ(grav->stride, 3u);
            EXPECT_TRUE(find(key("CORI")));
            EXPECT_EQ(find(key("ACCL"))->units, (std::vector<std::string>{"m/s\xC2\xB2"}));
        } else {
            EXPECT_EQ(t.device_name, "Hero6 Black");
        }
    }
}
