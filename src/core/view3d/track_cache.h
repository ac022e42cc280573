#pragma once
// The replay of a recording inside the 3D render window: its GPS track in the
// window's scene frame (east, north, up metres from the first valid fix),
// smoothed; the car's place on it at any time; the real-time replay step; the
// car's smoothed pose, the follow camera and the car's attitude.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/view3d/solids.h"

namespace vorn {

// What the track was built from: another latitude channel, another
// recording length, another smoothing or another channel revision (a new
// recording, a calibration, computed or alias channels) rebuilds it.
struct TrackKey {
    std::string latitude;
    std::size_t length = 0;
    std::uint32_t smoothing_ms = 0;
    std::uint64_t revision = 0;
    bool operator==(const TrackKey&) const = default;
};

struct TrackCache {
    std::string latitude, longitude, altitude;  // channels in use ("" none)
    std::optional<TrackKey> key;
    std::vector<Vec3d> raw;             // every valid fix, scene frame
    std::vector<double> raw_times;
    std::vector<Vec3d> smoothed;        // thinned to 1 mm, then averaged
    std::vector<double> times;          // of the smoothed points
    double start = 0.0, end = 1.0;      // [0, 1] while there is no track
    std::optional<std::array<double, 2>> origin;  // first valid fix (degrees)
    std::optional<double> height_origin;          // its altitude (0 without one)
    std::vector<Vec3d> thinned;         // working storage of a rebuild
    std::vector<double> lon_scratch, alt_scratch;  // resampled onto the latitude's times
};

// Builds the track again when its key changed or it is empty; true when it
// was rebuilt. `smoothing_s` is the moving-average window's width.
bool refresh_track_cache(TrackCache& cache, const Dataset& ds, float smoothing_s, std::uint64_t revision);

// The smoothing as the key counts it: whole milliseconds, 0 for negative
// or NaN widths.
std::uint32_t track_smoothing_ms(float smoothing_s);

// Where the car is at time t: interpolated on the smoothed track, held at
// its ends; a one-point track gives its point; none when empty.
std::optional<Vec3d> track_position_at(const TrackCache& track, double t);
// Direction of travel at t, radians from north towards east, from the points
// a few samples around t; 0 when they lie within 5 cm or the track has one point.
double track_heading_at(const TrackCache& track, double t);

// Every s-th smoothed point the track line draws: at most 7,999 points.
std::size_t track_line_stride(std::size_t points);

// The real-time replay: while playing, the cursor moves by the time elapsed
// since the last step × speed and stops exactly at `end`, which also stops
// the replay; a stopped replay forgets its clock, so the next start does
// not jump. True when the cursor moved or waits for the next step.
using ReplayClock = std::chrono::steady_clock;
bool replay_step(bool& playing, std::optional<ReplayClock::time_point>& clock, ReplayClock::time_point now,
                 double speed, double end, double& cursor);

// The frame time the pose uses, kept within [1 ms, 100 ms].
double pose_frame_time(double frame_seconds);
// The frame rate estimate after a frame of dt seconds.
float next_frame_rate(float estimate, double dt);

// The car glides towards `target` and `heading` with α = 1 − e^(−dt/0.12),
// jumps when 20 m or more away or without a previous pose, and turns the
// short way round. True while it is still gliding (more than 2 cm away).
bool glide_car_pose(std::optional<Vec3d>& position, std::optional<double>& heading, const Vec3d& target,
                    double target_heading, double dt);
// The orbit target moves towards the car by 1 − e^(−8 dt); true when it was
// more than 2 cm away.
bool follow_car(Vec3d& orbit_target, const Vec3d& car, double dt);

// The body-to-scene matrix (columns: body x forward, y right, z down in
// east, north, up) of a yaw from north, a pitch and a roll in radians.
std::array<double, 9> car_attitude(double yaw, double pitch, double roll);
// The attitude read at t: "fused_yaw", else "gps_course" (degrees), else
// `heading` (radians); "fused_pitch" and "fused_roll" (degrees), else 0.
std::array<double, 9> car_attitude_at(const Dataset& ds, double t, double heading);

// The car body at `position` with that attitude, ready for the painter.
std::vector<ShadedFace> car_faces_at(const std::array<double, 9>& attitude, const Vec3d& position);

// The z of the raw track point nearest (3D) to p; 0 without a track.
double track_height_near(const TrackCache& track, const Vec3d& p);

} // namespace vorn
