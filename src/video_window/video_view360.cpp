/*
 * Makes the picture of a view on the processor and readies a player's frame on the graphics card,
 * with the correction and lens-seam data a 360 view needs. The seam goes round in a loop of state:
 * estimate_window_seam stores its result in the window as six words, and view_stitch turns those
 * words back into positions when render_view_picture draws an unfolded frame. Both drawing routes
 * test the proxy flag before the layout, so they agree on how a frame is read. The graphics card
 * state and its refusal flag belong to the caller and live from one frame to the next.
 */
#include "video_window/video_view360.h"

#include <bit>
#include <cmath>

#include "core/video360/seam.h"
#include "gpu/gl_api.h"
#include "gpu/video360_gpu.h"
#include "tesk-gpmf/compressed.h"

namespace vorn {

namespace {

constexpr float kAngleStep = 0.001f;  // degrees a view turns before it is drawn again

// Angles never shown (NaN) count as moved: otherwise the lanes, which mark
// their angles only when they moved, would never take a turn of the view.
bool moved(float now, float shown) { return !(std::fabs(now - shown) <= kAngleStep); }

// Moves the pixels out instead of copying them, so the frame handed in must not be read
// afterwards.
ui::RgbaImage image_of(video360::RgbaFrame&& f) {
    return ui::RgbaImage{static_cast<int>(f.width), static_cast<int>(f.height), std::move(f.pixels)};
}

std::optional<ui::RgbaImage> flat_image(const video::DecodedFrame& f) {
    if (f.width == 0 || f.height == 0) return std::nullopt;
    return ui::RgbaImage{static_cast<int>(f.width), static_cast<int>(f.height), f.to_rgba()};
}

// What the graphics card is asked to draw for this frame, none when it cannot.
std::optional<gpu::Video360Geometry> view360_gpu_geometry(const video::VideoPlayer& player) {
    // A geometry returned here proves that the player has a current batch with at least one frame;
    // prepare_player_gpu dereferences `current` on the strength of it.
    if (!player.current || player.current->frames.empty()) return std::nullopt;
    const video::DecodedFrame& f = player.current->frames.front();
    // Chroma is half of each side: an odd side has no exact texture.
    if (f.width < 2 || f.height < 2 || f.width % 2 != 0 || f.height % 2 != 0) return std::nullopt;
    if (player.lrv_360_proxy) return gpu::video360_proxy_geometry(f.width, f.height);
    if (player.layout) return gpu::video360_eac_geometry(*player.layout);
    return std::nullopt;
}

} // namespace

// Plain differences, with no wrap at 360: a view going from 359.9995 to 0 counts as moved and is
// just drawn once more.
bool view_angles_changed(const VideoView& v) {
    return moved(v.yaw, v.shown_yaw) || moved(v.pitch, v.shown_pitch) || moved(v.fov, v.shown_fov);
}

// An absent position keeps the word 0 from the initialisation. A present 0.5 becomes 0x3F000000;
// +0.0 has no bit set, so it shares the word of an absent position.
std::array<std::uint32_t, 6> seam_words(const video360::SeamPositions& positions) {
    std::array<std::uint32_t, 6> words{};
    for (std::size_t i = 0; i < 6; ++i)
        if (positions[i]) words[i] = std::bit_cast<std::uint32_t>(*positions[i]);
    return words;
}

video360::SeamPositions seam_positions(const std::array<std::uint32_t, 6>& words) {
    video360::SeamPositions positions;
    for (std::size_t i = 0; i < 6; ++i)
        if (words[i] != 0) positions[i] = std::bit_cast<float>(words[i]);
    return positions;
}

std::optional<video360::StitchParams> view_stitch(const video::VideoPlayer& player, double t,
                                                  const std::array<std::uint32_t, 6>& seam) {
    // Tested first, so that without an estimate the telemetry is not searched at all.
    if (!has_nonzero_region(seam)) return std::nullopt;
    const auto widths = tesk::gpmf::gpmf_sample_at(player.gpmf_payloads, t);
    if (!widths) return std::nullopt;
    video360::StitchParams stitch;
    stitch.seam_x = seam_positions(seam);
    stitch.widths.assign(widths->begin(), widths->end());
    stitch.width_scale = player.layout_scale;
    return stitch;
}

void estimate_window_seam(VideoWindow& w) {
    // An estimate once stored ends the search, since nothing here clears it.
    if (!w.spherical || has_nonzero_region(w.seam_offsets) || w.seam_attempts >= 20) return;
    if (!w.player || !w.player->layout || !w.player->current) return;
    const video::TimedBatch& batch = *w.player->current;
    const auto widths = tesk::gpmf::gpmf_sample_at(w.player->gpmf_payloads, batch.time);
    if (!widths) return;  // no telemetry at this frame: not a try
    // Counted before the estimate runs, so a try that finds nothing still uses up one of the 20.
    ++w.seam_attempts;
    const auto found = video360::estimate_seam_offset(*w.player->layout, batch.frames, *widths, w.player->layout_scale);
    const std::array<std::uint32_t, 6> words = seam_words(found);
    // A result with no position leaves the offsets at zero, and a later call tries again on
    // whatever frame is then current.
    if (has_nonzero_region(words)) w.seam_offsets = words;
}

std::optional<video360::Quat> player_view_correction(bool spherical, bool level, float mount_deg,
                                                     const video::VideoPlayer* player) {
    if (!spherical) return std::nullopt;
    std::optional<video360::Vec3> up;
    // Without a player, or with levelling off, `up` stays empty and the mount angle alone is
    // handed on.
    if (level && player) up = player->gravity.mean;
    return video360::video360_view_rotation(up, mount_deg);
}

std::optional<ui::RgbaImage> render_view_picture(video360::Video360Cache& cache, const video::VideoPlayer& player,
                                                 bool spherical, const std::optional<video360::Quat>& correction,
                                                 const ViewAngles& a, std::uint32_t width, std::uint32_t height,
                                                 const std::array<std::uint32_t, 6>& seam) {
    if (!player.current || player.current->frames.empty()) return std::nullopt;
    const video::TimedBatch& batch = *player.current;
    const video::DecodedFrame& first = batch.frames.front();
    if (first.width == 0 || first.height == 0) return std::nullopt;
    if (spherical && player.lrv_360_proxy) {
        auto view = video360::video360_render_proxy_view(cache, batch.frames, a.yaw, a.pitch, a.fov, width, height,
                                                         correction);
        if (!view) return std::nullopt;
        return image_of(std::move(*view));
    }
    if (spherical && player.layout) {
        // The batch's own time, not the playback cursor's, so the seam widths belong to the frames
        // being drawn.
        const std::optional<video360::StitchParams> stitch = view_stitch(player, batch.time, seam);
        return image_of(video360::video360_process_frame(cache, *player.layout, batch.frames, width, height, stitch,
                                                         correction, a.yaw, a.pitch, a.fov));
    }
    // Reached by flat videos and by 360 ones with neither proxy nor layout; angles, correction and
    // requested size play no part here.
    return flat_image(first);
}

bool prepare_player_gpu(void* context, const video::VideoPlayer* player, std::shared_ptr<gpu::Video360Gpu>& state,
                        bool& refused) {
    // `refused` stays set between calls, so a pipeline that failed once is not built again on each
    // frame.
    if (!context || !player || refused) return false;
    const std::optional<gpu::Video360Geometry> geometry = view360_gpu_geometry(*player);
    if (!geometry) return false;
    if (!state) {
        auto made = gpu::Video360Gpu::create(false);
        if (!made.ok()) {
            // A driver without GL 3.3 or one that refuses the shader stays so.
            refused = true;
            return false;
        }
        state = std::move(made.value());
    }
    state->set_geometry(*geometry);
    state->upload_frames(player->current->frames, player->current->time);
    // Asks the state itself what it ended up with: an upload that left no textures, or a geometry
    // without a drawing mode, gives false even though the pipeline exists.
    return state->has_textures() && state->geometry().mode != gpu::Video360Mode::Nothing;
}

bool VideoWindow::prepare_gpu_frame() { return prepare_player_gpu(gpu_context, player.get(), gpu_state, gpu_refused); }

} // namespace vorn
