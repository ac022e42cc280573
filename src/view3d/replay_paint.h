#pragma once
// The replay drawn over the 3D render window's model: the track line, the
// car body and the head-up display.
#include <imgui.h>

#include "core/dataset.h"
#include "core/view3d/ground_grid.h"
#include "core/view3d/solids.h"
#include "core/view3d/track_cache.h"

namespace vorn {

// The smoothed track, every s-th point lifted 15 cm above the ground, as a
// line through the points in front of the camera. Returns the points drawn.
std::size_t paint_track_line(ImDrawList* dl, const SceneCamera& camera, const TrackCache& track,
                             const GroundGrid* ground);

// The time, the frame rate, the speedometer and the g-g diagram at the
// cursor, inside the view [lo, hi].
void paint_replay_hud(ImDrawList* dl, ImVec2 lo, ImVec2 hi, const Dataset& recording, const TrackCache& track,
                      double cursor, float frame_rate);

} // namespace vorn
