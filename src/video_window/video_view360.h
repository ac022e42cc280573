#pragma once
// The 360-degree side of the video panes: when a view's picture must be made
// again, the lens-seam estimate of a window, the picture of a view on the
// processor, and the graphics card's copy of a player's frame.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/video/video_player.h"
#include "core/video360/renderer.h"
#include "framework/window.h"
#include "video_window/video_window.h"

namespace vorn {

// A view's angles moved by more than 0.001° since its picture was made, or
// were never shown.
bool view_angles_changed(const VideoView& view);

// The seam positions as the window keeps them: each present one as its float
// bits, an absent one as 0.
std::array<std::uint32_t, 6> seam_words(const video360::SeamPositions& positions);
video360::SeamPositions seam_positions(const std::array<std::uint32_t, 6>& words);

// The stitch a view of `player`'s frame at `t` is rendered with: none without
// a seam estimate or without the camera's seam widths at that time.
std::optional<video360::StitchParams> view_stitch(const video::VideoPlayer& player, double t,
                                                  const std::array<std::uint32_t, 6>& seam);

// One try of the lens-seam estimate on the window's current frame: only
// while none is known, at most 20 counted tries, a try counted only when the
// camera's telemetry holds seam widths at the frame time.
void estimate_window_seam(VideoWindow& w);

// The correction of a 360 view of `player` (its measured gravity only while
// levelling); none for a flat video or when nothing needs correcting.
std::optional<video360::Quat> player_view_correction(bool spherical, bool level, float mount_deg,
                                                     const video::VideoPlayer* player);

// The picture of one view of the player's current frame on the processor: a
// flat video's frame as it is, a 360 video's direction at `width` × `height`
// (fitted into 1280 × 720). None without a frame, for a frame with a zero
// side, or a 360 frame without layout that is not a proxy and cannot be shown flat.
std::optional<ui::RgbaImage> render_view_picture(video360::Video360Cache& cache, const video::VideoPlayer& player,
                                                 bool spherical, const std::optional<video360::Quat>& correction,
                                                 const ViewAngles& angles, std::uint32_t width, std::uint32_t height,
                                                 const std::array<std::uint32_t, 6>& seam);

// Readies `state` (made on first use in the current context) with the
// player's current frame: its geometry copied only when it changed, its
// planes only for a new frame time. False when the graphics card cannot draw
// this frame: no context, no frame, no layout for a non-proxy, odd sides, or
// a pipeline that could not be made (`refused`, not tried again).
bool prepare_player_gpu(void* context, const video::VideoPlayer* player, std::shared_ptr<gpu::Video360Gpu>& state,
                        bool& refused);

} // namespace vorn
