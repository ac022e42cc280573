// The ffmpeg decoding child against plain ffmpeg writing the same raw NV12
// frames, on a generated 1080p30 clip (60 s; VORN_BENCH_CLIP_S to change), and
// the RGBA conversion of a 1080p frame against the per-pixel rule written out.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <string>
#include <vector>

#include "core/video/ffmpeg_decoder.h"
#include "core/video/ffmpeg_locate.h"
#include "platform/process.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

const std::optional<fs::path>& clip() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        const char* secs = std::getenv("VORN_BENCH_CLIP_S");
        const fs::path p = fs::temp_directory_path() / ("vorn_bench_1080p_" + std::to_string(::getpid()) + ".mp4");
        auto r = platform::run_capture({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc2=size=1920x1080:rate=30", "-t", secs ? secs : "60", "-c:v", "libx264",
                                        "-preset", "ultrafast", "-pix_fmt", "yuv420p", p.string()});
        if (!r || r->exit_code != 0) return std::nullopt;
        std::atexit([] { fs::remove(*clip()); });
        return p;
    }();
    return path;
}

FfmpegDecodeSpec clip_spec() {
    FfmpegDecodeSpec s;
    s.program = cached_ffmpeg_location().value_or("ffmpeg");
    s.input = *clip();
    s.source_width = 1920;
    s.source_height = 1080;
    s.frame_rate = 30;
    s.capacity = 8;
    return s;
}

// One pass of the clip through FfmpegDecoder; frames taken.
std::uint64_t decoder_pass() {
    auto d = spawn_ffmpeg_decoder(clip_spec());
    if (!d) return 0;
    std::uint64_t frames = 0;
    for (;;) {
        auto r = d->read_frame(std::chrono::seconds(60));
        if (!r.frame) break;
        benchmark::DoNotOptimize(r.frame->data.data());
        ++frames;
    }
    return frames;
}

// One pass of plain ffmpeg, its output read into one reused buffer; frames written.
std::uint64_t plain_pass() {
    auto c = platform::ChildProcess::spawn(ffmpeg_decoder_args(clip_spec()),
                                           {.capture_stdout = true, .capture_stderr = false, .feed_stdin = false,
                                            .null_stdin = true, .stdout_pipe_bytes = 0, .working_dir = {}});
    if (!c) return 0;
    static std::vector<char> buf(1 << 20);
    std::uint64_t bytes = 0;
    for (;;) {
        const ssize_t r = ::read(c->stdout_fd(), buf.data(), buf.size());
        if (r <= 0) break;
        bytes += std::size_t(r);
    }
    c->wait();
    return bytes / (1920 * 1080 * 3 / 2);
}

// The two alternately, so that the shared machine's load drifts over both alike.
void BM_DecoderVsPlain(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    double t_dec = 0, t_plain = 0;
    std::uint64_t f_dec = 0, f_plain = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        f_dec += decoder_pass();
        auto t1 = Clock::now();
        f_plain += plain_pass();
        auto t2 = Clock::now();
        t_dec += std::chrono::duration<double>(t1 - t0).count();
        t_plain += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["decoder_fps"] = double(f_dec) / t_dec;
    state.counters["plain_fps"] = double(f_plain) / t_plain;
    state.counters["ratio"] = (double(f_dec) / t_dec) / (double(f_plain) / t_plain);
}
BENCHMARK(BM_DecoderVsPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegDecoder(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    std::uint64_t frames = 0;
    for (auto _ : state) frames += decoder_pass();
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegDecoder)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The baseline: the same command line, read as plainly as possible.
void BM_PlainFfmpeg(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    std::uint64_t frames = 0;
    for (auto _ : state) frames += plain_pass();
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

DecodedFrame test_frame() {
    DecodedFrame f;
    f.width = 1920;
    f.height = 1080;
    f.data.resize(1920 * 1080 * 3 / 2);
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = std::uint8_t((i * 2654435761u) >> 13);
    return f;
}

// The rule pixel by pixel, as plainly as it reads.
std::vector<std::uint8_t> plain_rgba(const DecodedFrame& f) {
    const std::size_t w = f.width, h = f.height;
    std::vector<std::uint8_t> out(w * h * 4, 255);
    auto byte = [](float x) {
        x = std::clamp(x, 0.0f, 1.0f) * 255.0f;
        return std::uint8_t(std::min(std::round(x), 255.0f));
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float Y = f.data[y * w + x];
            const std::size_t c = w * h + (y / 2) * (w & ~std::size_t(1)) + (x & ~std::size_t(1));
            const float u = float(f.data[c]) - 128.0f, v = float(f.data[c + 1]) - 128.0f;
            std::uint8_t* p = &out[(y * w + x) * 4];
            p[0] = byte((Y + 1.5748f * v) / 255.0f);
            p[1] = byte((Y - 0.1873f * u - 0.4681f * v) / 255.0f);
            p[2] = byte((Y + 1.8556f * u) / 255.0f);
        }
    return out;
}

void BM_ToRgba1080p(benchmark::State& state) {
    const DecodedFrame f = test_frame();
    if (f.to_rgba() != plain_rgba(f)) return state.SkipWithError("to_rgba differs from the plain rule");
    for (auto _ : state) benchmark::DoNotOptimize(f.to_rgba().data());
}
BENCHMARK(BM_ToRgba1080p)->Unit(benchmark::kMillisecond);

// What the display does each frame: the same buffer again.
void BM_ToRgbaInto1080p(benchmark::State& state) {
    const DecodedFrame f = test_frame();
    std::vector<std::uint8_t> out;
    f.to_rgba_into(out);
    if (out != plain_rgba(f)) return state.SkipWithError("to_rgba_into differs from the plain rule");
    for (auto _ : state) {
        f.to_rgba_into(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ToRgbaInto1080p)->Unit(benchmark::kMillisecond);

void BM_PlainRgba1080p(benchmark::State& state) {
    const DecodedFrame f = test_frame();
    for (auto _ : state) benchmark::DoNotOptimize(plain_rgba(f).data());
}
BENCHMARK(BM_PlainRgba1080p)->Unit(benchmark::kMillisecond);

} // namespace
