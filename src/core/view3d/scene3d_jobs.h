#pragma once
// The 3D scene's settings and its three background jobs (ground picture,
// terrain, buildings): when each is due, started, read and reported. The
// window draws; everything here runs headless, so a test can drive it with
// its own clock and a stub server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/view3d/scene3d_buildings.h"
#include "core/view3d/scene3d_ground.h"
#include "core/view3d/scene3d_services.h"

namespace vorn {

using Scene3dClock = std::chrono::steady_clock;

// A job's thread and its cancel flag. Dropping one abandons the work (its
// requests end within about 100 ms) and joins the thread.
class Scene3dJobBase {
public:
    Scene3dJobBase() = default;
    Scene3dJobBase(const Scene3dJobBase&) = delete;
    Scene3dJobBase& operator=(const Scene3dJobBase&) = delete;
    virtual ~Scene3dJobBase();

    void cancel() { cancel_.store(true); }
    // The thread has ended (joining it does not wait).
    bool finished() const { return done_.load(); }

protected:
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One job answering once over its own channel.
template <class T>
class Scene3dJob final : public Scene3dJobBase {
public:
    // `body(cancel)` runs on the job's thread and returns the answer. A body
    // that throws ends the job without an answer.
    template <class Body>
    explicit Scene3dJob(Body body) {
        auto [tx, rx] = make_channel<T>();
        rx_.emplace(std::move(rx));
        thread_ = std::thread([this, tx = std::move(tx), body = std::move(body)]() mutable {
            try {
                tx.send(body(static_cast<const std::atomic<bool>*>(&cancel_)));
            } catch (...) {
            }
            done_.store(true);
        });
    }

    enum class Poll { Running, Answer, Gone };
    // Takes the answer without waiting; Gone: the thread ended without one.
    Poll poll(T& out) {
        if (auto v = rx_->try_recv()) {
            out = std::move(*v);
            return Poll::Answer;
        }
        return rx_->disconnected() ? Poll::Gone : Poll::Running;
    }

private:
    std::optional<Receiver<T>> rx_;
};

using GroundJob = Scene3dJob<Result<GroundTexture>>;
using TerrainJob = Scene3dJob<Result<SceneTerrain>>;
using BuildingsJob = Scene3dJob<Result<OsmBuildings>>;

// Everything of the 3D scene window but its drawing state; never saved.
struct Scene3dState {
    bool playing = false;
    double speed = 1.0;
    double fov_deg = 55.0;
    double camera_height = 2.0;   // m above the car's ground
    double smoothing_ms = 400.0;  // moving-average window over the GPS track
    std::uint32_t zoom = 18;
    bool relief = true;
    bool buildings_on = true;
    GroundImagery imagery = GroundImagery::Satellite;
    bool key_dialog_request = false;  // the key button asks the application for its key window
    std::string maptiler_key;         // the application's copy of the user's key
    std::string last_key;

    // The smoothed GPS track, on the latitude's own times (NaN where none).
    std::vector<double> smoothed_time, smoothed_lat, smoothed_lon;
    std::size_t smooth_count = 0;  // samples of the latitude's time base it was built from
    double smooth_ms = -1.0;
    std::array<double, 2> smooth_span{0, 0};  // first and last time it was built from

    std::optional<GroundTexture> ground;
    std::uint64_t ground_generation = 0;  // counts the pictures received
    std::unique_ptr<GroundJob> ground_job;
    std::unique_ptr<TerrainJob> terrain_job;
    std::unique_ptr<BuildingsJob> buildings_job;
    std::optional<Msg> ground_error, terrain_error, buildings_error;
    std::optional<Scene3dClock::time_point> ground_requested_at, terrain_requested_at, buildings_requested_at;
    std::optional<SceneTerrain> terrain;
    bool terrain_requested = false;
    double terrain_request_lat = 0, terrain_request_lon = 0;
    std::optional<OsmBuildings> buildings;
    bool buildings_requested = false;
    double buildings_request_lat = 0, buildings_request_lon = 0;

    Scene3dServices services;
    // Dropped jobs still winding down; joined once their thread has ended.
    std::vector<std::unique_ptr<Scene3dJobBase>> retired;

    Scene3dState() = default;
    Scene3dState(const Scene3dState&) = delete;
    Scene3dState& operator=(const Scene3dState&) = delete;
};

// Drops the picture and its running job and clears the error and the
// cool-down, so a new picture is asked for at once (imagery or zoom changed).
void scene3d_reset_ground(Scene3dState& s);
// Relief switched on: the next terrain request goes out at once.
void scene3d_relief_switched_on(Scene3dState& s);
// Buildings switched on: the next buildings request goes out at once.
void scene3d_buildings_switched_on(Scene3dState& s);

// How far the car may move from the picture's reference point before a new
// picture is due: until the 70 m patch comes within 48 pixels of its edge.
double ground_reach_m(double metres_per_pixel);

// One frame of the jobs with the car at (lat, lon): reads what arrived, then
// starts what is due: the ground; the terrain while relief is on; the
// buildings while they are shown.
void scene3d_run_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now);
void scene3d_ground_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now);
void scene3d_terrain_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now);
void scene3d_buildings_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now);

// Joins the dropped jobs whose thread has ended.
void scene3d_sweep_retired(Scene3dState& s);

bool scene3d_jobs_running(const Scene3dState& s);

// "tâche interrompue": a job that ended without an answer (one language only).
Msg scene3d_job_interrupted();

} // namespace vorn
