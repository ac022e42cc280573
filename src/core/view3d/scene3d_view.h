#pragma once
// What the 3D scene window works out each frame before it paints: the time
// range, the smoothed GPS track and the car's position, its attitude, the
// chase camera, the heights of the ground patch, and the status and error
// texts. Plain functions over the recording and the scene's state.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/view3d/scene3d_jobs.h"
#include "core/view3d/solids.h"

namespace vorn {

// The recording's main time axis as [t0, t1]; [0, 1] when it is empty or
// does not move forward.
std::array<double, 2> scene3d_time_range(const Dataset& ds);

// "gps_lat" on its own times with "gps_lng" and "gps_valid" put on those
// times (by index when they share them, else by linear resampling). VBOX and
// GoPro recordings keep each channel on its own base over a main axis of two
// samples: the track is read on the latitude's times, never on that axis.
struct Scene3dGps {
    std::vector<double> time, lat, lon;
    std::vector<double> valid;  // empty: no "gps_valid" channel
    bool has_pair = false;      // both "gps_lat" and "gps_lng" exist
};
Scene3dGps scene3d_gps_samples(const Dataset& ds);

// The moving average of the valid fixes over ±smoothing_ms / 2 around each
// one; NaN at the others. A fix is valid when "gps_valid" is not 0 there,
// both values are finite and not both 0.
void scene3d_smooth_track(const Scene3dGps& gps, double smoothing_ms, std::vector<double>& lat_out,
                          std::vector<double>& lon_out);

// Rebuilds the state's smoothed track when the latitude's samples or the
// smoothing changed; true when it did.
bool scene3d_refresh_track(Scene3dState& s, const Dataset& ds);

// The car at t: the smoothed track's sample nearest t, else the raw
// "gps_lat"/"gps_lng" (else "fused_lat"/"fused_lon") nearest t; none
// without a finite pair.
std::optional<std::array<double, 2>> scene3d_car_position(const Scene3dState& s, const Dataset& ds, double t);

// Yaw ("fused_yaw", else "gps_course"), pitch and roll at t, radians; 0 when absent.
struct Scene3dAttitude {
    double yaw = 0, pitch = 0, roll = 0;
};
Scene3dAttitude scene3d_attitude_at(const Dataset& ds, double t);

// Body (forward, right, down) to scene (east, north, up), stored by columns.
std::array<double, 9> scene3d_attitude_matrix(const Scene3dAttitude& a);

// The horizontal forward and right of the car in the scene, unit length.
struct Scene3dHeading {
    std::array<double, 2> forward{0, 1};
    std::array<double, 2> right{1, 0};
};
Scene3dHeading scene3d_heading(const std::array<double, 9>& attitude);

// 5 m behind the car at `camera_height`, looking at 0.8 m above its ground.
SceneCamera scene3d_chase_camera(const Scene3dHeading& heading, double camera_height, double fov_deg,
                                 ScreenPos centre, double view_height);

// Heights of the scene relative to the ground under the car.
struct Scene3dRelief {
    const SceneTerrain* terrain = nullptr;  // none: flat
    double car_lat = 0, car_lon = 0;
    double car_ground = 0;  // terrain height under the car

    // The terrain at (east, north) metres from the car minus the car's
    // ground, held to ±120 m; 0 where the grid has no value.
    double at(double east, double north) const;
    double at_latlon(double lat, double lon) const;
};
Scene3dRelief scene3d_relief(const Scene3dState& s, double car_lat, double car_lon);

// The 29 × 29 points of the 140 m ground patch and their picture
// coordinates; `usable` is false where a point is not in front of the camera.
struct Scene3dGroundPoint {
    ScreenPos screen{};
    bool usable = false;
    std::array<double, 2> uv{};
};
inline constexpr int kScene3dGroundPoints = 29;
std::vector<Scene3dGroundPoint> scene3d_ground_points(const SceneCamera& camera, const Scene3dRelief& relief,
                                                      const GroundTexture& ground, double car_lat, double car_lon);
// Whether the cell with corner (r, c) is painted: four usable corners, all
// four (u, v) within [0, 1].
bool scene3d_ground_cell_shown(const std::vector<Scene3dGroundPoint>& points, int r, int c);

// The 2D segments of the ground lines, the track and the shadow outline.
using Scene3dSegment = std::array<ScreenPos, 2>;
std::vector<Scene3dSegment> scene3d_ground_lines(const SceneCamera& camera, const Scene3dRelief& relief);
std::vector<Scene3dSegment> scene3d_track_segments(const SceneCamera& camera, const Scene3dRelief& relief,
                                                   const Scene3dState& s, double car_lat, double car_lon);
// The shadow's 20 points, or none when one lies at or before the near limit.
std::optional<std::vector<ScreenPos>> scene3d_shadow(const SceneCamera& camera, const Scene3dHeading& heading);

// Buildings near the car and the car body, in one list to be sorted together;
// building faces `camera` cannot project are left out.
std::vector<ShadedFace> scene3d_solids(const Scene3dState& s, const Scene3dRelief& relief, double car_lat,
                                       double car_lon, const std::array<double, 9>& attitude,
                                       const SceneCamera* camera = nullptr);

// "yaw 12°  pitch 1,5°  roll −0,3°" and what is loading, in the user's language.
std::string scene3d_status_line(const Scene3dState& s, const Scene3dAttitude& a);
// "relief indisponible : …" lines for the errors shown, each cut to 90 characters.
std::vector<std::string> scene3d_error_lines(const Scene3dState& s);
// A line of more than 90 characters becomes its first 89 and "…".
std::string scene3d_cut_line(const std::string& line);

} // namespace vorn
