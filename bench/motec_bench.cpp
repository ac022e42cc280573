// Reading a 100 MB MoTeC ".ld" log: the header and channel chain, then every
// channel's samples decoded, scaled and given its own time base.
//
// The output (values and a time base per channel, 8 bytes each per sample) is
// about five times the file. On a machine where first-touching fresh pages is
// slow (virtual machines that hand freed memory back to the host), filling
// that output costs far more than decoding it; the last benchmark keeps freed
// memory in the process so that the decoding itself is what is measured.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/import/motec.h"

namespace {

namespace fs = std::filesystem;

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// 60 channels of about 1.7 MB each, the three sample types in turn, half of
// them scaled.
std::vector<std::uint8_t> make_log(std::size_t total_bytes) {
    constexpr std::size_t kChannels = 60, kFirst = 0x400, kStride = 104;
    const std::size_t data_area = kFirst + kChannels * kStride;
    const std::size_t per_channel = (total_bytes - data_area) / kChannels / 4 * 4;
    std::vector<std::uint8_t> b(data_area + per_channel * kChannels, 0);
    put32(b, 0, 0x40);
    put32(b, 8, kFirst);
    put32(b, 12, std::uint32_t(data_area));
    put16(b, 86, kChannels);
    std::memcpy(&b[94], "23/11/2005", 10);
    std::memcpy(&b[126], "09:53:00", 8);
    for (std::size_t i = 0; i < kChannels; ++i) {
        const std::size_t r = kFirst + i * kStride, data = data_area + i * per_channel;
        const int kind = int(i % 3);  // i16, i32, f32
        const std::uint16_t size = kind == 0 ? 2 : 4;
        put32(b, r, i == 0 ? 0 : std::uint32_t(r - kStride));
        put32(b, r + 4, i + 1 == kChannels ? 0 : std::uint32_t(r + kStride));
        put32(b, r + 8, std::uint32_t(data));
        put32(b, r + 12, std::uint32_t(per_channel / size));
        put16(b, r + 20, size);
        put16(b, r + 22, std::uint16_t(i % 2 ? 1000 : 100));
        put16(b, r + 26, 1);  // multiplier
        put16(b, r + 28, 1);  // scale
        put16(b, r + 30, i % 2 ? 1 : 0);
        const std::string name = "Channel " + std::to_string(i);
        std::memcpy(&b[r + 32], name.data(), name.size());
        std::memcpy(&b[r + 64], "unit", 4);
        b[r + 101] = kind == 2 ? 3 : 1;
        for (std::size_t k = 0; k + size <= per_channel; k += size) {
            if (kind == 2) {
                const float v = float(k % 977) * 0.5f;
                std::memcpy(&b[data + k], &v, 4);
            } else {
                put16(b, data + k, std::uint16_t(k * 7));
            }
        }
    }
    return b;
}

const std::vector<std::uint8_t>& log_bytes() {
    static const std::vector<std::uint8_t> bytes = make_log(100u << 20);
    return bytes;
}

void read_file_loop(benchmark::State& state, bool warm_up) {
    const fs::path path = fs::temp_directory_path() / "vorn_motec_bench.ld";
    {
        const auto& b = log_bytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    if (warm_up) (void)vorn::read_motec_ld(path.string());
    for (auto _ : state) {
        auto ds = vorn::read_motec_ld(path.string());
        if (!ds.ok()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(ds);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(log_bytes().size()));
    fs::remove(path);
}

void BM_MotecReadFile(benchmark::State& state) { read_file_loop(state, false); }
BENCHMARK(BM_MotecReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MotecDecodeInMemory(benchmark::State& state) {
    const auto& b = log_bytes();
    for (auto _ : state) {
        auto ds = vorn::read_motec_ld_bytes(b, "bench.ld");
        benchmark::DoNotOptimize(ds);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(b.size()));
}
BENCHMARK(BM_MotecDecodeInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read once the allocator keeps large freed blocks for reuse, as a
// long-running viewer that loads file after file would.
void BM_MotecReadFileRetainedHeap(benchmark::State& state) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    read_file_loop(state, true);
}
BENCHMARK(BM_MotecReadFileRetainedHeap)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
