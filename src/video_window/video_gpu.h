#pragma once
// 360 views drawn by the graphics card inside ImGui's frame, and the video
// elements of the studio's preview, drawn from the video window's player.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tesk-proj/eac.h"
#include "video_window/video_window.h"

namespace vorn {

// One rectangle's 360 view. Each record carries its own angles, written just
// before its own draw, so views sharing a slot still show their own direction.
struct Video360Paint {
    std::shared_ptr<gpu::Video360Gpu> gpu_state;
    tesk::proj::Quat orientation{1.0f, 0.0f, 0.0f, 0.0f};  // the view correction
    std::uint64_t slot = 0;  // per-frame parameter slot; above 15 counts as 15
    float yaw = 0.0f, pitch = 0.0f, fov = 100.0f;  // degrees
    float aspect = 1.0f;  // height ÷ width of the rectangle
};

// Adds the view's drawing over [min, max) to `painter`; nothing without a state.
void video_paint_callback(ImDrawList* painter, ImVec2 min, ImVec2 max, const Video360Paint& paint);
// The same for the view `a` seen from `state`, its aspect that of the rectangle.
void paint_360_view(ImDrawList* painter, ImVec2 min, ImVec2 max, std::shared_ptr<gpu::Video360Gpu> state,
                    const tesk::proj::Quat& orientation, std::uint64_t slot, const ViewAngles& a);

// The slot of the studio's video element `index`: from 15 downwards, the
// video panes taking theirs from 0 upwards; 0 from the sixteenth element on.
std::uint64_t studio_element_slot(std::size_t index);

// The part of a picture (texture coordinates) that fills a rectangle without
// distortion: cropped equally left and right, or top and bottom.
struct TextureSpan {
    ImVec2 uv0{0.0f, 0.0f}, uv1{1.0f, 1.0f};
};
TextureSpan studio_fill_span(float texture_width, float texture_height, float rect_width, float rect_height);

// One video element of the studio's preview over [min, max): black, then the
// flat picture filling it or the 360 view in the element's own direction.
// False when no picture was drawn (no player or frame yet; a 360 view the
// graphics card cannot draw).
bool studio_video_element_ui(VideoWindow& w, ImDrawList* painter, ImVec2 min, ImVec2 max, const ViewAngles& angles,
                             std::size_t index);

// What a picture area reported this frame, as the view's steering reads it.
SteerInput steer_input_of_last_item(float width);

} // namespace vorn
