#pragma once
// Filled circle markers by the hundred thousand, written straight into a
// draw list: the vertices, indices and draw commands ImGui's
// AddCircleFilled would give for each centre in turn, without going through
// its path and reservation once per marker, and spread over threads.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn::ui {

enum class CircleFill : std::uint8_t {
    Refused,  // nothing drawn: the caller draws the circles
    Written,  // the vertices written
    Kept,     // the same set as on the frame before, at the same place: its bytes were still there
};

// Draws a filled circle of `radius` at every centre, in order; or draws
// nothing and says Refused when this draw list would not take the same
// triangles (no anti-aliased fill, no vertex offsets, an invisible colour,
// a radius of no size, or an ImGui whose circle differs from the one
// written here), leaving the caller to call AddCircleFilled. Up to
// `threads` threads fill the room reserved on the list. A set drawn again
// on the next frame, unchanged and at the same place of the same list,
// reserves its room and leaves the vertices of the frame before in it.
CircleFill fill_circle_markers(ImDrawList* dl, std::span<const ImVec2> centres, float radius, std::uint32_t col,
                               std::size_t threads);

} // namespace vorn::ui
