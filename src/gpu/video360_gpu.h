#pragma once
// The GL drawing of 360-degree views: the decoded NV12 frames of the two
// tracks live in two array textures (luma R8, chroma RG8, one layer per
// track), uploaded once per video frame; each view is a full-screen triangle
// over its rectangle whose fragment shader follows the processor renderer's
// geometry and colour rules (without edge colour matching or the seam shift).
// One Video360Gpu serves every view of a video; its calls do their GL work
// only while the context it was created in is current, and its lock lets the
// owner upload while views are being drawn.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.h"
#include "core/video360/projection.h"

namespace vorn::gpu {

using video360::Quat;

struct FaceDescriptor {
    std::array<float, 3> forward{}, right{}, down{};
    std::uint32_t track = 0, column = 0;
};

// Two face tables are equal when every float compares equal (NaN never does)
// and every integer is equal.
bool eac_faces_equal(const std::array<FaceDescriptor, 6>& a, const std::array<FaceDescriptor, 6>& b);

enum class Video360Mode : std::uint8_t { Eac = 0, Proxy = 1, Nothing = 2 };

struct Video360Geometry {
    std::uint32_t width = 0, height = 0;  // coded size
    std::uint32_t face_size = 0, face_pitch = 0, face_x0 = 0, face_top = 0;
    std::array<FaceDescriptor, 6> faces{};
    Video360Mode mode = Video360Mode::Nothing;

    // True when a copy into the shared pipeline is needed.
    bool differs_from(const Video360Geometry& stored) const;
};

Video360Geometry video360_eac_geometry(const video360::EacLayout& layout);
Video360Geometry video360_proxy_geometry(std::uint32_t width, std::uint32_t height);

// One drawn view of one frame. Each view's angles travel with it and are
// written just before its own draw, so any number of views of one video show
// their own angles.
struct Video360Callback {
    Quat correction{1, 0, 0, 0};  // (w, x, y, z)
    float yaw = 0, pitch = 0, fov = 90;  // degrees
    float aspect = 1;  // height / width of the view's rectangle
};

// The shader's uniform block, std140: four vec4 then six faces of three vec4.
struct Video360Globals {
    std::array<float, 4> orientation{};  // (x, y, z, w)
    std::array<float, 4> params{};       // tan(fov/2), aspect, proxy, sRGB target
    std::array<float, 4> geom{};         // face size, pitch, first x, top
    std::array<float, 4> frame{};        // coded width, height
    std::array<float, 72> faces{};       // per face: (forward, track), (right, column), (down, 0)
};
static_assert(sizeof(Video360Globals) == 352);

Video360Globals video360_globals(const Video360Callback& view, const Video360Geometry& geometry, bool srgb_target);

class Video360Gpu {
public:
    // Compiles the shaders and creates the sampler and the uniform buffer;
    // `srgb_target` when the colour target re-encodes to sRGB (export targets;
    // the main window's framebuffer is not sRGB).
    static Result<std::shared_ptr<Video360Gpu>> create(bool srgb_target);
    ~Video360Gpu();
    Video360Gpu(const Video360Gpu&) = delete;
    Video360Gpu& operator=(const Video360Gpu&) = delete;

    // Once per displayed or exported frame, before the views are drawn.
    void upload_frames(video360::Frames frames, double frame_time);
    // Copies the geometry in when it changed (or nothing was drawable yet);
    // true when it did.
    bool set_geometry(const Video360Geometry& geometry);
    Video360Geometry geometry() const;
    bool has_textures() const;
    // Frames whose planes were sent to the textures so far.
    std::uint64_t uploads() const;
    // (width, height) of the luma texture, zeros without one.
    std::array<std::uint32_t, 2> texture_size() const;
    // The luma plane of one layer as uploaded (for checks; empty without textures).
    std::vector<std::uint8_t> read_luma_layer(int layer) const;

    // Draws one view into the current viewport of the bound framebuffer;
    // nothing without textures or with nothing to draw. Leaves the program,
    // vertex array, textures, samplers and uniform binding as it found them.
    void draw(const Video360Callback& view);

private:
    Video360Gpu() = default;
    void drop_textures();

    mutable std::mutex lock_;
    void* context_ = nullptr;  // the GL context the objects belong to
    bool srgb_target_ = false;
    unsigned program_ = 0, vertex_array_ = 0, sampler_ = 0, uniforms_ = 0;
    unsigned luma_ = 0, chroma_ = 0;
    std::uint32_t tex_width_ = 0, tex_height_ = 0;
    double last_time_ = 0;  // NaN until a frame is uploaded into the current textures
    std::uint64_t uploads_ = 0;
    Video360Geometry geometry_;
};

} // namespace vorn::gpu
