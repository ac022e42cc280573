// A trainer's scene of 1,000,000 splats with degree-3 spherical harmonics
// (62 floats a splat, 248 MB) through load_splat_file, beside a plain read
// of the same file into memory. Goal: the load within 4× the plain read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/import/file_read.h"
#include "core/view3d/splat_scene.h"

namespace {

constexpr std::size_t kSplats = 1'000'000;

// The generated file, made on first use and removed at exit.
struct SceneFile {
    // Stays empty until the file has been written completely, and so tells the destructor whether
    // there is anything to remove.
    std::string path;
    ~SceneFile() {
        // The error_code overload reports a failed removal without throwing, which matters inside
        // a destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
} g_scene;

const std::string& scene_file() {
    if (g_scene.path.empty()) g_scene.path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("vorn_bench_scene_" + std::to_string(::getpid()) + ".ply")).string();
        // The order here is the order of the floats in each record: 9 + 45 + 8 = 62 properties, or
        // 248 bytes a splat.
        std::vector<std::string> props{"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
        for (int i = 0; i < 45; ++i) props.push_back("f_rest_" + std::to_string(i));
        for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
            props.emplace_back(n);
        std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kSplats) + "\n";
        for (const std::string& n : props) header += "property float " + n + "\n";
        header += "end_header\n";
        std::ofstream out(p, std::ios::binary);
        out.write(header.data(), std::streamsize(header.size()));
        std::vector<float> rec(props.size());
        std::vector<char> block;
        for (std::size_t i = 0; i < kSplats; ++i) {
            for (std::size_t k = 0; k < rec.size(); ++k) rec[k] = float(std::sin(0.001 * double(i) + double(k)));
            const auto* b = reinterpret_cast<const char*>(rec.data());
            // Copies the floats as they lie in memory, so the header's little-endian promise holds
            // only on a little-endian host.
            block.insert(block.end(), b, b + rec.size() * sizeof(float));
            // Collects records and writes them once the block exceeds 8 MiB, which happens at
            // 33,826 records (8,388,848 bytes). The comma operator keeps the clear under the same
            // condition as the write.
            if (block.size() > (8u << 20)) out.write(block.data(), std::streamsize(block.size())), block.clear();
        }
        // The remainder that never reached the threshold: 19,046 records after 29 full blocks. The
        // stream then closes as the lambda returns, before a reader opens the path.
        out.write(block.data(), std::streamsize(block.size()));
        return p;
    }();
    return g_scene.path;
}

void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = vorn::read_file_bytes(scene_file());
        benchmark::DoNotOptimize(bytes.ok());
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadSplatPly(benchmark::State& state) {
    for (auto _ : state) {
        auto scene = vorn::load_splat_file(scene_file(), vorn::SPLAT_LOAD_LIMIT);
        // The count is checked too, so that a load returning fewer splats is not reported as a
        // fast one.
        if (!scene.ok() || scene->centres.size() != kSplats) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadSplatPly)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
