// vorn_dev video view FILE [--at S] [--yaw Y] [--pitch P] [--fov F] [--size WxH] [--gpu] --out OUT.png
//     a video window on FILE (a 360 one for a ".360" or ".lrv" file), its
//     player brought to the frame at S (default 0.5 s), then its first view
//     at those angles (default 0, 0, 100; 640 × 360) drawn as the pane draws
//     it: by the graphics card with --gpu (in a window of our own, under a
//     display) when it can draw the frame, else by the processor. Prints
//     "OK view=<W>x<H> path=gpu|processor frame=<t> mean=<r>,<g>,<b>" (the
//     picture's mean bytes) or "ERR <text>" (exit 1).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common.h"
#include "framework/window.h"
#include "gpu/gl_api.h"
#include "gpu/gl_target.h"
#include "gpu/video360_gpu.h"
#include "video_window/video_tick.h"
#include "video_window/video_view360.h"

namespace vorn::dev {

namespace {

struct VideoViewArgs {
    std::string file, out;
    double at = 0.5;
    float yaw = 0, pitch = 0, fov = 100;
    std::uint32_t width = 640, height = 360;
    bool gpu = false;
};

int video_view_error(const std::string& text) {
    std::printf("ERR %s\n", text.c_str());
    return 1;
}

std::optional<int> read_video_view_args(Args& args, VideoViewArgs& a) {
    const auto file = args.value();
    if (!file) return usage("video view needs a FILE");
    a.file = std::string(*file);
    while (!args.done()) {
        const std::string_view opt = args.next();
        if (opt == "--gpu") {
            a.gpu = true;
            continue;
        }
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        if (opt == "--out") {
            a.out = std::string(*v);
            continue;
        }
        if (opt == "--size") {
            if (!view360_read_size(*v, a.width, a.height)) return usage("--size needs WxH");
            continue;
        }
        const auto n = read_number(*v);
        if (!n || !std::isfinite(*n)) return usage(fmt::format("{} needs a number", opt));
        if (opt == "--at" && *n >= 0) a.at = *n;
        else if (opt == "--yaw") a.yaw = float(*n);
        else if (opt == "--pitch" && std::fabs(*n) <= 90) a.pitch = float(*n);
        else if (opt == "--fov" && *n >= 1 && *n <= 179) a.fov = float(*n);
        else return usage(fmt::format("bad option {} {}", opt, *v));
    }
    if (a.out.empty()) return usage("video view needs --out OUT.png");
    return std::nullopt;
}

bool video_view_is_360(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".360" || ext == ".lrv";
}

// Ticks the paused window until its player shows the frame at the clock
// (within a frame and a half); an error text otherwise.
std::optional<std::string> video_view_reach(VideoWindow& w, double at) {
    TickEnv env = default_tick_env();
    double cursor = at;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        env.now = std::chrono::steady_clock::now();
        tick_video_window(w, TickRecording{}, cursor, env);
        if (w.error) return w.error->en;
        if (w.player && w.player->duration > 0 && at > w.player->duration)
            return fmt::format("{} s is past the video's end ({:.3f} s)", at, w.player->duration);
        if (w.player && w.player->current) {
            const double period = w.player->frame_rate > 0 ? 1.0 / w.player->frame_rate : 0.04;
            if (std::fabs(w.player->current->time - at) <= 1.5 * period) return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fmt::format("no frame at {} s after 30 s", at);
}

struct VideoViewPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The view drawn by the graphics card into a picture of its own; none when
// it cannot draw this frame (the pane then leaves it to the processor).
std::optional<VideoViewPicture> video_view_gpu_picture(VideoWindow& w, const VideoViewArgs& a, std::string& problem) {
    ui::NativeOptions opts;
    opts.title = "vorn_dev video view";
    opts.inner_w = 64;
    opts.inner_h = 64;
    auto win = ui::MainWindow::open(opts);
    if (!win) {
        problem = win.error().en;
        return std::nullopt;
    }
    w.gpu_context = gpu::gl_api() ? gpu::gl_current_context() : nullptr;
    std::optional<VideoViewPicture> out;
    if (w.prepare_gpu_frame()) {
        auto target = gpu::GlTarget::create(int(a.width), int(a.height));
        if (target) {
            gpu::Video360Callback view;
            view.correction = w.view_rotation();
            view.yaw = a.yaw;
            view.pitch = a.pitch;
            view.fov = a.fov;
            view.aspect = float(a.height) / float(a.width);
            target->bind();
            w.gpu_state->draw(view);
            gpu::GlTarget::unbind();
            out = VideoViewPicture{a.width, a.height, target->read_rgba()};
        }
    }
    // GL objects go while their context is still current.
    w.gpu_state.reset();
    w.gpu_context = nullptr;
    return out;
}

} // namespace

int video_view_main(Args& args) {
    VideoViewArgs a;
    if (auto bad = read_video_view_args(args, a)) return *bad;
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, a.file, 0, video_view_is_360(a.file)});
    w.linked = false;
    w.playing = false;
    w.clock = a.at;
    if (auto problem = video_view_reach(w, a.at)) return video_view_error(*problem);
    VideoView& view = w.views.front();
    view.yaw = a.yaw;
    view.pitch = a.pitch;
    view.fov = a.fov;
    view.render_width = a.width;
    view.render_height = a.height;

    std::optional<VideoViewPicture> picture;
    const char* path = "processor";
    if (a.gpu && w.spherical) {
        std::string problem;
        picture = video_view_gpu_picture(w, a, problem);
        if (!problem.empty()) return video_view_error(problem);
        if (picture) path = "gpu";
    }
    if (!picture) {
        if (w.spherical) estimate_window_seam(w);
        auto image = render_view_picture(w.projection_cache, *w.player, w.spherical, w.view_correction(),
                                         view.angles(), a.width, a.height, w.seam_offsets);
        if (!image) return video_view_error("the frame gives no picture");
        picture = VideoViewPicture{std::uint32_t(image->width), std::uint32_t(image->height), std::move(image->pixels)};
    }
    double sum[3] = {0, 0, 0};
    const std::size_t n = std::size_t(picture->width) * picture->height;
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += picture->rgba[i * 4 + std::size_t(c)];
    if (!ui::write_png(a.out, ui::RgbaImage{int(picture->width), int(picture->height), picture->rgba}))
        return video_view_error("cannot write " + a.out);
    const double k = n > 0 ? 1.0 / double(n) : 0.0;
    std::printf("OK view=%ux%u path=%s frame=%.3f mean=%.1f,%.1f,%.1f\n", picture->width, picture->height, path,
                w.player->current->time, sum[0] * k, sum[1] * k, sum[2] * k);
    return 0;
}

} // namespace vorn::dev
