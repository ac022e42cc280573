#pragma once
// A scratch folder filled with what a folder analysis meets: QVR recordings
// with a UTC span, synthetic camera files (a movie header, optionally GPMF
// GPS fixes) and files with a forced modification time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/qvr/qvr_writer.h"
#include "libs/mp4_writer.h"

namespace vorn::test {

// 2024-05-01 10:00:00 UTC.
inline constexpr double kTen = 1714557600.0;
// Seconds from 1904-01-01 (the MP4 clock) to 1970-01-01.
inline constexpr std::uint32_t kMp4Epoch = 2082844800u;

struct GpsSample {
    double utc;  // Unix seconds
    int fix;     // 0, 2 or 3
};

// One GPS9 fix per one-second payload: fix k sits at k seconds into the video.
inline Buf gps9_payload(const GpsSample& s) {
    Buf scal = klv_s32("SCAL", {{1, 1, 1, 1, 1, 1, 1000, 100, 1}});
    scal[5] = 4;  // nine one-element scales, as GPS9 streams carry them
    scal[7] = 9;
    const double since_2000 = s.utc - 946684800.0;
    const auto days = static_cast<std::int64_t>(std::floor(since_2000 / 86400.0));
    const auto ms = static_cast<std::int64_t>(std::llround((since_2000 - double(days) * 86400.0) * 1000.0));
    const Buf gps = klv_s32("GPS9", {{45, 7, 100, 10, 10, days, ms, 120, s.fix}});
    return klv_nest("DEVC", cat({klv_u32("DVID", 1), klv_text("DVNM", "Camera"), klv_nest("STRM", cat({scal, gps}))}));
}

// A camera file: a movie header with `creation` (MP4 seconds, 0 for none)
// and `duration_ms`, and a GPMF track with one payload per GPS sample.
inline Buf camera_file(std::uint32_t creation, std::uint32_t duration_ms, const std::vector<GpsSample>& gps = {}) {
    std::vector<TrackSpec> tracks;
    std::vector<std::vector<Buf>> samples;
    if (!gps.empty()) {
        TrackSpec meta;
        std::vector<Buf> payloads;
        for (const GpsSample& s : gps) payloads.push_back(gps9_payload(s));
        tracks.push_back(meta);
        samples.push_back(payloads);
    }
    Buf file = make_mp4(tracks, samples);
    // The writer's movie header has no duration: set it, and the creation time.
    const char* at = nullptr;
    for (std::size_t i = 0; i + 4 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, "mvhd", 4) == 0) {
            at = reinterpret_cast<const char*>(file.data() + i);
            break;
        }
    EXPECT_NE(at, nullptr);
    const std::size_t p = std::size_t(at - reinterpret_cast<const char*>(file.data())) + 4 + 4;
    const auto be = [&](std::size_t o, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) file[o + k] = std::uint8_t(v >> (24 - 8 * k));
    };
    be(p, creation);
    be(p + 4, creation);
    be(p + 8, 1000);
    be(p + 12, duration_ms);
    return file;
}

class ScratchFolder : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (std::string("vorn_folder_") + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path put(const std::string& name, const Buf& bytes) const {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    std::filesystem::path put_text(const std::string& name, const std::string& text) const {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // A recording from `start` (UTC) lasting `seconds`, sampled every second.
    std::filesystem::path put_qvr(const std::string& name, double start, int seconds) const {
        Dataset ds;
        ds.start_utc = start;
        Channel v;
        v.name = "v";
        for (int i = 0; i <= seconds; ++i) {
            ds.time.push_back(i);
            v.values.push_back(i % 7);
        }
        ds.channels.push_back(std::move(v));
        const auto p = dir / name;
        EXPECT_TRUE(write_qvr_file(p.string(), ds, LapConfig{}, {}, std::nullopt));
        return p;
    }
    static void set_mtime(const std::filesystem::path& p, double unix_seconds) {
        using namespace std::chrono;
        const sys_time<nanoseconds> t{duration_cast<nanoseconds>(duration<double>(unix_seconds))};
        std::filesystem::last_write_time(p, file_clock::from_sys(t));
    }
};

} // namespace vorn::test
