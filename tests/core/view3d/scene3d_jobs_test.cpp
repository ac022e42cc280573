// When the 3D scene's jobs start, against the stub server and a clock of the
// test's own: the ground's cool-down and reach, a changed imagery, Vecteur
// without a key, the terrain and buildings reaches and their 20 s retries, a
// new key, a job that ends without answering, and answers that fail while a
// previous picture, grid or set of buildings stays in use.
#include "core/view3d/scene3d_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/eventually.h"
#include "support/language.h"
#include "support/png_bytes.h"
#include "support/stub_server.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using test::StubServer;

constexpr double kScene3dLat = 45.0, kScene3dLon = 7.0;

struct Scene3dJobsRig {
    StubServer server;
    Scene3dState s;
    Scene3dClock::time_point now = Scene3dClock::now();

    Scene3dJobsRig() {
        server.set_fallback({200, {}, test::png_tile(120)});
        s.services = Scene3dServices::at(server.base_url());
        s.services.sleep = [](double, const std::atomic<bool>*) {};
    }
    // The car `east` and `north` metres from (kScene3dLat, kScene3dLon).
    static std::array<double, 2> at(double east, double north) { return scene_local_inverse(kScene3dLat, kScene3dLon, east, north); }

    // Runs `step` until `job` is idle again (the answer read).
    template <class Job>
    bool settle(const std::unique_ptr<Job>& job, const std::function<void()>& step) {
        return test::eventually([&] { return !job; }, step);
    }
    bool ground_at(std::array<double, 2> car) {
        return settle(s.ground_job, [&] { scene3d_ground_jobs(s, car[0], car[1], now); });
    }
};

TEST(Scene3dGroundJob, CoolDownReachAndImagery) {
    Scene3dJobsRig rig;
    Scene3dState& s = rig.s;
    scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    ASSERT_TRUE(s.ground_job);
    ASSERT_TRUE(rig.ground_at({kScene3dLat, kScene3dLon}));
    ASSERT_TRUE(s.ground);
    EXPECT_FALSE(s.ground_error);
    EXPECT_EQ(s.ground_generation, 1u);
    // About 0.42 m a pixel at zoom 18 near 45°: the picture serves 71.8 m around its point.
    const double reach = ground_reach_m(s.ground->metres_per_pixel);
    EXPECT_NEAR(reach, 71.8, 0.1);
    EXPECT_EQ(ground_reach_m(0.21), 30.0);
    struct Case {
        double east;
        Scene3dClock::duration since;
        bool starts;
    };
    const Case cases[] = {{reach - 0.5, 60s, false}, {reach + 0.5, 4900ms, false}, {reach + 0.5, 5s, true}};
    for (const Case& c : cases) {
        s.ground_requested_at = rig.now - c.since;
        const auto car = Scene3dJobsRig::at(c.east, 0);
        scene3d_ground_jobs(s, car[0], car[1], rig.now);
        EXPECT_EQ(bool(s.ground_job), c.starts) << c.east;
        if (s.ground_job) {
            ASSERT_TRUE(rig.ground_at(car));
        }
    }
    // A new imagery or zoom asks at once, within the cool-down.
    s.ground_requested_at = rig.now;
    s.imagery = GroundImagery::Plan;
    scene3d_reset_ground(s);
    EXPECT_FALSE(s.ground);
    scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    EXPECT_TRUE(s.ground_job);
    s.zoom = 19;
    const std::size_t winding_down = s.retired.size();
    scene3d_reset_ground(s);  // drops the running job
    EXPECT_FALSE(s.ground_job);
    EXPECT_EQ(s.retired.size(), winding_down + 1);
    scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    ASSERT_TRUE(s.ground_job);
    ASSERT_TRUE(rig.ground_at({kScene3dLat, kScene3dLon}));
    EXPECT_EQ(s.ground->zoom, 19u);
    EXPECT_EQ(s.ground->imagery, GroundImagery::Plan);
    // A held picture of another zoom is due again once cooled down.
    s.zoom = 18;
    s.ground_requested_at = rig.now - 5s;
    scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    EXPECT_TRUE(s.ground_job);
}

TEST(Scene3dGroundJob, VectorWithoutKeyFailsEveryFiveSeconds) {
    test::LangGuard fr(0);
    Scene3dJobsRig rig;
    Scene3dState& s = rig.s;
    s.imagery = GroundImagery::Vecteur;
    s.maptiler_key = "   ";
    for (int round = 0; round < 3; ++round) {
        const auto t = rig.now + round * 5s;
        scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, t);
        ASSERT_TRUE(s.ground_job) << round;
        ASSERT_TRUE(rig.settle(s.ground_job, [&] { scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, t); }));
        ASSERT_TRUE(s.ground_error);
        EXPECT_EQ(s.ground_error->fr, "clé MapTiler requise (bouton clé de la Vue 3D)");
        scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, t + 4999ms);
        EXPECT_FALSE(s.ground_job) << round;
    }
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST(Scene3dGroundJob, FailuresKeepThePicture) {
    Scene3dJobsRig rig;
    Scene3dState& s = rig.s;
    scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    ASSERT_TRUE(rig.ground_at({kScene3dLat, kScene3dLon}));
    ASSERT_TRUE(s.ground);
    const std::uint64_t gen = s.ground_generation;
    rig.server.set_fallback({404, {}, "gone"});
    const auto far = Scene3dJobsRig::at(500, 0);
    s.ground_requested_at = rig.now - 10s;
    scene3d_ground_jobs(s, far[0], far[1], rig.now);
    ASSERT_TRUE(rig.ground_at(far));
    ASSERT_TRUE(s.ground);
    EXPECT_EQ(s.ground->lat, kScene3dLat);  // the previous picture stays
    EXPECT_EQ(s.ground_generation, gen);
    EXPECT_EQ(s.ground_error, same_text("tuile : HTTP 404"));
    // The next success clears the error.
    rig.server.set_fallback({200, {}, test::png_tile(10)});
    s.ground_requested_at = rig.now - 10s;
    scene3d_ground_jobs(s, far[0], far[1], rig.now);
    ASSERT_TRUE(rig.ground_at(far));
    EXPECT_FALSE(s.ground_error);
    EXPECT_EQ(s.ground_generation, gen + 1);
}

TEST(Scene3dGroundJob, AJobEndingWithoutAnswerIsInterrupted) {
    Scene3dJobsRig rig;
    Scene3dState& s = rig.s;
    s.services.get = [](const std::string&, const net::HttpOptions&) -> Result<net::HttpResponse> {
        throw std::runtime_error("worker died");
    };
    scene3d_ground_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    ASSERT_TRUE(rig.ground_at({kScene3dLat, kScene3dLon}));
    EXPECT_EQ(s.ground_error, same_text("tâche interrompue"));
    EXPECT_FALSE(s.ground);
}

// A terrain grid from the elevation service around (kScene3dLat, kScene3dLon).
ElevationGrid scene3d_flat_grid() { return ElevationGrid{std::vector<double>(289, 100.0), kScene3dLat, kScene3dLon, 220.0, 17}; }

TEST(Scene3dTerrainJob, ElevationReachAndRetries) {
    Scene3dJobsRig rig;
    Scene3dState& s = rig.s;
    s.terrain = scene3d_flat_grid();
    s.terrain_requested = true;
    s.terrain_request_lat = kScene3dLat;
    s.terrain_request_lon = kScene3dLon;
    struct Case {
        double car_east;        // from the grid's centre
        double request_east;    // the last request point
        Scene3dClock::duration since;
        bool starts;
    };
    const Case cases[] = {
        {120, 0, 0s, false},    // within 0.55 × 220 = 121 m: not needed
        {125, 0, 1s, true},     // needed, 125 m from the last request: at once
        {125, 50, 19s, false},  // needed, 75 m from the last request: after 20 s
        {125, 50, 20s, true},
        {125, 38, 1s, false},   // 87 m from the last request
        {125, 36, 1s, true},    // 89 m
    };
    for (const Case& c : cases) {
        s.terrain_job.reset();
        const auto req = Scene3dJobsRig::at(c.request_east, 0);
        s.terrain_request_lat = req[0];
        s.terrain_request_lon = req[1];
        s.terrain_requested_at = rig.now - c.since;
        const auto car = Scene3dJobsRig::at(c.car_east, 0);
        scene3d_terrain_jobs(s, car[0], car[1], rig.now);
        EXPECT_EQ(bool(s.terrain_job), c.starts) << c.car_east << " " << c.request_east;
        if (s.terrain_job) {
            EXPECT_NEAR(s.terrain_request_lon, car[1], 1e-12);
            EXPECT_EQ(s.terrain_requested_at, rig.now);
        }
    }
    s.terrain_job.reset();
}

TEST(Scene3dTerrainJob, ANewKeyRestartsAndTilesFollowTheCentreTile) {
    Scene3dJobsRig rig;
    Scene3dState& s = rig.s;
    s.terrain = scene3d_flat_grid();
    s.terrain_requested = true;
    s.terrain_request_lat = kScene3dLat;
    s.terrain_request_lon = kScene3dLon;
    s.terrain_requested_at = rig.now - 1s;
    s.terrain_error = same_text("earlier");
    scene3d_terrain_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    EXPECT_FALSE(s.terrain_job);  // the grid still serves without a key
    s.maptiler_key = " k ";
    scene3d_terrain_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    // A grid of the other source: a terrain-tile request at once.
    ASSERT_TRUE(s.terrain_job);
    EXPECT_EQ(s.last_key, " k ");
    EXPECT_FALSE(s.terrain_error);
    ASSERT_TRUE(rig.settle(s.terrain_job, [&] { scene3d_terrain_jobs(s, kScene3dLat, kScene3dLon, rig.now); }));
    bool terrain_asked = false;
    for (const auto& r : rig.server.requests())
        terrain_asked |= r.path.rfind("/tiles/terrain-rgb-v2/12/", 0) == 0 && r.path.find("key=k") != std::string::npos;
    EXPECT_TRUE(terrain_asked);
    ASSERT_TRUE(s.terrain_error);  // PNG tiles are no WebP: the grid stays as it was
    EXPECT_TRUE(std::holds_alternative<ElevationGrid>(*s.terrain));

    // A tile grid held with the key: due again once the car leaves its centre tile.
    TerrainTiles tiles;
    tiles.zoom = 12;
    const double n = 4096;
    tiles.x0 = std::int64_t(std::round((kScene3dLon + 180) / 360 * n)) - 1;
    tiles.y0 = std::int64_t(std::round(n * (1 - std::asinh(std::tan(kScene3dLat * M_PI / 180)) / M_PI) / 2)) - 1;
    tiles.heights.assign(std::size_t(1024) * 1024, 5.0f);
    s.terrain = tiles;
    s.terrain_requested = false;
    scene3d_terrain_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    EXPECT_FALSE(s.terrain_job);
    scene3d_terrain_jobs(s, kScene3dLat, kScene3dLon + 360.0 / n, rig.now);
    EXPECT_TRUE(s.terrain_job);
    s.terrain_job.reset();
}

TEST(Scene3dBuildingsJob, ReachRetriesAndFailures) {
    test::LangGuard fr(0);
    Scene3dJobsRig rig;
    Scene3dState& s = rig.s;
    rig.server.set_fallback({200, {}, R"({"elements":[{"type":"way","geometry":[{"lat":45,"lon":7},{"lat":45.0001,"lon":7},{"lat":45.0001,"lon":7.0001}]}]})"});
    scene3d_buildings_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    ASSERT_TRUE(s.buildings_job);
    ASSERT_TRUE(rig.settle(s.buildings_job, [&] { scene3d_buildings_jobs(s, kScene3dLat, kScene3dLon, rig.now); }));
    ASSERT_TRUE(s.buildings);
    EXPECT_EQ(s.buildings->buildings.size(), 1u);
    rig.server.set_fallback({200, {}, "{\"nope\":1}"});
    struct Case {
        double car_east, request_east;
        Scene3dClock::duration since;
        bool starts;
    };
    const Case cases[] = {
        {199, 0, 60s, false},   // the answer still serves
        {201, 0, 1s, true},     // 201 m from the last request: at once
        {201, 100, 19s, false}, // 101 m from it: after 20 s
        {201, 100, 20s, true},
        {201, 62, 1s, false},   // 139 m
        {201, 60, 1s, true},    // 141 m
    };
    for (const Case& c : cases) {
        s.buildings_job.reset();
        const auto req = Scene3dJobsRig::at(c.request_east, 0);
        s.buildings_request_lat = req[0];
        s.buildings_request_lon = req[1];
        s.buildings_requested_at = rig.now - c.since;
        const auto car = Scene3dJobsRig::at(c.car_east, 0);
        scene3d_buildings_jobs(s, car[0], car[1], rig.now);
        EXPECT_EQ(bool(s.buildings_job), c.starts) << c.car_east << " " << c.request_east;
    }
    // A failed answer keeps the buildings and shows the error.
    ASSERT_TRUE(s.buildings_job);
    const auto car = Scene3dJobsRig::at(201, 0);
    ASSERT_TRUE(rig.settle(s.buildings_job, [&] { scene3d_buildings_jobs(s, car[0], car[1], rig.now); }));
    ASSERT_TRUE(s.buildings);
    EXPECT_EQ(s.buildings->buildings.size(), 1u);
    ASSERT_TRUE(s.buildings_error);
    EXPECT_EQ(s.buildings_error->fr, "réponse sans « elements »");
    // Switching buildings on again asks at once.
    scene3d_buildings_jobs(s, car[0], car[1], rig.now);
    EXPECT_FALSE(s.buildings_job);
    scene3d_buildings_switched_on(s);
    EXPECT_FALSE(s.buildings_error);
    scene3d_buildings_jobs(s, car[0], car[1], rig.now);
    EXPECT_TRUE(s.buildings_job);
}

TEST(Scene3dJobs, DroppedJobsEndSoon) {
    // The server and the exchanges' limits outlast any suite: only a drop
    // ends a job's wait.
    constexpr int kNeverMs = 3'600'000;
    Scene3dJobsRig rig;
    rig.server.set_fallback({200, {}, "{}", kNeverMs});
    Scene3dState& s = rig.s;
    s.services.timeout_ms = s.services.overpass_timeout_ms = kNeverMs;
    scene3d_run_jobs(s, kScene3dLat, kScene3dLon, rig.now);
    EXPECT_TRUE(s.ground_job && s.terrain_job && s.buildings_job);
    EXPECT_TRUE(scene3d_jobs_running(s));
    scene3d_reset_ground(s);
    ASSERT_EQ(s.retired.size(), 1u);
    EXPECT_TRUE(test::eventually([&] { return s.retired.empty(); }, [&] { scene3d_sweep_retired(s); }));
    // Dropping the state abandons the others without waiting on the server.
}

} // namespace
} // namespace vorn
