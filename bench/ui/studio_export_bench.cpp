// The studio export of a 30 s 1080p30 clip at 720p on the processor (libx264
// "medium", 10 Mb/s), with the default layout drawn by the graphics card,
// against plain ffmpeg transcoding the same clip to the same size, encoder
// and rate, in the same run. Goal: the export takes at most 2× the plain
// transcoding (ratio of the two real times); frames/s are reported for both.
//
//   xvfb-run -a -s '-screen 0 1600x900x24' build/bench/studio_export_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/studio/studio_state.h"
#include "core/video/ffmpeg_locate.h"
#include "platform/process.h"
#include "studio/studio_export.h"
#include "studio/studio_export_gl.h"
#include "support/video_clips.h"

namespace {

using namespace vorn;
namespace fs = std::filesystem;

constexpr double kExportFrames = 900;  // 30 s at 30 frames/s

const test::ScratchDir& export_bench_dir() {
    static const test::ScratchDir dir("vorn_studio_export_bench");
    return dir;
}

const std::optional<fs::path>& export_bench_source() {
    static const std::optional<fs::path> clip =
        test::make_clip(export_bench_dir().path / "source.mp4",
                        {"testsrc2=size=1920x1080:rate=30", "sine=frequency=440:sample_rate=48000"},
                        {"-t", "30", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    return clip;
}

void BM_StudioExport720p(benchmark::State& state) {
    const auto& source = export_bench_source();
    const auto ffmpeg = video::cached_ffmpeg_location();
    if (!source || !ffmpeg) return state.SkipWithError("ffmpeg cannot make the clip");
    auto gl = studio::make_export_gl_context();
    if (!gl) return state.SkipWithError(gl.error().en.c_str());
    for (auto _ : state) {
        studio::StudioExportJob job;
        job.video_path = *source;
        job.output_path = export_bench_dir().path / "studio.mp4";
        job.ffmpeg_path = *ffmpeg;
        job.layout = studio::opening_layout(studio::Bibliotheque{}, nullptr);
        job.settings.definition = studio::Definition::Hd720;
        job.settings.encodeur = studio::Encodeur::Processeur;
        job.renderer = studio::gl_export_renderer_factory(*gl);
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        auto [tx, rx] = make_channel<studio::StudioExportMessage>();
        studio::studio_export_thread(std::move(job), std::move(tx), cancel);
        bool ok = false;
        while (auto m = rx.try_recv())
            if (auto* f = std::get_if<studio::ExportFinished>(&*m)) ok = bool(f->result);
        if (!ok) return state.SkipWithError("the export failed");
    }
    state.counters["frames_per_s"] = benchmark::Counter(kExportFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StudioExport720p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FfmpegTranscode720pBaseline(benchmark::State& state) {
    const auto& source = export_bench_source();
    if (!source) return state.SkipWithError("ffmpeg cannot make the clip");
    for (auto _ : state) {
        auto r = platform::run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source->string(),
                                        "-vf", "scale=1280:720", "-r", "30", "-c:v", "libx264", "-preset", "medium",
                                        "-pix_fmt", "yuv420p", "-b:v", "10M", "-maxrate", "15M", "-bufsize", "20M",
                                        "-c:a", "copy", (export_bench_dir().path / "plain.mp4").string()});
        if (!r || r->exit_code != 0) return state.SkipWithError("ffmpeg failed");
    }
    state.counters["frames_per_s"] = benchmark::Counter(kExportFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FfmpegTranscode720pBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
