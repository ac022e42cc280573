#pragma once
// The mouse editing of a studio layout on its preview: where the 16:9
// picture sits, which element a point hits, and what a move, a resize, an
// aim, the wheel and Delete do to the layout. Screen points throughout.
#include <array>
#include <optional>

#include "core/studio/studio_state.h"

namespace vorn::studio {

// (left, top, width, height) of a rectangle on the screen.
using Rect = std::array<float, 4>;

// The largest 16:9 picture centred in the area (its height taken as at least 1).
Rect preview_picture(const Rect& area);
// The frame of `cadre` on the picture.
Rect element_rect(const Rect& picture, const Frame& cadre);
// The topmost element whose frame holds the point (edges included);
// elements with a non-finite frame are never hit.
std::optional<std::size_t> element_at(const MiseEnPage& layout, const Rect& picture, float x, float y);
// The 12-point resize handle inside a frame's bottom-right corner.
Rect resize_handle(const Rect& frame);
bool rect_contains(const Rect& r, float x, float y);

// A press of the primary button at (x, y): a resize of the selected
// element from its handle, else a move of the element under the pointer
// (selected), else the selection is cleared.
void start_primary_drag(StudioState& s, const Rect& picture, float x, float y);
// A press of the secondary button: an aim of the 360 view under the pointer.
void start_aim_drag(StudioState& s, const Rect& picture, float x, float y, bool video_is_360);
// One frame of the drag in progress: the pointer now and its movement in
// this frame.
void continue_drag(StudioState& s, const Rect& picture, float x, float y, float dx, float dy);
// A click without drag: the element under the pointer, or none.
void click_select(StudioState& s, const Rect& picture, float x, float y);
// The wheel over a 360 view changes its field within 30..140°.
void wheel_field(StudioState& s, const Rect& picture, float x, float y, float scroll, bool video_is_360);
// Delete: the selected element goes.
void delete_selected(StudioState& s);

} // namespace vorn::studio
