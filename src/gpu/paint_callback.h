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

// What the list draws from here until its next render-state reset blends
// premultiplied colours (one, one minus source alpha).
void add_premultiplied_blend(ImDrawList* list);

// One 360-degree view over [min, max); its aspect comes from the rectangle.
void add_video360_view(ImDrawList* list, ImVec2 min, ImVec2 max, std::shared_ptr<Video360Gpu> gpu,
                       Video360Callback view);

} // namespace vorn::gpu
