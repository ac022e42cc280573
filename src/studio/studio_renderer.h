#pragma once
// The studio's off-screen renderer: one exported frame is the video picture
// (flat, or 360-degree views) with the layout's overlays painted over it by
// the preview's own painters, drawn into a framebuffer of the export size and
// read back as RGBA. It runs on the export thread, with that thread's GL
// context, and calls nothing of ImGui (whose context and allocator the UI
// thread uses meanwhile): the overlays are tessellated by the export's own
// canvas, their texts rasterised at their drawn size, and drawn by its own
// small GL renderer.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/dataset.h"
#include "core/studio/studio_state.h"
#include "framework/fonts.h"
#include "gpu/video360_gpu.h"
#include "tesk-proj/eac.h"
#include "tesk-video/nv12.h"

namespace vorn::studio {

// Straight RGBA8, rows top to bottom; or the decoder's frame as it came,
// which the renderer turns into colour itself (on the graphics card when its
// size allows), so the export neither converts nor uploads four bytes a pixel.
struct StudioFlatPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // When set, the picture (its own size, `Nv12Frame::to_rgba`'s colours);
    // `rgba` is not read.
    std::optional<tesk::video::Nv12Frame> nv12;
};
struct StudioSphericalPicture {
    gpu::Video360Geometry geometry;
    std::vector<tesk::video::Nv12Frame> frames;  // one per track, in track order
    double time = 0;                             // the frames' time, seconds
    tesk::proj::Quat rotation{1, 0, 0, 0};       // the video's view correction (w, x, y, z)
};
using StudioVideoInput = std::variant<StudioFlatPicture, StudioSphericalPicture>;

// Copies of the studio state's caches.
struct StudioOverlayInputs {
    std::vector<std::pair<double, double>> track_points;
    std::optional<std::pair<std::string, std::string>> track_channels;
    std::map<std::string, std::pair<double, double>> auto_ranges;
};

class StudioRenderer {
public:
    // Needs the export's GL 3.3 context current on this thread. `faces` are
    // the type's bytes (`ui::text_face_bytes`, taken on the UI thread).
    static Result<std::unique_ptr<StudioRenderer>> create(std::uint32_t width, std::uint32_t height,
                                                          const ui::FaceBytes& faces);
    // Frees its GL objects; the context must still be current.
    ~StudioRenderer();
    StudioRenderer(const StudioRenderer&) = delete;
    StudioRenderer& operator=(const StudioRenderer&) = delete;

    // width × height × 4 bytes, RGBA8, rows top to bottom, over opaque black.
    // `data_time` is the recording time the overlays show. A picture that
    // cannot be read back is all zeros.
    // The buffer is the renderer's, valid until the next frame.
    const std::vector<std::uint8_t>& render_frame(const MiseEnPage& layout, const StudioVideoInput& video,
                                                  double data_time, const Dataset* recording,
                                                  const StudioOverlayInputs& overlay);

    // The same frame as yuv420p, the encoder's own format, converted on the
    // graphics card: the width × height luma plane, then the U and the V
    // plane of (width / 2) × (height / 2), BT.601 in limited range with each
    // chroma sample the mean of its 2 × 2 pixels, as `rgba_to_yuv420p`
    // computes. Null when the size does not suit the packing
    // (`yuv420p_on_card`) or the conversion cannot be set up; a picture that
    // cannot be read back is black. Valid until the next frame.
    const std::vector<std::uint8_t>* render_frame_yuv420p(const MiseEnPage& layout, const StudioVideoInput& video,
                                                          double data_time, const Dataset* recording,
                                                          const StudioOverlayInputs& overlay);

    // Mesa's rasteriser on the processor (llvmpipe, softpipe) draws here: a
    // conversion pass costs it more processor time than converting the
    // read-back picture does.
    bool software_rasteriser() const;
    std::uint32_t width() const;
    std::uint32_t height() const;
    // The flat picture's texture "studio_export_video": times it was made
    // (the first flat frame, a change of size) and times its contents were
    // replaced in place.
    std::uint64_t video_texture_creations() const;
    std::uint64_t video_texture_updates() const;
    // 360 geometries copied into the pipeline so far.
    std::uint64_t geometry_copies() const;
    // The renderer's own 360 pipeline.
    const gpu::Video360Gpu& video360() const;

    struct State;

private:
    explicit StudioRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

} // namespace vorn::studio
