#pragma once
// Thick track lines whose corners stay on the track. ImGui mitres every
// joint of a thick polyline, and a mitre grows without bound as the turn
// sharpens (up to ten half-widths past the point): where GPS jitter folds
// the track back on itself the joints become spikes. Here a corner sharper
// than `kTrackMitreLimit` allows is cut instead: the line ends there, starts
// again from the same point, and a bevel fills the outer notch. The points
// are drawn as given; only repeats of a point are skipped.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace vorn::ui {

// Longest reach of a kept mitre, in half-widths from its point (turns up to
// about 74 degrees keep theirs).
inline constexpr float kTrackMitreLimit = 1.25f;

// `pts` without the points within 0.01 pixel of the last one kept, into
// `points`; `breaks` gets, in order, the indices of `points` whose corner
// is too sharp to mitre (never the first or the last).
void track_line_runs(std::span<const ImVec2> pts, std::vector<ImVec2>& points, std::vector<std::size_t>& breaks);

// The triangle that closes the outer side of a cut corner at `corner`
// between the line from `from` and the line to `to`, with half-width `half`:
// the corner and the two runs' outer edge ends, wound clockwise on the
// screen (y down).
std::array<ImVec2, 3> track_corner_bevel(ImVec2 from, ImVec2 corner, ImVec2 to, float half);

// An open polyline of `width` pixels with the corners above: every vertex
// lies within kTrackMitreLimit × (width / 2 + 1) of a point (the 1 is the
// anti-aliased fringe).
void add_track_line(ImDrawList* dl, std::span<const ImVec2> pts, ImU32 colour, float width);

} // namespace vorn::ui
