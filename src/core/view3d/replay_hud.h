#pragma once
// What the 3D render window's head-up display shows at the cursor: the
// speed, the speedometer's arc and the g-g point with its trail, from the
// recording's channels or, without them, from the replayed track.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/view3d/track_cache.h"

namespace vorn {

struct TrackMotion {
    double speed = 0;         // m/s
    double longitudinal = 0;  // g, positive when speeding up
    double lateral = 0;       // g, positive towards the right of travel
};

// From the track's positions 0.3 s before, at and after t (plan only);
// none when the track has fewer than two points.
std::optional<TrackMotion> track_accelerations(const TrackCache& track, double t);

// km/h at t: "gps_speed_kmh", "fus_speed_kmh", "GPS_Speed" × 3.6, the
// track's speed × 3.6, else 0; never negative.
double hud_speed_kmh(const Dataset& ds, const TrackCache& track, double t);

// Screen angle (degrees, clockwise from +x) of the speed arc's point k of 40:
// the arc runs from 135° and stops at 240 km/h (405°).
double hud_arc_angle(int k, double speed_kmh);
// The angle of the tick for `kmh`.
double hud_tick_angle(double kmh);

// Points per g and the longest offset of the g-g diagram (1.55 g).
inline constexpr double kHudPointsPerG = 36.0;
inline constexpr double kHudGgLimit = 55.8;

// The g-g point at τ as a screen offset from the diagram's centre (x right,
// y down: braking draws downwards), no longer than 55.8 points: from
// "fus_glat" and "fus_glon" when both are present at τ, else from the track.
std::optional<std::array<double, 2>> hud_gg_offset(const Dataset& ds, const TrackCache& track, double tau);

struct HudTrailPoint {
    std::array<double, 2> offset;
    std::uint8_t alpha;  // of 255
};
// The trail behind the point: 1.5 s back to 0.1 s back, oldest first, fading in.
std::vector<HudTrailPoint> hud_gg_trail(const Dataset& ds, const TrackCache& track, double t);

// "60 img/s": the frame rate estimate rounded.
std::string hud_frame_rate_text(float estimate);

} // namespace vorn
