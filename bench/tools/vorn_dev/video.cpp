// vorn_dev video: the headless video core on one file.
//   video info FILE                       the MP4 information
//   video ffmpeg                          where ffmpeg is and its architecture
//   video decode FILE [--start S] [--size WxH] [--frames N]
//                                         frames through the ffmpeg decoding child
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "common.h"
#include "core/video/ffmpeg_decoder.h"
#include "core/video/ffmpeg_locate.h"
#include "tesk-mp4/file.h"
#include "tesk-video/probe.h"

namespace vorn::dev {
namespace {

int error(const std::string& text) {
    std::printf("ERR %s\n", text.c_str());
    return 1;
}

std::string or_none(const std::optional<std::string>& v) { return v ? *v : "none"; }

int info_main(Args& args) {
    const auto file = args.value();
    if (!file || !args.done()) return usage("video info needs one FILE");
    auto info = tesk::mp4::open_mp4_file(std::string(*file));
    if (!info) return error(info.error().text());
    const std::string brand(reinterpret_cast<const char*>(info->major_brand.b), 4);
    std::printf("MP4 brand=%s creation=%s timescale=%u duration=%llu tracks=%zu\n", brand.c_str(),
                info->creation_time ? std::to_string(*info->creation_time).c_str() : "none", info->timescale,
                static_cast<unsigned long long>(info->duration), info->tracks.size());
    return 0;
}

int ffmpeg_main(Args& args) {
    if (!args.done()) return usage("video ffmpeg takes no argument");
    const video::ArchReport r = video::ffmpeg_arch_report();
    std::printf("FFMPEG path=%s ffmpeg_arch=%s program=%s host=%s\n",
                r.ffmpeg_path ? r.ffmpeg_path->string().c_str() : "none", or_none(r.ffmpeg_arch).c_str(),
                r.program.c_str(), or_none(r.host).c_str());
    return 0;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_size(std::string_view text) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = read_number(text.substr(0, x)), h = read_number(text.substr(x + 1));
    if (!w || !h || *w < 2 || *h < 2 || *w > 16384 || *h > 16384) return std::nullopt;
    return std::pair{std::uint32_t(*w), std::uint32_t(*h)};
}

int decode_main(Args& args) {
    const auto file = args.value();
    if (!file) return usage("video decode needs a FILE");
    double start = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::uint64_t frames = 30;
    while (!args.done()) {
        const std::string_view opt = args.next();
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        if (opt == "--start") {
            const auto s = read_number(*v);
            if (!s || *s < 0) return usage("--start needs seconds");
            start = *s;
        } else if (opt == "--size") {
            size = read_size(*v);
            if (!size) return usage("--size needs WxH");
        } else if (opt == "--frames") {
            const auto n = read_number(*v);
            if (!n || *n < 1 || *n > 1e6) return usage("--frames needs a count");
            frames = std::uint64_t(*n);
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    const auto program = video::cached_ffmpeg_location();
    if (!program) return error("ffmpeg not found.");
    auto probe = tesk::video::probe_video_file_path(std::string(*file));
    if (!probe) return error(probe.error().text());

    const auto t0 = std::chrono::steady_clock::now();
    video::FfmpegDecodeSpec spec;
    spec.program = *program;
    spec.input = std::string(*file);
    spec.stream_index = std::uint32_t(probe->tracks.front());
    spec.size = size;
    spec.source_width = probe->width;
    spec.source_height = probe->height;
    spec.bit_depth = probe->bit_depth;
    spec.frame_rate = probe->fps;
    spec.start = start;
    auto decoder = video::spawn_ffmpeg_decoder(spec);
    if (!decoder) return error(decoder.error().en);
    std::uint64_t got = 0;
    while (got < frames) {
        auto r = decoder->read_frame(std::chrono::seconds(60));
        if (r.error) return error(r.error->en);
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

} // namespace

int video_main(Args args) {
    const auto verb = args.value();
    if (!verb) return usage("video needs info, ffmpeg or decode");
    if (*verb == "info") return info_main(args);
    if (*verb == "ffmpeg") return ffmpeg_main(args);
    if (*verb == "decode") return decode_main(args);
    return usage("unknown video verb " + std::string(*verb));
}

} // namespace vorn::dev
