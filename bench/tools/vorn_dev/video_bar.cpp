// vorn_dev video report FILE [--seconds N] [--engine ffmpeg|gstreamer] [--accel auto|carte|processeur]
//     plays FILE in a window, unlinked, for N seconds (default 2) and prints
//     the decoding report as "Copier le relevé" copies it
// vorn_dev video bar OUT.png FILE [--seconds N] [--engine …] [--accel …] [--spherical]
//                    [--menu decoding|mount] [--lang fr|en]
//     under a display: ticks a paused window on FILE for N seconds (default
//     2), then draws one view's transport bar, the menu kept open; prints
//     "badge <text>", "control <name>" per control drawn, with --menu
//     "menuitem <label> on|off" per row (" sel" on the chosen one), then
//     "OUT.png <W>x<H>"
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/about_pieces.h"
#include "common.h"
#include "core/video/ffmpeg_locate.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "support/video_bar_scene.h"
#include "video_window/video_decoding_menu.h"
#include "video_window/video_tick.h"
#include "video_window/video_transport.h"

namespace vorn::dev {

// --engine and --accel: the process's choices (video.cpp); none for another option.
std::optional<int> set_video_choice(std::string_view opt, std::string_view value);

namespace {

struct BarArgs {
    std::string out, file;
    double seconds = 2;
    bool spherical = false;
    std::optional<std::string> menu;
    std::uint8_t lang = 0;
};

// The options both verbs share; false with the usage printed on a bad one.
std::optional<int> read_bar_args(Args& args, BarArgs& out, bool bar) {
    if (bar) {
        const auto o = args.value();
        if (!o) return usage("video bar needs OUT.png");
        out.out = std::string(*o);
    }
    const auto f = args.value();
    if (!f) return usage(bar ? "video bar needs a FILE" : "video report needs a FILE");
    out.file = std::string(*f);
    while (!args.done()) {
        const std::string_view opt = args.next();
        if (opt == "--spherical" && bar) {
            out.spherical = true;
            continue;
        }
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        if (opt == "--seconds") {
            const auto n = read_number(*v);
            if (!n || *n <= 0 || *n > 3600) return usage("--seconds needs a duration");
            out.seconds = *n;
        } else if (const auto chosen = set_video_choice(opt, *v)) {
            if (*chosen != 0) return *chosen;
        } else if (opt == "--menu" && bar) {
            if (*v != "decoding" && *v != "mount") return usage("--menu needs decoding or mount");
            out.menu = std::string(*v);
        } else if (opt == "--lang" && bar) {
            const auto l = read_lang(*v);
            if (!l) return usage("--lang needs fr or en");
            out.lang = *l;
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    return std::nullopt;
}

// Ticks the window every 1/60 s of real time for `seconds`.
void run_ticks(VideoWindow& w, double seconds) {
    TickEnv env = default_tick_env();
    double cursor = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto next = start;; next += std::chrono::microseconds(16667)) {
        env.now = std::chrono::steady_clock::now();
        if (env.now - start >= std::chrono::duration<double>(seconds) || w.error) break;
        tick_video_window(w, TickRecording{}, cursor, env);
        std::this_thread::sleep_until(next);
    }
}

} // namespace

int video_report_main(Args& args) {
    BarArgs a;
    if (auto bad = read_bar_args(args, a, false)) return *bad;
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, a.file, 0, false});
    w.linked = false;
    w.playing = true;
    run_ticks(w, a.seconds);
    std::fputs(decoding_report(w, default_report_env(kBuildNumber)).c_str(), stdout);
    return 0;
}

int video_bar_main(Args& args) {
    BarArgs a;
    if (auto bad = read_bar_args(args, a, true)) return *bad;
    set_language(a.lang);
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, a.file, 0, a.spherical});
    run_ticks(w, a.seconds);

    const test::VideoBarScene* scene = nullptr;
    std::vector<test::VideoBarScene::Target> steps;
    if (a.menu) steps.push_back(test::VideoBarScene::control(*a.menu == "mount" ? "rotate" : "badge"));
    ui::NativeOptions opts;
    opts.title = "vorn_dev video bar";
    opts.inner_w = 1280;
    opts.inner_h = 820;
    TransportTrace last;
    auto img = ui::run_and_capture(
        opts, a.lang,
        [&]() -> std::unique_ptr<ui::AppObject> {
            ui::install_theme(Settings{});
            auto s = std::make_unique<test::VideoBarScene>(w, default_transport_env(kBuildNumber));
            scene = s.get();
            return s;
        },
        12, test::VideoBarScene::clicks(&scene, std::move(steps), 3),
        [&](ui::AppObject& app) { last = dynamic_cast<test::VideoBarScene&>(app).trace(); });
    if (!img) {
        std::fprintf(stderr, "Error: %s\n", img.error().en.c_str());
        return 1;
    }
    std::printf("badge %s\n", last.badge.c_str());
    for (const BarControl& c : last.controls) std::printf("control %s\n", c.name.c_str());
    if (a.menu)
        for (const MenuRow& r : last.menu_rows)
            std::printf("menuitem %s %s%s\n", r.label.c_str(), r.enabled ? "on" : "off", r.selected ? " sel" : "");
    if (!ui::write_png(a.out, *img)) {
        std::fprintf(stderr, "Error: cannot write %s\n", a.out.c_str());
        return 1;
    }
    std::printf("%s %dx%d\n", a.out.c_str(), img->width, img->height);
    return 0;
}

} // namespace vorn::dev
