/*
 * Keeps three background requests going without making the frame wait for them. On each call
 * scene3d_run_jobs sweeps ended jobs; then each *_jobs function polls its job, compares what the
 * state holds with the car's position and the settings, and starts a new job if one is due and
 * none is running. Workers get copies and hand back a value, so the state is touched only on the
 * caller's thread. A job no longer needed moves to `retired` until its thread has ended.
 */
#include "core/view3d/scene3d_jobs.h"

#include <algorithm>
#include <cmath>

#include "core/text_case.h"

namespace vorn {
namespace {

// Counted from the start of a request, whatever its outcome, so a failing server is not asked
// again on every frame.
constexpr auto kGroundCoolDown = std::chrono::seconds(5);
constexpr auto kRetryNearby = std::chrono::seconds(20);
constexpr double kTerrainRetryRadius = 88.0;     // m from the last request
constexpr double kTerrainElevationReach = 0.55;  // of the grid's half-size
constexpr double kBuildingsReach = 200.0;        // m from the answer's origin
constexpr double kBuildingsRetryRadius = 140.0;  // m from the last request

double scene3d_distance(double lat0, double lon0, double lat, double lon) {
    const auto d = scene_local_metres(lat0, lon0, lat, lon);
    return std::hypot(d[0], d[1]);
}

// Destroying a job joins its thread, which could stall the frame, so it is cancelled and parked in
// `retired` instead. The move leaves `job` null, which is what lets the callers start another.
template <class Job>
void scene3d_retire(Scene3dState& s, std::unique_ptr<Job>& job) {
    if (!job) return;
    job->cancel();
    s.retired.push_back(std::move(job));
}

// Reads a job's answer: `take` gets a value, an error is kept, and a job that
// ended without an answer is reported as interrupted. The job is dropped
// once it has answered or ended.
template <class T, class Take>
void scene3d_poll(Scene3dState& s, std::unique_ptr<Scene3dJob<Result<T>>>& job, std::optional<Msg>& error,
                  const Take& take) {
    if (!job) return;
    Result<T> answer = Msg{};
    switch (job->poll(answer)) {
    case Scene3dJob<Result<T>>::Poll::Running: return;
    case Scene3dJob<Result<T>>::Poll::Answer:
        if (answer) {
            take(std::move(answer).value());
            error.reset();
        } else {
            error = answer.error();
        }
        break;
    case Scene3dJob<Result<T>>::Poll::Gone: error = scene3d_job_interrupted(); break;
    }
    // Even after an answer the thread may still be about to set its done flag, so the job is
    // retired rather than destroyed here.
    scene3d_retire(s, job);
}

bool scene3d_waited(const std::optional<Scene3dClock::time_point>& since, Scene3dClock::time_point now,
                    Scene3dClock::duration wait) {
    return since && now - *since >= wait;
}

} // namespace

Scene3dJobBase::~Scene3dJobBase() {
    cancel_.store(true);
    if (thread_.joinable()) thread_.join();
}

Msg scene3d_job_interrupted() { return same_text("tâche interrompue"); }

void scene3d_reset_ground(Scene3dState& s) {
    s.ground.reset();
    scene3d_retire(s, s.ground_job);
    s.ground_error.reset();
    s.ground_requested_at.reset();
}

void scene3d_relief_switched_on(Scene3dState& s) {
    s.terrain_requested = false;
    s.terrain_requested_at.reset();
    s.terrain_error.reset();
}

void scene3d_buildings_switched_on(Scene3dState& s) {
    // buildings_requested may stay true: the retry check needs the time as well, and without it
    // the 20 s wait does not apply.
    s.buildings_requested_at.reset();
    s.buildings_error.reset();
}

double ground_reach_m(double metres_per_pixel) { return std::max(336.0 * metres_per_pixel - 70.0, 30.0); }

void scene3d_ground_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now) {
    scene3d_poll<GroundTexture>(s, s.ground_job, s.ground_error, [&](GroundTexture t) {
        s.ground = std::move(t);
        ++s.ground_generation;
    });
    // Whole seconds past 4, as a clock of seconds would count them.
    const bool cooled = !s.ground_requested_at || now - *s.ground_requested_at >= kGroundCoolDown;
    if (!cooled || s.ground_job) return;
    bool due = !s.ground || s.ground->imagery != s.imagery || s.ground->zoom != s.zoom;
    if (!due)
        due = scene3d_distance(s.ground->lat, s.ground->lon, lat, lon) > ground_reach_m(s.ground->metres_per_pixel);
    if (!due) return;
    s.ground_requested_at = now;
    // Everything is captured by value because the body runs on the job's thread while the state
    // may change; `cancel` points at the job's own flag.
    s.ground_job = std::make_unique<GroundJob>(
        [key = std::string(trim_unicode(s.maptiler_key)), lat, lon, zoom = s.zoom, imagery = s.imagery,
         services = s.services](const std::atomic<bool>* cancel) {
            return fetch_ground_tiles(key, lat, lon, zoom, imagery, services, cancel);
        });
}

void scene3d_terrain_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now) {
    // The held terrain stays in use and a running job is left to finish; only the request marks
    // are cleared, so the new source need not wait out the 20 s.
    if (s.maptiler_key != s.last_key) {
        // The source changes between MapTiler and the elevation service.
        s.last_key = s.maptiler_key;
        s.terrain_requested = false;
        s.terrain_requested_at.reset();
        s.terrain_error.reset();
    }
    scene3d_poll<SceneTerrain>(s, s.terrain_job, s.terrain_error, [&](SceneTerrain t) { s.terrain = std::move(t); });
    const std::string key(trim_unicode(s.maptiler_key));
    const bool key_present = !key.empty();
    // Stays true when the held terrain comes from the other source than the key calls for,
    // wherever the car is.
    bool needed = true;
    if (s.terrain) {
        if (const auto* tiles = std::get_if<TerrainTiles>(&*s.terrain); tiles && key_present)
            needed = terrain_tile_changed(*tiles, lat, lon);
        else if (const auto* grid = std::get_if<ElevationGrid>(&*s.terrain); grid && !key_present)
            needed = scene3d_distance(grid->centre_lat, grid->centre_lon, lat, lon) >
                     kTerrainElevationReach * grid->half_size;
    }
    if (!needed || s.terrain_job) return;
    // Within 88 m of the last request a retry waits 20 s; farther away it may go at once. So 10 s
    // after a request, a car 50 m away waits and one 100 m away does not.
    const bool near_last = s.terrain_requested && s.terrain_requested_at &&
                           scene3d_distance(s.terrain_request_lat, s.terrain_request_lon, lat, lon) <= kTerrainRetryRadius;
    if (near_last && !scene3d_waited(s.terrain_requested_at, now, kRetryNearby)) return;
    s.terrain_requested = true;
    s.terrain_request_lat = lat;
    s.terrain_request_lon = lon;
    s.terrain_requested_at = now;
    s.terrain_job = std::make_unique<TerrainJob>(
        [key, lat, lon, key_present, services = s.services](const std::atomic<bool>* cancel) {
            return fetch_terrain(key, lat, lon, key_present, services, cancel);
        });
}

void scene3d_buildings_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now) {
    scene3d_poll<OsmBuildings>(s, s.buildings_job, s.buildings_error,
                               [&](OsmBuildings b) { s.buildings = std::move(b); });
    const bool needed = !s.buildings || scene3d_distance(s.buildings->origin_lat, s.buildings->origin_lon, lat, lon) >
                                            kBuildingsReach;
    if (!needed || s.buildings_job) return;
    const bool near_last = s.buildings_requested && s.buildings_requested_at &&
                           scene3d_distance(s.buildings_request_lat, s.buildings_request_lon, lat, lon) <=
                               kBuildingsRetryRadius;
    if (near_last && !scene3d_waited(s.buildings_requested_at, now, kRetryNearby)) return;
    s.buildings_requested = true;
    s.buildings_request_lat = lat;
    s.buildings_request_lon = lon;
    s.buildings_requested_at = now;
    s.buildings_job = std::make_unique<BuildingsJob>([lat, lon, services = s.services](const std::atomic<bool>* cancel) {
        return fetch_osm_buildings(lat, lon, services, cancel);
    });
}

void scene3d_sweep_retired(Scene3dState& s) {
    std::erase_if(s.retired, [](const std::unique_ptr<Scene3dJobBase>& j) { return j->finished(); });
}

void scene3d_run_jobs(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now) {
    scene3d_sweep_retired(s);
    scene3d_ground_jobs(s, lat, lon, now);
    // With relief off its job is neither read nor started; an answer that arrives meanwhile stays
    // in the job until relief is on again. Buildings work likewise.
    if (s.relief) scene3d_terrain_jobs(s, lat, lon, now);
    if (s.buildings_on) scene3d_buildings_jobs(s, lat, lon, now);
}

// Retired jobs do not count, though their threads may still be running.
bool scene3d_jobs_running(const Scene3dState& s) { return s.ground_job || s.terrain_job || s.buildings_job; }

} // namespace vorn
