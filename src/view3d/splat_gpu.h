#pragma once
// The splats drawn by the graphics card: one instanced draw of 4-vertex
// strips over an empty vertex array, the packed scene and the far-to-near
// order read from texture buffers. The window owns one SplatGpu; each
// frame's SplatCallback shares it and runs inside ImGui's rendering, on the
// UI thread, first its prepare step (uploads) and then its paint step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "core/view3d/splat_pack.h"

namespace vorn {

// What the uploads of the last prepare step cost, and how many of each kind
// were made so far (the order buffer is either made anew or written in place).
struct SplatUploads {
    std::uint64_t data = 0, order_made = 0, order_written = 0;
    std::size_t last_bytes = 0;
};

struct SplatCallback;

class SplatGpu {
public:
    // Needs a current GL 3.3 context; fails when the shaders are refused.
    static Result<std::shared_ptr<SplatGpu>> create();
    ~SplatGpu();
    SplatGpu(const SplatGpu&) = delete;
    SplatGpu& operator=(const SplatGpu&) = delete;

    // Uploads what changed since the last frame and writes the uniform block.
    void prepare(const SplatCallback& frame);
    // Draws into the current viewport of the bound framebuffer, premultiplied;
    // leaves GL's bindings and blending as it found them.
    void paint(const SplatCallback& frame);

    // Set once the card cannot draw this scene (more texels than a texture
    // buffer holds); the window then paints on the processor for good.
    bool unusable() const { return unusable_; }
    // Lowers the texel limit below the driver's (checks of the fallback
    // without a scene of a hundred million splats).
    void limit_texels(long long n) { max_texels_ = std::min(max_texels_, n); }
    const SplatUploads& uploads() const { return uploads_; }
    std::size_t order_capacity() const { return order_capacity_; }
    std::size_t order_count() const { return order_count_; }

private:
    SplatGpu() = default;

    void* context_ = nullptr;  // the GL context the objects belong to
    unsigned program_ = 0, vertex_array_ = 0, uniforms_ = 0;
    unsigned data_buffer_ = 0, data_texture_ = 0, order_buffer_ = 0, order_texture_ = 0;
    std::optional<std::uint64_t> data_generation_, order_generation_;
    std::size_t order_capacity_ = 0, order_count_ = 0;
    long long max_texels_ = 0;
    bool unusable_ = false;
    SplatUploads uploads_;
};

// One frame's drawing: everything shared read-only with the window.
struct SplatCallback {
    std::shared_ptr<SplatGpu> gpu;
    std::shared_ptr<const std::vector<std::uint32_t>> data;  // pack_splat_data
    std::uint64_t data_generation = 0;
    std::shared_ptr<const std::vector<std::uint32_t>> order;  // scene indices, far to near
    std::uint64_t order_generation = 0;
    SplatUniform uniform;
    std::size_t count = 0;  // instances asked for
};

// The frame's drawing over [lo, hi] of `list` (prepare then paint while ImGui renders).
void add_splat_view(ImDrawList* list, ImVec2 lo, ImVec2 hi, SplatCallback frame);

} // namespace vorn
