// vorn_dev view3d --scene RECORDING OUT.png [--time T] [--host URL]
//   [--imagery satellite|plan|vecteur] [--key KEY]
// (needs a display) runs the "Vue 3D" window's own frame in a hidden window
// on RECORDING, opened as vorn_load opens it, with the cursor at T seconds of
// the recording (its middle by default). Every service of the scene is asked
// at URL (scheme and host) when given; no map key is used unless given.
// Frames are drawn until the ground, terrain and buildings jobs have given
// their first answers, then the picture is written and these lines printed:
//   OK scene position=<yes|no> lat=<φ|-> lon=<λ|-> ground=<ok|error|none>
//      terrain=<tiles|elevation|error|none> buildings=<n|error|none> frame_ms=<t>
//   error <label>: <text>      (one per error line the view shows)
// or "ERR <message>" (exit 1) when the recording does not load.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/i18n.h"
#include "common.h"
#include "window_host.h"
#include "core/appearance.h"
#include "core/import/importer.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "view3d/scene3d_window.h"

namespace vorn::dev {

namespace {

using SceneClock = std::chrono::steady_clock;

using SceneHost = SoleWindowHost<Scene3dWindow>;

std::string scene_terrain_word(const Scene3dWindow& w) {
    if (w.terrain_error) return "error";
    if (!w.terrain) return "none";
    return std::holds_alternative<TerrainTiles>(*w.terrain) ? "tiles" : "elevation";
}

} // namespace

bool view3d_scene_asked(Args args) {
    while (!args.done())
        if (args.next() == "--scene") return true;
    return false;
}

int view3d_scene_main(Args args) {
    std::vector<std::string> pos;
    std::optional<double> time;
    std::optional<std::string> host, key;
    GroundImagery imagery = GroundImagery::Satellite;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--scene") {
        } else if (a == "--time") {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n) return usage("view3d --time needs a number of seconds");
            time = *n;
        } else if (a == "--host") {
            const auto v = args.value();
            if (!v) return usage("view3d --host needs URL");
            host = std::string(*v);
        } else if (a == "--key") {
            const auto v = args.value();
            if (!v) return usage("view3d --key needs KEY");
            key = std::string(*v);
        } else if (a == "--imagery") {
            const auto v = args.value();
            if (v == "satellite") imagery = GroundImagery::Satellite;
            else if (v == "plan") imagery = GroundImagery::Plan;
            else if (v == "vecteur") imagery = GroundImagery::Vecteur;
            else return usage("view3d --imagery needs satellite, plan or vecteur");
        } else if (a.starts_with("--")) {
            return usage("view3d: unexpected argument " + std::string(a));
        } else {
            pos.emplace_back(a);
        }
    }
    if (pos.size() != 2) return usage("view3d --scene needs RECORDING OUT.png");
    set_language(1);
    use_scratch_home();
    Result<LoadedFile> loaded = load_file(pos[0], ImportScope::RecordingsAndVideos);
    if (!loaded) {
        std::printf("ERR %s\n", loaded.error().text().c_str());
        return 1;
    }
    Dataset recording = std::move(loaded->dataset);
    const double cursor = time ? *time
                               : recording.time.empty() ? 0.0 : (recording.time.front() + recording.time.back()) / 2;

    bool failed = false;
    int settled = 0;
    const auto deadline = SceneClock::now() + std::chrono::seconds(180);
    const std::function<bool(ui::AppObject&)> more = [&](ui::AppObject& obj) {
        auto& host_obj = dynamic_cast<SceneHost&>(obj);
        if (SceneClock::now() > deadline) {
            std::printf("ERR %s\n", "timed out");
            failed = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Idle for a few frames in a row: every job asked has answered and
        // its answer is drawn.
        settled = scene3d_jobs_running(host_obj.window) ? 0 : settled + 1;
        return settled < 3;
    };
    std::string summary;
    std::vector<std::string> errors;
    auto img = ui::run_and_capture(
        ui::NativeOptions{"vorn_dev view3d", "vorn_dev", 1024.0f, 700.0f, 0, 0, false, true, {}}, 1,
        [&]() -> std::unique_ptr<ui::AppObject> {
            auto h = std::make_unique<SceneHost>(
                "###scene3d_window", std::move(recording), cursor,
                [](Scene3dWindow& w, const Dataset& r, double t, ImVec2 size) { w.show(r, t, ImVec2(0, 0), size); });
            Scene3dWindow& w = h->window;
            if (host) w.services = Scene3dServices::at(*host);
            if (key) w.maptiler_key = *key;
            w.imagery = imagery;
            return h;
        },
        2, {},
        [&](ui::AppObject& obj) {
            const auto& h = dynamic_cast<SceneHost&>(obj);
            const Scene3dWindow& w = h.window;
            const bool at = w.shown_position.has_value();
            summary = fmt::format(
                "OK scene position={} lat={} lon={} ground={} terrain={} buildings={} frame_ms={}", at ? "yes" : "no",
                at ? fmt::format("{:.6f}", (*w.shown_position)[0]) : "-",
                at ? fmt::format("{:.6f}", (*w.shown_position)[1]) : "-",
                w.ground_error ? "error" : w.ground ? "ok" : "none", scene_terrain_word(w),
                w.buildings_error ? "error" : w.buildings ? std::to_string(w.buildings->buildings.size()) : "none",
                fmt_ms(h.frame_ms));
            if (w.relief && w.terrain_error) errors.push_back("error terrain: " + w.terrain_error->en);
            if (w.buildings_on && w.buildings_error) errors.push_back("error buildings: " + w.buildings_error->en);
            if (w.ground_error) errors.push_back("error ground texture: " + w.ground_error->en);
        },
        more);
    if (!img) {
        std::printf("ERR %s\n", img.error().en.c_str());
        return 1;
    }
    if (failed) return 1;
    if (!ui::write_png(pos[1], *img)) {
        std::printf("ERR cannot write %s\n", pos[1].c_str());
        return 1;
    }
    std::printf("%s\n", summary.c_str());
    for (const std::string& e : errors) std::printf("%s\n", e.c_str());
    return 0;
}

} // namespace vorn::dev
