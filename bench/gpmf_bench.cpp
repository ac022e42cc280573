// GoPro telemetry extraction: the real sample files, and one synthetic hour of
// telemetry at the cameras' rates inside a sparse 7 GB "video" file, so that
// reading anything but the metadata track's bytes would show at once.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../tests/libs/mp4_writer.h"
#include "tesk-gpmf/gopro.h"

namespace fs = std::filesystem;
using namespace vorn::test;

namespace {

fs::path testdata(const char* rel) {
    // The environment variable wins. Otherwise the path is taken from this source file's:
    // /x/repo/bench/gpmf_bench.cpp leads to /x/shared/testdata, beside the repository rather than
    // in it.
    if (const char* env = std::getenv("VORN_TESTDATA")) return fs::path(env) / rel;
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "testdata" / rel;
}

// One second of HERO-like telemetry: ACCL and GYRO at 200 Hz, GRAV and CORI at
// 60 Hz, GPS9 at 10 Hz, with the stream metadata the cameras write.
Buf one_second(int sec) {
    // Patterns of remainders make the data vary without a random generator, so each run builds the
    // same file. The values must stay within signed 16 bits; CORI reaches the limit at 32767.
    std::vector<std::vector<int>> accl(200), gyro(200), grav(60), cori(60);
    for (int i = 0; i < 200; ++i) {
        accl[std::size_t(i)] = {980 + (i * 7 + sec) % 31, (i * 3) % 97 - 48, (i * 5) % 61 - 30};
        gyro[std::size_t(i)] = {(i * 11) % 201 - 100, (i * 13) % 151 - 75, (i * 17) % 101 - 50};
    }
    for (int i = 0; i < 60; ++i) {
        grav[std::size_t(i)] = {(i * 3) % 100, 32000 - i, (i * 7) % 100};
        cori[std::size_t(i)] = {32767 - i, i, -i, i * 2};
    }
    std::vector<std::vector<std::int64_t>> gps9(10);
    for (int i = 0; i < 10; ++i)
        gps9[std::size_t(i)] = {459000000 + sec * 10 + i, 71000000 - i, 250000, 15000, 15100, 8766, 43200000 + sec * 1000 + i * 100, 120, 3};
    Buf gps_scal = klv_s32("SCAL", {{10000000, 10000000, 1000, 1000, 100, 1, 1000, 100, 1}});
    // Rewrites the header's element size to 4 and its count to 9, so that the scale reads as nine
    // separate divisors instead of one 36-byte row.
    gps_scal[5] = 4;
    gps_scal[7] = 9;
    const std::uint64_t stmp = std::uint64_t(sec) * 1000000;
    // Wraps data in a stream with a single scale for all its columns. GPS9 is nested by hand below
    // because it needs nine scales.
    auto stream = [&](const char* name, const char* unit, int scal, const Buf& data) {
        return klv_nest("STRM", cat({klv_u64("STMP", stmp), klv_u32("TSMP", std::uint32_t(sec)), klv_text("STNM", name),
                                     klv_text("SIUN", unit), klv_s16("SCAL", {{scal}}), data}));
    };
    Buf devc = cat({klv_u32("DVID", 1), klv_text("DVNM", "HERO12 Black"),
                    stream("Accelerometer", "m/s2", 100, klv_s16("ACCL", accl)),
                    stream("Gyroscope", "rad/s", 1000, klv_s16("GYRO", gyro)),
                    stream("Gravity Vector", "", 32767, klv_s16("GRAV", grav)),
                    stream("CameraOrientation", "", 32767, klv_s16("CORI", cori)),
                    klv_nest("STRM", cat({klv_u64("STMP", stmp), klv_text("STNM", "GPS"), gps_scal, klv_s32("GPS9", gps9)}))});
    return klv_nest("DEVC", devc);
}

struct SyntheticHour {
    fs::path path;
    std::uint64_t meta_bytes = 0;
    std::uint64_t file_bytes = 0;
};

// Layout: ftyp | mdat (per second: 30 video frames left as a hole, then one
// telemetry payload) | moov. The holes cost no disk space.
const SyntheticHour& synthetic_hour() {
    // Built on the first call only, so a run that filters out BM_SyntheticHour does not pay for
    // the file.
    static SyntheticHour h = [] {
        SyntheticHour out;
        out.path = fs::temp_directory_path() / ("vorn_gpmf_bench_" + std::to_string(::getpid()) + ".mp4");
        constexpr int kSeconds = 3600, kFps = 30;
        // 64 KiB × 30 frames × 3,600 s = 7,077,888,000 bytes of video that exist only as offsets.
        constexpr std::uint32_t kFrame = 64 * 1024;
        TrackSpec video;
        video.id = 1;
        video.handler = "vide";
        video.handler_name = "GoPro H.265";
        video.codec = "hvc1";
        video.width = 3840;
        video.height = 2160;
        // A frame lasts 1,000 ticks, so 30 of them fill one second of 30,000 ticks. The sample
        // durations and the track duration below rely on this.
        video.timescale = 30000;
        TrackSpec meta;
        meta.id = 2;
        meta.timescale = 1000;

        std::FILE* f = std::fopen(out.path.c_str(), "wb");
        Buf head = ftyp("avc1");
        put32(head, 1);
        put_str(head, "mdat");
        put64(head, 0);  // patched below
        std::fwrite(head.data(), 1, head.size(), f);
        std::uint64_t pos = head.size();
        for (int s = 0; s < kSeconds; ++s) {
            for (int i = 0; i < kFps; ++i) {
                // Frames are entered in the sample table but never written; only pos moves on.
                video.offsets.push_back(pos);
                video.sizes.push_back(kFrame);
                video.durations.push_back(1000);
                pos += kFrame;
            }
            Buf p = one_second(s);
            // Jumps over the second's 1,966,080 bytes of frames, which leaves the hole. Positions
            // pass 2 GB, hence fseeko with off_t rather than fseek.
            fseeko(f, off_t(pos), SEEK_SET);
            std::fwrite(p.data(), 1, p.size(), f);
            meta.offsets.push_back(pos);
            meta.sizes.push_back(std::uint32_t(p.size()));
            meta.durations.push_back(1000);
            pos += p.size();
            out.meta_bytes += p.size();
        }
        video.duration = std::uint64_t(kSeconds) * 30000;
        meta.duration = std::uint64_t(kSeconds) * 1000;
        // head ends with the 16-byte mdat header, so head.size() - 16 is where that box starts.
        // The size runs from there to the end of the last payload.
        const std::uint64_t mdat_size = pos - (head.size() - 16);
        Buf m = moov({video, meta});
        // The file position is still just after the last payload, which is where the movie box
        // belongs. This write must come before the seek back to the header.
        std::fwrite(m.data(), 1, m.size(), f);
        Buf size;
        put64(size, mdat_size);
        // The last 8 bytes of head are the 64-bit size left at 0 above.
        fseeko(f, off_t(head.size() - 8), SEEK_SET);
        std::fwrite(size.data(), 1, size.size(), f);
        std::fclose(f);
        out.file_bytes = pos + m.size();
        return out;
    }();
    return h;
}

// Deletes the synthetic file when the process exits. It rebuilds the path instead of calling
// synthetic_hour(), which would create the file if that benchmark had not run. The error code
// overload keeps a missing file from throwing.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove(fs::temp_directory_path() / ("vorn_gpmf_bench_" + std::to_string(::getpid()) + ".mp4"), ec);
    }
} cleanup;

// Adds up the sample sizes of the first metadata track, giving the bytes an extraction has to
// read. A file that does not open, or has no such track, gives 0.
std::uint64_t metadata_bytes(const fs::path& p) {
    auto info = tesk::mp4::open_mp4_file(p);
    if (!info) return 0;
    for (const auto& t : info->tracks)
        if (t.codec == tesk::FourCc("gpmd") || t.kind.tag == tesk::mp4::TrackKind::Metadata) {
            std::uint64_t n = 0;
            for (const auto& s : t.samples) n += s.size;
            return n;
        }
    return 0;
}

void extract_file(benchmark::State& state, const fs::path& path, std::uint64_t meta_bytes, double video_seconds) {
    if (!fs::exists(path)) {
        state.SkipWithError(("absent: " + path.string()).c_str());
        return;
    }
    std::size_t samples = 0;
    for (auto _ : state) {
        auto t = tesk::gpmf::read_gpmf_file_path(path);
        if (!t) {
            state.SkipWithError(t.error().text().c_str());
            return;
        }
        // Reset on each pass so that the counter shows one extraction's samples, not the total.
        samples = 0;
        for (const auto& s : t->series) samples += s.sample_count();
        benchmark::DoNotOptimize(t->series.data());
    }
    // Throughput is based on the telemetry bytes, not the file size, so the video does not inflate
    // it.
    state.SetBytesProcessed(std::int64_t(state.iterations() * meta_bytes));
    state.counters["telemetry_samples"] = double(samples);
    state.counters["metadata_MB"] = double(meta_bytes) / 1e6;
    state.counters["file_MB"] = double(fs::file_size(path)) / 1e6;
    // Seconds of extraction per hour of video.
    state.counters["s_per_video_hour"] =
        benchmark::Counter(double(state.iterations()) * video_seconds / 3600.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Karma(benchmark::State& state) {
    auto p = testdata("gopro/karma.mp4");
    extract_file(state, p, metadata_bytes(p), 13.013);
}
void BM_MaxHeroMode(benchmark::State& state) {
    auto p = testdata("gopro/max-heromode.mp4");
    extract_file(state, p, metadata_bytes(p), 10.543);
}
void BM_SyntheticHour(benchmark::State& state) {
    const SyntheticHour& h = synthetic_hour();
    extract_file(state, h.path, h.meta_bytes, 3600.0);
}

// Times payload parsing and series building without the MP4 layer. The file is read into memory
// before the loop, so disk access is not measured.
void raw_payload(benchmark::State& state, const char* rel) {
    auto p = testdata(rel);
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        state.SkipWithError(("absent: " + p.string()).c_str());
        return;
    }
    Buf bytes((std::istreambuf_iterator<char>(in)), {});
    for (auto _ : state) {
        tesk::gpmf::GpmfTelemetry t;
        // Fresh containers on each pass; append_payload adds to records, so reusing them would
        // make every iteration heavier than the last.
        std::vector<tesk::gpmf::PayloadRecord> records;
        tesk::gpmf::append_payload({bytes, 0.0, 1.0}, records, t);
        auto series = tesk::gpmf::build_series(records);
        benchmark::DoNotOptimize(series.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}
void BM_RawHero8(benchmark::State& state) { raw_payload(state, "gopro/hero8-grass.gpmf"); }
void BM_RawHero6(benchmark::State& state) { raw_payload(state, "gopro/hero6.gpmf"); }

} // namespace

BENCHMARK(BM_Karma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxHeroMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawHero8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawHero6)->Unit(benchmark::kMillisecond);
// Asks for at least two seconds of measurement. Building the file happens before the timed loop
// and is not part of it.
BENCHMARK(BM_SyntheticHour)->Unit(benchmark::kMillisecond)->MinTime(2.0);
