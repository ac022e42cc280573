// vorn_dev studio export VIDEO OUT.mp4 [--recording FILE] [--offset S] [--channels a,b] [--range S E]
//                        [--definition hd720|hd|trois_k|quatre_k] [--codec h264|hevc]
//                        [--encoder carte|processeur] [--cancel-after N] [--lang fr|en]
//     the studio export as the program runs it (under a display: the frames
//     are drawn by the graphics card), with the recording's default layout,
//     the recording's time 0 at video time S (--offset, default 0); prints
//     "progress <done>/<total>" lines, then "STATUS <text>" (the studio's
//     status line, in the --lang language) and
//     "OK <path> frames=<n> ms=<t> encoder=<name>", or "ERR <message>" (exit 1).
//     The recording gets the channels the program adds on loading.
//     --cancel-after N raises the cancel flag once N frames are done.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/analysis/derived_store.h"
#include "common.h"
#include "core/import/importer.h"
#include "core/studio/studio_state.h"
#include "core/video/ffmpeg_locate.h"
#include "studio/studio_export.h"
#include "studio/studio_export_gl.h"

namespace vorn::dev {

namespace {

std::optional<studio::Definition> export_definition_named(std::string_view v) {
    if (v == "hd720") return studio::Definition::Hd720;
    if (v == "hd") return studio::Definition::Hd;
    if (v == "trois_k") return studio::Definition::TroisK;
    if (v == "quatre_k") return studio::Definition::QuatreK;
    return std::nullopt;
}

} // namespace

int studio_export_main(Args args) {
    std::optional<std::string> video, output, recording;
    studio::StudioExportJob job;
    job.settings.definition = studio::Definition::Hd;
    job.settings.encodeur = studio::Encodeur::Carte;
    std::uint64_t cancel_after = 0;
    std::uint8_t lang = 0;
    while (!args.done()) {
        const std::string_view opt = args.next();
        if (!opt.starts_with("--")) {
            if (!video) video = std::string(opt);
            else if (!output) output = std::string(opt);
            else return usage("studio export takes VIDEO and OUT.mp4");
            continue;
        }
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        if (opt == "--recording") {
            recording = std::string(*v);
        } else if (opt == "--offset") {
            const auto s = read_number(*v);
            if (!s) return usage("--offset needs seconds");
            job.video_offset_s = *s;
        } else if (opt == "--channels") {
            job.gpmf_channels = split_names(*v);
        } else if (opt == "--range") {
            const auto a = read_number(*v);
            const auto b = args.done() ? std::nullopt : read_number(args.next());
            if (!a || !b) return usage("--range needs two times in seconds");
            job.range_start = *a;
            job.range_end = *b;
        } else if (opt == "--definition") {
            const auto d = export_definition_named(*v);
            if (!d) return usage("--definition needs hd720, hd, trois_k or quatre_k");
            job.settings.definition = *d;
        } else if (opt == "--codec") {
            if (*v != "h264" && *v != "hevc") return usage("--codec needs h264 or hevc");
            job.settings.codec = *v == "h264" ? studio::Codec::H264 : studio::Codec::Hevc;
        } else if (opt == "--encoder") {
            if (*v != "carte" && *v != "processeur") return usage("--encoder needs carte or processeur");
            job.settings.encodeur = *v == "carte" ? studio::Encodeur::Carte : studio::Encodeur::Processeur;
        } else if (opt == "--cancel-after") {
            const auto n = read_number(*v);
            if (!n || *n < 1) return usage("--cancel-after needs a number of frames");
            cancel_after = std::uint64_t(*n);
        } else if (opt == "--lang") {
            const auto l = read_lang(*v);
            if (!l) return usage("--lang needs fr or en");
            lang = *l;
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    if (!video || !output) return usage("studio export needs VIDEO and OUT.mp4");
    use_scratch_home();
    set_language(lang);

    std::shared_ptr<Dataset> rec;
    if (recording) {
        auto loaded = load_file(*recording, ImportScope::RecordingsAndVideos);
        if (!loaded) return error(loaded.error().text());
        rec = std::make_shared<Dataset>(std::move(loaded->dataset));
        if (auto fault = add_load_channels(*rec)) std::fprintf(stderr, "%s\n", fault->en.c_str());
    }
    const auto ffmpeg = video::cached_ffmpeg_location();
    if (!ffmpeg) return error(tr("ffmpeg introuvable.", "ffmpeg not found."));

    // The layout and the caches the painters read, as the studio has them.
    studio::StudioState state;
    state.current = studio::opening_layout(studio::Bibliotheque{}, rec.get());
    state.refresh_track(rec.get(), 0);
    job.video_path = *video;
    job.output_path = *output;
    job.ffmpeg_path = *ffmpeg;
    if (rec)
        job.recording = std::make_shared<const Dataset>(
            studio::studio_export_recording(*rec, state.current, state.track_channels, job.gpmf_channels));
    job.layout = state.current;
    job.overlay_inputs = {state.track_points, state.track_channels, state.auto_ranges};

    // The export's GL context is made here, on the main thread, lent to the
    // export thread and destroyed here once the export has finished.
    auto gl = studio::make_export_gl_context();
    if (!gl) return error(gl.error().text());
    job.renderer = studio::gl_export_renderer_factory(*gl);

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = make_channel<studio::StudioExportMessage>();
    const auto t0 = std::chrono::steady_clock::now();
    std::thread worker(studio::studio_export_thread, std::move(job), std::move(tx), cancel);
    std::uint64_t frames = 0;
    std::optional<Result<studio::ExportDone>> result;
    while (!result) {
        auto m = rx.try_recv();
        if (!m) {
            if (rx.disconnected()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (const auto* p = std::get_if<studio::ExportProgress>(&*m)) {
            std::printf("progress %llu/%llu\n", static_cast<unsigned long long>(p->done),
                        static_cast<unsigned long long>(p->total));
            std::fflush(stdout);
            frames = p->done;
            if (cancel_after && p->done >= cancel_after) cancel->store(true);
        } else {
            result = std::move(std::get<studio::ExportFinished>(*m).result);
        }
    }
    worker.join();
    gl->reset();
    if (!result) return error("the export ended without a result");
    if (!*result) return error(result->error().text());
    std::printf("STATUS %s\n", studio::export_final_status(*result).text.text().c_str());
    std::printf("OK %s frames=%llu ms=%s encoder=%s\n", (*result)->path.string().c_str(),
                static_cast<unsigned long long>(frames), fmt_ms(ms_since(t0)).c_str(), (*result)->encoder.c_str());
    return 0;
}

} // namespace vorn::dev
