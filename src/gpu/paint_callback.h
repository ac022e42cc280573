#pragma once
// GL painting inside ImGui's render pass: a draw-list callback that sets the
// viewport and scissor to its rectangle, paints, restores what it changed and
// hands the state back to ImGui's renderer.
#include <functional>
#include <memory>

#include <imgui.h>

#include "gpu/video360_gpu.h"

namespace vorn::gpu {

// `paint` runs while ImGui renders this frame, with the viewport on
// [min, max) (ImGui coordinates) and the scissor on its visible part.
void add_gl_paint(ImDrawList* list, ImVec2 min, ImVec2 max, std::function<void()> paint);

// Paints added on this thread while a scope lives belong to a draw list that
// is filled and rendered outside ImGui's frame (an off-screen renderer on its
// own thread, which must not touch ImGui's context): they take the scope's
// display instead of the frame's draw data, at one pixel per point, and live
// until the scope ends. Render the list before the scope ends.
class OffscreenPaintScope {
public:
    OffscreenPaintScope(ImVec2 display_pos, ImVec2 display_size);
    ~OffscreenPaintScope();
    OffscreenPaintScope(const OffscreenPaintScope&) = delete;
    OffscreenPaintScope& operator=(const OffscreenPaintScope&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// What the list draws from here until its next render-state reset blends
// premultiplied colours (one, one minus source alpha).
void add_premultiplied_blend(ImDrawList* list);

// One 360-degree view over [min, max); its aspect comes from the rectangle.
void add_video360_view(ImDrawList* list, ImVec2 min, ImVec2 max, std::shared_ptr<Video360Gpu> gpu,
                       Video360Callback view);

} // namespace vorn::gpu
