// The ffmpeg decoding child against plain ffmpeg writing the same raw NV12
// frames, on a generated 1080p30 clip (60 s; VORN_BENCH_CLIP_S to change), and
// the RGBA conversion of a 1080p frame against the per-pixel rule written out.
// GStreamer's processor decoding of the same clip against the ffmpeg child,
// and its extraction of a 10-minute AAC track against ffmpeg decoding that
// track to the same samples.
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
#include "core/video/audio_pcm.h"
#include "core/video/video_gst.h"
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

// Frames read from a decoder until its stream ends.
template <class Decoder>
std::uint64_t count_frames(Decoder& d) {
    std::uint64_t frames = 0;
    for (;;) {
        auto r = d.read_frame(std::chrono::seconds(60));
        if (!r.frame) break;
        benchmark::DoNotOptimize(r.frame->data.data());
        ++frames;
    }
    return frames;
}

// One pass of the clip through FfmpegDecoder; frames taken.
std::uint64_t decoder_pass() {
    auto d = spawn_ffmpeg_decoder(clip_spec());
    return d ? count_frames(*d) : 0;
}

// A child's whole output read into one reused buffer; bytes read.
std::uint64_t drain_child(const std::vector<std::string>& argv) {
    auto c = platform::ChildProcess::spawn(argv, {.capture_stdout = true, .capture_stderr = false, .feed_stdin = false,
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
    return bytes;
}

// Two passes run alternately, so that the shared machine's load drifts over
// both alike: each one's rate of units per second, and the first's over the
// second's. Returns the seconds each took per pass.
template <class A, class B>
std::pair<double, double> alternate(benchmark::State& state, A a, B b, const char* a_name, const char* b_name) {
    double t_a = 0, t_b = 0;
    std::uint64_t n_a = 0, n_b = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        n_a += a();
        auto t1 = Clock::now();
        n_b += b();
        auto t2 = Clock::now();
        t_a += std::chrono::duration<double>(t1 - t0).count();
        t_b += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters[a_name] = double(n_a) / t_a;
    state.counters[b_name] = double(n_b) / t_b;
    state.counters["ratio"] = (double(n_a) / t_a) / (double(n_b) / t_b);
    return {t_a / double(state.iterations()), t_b / double(state.iterations())};
}

// One pass of plain ffmpeg; frames written.
std::uint64_t plain_pass() { return drain_child(ffmpeg_decoder_args(clip_spec())) / (1920 * 1080 * 3 / 2); }

void BM_DecoderVsPlain(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    alternate(state, decoder_pass, plain_pass, "decoder_fps", "plain_fps");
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

// One pass of the clip through GStreamer's processor kind; frames taken.
std::uint64_t gst_pass() {
    auto d = build_gst_pipeline(*clip(), 0, kGstProcesseur, std::nullopt, 8, 0);
    return d ? count_frames(*d) : 0;
}

// Target: at least 80 % of the ffmpeg child's frames per second.
void BM_GstVsFfmpegChild(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    if (!ensure_gstreamer_started()) return state.SkipWithError("GStreamer does not start");
    alternate(state, gst_pass, decoder_pass, "gst_fps", "ffmpeg_child_fps");
}
BENCHMARK(BM_GstVsFfmpegChild)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

const std::optional<fs::path>& aac_track() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        const fs::path p = fs::temp_directory_path() / ("vorn_bench_aac_" + std::to_string(::getpid()) + ".mp4");
        auto r = platform::run_capture({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=600", "-ac", "2", "-c:a", "aac",
                                        p.string()});
        if (!r || r->exit_code != 0) return std::nullopt;
        std::atexit([] { fs::remove(*aac_track()); });
        return p;
    }();
    return path;
}

// ffmpeg decoding the track to 22,050 Hz mono 16-bit on a pipe; samples.
std::uint64_t ffmpeg_pcm_pass() {
    return drain_child({cached_ffmpeg_location().value_or("ffmpeg").string(), "-nostdin", "-loglevel", "error", "-i",
                        "file:" + aac_track()->string(), "-vn", "-ac", "1", "-ar", "22050", "-f", "s16le", "-"}) /
           2;
}

std::uint64_t gst_pcm_pass() {
    Sender<PcmMessage> progress = make_channel<PcmMessage>().first;
    auto pcm = extract_audio_pcm(*aac_track(), progress);
    return pcm ? pcm->samples.size() : 0;
}

// Target: the whole 10-minute track in at most 2 s. Rates are samples per second.
void BM_PcmExtract10MinVsFfmpeg(benchmark::State& state) {
    if (!aac_track()) return state.SkipWithError("ffmpeg cannot make the AAC track");
    if (gst_pcm_pass() == 0) return state.SkipWithError("the extraction fails");
    const auto [gst_s, ffmpeg_s] =
        alternate(state, gst_pcm_pass, ffmpeg_pcm_pass, "gst_samples_per_s", "ffmpeg_samples_per_s");
    state.counters["gst_s"] = gst_s;
    state.counters["ffmpeg_s"] = ffmpeg_s;
}
BENCHMARK(BM_PcmExtract10MinVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
