// vorn_dev view3d MODEL [RECORDING] OUT.png [--size WxH] [--yaw R] [--pitch R]
//   [--distance M] [--budget N] [--cpu] [--record OUT.mp4 [--seconds S]] [--time T] [--no-hud]
// (needs a display) runs the "3D Render" window's own frame in a hidden
// window: MODEL goes through the load workers and the placement rules,
// RECORDING is opened as vorn_load opens it (none: an empty recording) with
// the cursor at T seconds (default: mid-track); frames are drawn until the depth order has
// answered, then the picture is written and one line printed:
//   OK model=<splat|mesh> placement=<sidecar|metadata|default> subset=<n>
//      track=<points> car=<yes|no> frame_ms=<t> path=<gl|cpu> model_at=<lat>,<lon>
// (track: the smoothed track's points; car: whether the pose placed the car;
// path: gl when the graphics card drew the model; a mesh has no processor
// path, so cpu there means the notice was shown instead; model_at: the
// placement's origin in degrees)
// or "ERR <message>" (exit 1). --record records S seconds (default 1) of
// wall time at the window's own drawing rate, waits while the window
// finishes the file, and adds "REC frames=<n> size=<W>x<H>" (n: the pictures
// captured; the video holds S seconds at 30 frames a second). --cpu draws the
// splats on the processor (and leaves a mesh undrawn, with the window's notice).
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/i18n.h"
#include "common.h"
#include "window_host.h"
#include "core/appearance.h"
#include "core/import/importer.h"
#include "core/view3d/georef.h"
#include "core/view3d/track_cache.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "view3d/splat_window.h"

namespace vorn::dev {

namespace {

using View3dClock = std::chrono::steady_clock;

using View3dHost = SoleWindowHost<SplatWindow>;

std::optional<std::pair<int, int>> view3d_size(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = read_number(text.substr(0, x)), h = read_number(text.substr(x + 1));
    if (!w || !h || *w < 64 || *h < 64 || *w > 8192 || *h > 8192 || *w != std::floor(*w) || *h != std::floor(*h))
        return std::nullopt;
    return std::pair{int(*w), int(*h)};
}

const char* view3d_placement_source(const std::filesystem::path& model) {
    if (load_georef(model)) return "sidecar";
    if (auto xml = find_metadata_xml(model))
        if (parse_metadata_xml(*xml)) return "metadata";
    return "default";
}

} // namespace

int view3d_main(Args args) {
    std::vector<std::string> pos;
    std::pair<int, int> size{1024, 700};
    std::optional<double> yaw, pitch, distance;
    std::optional<std::uint64_t> budget;
    std::optional<std::string> record;
    double record_seconds = 1.0;
    std::optional<double> time;
    bool hud = true;
    bool cpu = false;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--size") {
            const auto v = args.value();
            const auto s = v ? view3d_size(*v) : std::nullopt;
            if (!s) return usage("view3d --size needs WxH (64 to 8192)");
            size = *s;
        } else if (a == "--yaw" || a == "--pitch" || a == "--distance") {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n) return usage(fmt::format("view3d {} needs a number", a));
            (a == "--yaw" ? yaw : a == "--pitch" ? pitch : distance) = *n;
        } else if (a == "--budget") {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n || *n < 0 || *n != std::floor(*n) || *n > 1e12) return usage("view3d --budget needs a count");
            budget = std::uint64_t(*n);
        } else if (a == "--record") {
            const auto v = args.value();
            if (!v) return usage("view3d --record needs OUT.mp4");
            record = std::string(*v);
        } else if (a == "--seconds") {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n || !(*n > 0) || *n > 3600) return usage("view3d --seconds needs a duration (0 to 3600 s)");
            record_seconds = *n;
        } else if (a == "--time") {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n || !std::isfinite(*n)) return usage("view3d --time needs a number of seconds");
            time = *n;
        } else if (a == "--no-hud") {
            hud = false;
        } else if (a == "--cpu") {
            cpu = true;
        } else if (a.starts_with("--")) {
            return usage("view3d: unexpected argument " + std::string(a));
        } else {
            pos.emplace_back(a);
        }
    }
    if (pos.size() != 2 && pos.size() != 3) return usage("view3d needs MODEL [RECORDING] OUT.png");
    set_language(1);
    use_scratch_home();
    const std::filesystem::path model = pos[0];
    const std::string out = pos.back();

    Dataset recording;
    if (pos.size() == 3) {
        Result<LoadedFile> loaded = load_file(pos[1], ImportScope::RecordingsAndVideos);
        if (!loaded) {
            std::printf("ERR %s\n", loaded.error().text().c_str());
            return 1;
        }
        recording = std::move(loaded->dataset);
    }
    TrackCache track;
    refresh_track_cache(track, recording, SplatWindow{}.trajectory_smoothing, 0);
    const double cursor = time ? *time : (track.start + track.end) / 2;
    const char* placement = view3d_placement_source(model);

    enum class Phase { Loading, Drawing, Recording, Finishing, Done };
    Phase phase = Phase::Loading;
    bool failed = false;
    std::uint64_t pictures = 0;
    std::string rec_line;
    const auto deadline = View3dClock::now() + std::chrono::seconds(120) +
                          std::chrono::duration_cast<View3dClock::duration>(std::chrono::duration<double>(4 * record_seconds));
    const std::function<bool(ui::AppObject&)> more = [&](ui::AppObject& obj) {
        auto& host = dynamic_cast<View3dHost&>(obj);
        SplatWindow& w = host.window;
        if (View3dClock::now() > deadline) {
            std::printf("ERR %s\n", "timed out");
            failed = true;
            return false;
        }
        switch (phase) {
        case Phase::Loading:
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (w.load_pending()) return true;
            if (!w.model_shown()) {
                std::printf("ERR %s\n", w.error_message ? w.error_message->c_str() : "no model");
                failed = true;
                return false;
            }
            if (yaw) w.camera.yaw = *yaw;
            if (pitch) w.camera.pitch = std::clamp(*pitch, -1.45, 1.45);
            if (distance) w.camera.distance = std::clamp(*distance, 2.0, 5000.0);
            if (budget) w.display_budget = *budget;
            if (record) {
                w.start_recording(*record);
                if (!w.recorder) {
                    std::printf("ERR %s\n", w.error_message ? w.error_message->c_str() : "cannot record");
                    failed = true;
                    return false;
                }
            }
            phase = Phase::Drawing;
            return true;
        case Phase::Drawing: {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Ordered and drawn: no sort pending, an order for the whole subset.
            const bool ordered = w.mesh || (!w.sort_load && w.subset && w.order_by_position.size() == w.subset->indices->size() &&
                                            (w.cpu_mesh || w.splats_drawn_by_gpu));
            if (!ordered) return true;
            phase = record ? Phase::Recording : Phase::Done;
            return true;
        }
        case Phase::Recording: {
            // As fast as the window draws; the recorder keeps its own pace.
            if (!w.recorder) {
                std::printf("ERR %s\n", w.error_message ? w.error_message->c_str() : "recording ended");
                failed = true;
                return false;
            }
            if (std::chrono::duration<double>(View3dClock::now() - w.recorder->started).count() < record_seconds)
                return true;
            pictures = w.recorder->frames_sent;
            if (w.last_view) {
                const ImVec4 v = *w.last_view;
                const int width = (int(std::lround(v.z)) - int(std::lround(v.x))) & ~1;
                const int height = (int(std::lround(v.w)) - int(std::lround(v.y))) & ~1;
                rec_line = fmt::format("REC frames={} size={}x{}", pictures, width, height);
            }
            w.error_message.reset();
            w.toggle_recording();
            phase = Phase::Finishing;
            return true;
        }
        case Phase::Finishing:
            // The window draws on while the recorder's thread writes the file.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (w.finishing_recorder) return true;
            if (w.error_message) {
                std::printf("ERR %s\n", w.error_message->c_str());
                failed = true;
                return false;
            }
            phase = Phase::Done;
            return true;
        case Phase::Done: return false;
        }
        return false;
    };
    double frame_ms = 0;
    std::string summary;
    auto img = ui::run_and_capture(
        ui::NativeOptions{"vorn_dev view3d", "vorn_dev", float(size.first), float(size.second), 0, 0, false, true, {}},
        1,
        [&]() -> std::unique_ptr<ui::AppObject> {
            auto host = std::make_unique<View3dHost>(
                "###splat_window", std::move(recording), cursor,
                [](SplatWindow& w, const Dataset& r, double t, ImVec2 size) { w.show(r, 0, t, ImVec2(0, 0), size); });
            host->window.import_model(model);
            host->window.hud = hud;
            host->window.no_gpu = cpu;
            return host;
        },
        2, {},
        [&](ui::AppObject& obj) {
            auto& host = dynamic_cast<View3dHost&>(obj);
            const SplatWindow& w = host.window;
            frame_ms = host.frame_ms;
            summary = fmt::format(
                "OK model={} placement={} subset={} track={} car={} frame_ms={} path={} model_at={:.7f},{:.7f}",
                w.mesh ? "mesh" : "splat", placement, w.subset ? w.subset->indices->size() : 0, w.track_points,
                w.car_shown ? "yes" : "no", fmt_ms(frame_ms),
                (w.mesh ? w.mesh_drawn_by_gpu : w.splats_drawn_by_gpu) ? "gl" : "cpu", w.placement.lat, w.placement.lon);
        },
        more);
    if (!img) {
        std::printf("ERR %s\n", img.error().en.c_str());
        return 1;
    }
    if (failed) return 1;
    if (!ui::write_png(out, *img)) {
        std::printf("ERR cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", summary.c_str());
    if (!rec_line.empty()) std::printf("%s\n", rec_line.c_str());
    return 0;
}

} // namespace vorn::dev
