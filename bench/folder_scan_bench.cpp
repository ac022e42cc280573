// The folder analysis over a season's folder: 100 one-hour QVR recordings
// (100 Hz, 8 channels) and 20 GoPro chapters (4 GB each, 512 s of GPMF
// telemetry with GPS9 and ACCL, the video data left as holes of a sparse
// file). Goals: the scan takes ≤ 2 s and reads under 5 % of the folder's
// bytes. Counters, all from one run: seconds, read_fraction = bytes read
// (the process's rchar) / bytes of the files, and ratio_to_touch = scan time /
// the time to open every file and read its first 64 KiB (the floor of any
// scan that looks at each file).
//
//   build/bench/folder_scan_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/import/analyse_dossier.h"
#include "core/qvr/qvr_writer.h"
#include "../tests/libs/mp4_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::test;
using Clock = std::chrono::steady_clock;

constexpr int kRecordings = 100;
constexpr int kChapters = 20;
constexpr int kChapterSeconds = 512;
// This is 4,294,967,296 bytes, one more than a 32-bit size field can hold, so write_chapter has to
// use the 64-bit form of the box size.
constexpr std::uint64_t kChapterBytes = 4ull << 30;
constexpr double kSeasonStart = 1714557600.0;  // 2024-05-01 10:00 UTC

// The bytes this process has read through system calls so far.
std::uint64_t bytes_read() {
    // The pseudo-file holds one "key: value" pair per line, which is why the key is compared with
    // its colon. rchar also counts reads answered from the page cache, so a warm cache does not
    // lower the figure.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    // Where the pseudo-file cannot be opened the loop never runs; both readings are then 0, and so
    // is read_fraction.
    return 0;
}

Buf gopro_second(int s, double utc) {
    Buf scal9 = klv_s32("SCAL", {{10000000, 10000000, 1000, 1000, 100, 1, 1000, 100, 1}});
    // Bytes 4 to 7 of a GPMF header are type, element size and a big-endian 16-bit count. The
    // patch declares nine elements of 4 bytes, one divisor for each GPS9 column; the 36 bytes of
    // data stay as they are.
    scal9[5] = 4;
    scal9[7] = 9;
    std::vector<std::vector<std::int64_t>> gps;
    for (int k = 0; k < 10; ++k) {
        // The offset is exactly 10,957 days, so the remainder below still counts from UTC
        // midnight. For the season's start, t = 767,872,800 s gives day 8887 and 36,000 s, stored
        // as 36,000,000 ms, which is 10:00.
        const double t = utc + s + k * 0.1 - 946684800.0;
        const auto days = static_cast<std::int64_t>(t / 86400.0);
        gps.push_back({455000000 + s * 10 + k, 65000000, 300000, 25000, 2500, days,
                       static_cast<std::int64_t>((t - double(days) * 86400.0) * 1000.0), 120, 3});
    }
    std::vector<std::vector<int>> accl;
    for (int k = 0; k < 200; ++k) accl.push_back({k % 50, 418, -(k % 7)});
    return klv_nest("DEVC", cat({klv_u32("DVID", 1), klv_text("DVNM", "HERO11 Black"),
                                 klv_nest("STRM", cat({klv_u64("STMP", std::uint64_t(s) * 1000000),
                                                       klv_text("STNM", "GPS (Lat., Long., Alt., 2D, 3D, days, secs, DOP, fix)"),
                                                       scal9, klv_s32("GPS9", gps)})),
                                 klv_nest("STRM", cat({klv_text("STNM", "Accelerometer"), klv_s16("SCAL", {{418}}),
                                                       klv_s16("ACCL", accl)}))}));
}

// A 4 GB chapter whose video samples are holes: the file takes only the
// telemetry and the movie box on disk.
void write_chapter(const fs::path& path, double utc) {
    Buf head = ftyp();
    // Taken before the mdat header is appended to head further down; afterwards head.size() would
    // no longer be the start of that box.
    const std::uint64_t mdat_at = head.size();
    std::vector<Buf> payloads;
    std::uint64_t telemetry = 0;
    for (int s = 0; s < kChapterSeconds; ++s) {
        payloads.push_back(gopro_second(s, utc));
        telemetry += payloads.back().size();
    }
    // The mdat header takes 16 bytes: a 4-byte size, the 4-byte type and the 8-byte extended size.
    // Telemetry comes straight after it, then the range claimed by the video.
    const std::uint64_t data_at = mdat_at + 16;
    const std::uint64_t video_at = data_at + telemetry;
    // The size includes the box's own header, so mdat ends at kChapterBytes, exactly where the
    // movie box is written.
    const std::uint64_t mdat_size = kChapterBytes - mdat_at;
    TrackSpec video{.id = 1, .handler = "vide", .handler_name = "GoPro AVC", .codec = "avc1", .sizes = {},
                    .offsets = {}, .durations = {}, .width = 3840, .height = 2160};
    // Keeping 8 MiB back and rounding down makes the last video sample end before the movie box.
    // Each sample is a little under 8,372,224 bytes, which fits the 32-bit sample size.
    const std::uint64_t per_second = (kChapterBytes - video_at - (8u << 20)) / kChapterSeconds;
    TrackSpec meta;
    meta.id = 2;
    std::uint64_t at = data_at;
    for (int s = 0; s < kChapterSeconds; ++s) {
        // These offsets must match the bytes written later: the payloads lie end to end from
        // data_at in the order of s, while the video samples only point into the hole.
        meta.offsets.push_back(at);
        meta.sizes.push_back(std::uint32_t(payloads[std::size_t(s)].size()));
        meta.durations.push_back(1000);
        at += payloads[std::size_t(s)].size();
        video.offsets.push_back(video_at + std::uint64_t(s) * per_second);
        video.sizes.push_back(std::uint32_t(per_second));
        video.durations.push_back(1000);
    }
    // Must equal the sum of the sample durations pushed above: 512 × 1000 = 512,000.
    video.duration = meta.duration = std::uint64_t(kChapterSeconds) * 1000;
    std::ofstream out(path, std::ios::binary);
    Buf mdat_head;
    // A size of 1 tells an MP4 reader that the real size follows the type as a 64-bit number.
    put32(mdat_head, 1);
    put_str(mdat_head, "mdat");
    put64(mdat_head, mdat_size);
    append(head, mdat_head);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    for (const Buf& p : payloads) out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    // Seeking past the written data and then writing leaves a gap that takes no disk blocks on a
    // file system with sparse files.
    out.seekp(std::streamoff(kChapterBytes));
    Buf m = moov({video, meta}, std::nullopt, std::uint32_t(utc + 2082844800.0));
    // The writer leaves the movie's duration at 0 (timescale 1000): a chapter lasts its telemetry.
    for (std::size_t i = 0; i + 24 <= m.size(); ++i)
        if (std::memcmp(m.data() + i, "mvhd", 4) == 0) {
            // From the type field, 20 bytes cover the type, version and flags, two 32-bit times
            // and the timescale. That holds for a version 0 box only. 512,000 is stored big-endian
            // as 00 07 D0 00.
            const std::uint32_t ms = kChapterSeconds * 1000;
            for (int k = 0; k < 4; ++k) m[i + 20 + std::size_t(k)] = std::uint8_t(ms >> (24 - 8 * k));
            break;
        }
    out.write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
}

// Writes one hour at 100 Hz: 360,000 rows 0.01 s apart, with eight sine channels of different
// frequencies.
void write_recording(const fs::path& path) {
    vorn::Dataset ds;
    ds.start_utc = kSeasonStart;
    const std::size_t n = 360'000;
    ds.time.resize(n);
    for (std::size_t i = 0; i < n; ++i) ds.time[i] = double(i) * 0.01;
    for (int c = 0; c < 8; ++c) {
        vorn::Channel ch;
        ch.name = fmt::format("ch{}", c);
        ch.values.resize(n);
        // Rounding before the last scaling keeps values on multiples of 0.01 between -10 and 10,
        // rather than full-precision noise in the low digits.
        for (std::size_t i = 0; i < n; ++i) ch.values[i] = std::round(1000 * std::sin(ds.time[i] * (c + 1) * 0.1)) * 0.01;
        ds.channels.push_back(std::move(ch));
    }
    if (!vorn::write_qvr_file(path.string(), ds, vorn::LapConfig{}, {}, std::nullopt))
        std::fprintf(stderr, "could not write %s\n", path.c_str());
}

// Owns the generated folder for the life of the process. The process id in its name keeps
// simultaneous runs apart.
struct Season {
    fs::path dir = fs::temp_directory_path() / fmt::format("vorn_folder_bench_{}", ::getpid());
    std::uint64_t bytes = 0;
    Season() {
        // Clears what an interrupted process with the same id may have left, which would otherwise
        // be scanned and counted too.
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_recording(dir / "run_000.qvr");
        // Only the first recording is encoded; the other 99 are byte copies, so all of them share
        // the same start time and content.
        for (int i = 1; i < kRecordings; ++i) fs::copy_file(dir / "run_000.qvr", dir / fmt::format("run_{:03}.qvr", i));
        for (int i = 0; i < kChapters; ++i)
            write_chapter(dir / fmt::format("GX{:02}0001.MP4", i + 1), kSeasonStart + 3600.0 * i);
        // file_size is the logical length, holes included, so the chapters alone add 80 GiB to the
        // denominator of read_fraction.
        for (const auto& e : fs::directory_iterator(dir)) bytes += e.file_size();
    }
    ~Season() { fs::remove_all(dir); }
};

// Opening every file and reading its first 64 KiB.
double touch_every_file(const fs::path& dir) {
    // One buffer serves all files. With 120 files the pass reads at most 7,864,320 bytes; a
    // shorter file simply gives fewer.
    std::vector<char> buf(64 << 10);
    const auto t0 = Clock::now();
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        in.read(buf.data(), std::streamsize(buf.size()));
        benchmark::DoNotOptimize(buf.data());
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_FolderScan(benchmark::State& state) {
    // Static, so the folder is built once, before the timed loop, and is removed when the process
    // exits.
    static Season season;
    auto [tx, rx] = vorn::make_channel<vorn::dossier::FolderScanMessage>();
    double seconds = 0, touch = 0;
    std::uint64_t read = 0;
    std::size_t links = 0;
    for (auto _ : state) {
        // Both the clock and the byte count are read around the scan alone. The drain and
        // touch_every_file come after the two differences are taken, so their cost stays out of
        // seconds and read_fraction.
        const std::uint64_t before = bytes_read();
        const auto t0 = Clock::now();
        const vorn::dossier::Correspondances c = vorn::dossier::analyse_dossier_scan(season.dir, tx);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        read += bytes_read() - before;
        links = c.liens.size();
        // Empties the scan's progress messages so that they do not pile up from one iteration to
        // the next.
        while (rx.try_recv()) {
        }
        // This runs inside the benchmark loop, so the library's own time per iteration covers scan
        // and touch together; the seconds counter gives the scan alone.
        touch += touch_every_file(season.dir);
    }
    const double runs = double(state.iterations());
    state.counters["seconds"] = seconds / runs;
    state.counters["read_fraction"] = double(read) / runs / double(season.bytes);
    // Both totals cover the same iterations, so their quotient needs no division by runs.
    state.counters["ratio_to_touch"] = touch > 0 ? seconds / touch : 0;
    state.counters["links"] = double(links);
}
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
