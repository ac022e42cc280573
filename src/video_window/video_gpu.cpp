/*
 * Puts video pictures into ImGui draw lists by two routes. A 360 view becomes a deferred OpenGL
 * callback carrying its own angles, while a flat picture is uploaded to a texture kept in the
 * window and drawn as a cropped image. Studio elements choose between the two by the window's
 * `spherical` flag, over a black ground that remains when no picture is ready. Mouse input for
 * steering a view is gathered separately, from the last ImGui item.
 */
#include "video_window/video_gpu.h"

#include <algorithm>
#include <cmath>

#include "gpu/paint_callback.h"
#include "gpu/video360_gpu.h"

namespace vorn {

namespace {

constexpr float kWheelPoints = 50.0f;  // screen points per wheel notch
constexpr std::uint64_t kLastSlot = 15;

} // namespace

void video_paint_callback(ImDrawList* painter, ImVec2 min, ImVec2 max, const Video360Paint& paint) {
    if (!painter || !paint.gpu_state) return;
    gpu::Video360Callback view;
    view.correction = paint.orientation;
    view.yaw = paint.yaw;
    view.pitch = paint.pitch;
    view.fov = paint.fov;
    view.aspect = paint.aspect;
    // The callback holds its own copies of the shared pointer and the view, so it depends neither
    // on `paint` nor on the caller keeping the state alive.
    gpu::add_gl_paint(painter, min, max, [gpu = paint.gpu_state, view] { gpu->draw(view); });
}

void paint_360_view(ImDrawList* painter, ImVec2 min, ImVec2 max, std::shared_ptr<gpu::Video360Gpu> state,
                    const tesk::proj::Quat& orientation, std::uint64_t slot, const ViewAngles& a) {
    Video360Paint paint;
    paint.gpu_state = std::move(state);
    paint.orientation = orientation;
    paint.slot = slot;
    paint.yaw = a.yaw;
    paint.pitch = a.pitch;
    paint.fov = a.fov;
    // Height over width: 1600 by 900 gives 0.5625. The floor of one point avoids a division by
    // zero on a collapsed rectangle.
    paint.aspect = (max.y - min.y) / std::max(max.x - min.x, 1.0f);
    video_paint_callback(painter, min, max, paint);
}

// Index 0 gives 15 and index 14 gives 1. The test comes before the subtraction, which would wrap
// around in unsigned arithmetic past 15.
std::uint64_t studio_element_slot(std::size_t index) { return index < kLastSlot ? kLastSlot - index : 0; }

TextureSpan studio_fill_span(float tw, float th, float rw, float rh) {
    const float a = tw / std::max(th, 1.0f);
    const float r = rw / std::max(rh, 1.0f);
    TextureSpan s;
    if (a > r) {
        // A 1920×1080 picture in a square has a = 1.778 and r = 1, so half is 0.281 and u runs
        // from 0.219 to 0.781. Equal ratios take the other branch with half at 0.5, which keeps
        // the whole picture.
        const float half = r / a / 2.0f;
        s.uv0.x = 0.5f - half;
        s.uv1.x = 0.5f + half;
    } else {
        const float half = a / std::max(r, 0.000001f) / 2.0f;
        s.uv0.y = 0.5f - half;
        s.uv1.y = 0.5f + half;
    }
    return s;
}

bool studio_video_element_ui(VideoWindow& w, ImDrawList* painter, ImVec2 min, ImVec2 max, const ViewAngles& angles,
                             std::size_t index) {
    painter->AddRectFilled(min, max, IM_COL32(0, 0, 0, 255));
    if (w.spherical) {
        if (!w.prepare_gpu_frame() || !w.gpu_state) return false;
        paint_360_view(painter, min, max, w.gpu_state, w.view_rotation(), studio_element_slot(index), angles);
        return true;
    }
    if (!w.player || !w.player->current) return false;
    const video::TimedBatch& batch = *w.player->current;
    // The upload is keyed on the batch time, so elements sharing this window, and repeated
    // drawings of one frame, reuse the texture.
    if (!w.extra_texture || w.extra_texture->second != batch.time) {
        if (batch.frames.empty()) return false;
        const video::DecodedFrame& f = batch.frames.front();
        if (f.width == 0 || f.height == 0 || f.data.empty()) return false;
        std::vector<std::uint8_t> rgba = f.to_rgba();
        if (rgba.size() != std::size_t(f.width) * f.height * 4) return false;
        const ui::RgbaImage image{static_cast<int>(f.width), static_cast<int>(f.height), std::move(rgba)};
        ++w.extra_uploads;
        // A texture of the same size is updated in place; a change of size or a failed update
        // builds a new one. The time is stored only with the new pixels, so an early return above
        // leads to another try at the next drawing.
        if (w.extra_texture && w.extra_texture->first.width() == image.width &&
            w.extra_texture->first.height() == image.height && w.extra_texture->first.update(image)) {
            w.extra_texture->second = batch.time;
        } else {
            w.extra_texture.emplace(ui::Texture(image), batch.time);
        }
    }
    const ui::Texture& texture = w.extra_texture->first;
    const TextureSpan span =
        studio_fill_span(float(texture.width()), float(texture.height()), max.x - min.x, max.y - min.y);
    if (texture.valid()) painter->AddImage(texture.id(), min, max, span.uv0, span.uv1);
    return true;
}

// Must be called right after the picture's item is submitted, since ImGui's item queries refer to
// the last one.
SteerInput steer_input_of_last_item(float width) {
    const ImGuiIO& io = ImGui::GetIO();
    SteerInput in;
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) &&
        (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f))
        in.drag = std::array<float, 2>{io.MouseDelta.x, io.MouseDelta.y};
    in.hovered = ImGui::IsItemHovered();
    in.double_clicked = in.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // Filled whether or not the item is hovered, so the reader has to weigh it with `hovered`. Two
    // notches give 100 points.
    in.scroll_y = io.MouseWheel * kWheelPoints;
    in.width = width;
    return in;
}

} // namespace vorn
