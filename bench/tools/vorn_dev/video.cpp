// vorn_dev video: the headless video core on one file.
//   video info FILE                       the MP4 information
//   video ffmpeg                          where ffmpeg is and its architecture
//   video decode FILE [--start S] [--size WxH] [--frames N] [--engine ffmpeg|gstreamer]
//                                         frames through the ffmpeg decoding child, or
//                                         GStreamer (its kinds in attempt order); the
//                                         default is the process's engine (VORN_VIDEO)
//   video pcm FILE                        the whole sound track as 22,050 Hz mono samples
//   video play FILE [--engine ffmpeg|gstreamer] [--accel auto|carte|processeur] [--start S]
//              [--max-width W] [--seconds N] [--speed X]
//                                         the video player as a window drives it: opened on its
//                                         thread, updated every 1/60 s from the first batch on;
//                                         the caller's acceleration.txt is used and updated
//   video restore LAYOUT [--lang fr|en]   the video window a layout file restores: one line per
//                                         view, then its settings as saved again
//   video sidecar VIDEO --view Y,P,F [--view …] [--mount M]
//                                         writes the 360 views' sidecar beside VIDEO
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "common.h"
#include "core/video/ffmpeg_decoder.h"
#include "core/video/ffmpeg_locate.h"
#include "core/video/audio_pcm.h"
#include "core/video/video_gst.h"
#include "core/video/video_player.h"
#include "core/docs/layout_doc.h"
#include "core/io/atomic_file.h"
#include "core/json/json_schema.h"
#include "tesk-mp4/file.h"
#include "tesk-video/probe.h"
#include "video_window/video_sidecar.h"
#include "video_window/video_window.h"

namespace vorn::dev {
namespace {

// Returns a copy, so callers may take c_str() inside a printf call: the temporary string lives
// until that whole expression ends.
std::string or_none(const std::optional<std::string>& v) { return v ? *v : "none"; }

// Only the container's header data is printed here. The check on args.done() refuses any word
// after FILE, so a mistyped option fails instead of being ignored.
int info_main(Args& args) {
    const auto file = args.value();
    if (!file || !args.done()) return usage("video info needs one FILE");
    auto info = tesk::mp4::open_mp4_file(std::string(*file));
    if (!info) return error(info.error().text());
    // The brand is four bytes, so the string is built with an explicit length and needs no
    // terminator.
    const std::string brand(reinterpret_cast<const char*>(info->major_brand.b), 4);
    std::printf("MP4 brand=%s creation=%s timescale=%u duration=%llu tracks=%zu\n", brand.c_str(),
                info->creation_time ? std::to_string(*info->creation_time).c_str() : "none", info->timescale,
                static_cast<unsigned long long>(info->duration), info->tracks.size());
    return 0;
}

// A missing ffmpeg is not an error for this verb: the path and the architectures that are unknown
// print as "none" and the exit code stays 0.
int ffmpeg_main(Args& args) {
    if (!args.done()) return usage("video ffmpeg takes no argument");
    const video::ArchReport r = video::ffmpeg_arch_report();
    std::printf("FFMPEG path=%s ffmpeg_arch=%s program=%s host=%s\n",
                r.ffmpeg_path ? r.ffmpeg_path->string().c_str() : "none", or_none(r.ffmpeg_arch).c_str(),
                r.program.c_str(), or_none(r.host).c_str());
    return 0;
}

// Splits at the first 'x' and wants both sides between 2 and 16384; "640x360" gives {640, 360},
// while "640" or "1x360" gives nothing. The range check comes before the casts, which drop any
// fraction.
std::optional<std::pair<std::uint32_t, std::uint32_t>> video_read_size(std::string_view text) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = read_number(text.substr(0, x)), h = read_number(text.substr(x + 1));
    if (!w || !h || *w < 2 || *h < 2 || *w > 16384 || *h > 16384) return std::nullopt;
    return std::pair{std::uint32_t(*w), std::uint32_t(*h)};
}

using AnyDecoder = std::variant<video::FfmpegDecoder, video::GstDecoder>;

// Finds the program, probes the file, then spawns the child with what the probe learned. Each step
// needs the one before it, and the first failure is returned as the result's error.
Result<AnyDecoder> open_ffmpeg(const std::string& file, const video::OutputSize& size, double start) {
    const auto program = video::cached_ffmpeg_location();
    // The player's own words: a VORN_FFMPEG or TESK_FFMPEG the search refused is named.
    if (!program) return video::no_ffmpeg_message();
    auto probe = tesk::video::probe_video_file_path(file);
    if (!probe) return fail(probe.error().text(), probe.error().text());
    video::FfmpegDecodeSpec spec;
    spec.program = *program;
    spec.input = file;
    // Frames come from the first track the probe lists; later tracks are not decoded by this tool.
    spec.stream_index = std::uint32_t(probe->tracks.front());
    // Without --size this stays empty, and the source's own width and height are passed separately
    // just below.
    spec.size = size;
    spec.source_width = probe->width;
    spec.source_height = probe->height;
    spec.bit_depth = probe->bit_depth;
    spec.frame_rate = probe->fps;
    spec.start = start;
    auto d = video::spawn_ffmpeg_decoder(spec);
    if (!d) return d.error();
    // Wrapping the decoder in the variant gives both engines one return type, so decode_main can
    // choose between them with a conditional expression.
    return AnyDecoder(std::move(d.value()));
}

// The GStreamer kinds in attempt order; the first that starts serves.
Result<AnyDecoder> open_gstreamer(const std::string& file, const video::OutputSize& size, double start) {
    // Placeholder that each failed attempt overwrites. When no kind starts, the caller gets the
    // error of the last one tried, the processeur kind, and the earlier errors are dropped.
    Msg last = fail("?", "?");
    for (const video::GstKind kind : {video::kGstD3d12, video::kGstD3d11, video::kGstProcesseur}) {
        auto d = video::build_gst_pipeline(file, 0, kind, size, 8, start);
        if (d) return AnyDecoder(std::move(d.value()));
        last = d.error();
    }
    return last;
}

// Parses options in pairs, opens one decoder and pulls frames until the requested count or the end
// of the stream. A file shorter than --frames still succeeds, and the final OK line carries the
// count really read.
int decode_main(Args& args) {
    const auto file = args.value();
    if (!file) return usage("video decode needs a FILE");
    double start = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::uint64_t frames = 30;
    // The environment sets the default before the options are read, so a later --engine overrides
    // it in either direction.
    bool gstreamer = video::gstreamer_forced_by_env();
    while (!args.done()) {
        const std::string_view opt = args.next();
        // The value is taken before the option's name is checked, so an unknown option with
        // nothing after it is reported as lacking a value.
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        if (opt == "--start") {
            const auto s = read_number(*v);
            if (!s || *s < 0) return usage("--start needs seconds");
            start = *s;
        } else if (opt == "--size") {
            size = video_read_size(*v);
            if (!size) return usage("--size needs WxH");
        } else if (opt == "--frames") {
            const auto n = read_number(*v);
            // The bounds keep the cast to an unsigned integer valid; a count of 2.9 passes and
            // becomes 2.
            if (!n || *n < 1 || *n > 1e6) return usage("--frames needs a count");
            frames = std::uint64_t(*n);
        } else if (opt == "--engine") {
            if (*v != "ffmpeg" && *v != "gstreamer") return usage("--engine needs ffmpeg or gstreamer");
            gstreamer = *v == "gstreamer";
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    // The clock starts before the decoder is opened, so the ms printed at the end includes
    // locating, probing and starting the engine as well as reading.
    const auto t0 = std::chrono::steady_clock::now();
    auto decoder = gstreamer ? open_gstreamer(std::string(*file), size, start) : open_ffmpeg(std::string(*file), size, start);
    if (!decoder) return error(decoder.error().en);
    std::uint64_t got = 0;
    while (got < frames) {
        // std::visit needs the same return type from both decoders' read_frame. The 60 s limit
        // applies to each frame, not to the whole run.
        auto r = std::visit([](auto& d) { return d.read_frame(std::chrono::seconds(60)); }, *decoder);
        if (r.error) return error(r.error->en);
        // No error and no frame means the stream has ended. The error must be tested first, or a
        // failed read would pass for a normal end.
        if (!r.frame) break;
        const auto& f = *r.frame;
        std::printf("frame index=%llu t=%.6f %ux%u bytes=%zu\n", static_cast<unsigned long long>(f.index), f.time_s,
                    f.width, f.height, f.data.size());
        ++got;
    }
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("OK frames=%llu ms=%.0f\n", static_cast<unsigned long long>(got), ms);
    return 0;
}

// Polls the extraction thread's channel until a final message arrives: PcmFailed ends with an
// error, PcmAudio with the OK line. Progress messages are just counted along the way.
int pcm_main(Args& args) {
    const auto file = args.value();
    if (!file || !args.done()) return usage("video pcm needs one FILE");
    auto rx = video::spawn_audio_pcm_thread(std::string(*file));
    std::size_t progress = 0;
    for (;;) {
        video::PcmMessage m;
        const RecvStatus s = rx.try_recv(m);
        // A channel closed without a final message has to end the loop, which would otherwise poll
        // forever.
        if (s == RecvStatus::Disconnected) return error("the extraction ended without a result");
        // The short sleep keeps the wait from spinning; it applies only when the channel is empty,
        // so queued messages are drained without delay.
        if (s == RecvStatus::Empty) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (std::holds_alternative<video::PcmProgress>(m)) {
            ++progress;
            continue;
        }
        if (const auto* f = std::get_if<video::PcmFailed>(&m)) return error(f->error.en);
        // Progress and failure are already handled, so the audio is what remains. std::get throws
        // on any other alternative, so a new message kind needs its own branch above.
        const auto& pcm = std::get<video::PcmAudio>(m);
        std::printf("OK samples=%zu start=%.6f rate=%u progress=%zu\n", pcm.samples.size(), pcm.start, pcm.rate,
                    progress);
        return 0;
    }
}

} // namespace

// The result has three meanings: empty when the option is neither --engine nor --accel, 0 when the
// choice was applied, and otherwise the exit code of a usage error. Callers must test for empty
// before reading the value. It sits outside the unnamed namespace because video_bar.cpp calls it
// too.
std::optional<int> set_video_choice(std::string_view opt, std::string_view v) {
    if (opt == "--engine") {
        if (v != "ffmpeg" && v != "gstreamer") return usage("--engine needs ffmpeg or gstreamer");
        video::set_video_engine(v == "gstreamer" ? VideoEngine::GStreamer : VideoEngine::Ffmpeg);
        return 0;
    }
    if (opt != "--accel") return std::nullopt;
    if (v == "auto") video::set_accel_pref(FfmpegAccel::Auto);
    else if (v == "carte") video::set_accel_pref(FfmpegAccel::Carte);
    else if (v == "processeur") video::set_accel_pref(FfmpegAccel::Processeur);
    else return usage("--accel needs auto, carte or processeur");
    return 0;
}

namespace {

// Opens the player on its own thread, then calls update at a 60 Hz pace as a window would,
// counting the batches that become visible. The duration given by --seconds runs from the first
// batch, so a slow opening does not shorten the playback.
int play_main(Args& args) {
    const auto file = args.value();
    if (!file) return usage("video play needs a FILE");
    double start = 0, seconds = 5, speed = 1;
    std::uint32_t max_width = 1920;
    while (!args.done()) {
        const std::string_view opt = args.next();
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        // Parsed for whatever option comes, even one whose value is a word; each numeric branch
        // below therefore checks n before using it.
        const auto n = read_number(*v);
        // The shared choices are tried first. An empty result falls through to this verb's own
        // options, while a nonzero one is a usage error already printed.
        if (const auto chosen = set_video_choice(opt, *v)) {
            if (*chosen != 0) return *chosen;
        } else if (opt == "--start") {
            if (!n || *n < 0) return usage("--start needs seconds");
            start = *n;
        } else if (opt == "--max-width") {
            // A width must be whole: 1280 is accepted, 1280.5 is refused rather than cut.
            if (!n || *n < 2 || *n > 16384 || *n != std::floor(*n)) return usage("--max-width needs a width");
            max_width = std::uint32_t(*n);
        } else if (opt == "--seconds") {
            if (!n || *n <= 0 || *n > 3600) return usage("--seconds needs a duration");
            seconds = *n;
        } else if (opt == "--speed") {
            if (!n || *n <= 0 || *n > 8) return usage("--speed needs a factor in (0, 8]");
            speed = *n;
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    set_language(1);
    using Clock = std::chrono::steady_clock;
    const auto opened_at = Clock::now();
    // The engine and acceleration choices must be set before this call, which is why all options
    // are parsed first.
    auto rx = video::start_video_opening(std::string(*file), max_width, {}, start);
    if (!rx) return error(rx.error().en);
    std::optional<video::OpenedPlayer> got;
    // The outer optional says whether the opening has reported yet; the value inside it says
    // whether it succeeded, and is tested after the loop.
    while (!(got = rx->try_recv())) {
        if (rx->disconnected()) return error("the opening ended without a result");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!*got) return error(got->error().en);
    // p refers to the player held through got, so got must stay untouched for the rest of the
    // function.
    video::VideoPlayer& p = *got->value();

    // Frames are told apart by their index within a restart and by their time.
    std::optional<std::pair<std::uint64_t, double>> last_shown;
    // Empty until the first batch shows. Until then the playback clock stands still and update is
    // asked for the start position again at each tick.
    std::optional<Clock::time_point> first_at;
    double first_t = 0;
    std::uint64_t shown = 0;
    const auto frame_step = std::chrono::microseconds(16667);
    // Deadlines are absolute, so the time spent in update does not add up as drift. After a slow
    // tick the next deadlines may already be past, and the loop catches up without sleeping.
    for (auto tick = Clock::now();; tick += frame_step) {
        std::this_thread::sleep_until(tick);
        const auto now = Clock::now();
        const double since = first_at ? std::chrono::duration<double>(now - *first_at).count() : 0.0;
        if (first_at && since >= seconds) break;
        // Real time is scaled into video time: with --start 10 and --speed 2, 1.5 s after the
        // first batch asks for 10 + 2 * 1.5 = 13 s.
        p.update(start + speed * since);
        if (auto s = p.decode_status(); s.error) return error(s.error->en);
        if (p.current && !p.current->frames.empty()) {
            const auto& f = p.current->frames.front();
            const std::pair key{f.index, f.time_s};
            if (!last_shown || *last_shown != key) {
                ++shown;
                last_shown = key;
            }
            if (!first_at) {
                // now was read before update ran, so the first-frame delay excludes the update
                // that delivered the batch. The next tick is the first with a nonzero elapsed
                // time.
                first_at = now;
                first_t = p.current->time;
            }
        }
        // Counted from the opening request, so time spent opening uses up part of the 60 s.
        if (!first_at && now - opened_at > std::chrono::seconds(60)) return error("no frame within 60 s");
    }
    const auto& f = p.current->frames.front();
    const double first_ms = std::chrono::duration<double, std::milli>(*first_at - opened_at).count();
    // The batches figure counts changes seen at the ticks, at most one per tick; a batch replaced
    // between two ticks is not in it.
    std::printf("OK attempt=%s batches=%llu first_t=%.3f first_frame_ms=%.0f skipped=%llu size=%ux%u\n",
                p.decode_status().label.value_or("none").c_str(), static_cast<unsigned long long>(shown), first_t,
                first_ms, static_cast<unsigned long long>(p.skipped), f.width, f.height);
    return 0;
}

// Reads the layout, rebuilds the window from its video part and prints the views and the settings
// of the rebuilt window. The language is set before the file is read, so error messages and
// direction labels both follow it.
int restore_main(Args& args) {
    const auto file = args.value();
    if (!file) return usage("video restore needs a LAYOUT");
    std::uint8_t lang = 0;
    while (!args.done()) {
        const std::string_view opt = args.next();
        const auto v = args.value();
        if (opt != "--lang" || !v) return usage("video restore takes only --lang fr|en");
        const auto l = read_lang(*v);
        if (!l) return usage("--lang is fr or en");
        lang = *l;
    }
    set_language(lang);
    auto text = read_file_text(std::string(*file));
    if (!text) return error(tr(text.error().fr.c_str(), text.error().en.c_str()));
    auto layout = layout_from_text(*text);
    if (!layout) {
        const Msg m = layout.error().to_msg("Disposition illisible : ", "Unreadable layout: ");
        return error(tr(m.fr.c_str(), m.en.c_str()));
    }
    const auto& saved = layout.value().video;
    // A layout without a video part and a configuration that from_config refuses end the same way:
    // NONE with exit code 0.
    auto window = saved ? VideoWindow::from_config(*saved) : std::nullopt;
    if (!window) {
        std::printf("NONE\n");
        return 0;
    }
    for (const VideoView& v : window->views)
        std::printf("%s\n", fmt::format("view id={} yaw={} pitch={} fov={} label={}", v.id, v.yaw, v.pitch, v.fov,
                                        view_direction_label(v.yaw)).c_str());
    // Serialized from the rebuilt window instead of copied from the layout, so a difference from
    // the file shows what the restore changed.
    std::printf("CONFIG %s\n", json::to_compact(window->to_config()).c_str());
    return 0;
}

// Collects the views in command-line order, then writes the sidecar. Nothing is written until all
// the arguments have been accepted.
int sidecar_main(Args& args) {
    const auto file = args.value();
    if (!file) return usage("video sidecar needs a VIDEO");
    Angles angles;
    while (!args.done()) {
        const std::string_view opt = args.next();
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        if (opt == "--view") {
            const auto n = read_number_list(*v);
            if (!n || n->size() != 3) return usage("--view needs YAW,PITCH,FOV");
            // The numbers are read as doubles, and the explicit casts are required because brace
            // initialization rejects narrowing to float. For example, 90,0,100 becomes yaw 90,
            // pitch 0 and fov 100.
            angles.vues.push_back(Regard{float((*n)[0]), float((*n)[1]), float((*n)[2])});
        } else if (opt == "--mount") {
            const auto m = read_number(*v);
            if (!m) return usage("--mount needs degrees");
            // A repeated --mount replaces the earlier one, whereas a repeated --view adds to the
            // list.
            angles.montage_deg = float(*m);
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    if (angles.vues.empty()) return usage("video sidecar needs at least one --view");
    const auto written = write_video_sidecar(std::string(*file), angles);
    if (!written) return error(written.error().en);
    std::printf("OK %s\n", video_sidecar_path(std::string(*file)).string().c_str());
    return 0;
}

} // namespace

// Declared outside the unnamed namespace so that they link to definitions in other source files;
// video_bar.cpp holds the report and bar ones.
int video_tick_main(Args& args);
int video_monitor_main(Args& args);
int video_report_main(Args& args);
int video_bar_main(Args& args);
int video_view_main(Args& args);

// Takes its own copy of the arguments and consumes the verb from it. The handlers get that copy by
// reference and so start at the word after the verb.
int video_main(Args args) {
    const auto verb = args.value();
    if (!verb) return usage("video needs info, ffmpeg, decode, pcm, play, restore, sidecar, tick, monitor, report, bar or view");
    if (*verb == "info") return info_main(args);
    if (*verb == "ffmpeg") return ffmpeg_main(args);
    if (*verb == "decode") return decode_main(args);
    if (*verb == "pcm") return pcm_main(args);
    if (*verb == "play") return play_main(args);
    if (*verb == "restore") return restore_main(args);
    if (*verb == "sidecar") return sidecar_main(args);
    if (*verb == "tick") return video_tick_main(args);
    if (*verb == "monitor") return video_monitor_main(args);
    if (*verb == "report") return video_report_main(args);
    if (*verb == "bar") return video_bar_main(args);
    if (*verb == "view") return video_view_main(args);
    return usage("unknown video verb " + std::string(*verb));
}

} // namespace vorn::dev
