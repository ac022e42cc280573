// Telemetry of a whole video file: track choice, timing, errors, real files,
// every truncation of a small GoPro-like file, and damaged container keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <tuple>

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

namespace {

// A drone's device, written beside the camera's in the same payload.
Buf drone_device(int second) {
    std::vector<std::vector<int>> magn(24, {0, 0, 0});
    for (int i = 0; i < 24; ++i) magn[std::size_t(i)] = {100 + second * 24 + i, -i, i % 5};
    return klv_nest("DEVC", cat({klv_u32("DVID", 2), klv_text("DVNM", "Drone"),
                                 klv_nest("STRM", cat({klv_text("STNM", "Magnetometer"), klv_s16("SCAL", {{10}}),
                                                       klv_s16("MAGN", magn)})),
                                 klv_nest("STRM", cat({klv_s16("ATTD", {{1, 2, 3}, {4, 5, second}})}))}));
}

// Payloads read as a file's metadata track reads them, one second each.
GpmfTelemetry read_payloads(const std::vector<Buf>& payloads) {
    GpmfTelemetry t;
    std::vector<PayloadRecord> records;
    for (std::size_t i = 0; i < payloads.size(); ++i) append_payload({payloads[i], double(i), 1.0}, records, t);
    finish_telemetry(records, t);
    return t;
}

// Offsets of the container keys of a payload: every top-level "DEVC" and
// every "STRM" inside one.
std::vector<std::size_t> container_keys(Bytes payload) {
    std::vector<std::size_t> out;
    for (const std::uint64_t devc : find_devc_offsets(payload)) {
        out.push_back(devc);
        KlvCursor dc{payload, devc};
        const auto d = klv_next(dc);
        KlvCursor sc{d->data};
        for (std::uint64_t at = sc.pos; auto it = klv_next(sc); at = sc.pos)
            if (it->key == key("STRM")) out.push_back(devc + 8 + at);
    }
    return out;
}

std::uint32_t key_at(const std::uint8_t* p) { return be32(p); }

// The series of two reads, to the last bit (NaN where NaN).
bool same_series(const GpmfTelemetry& a, const GpmfTelemetry& b) {
    const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
        return x.size() == y.size() &&
               std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
    };
    if (a.series.size() != b.series.size() || a.device_name != b.device_name || a.payload_count != b.payload_count)
        return false;
    for (std::size_t i = 0; i < a.series.size(); ++i) {
        const GpmfSeries &x = a.series[i], &y = b.series[i];
        if (x.fourcc != y.fourcc || x.name != y.name || x.units != y.units || x.stride != y.stride ||
            !same(x.times, y.times) || !same(x.values, y.values))
            return false;
    }
    return true;
}

using Fault = std::tuple<GpmfFault::Kind, std::uint32_t, double>;
std::vector<Fault> faults_of(const GpmfTelemetry& t) {
    std::vector<Fault> out;
    for (const GpmfFault& f : t.faults) out.emplace_back(f.kind, f.key, f.time);
    return out;
}

} // namespace

// Any one bit of a container key flipped, in a payload of one device or of
// two: the container is still known by its layout, its streams are read as
// they were, and the damaged key is said.
TEST(GpmfFile, FlippedContainerKeyIsSaidAndItsStreamsKept) {
    struct Layout {
        const char* what;
        std::function<Buf(int)> payload;
    };
    const Layout layouts[] = {
        {"one device", [](int s) { return gopro_payload(s); }},
        {"two devices", [](int s) { return cat({gopro_payload(s), drone_device(s)}); }},
    };
    for (const Layout& l : layouts) {
        const std::vector<Buf> payloads = {l.payload(0), l.payload(1), l.payload(2)};
        const GpmfTelemetry intact = read_payloads(payloads);
        ASSERT_TRUE(intact.faults.empty()) << l.what;
        const auto keys = container_keys(payloads[1]);
        ASSERT_EQ(keys.size(), std::string(l.what) == "one device" ? 3u : 6u);
        for (const std::size_t at : keys) {
            for (int bit = 0; bit < 32; ++bit) {
                std::vector<Buf> bad = payloads;
                bad[1][at + std::size_t(bit / 8)] ^= std::uint8_t(1u << (bit % 8));
                const GpmfTelemetry t = read_payloads(bad);
                const std::string what = fmt::format("{}: bit {} of the key at {}", l.what, bit, at);
                ASSERT_EQ(faults_of(t), (std::vector<Fault>{{GpmfFault::Kind::MendedKey, key_at(&bad[1][at]), 1.0}}))
                    << what;
                EXPECT_EQ(t.faults[0].read_as, key_at(&payloads[1][at])) << what;
                ASSERT_TRUE(same_series(t, intact)) << what;
            }
        }
    }
}

// A container whose key is damaged and whose layout does not hold together
// (an item inside it runs past it) is lost: the damaged key is said, the
// streams it held are said lost and left as a gap, and nothing is read from
// it. The rest of the payload reads as ever.
TEST(GpmfFile, DamagedContainerThatDoesNotHoldTogetherIsLost) {
    const auto two = [](int s) { return cat({gopro_payload(s), drone_device(s)}); };
    const auto damage = [](Buf& p, std::size_t container, std::string_view inner) {
        p[container + 1] ^= 0x02;
        const auto at = std::search(p.begin() + std::ptrdiff_t(container), p.end(), inner.begin(), inner.end());
        ASSERT_NE(at, p.end());
        at[6] = at[7] = 0xFF;  // a repeat count past its container
    };
    using Kind = GpmfFault::Kind;
    struct Case {
        const char* what;
        bool two_devices;
        std::size_t container;  // index among the middle payload's container keys
        const char* inner;
        std::vector<Fault> faults;
        std::vector<std::uint32_t> gapped;  // series with a NaN row closing the lost second
    };
    const std::uint32_t drone_key = key("DEVC") ^ 0x00020000u, strm_key = key("STRM") ^ 0x00020000u;
    const Case cases[] = {
        {"camera's accelerometer stream", true, 1, "ACCL",
         {{Kind::BadItem, strm_key, 1.0}, {Kind::LostStream, key("ACCL"), 1.0}}, {key("ACCL")}},
        {"drone's device", true, 3, "MAGN",
         {{Kind::BadItem, drone_key, 1.0}, {Kind::LostStream, key("MAGN"), 1.0}, {Kind::LostStream, key("ATTD"), 1.0}},
         {key("MAGN"), key("ATTD")}},
        {"the only device", false, 0, "GPS5", {{Kind::BadItem, drone_key, 1.0}, {Kind::LostPayload, 0, 1.0}},
         {key("ACCL"), key("GPS5")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Buf> payloads;
        for (int s = 0; s < 3; ++s) payloads.push_back(c.two_devices ? two(s) : gopro_payload(s));
        const GpmfTelemetry intact = read_payloads(payloads);
        std::vector<Buf> bad = payloads;
        damage(bad[1], container_keys(payloads[1]).at(c.container), c.inner);
        const GpmfTelemetry t = read_payloads(bad);
        EXPECT_EQ(faults_of(t), c.faults);
        ASSERT_EQ(t.series.size(), intact.series.size());
        for (std::size_t i = 0; i < t.series.size(); ++i) {
            const GpmfSeries &got = t.series[i], &want = intact.series[i];
            ASSERT_EQ(got.fourcc, want.fourcc);
            const bool gapped = std::find(c.gapped.begin(), c.gapped.end(), got.fourcc) != c.gapped.end();
            if (!gapped) {
                EXPECT_EQ(got.values, want.values) << got.fourcc;
                continue;
            }
            // The first and last seconds as they were; the middle one a
            // single NaN row at its start.
            const std::size_t n = want.sample_count() / 3;
            ASSERT_EQ(got.sample_count(), 2 * n + 1) << got.fourcc;
            for (std::size_t j = 0; j < n * got.stride; ++j) {
                ASSERT_EQ(got.values[j], want.values[j]) << got.fourcc;
                ASSERT_EQ(got.values[(n + 1) * got.stride + j], want.values[2 * n * got.stride + j]) << got.fourcc;
            }
            EXPECT_EQ(got.times[n], 1.0);
            for (std::size_t j = 0; j < got.stride; ++j) EXPECT_TRUE(std::isnan(got.values[n * got.stride + j]));
        }
    }
}

// Container keys of the real clips and raw payloads, each with one bit
// flipped (a different bit from key to key, so that every bit of the key is
// met): each is said, and no stream changes. A payload is read with the ones
// beside it, which is all a damaged payload is weighed against.
TEST(GpmfFile, FlippedContainerKeysOfRealFiles) {
    struct File {
        const char* name;
        bool raw;  // a raw payload, no MP4 around it
    };
    for (const File& file : {File{"gopro/karma.mp4", false}, File{"gopro/max-heromode.mp4", false},
                             File{"gopro/hero8-grass.gpmf", true}, File{"gopro/hero6.gpmf", true}}) {
        const auto path = testdata(file.name);
        VORN_REQUIRE_TESTDATA(path);
        std::ifstream in(path, std::ios::binary);
        const Buf bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<RawPayload> payloads;
        if (file.raw) {
            payloads.push_back({bytes, 0.0, 1.0});
        } else {
            auto info = mp4::open_mp4_file(path);
            ASSERT_TRUE(info);
            for (const auto& t : info->tracks) {
                if (t.codec != FourCc("gpmd")) continue;
                for (const auto& s : t.samples)
                    payloads.push_back({Bytes(bytes.data() + s.offset, s.size), double(s.decode_time) / t.timescale,
                                        double(s.duration) / t.timescale});
            }
        }
        ASSERT_FALSE(payloads.empty()) << file.name;
        // Payload i with the ones beside it, the middle one's bytes replaced.
        const auto read = [&](std::size_t i, Bytes middle) {
            GpmfTelemetry t;
            std::vector<PayloadRecord> records;
            for (std::size_t j = i == 0 ? 0 : i - 1; j < std::min(i + 2, payloads.size()); ++j)
                append_payload(j == i ? RawPayload{middle, payloads[j].time, payloads[j].duration} : payloads[j],
                               records, t);
            finish_telemetry(records, t);
            return t;
        };
        std::size_t flips = 0;
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            const GpmfTelemetry intact = read(i, payloads[i].bytes);
            ASSERT_TRUE(intact.faults.empty()) << file.name;
            for (const std::size_t at : container_keys(payloads[i].bytes)) {
                const int bit = int(flips % 32);
                Buf bad(payloads[i].bytes.begin(), payloads[i].bytes.end());
                bad[at + std::size_t(bit / 8)] ^= std::uint8_t(1u << (bit % 8));
                const GpmfTelemetry t = read(i, bad);
                const std::string what = fmt::format("{}: payload {}, key at {}, bit {}", file.name, i, at, bit);
                ASSERT_EQ(faults_of(t),
                          (std::vector<Fault>{{GpmfFault::Kind::MendedKey, key_at(&bad[at]), payloads[i].time}}))
                    << what;
                ASSERT_TRUE(same_series(t, intact)) << what;
                ++flips;
            }
        }
        EXPECT_GE(flips, 32u) << file.name;
    }
}
