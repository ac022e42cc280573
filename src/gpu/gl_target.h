#pragma once
// An off-screen RGBA8 colour target (framebuffer and texture) for pictures
// read back into memory: exported frames, developer tools, checks.
#include <cstdint>
#include <vector>

#include "base/result.h"

namespace vorn::gpu {

class GlTarget {
public:
    // Needs a current GL 3.3 context.
    static Result<GlTarget> create(int width, int height);
    GlTarget(GlTarget&& other) noexcept;
    GlTarget& operator=(GlTarget&& other) noexcept;
    ~GlTarget();

    // Binds the target and sets the viewport to all of it; unbind() returns to
    // the window's framebuffer.
    void bind() const;
    static void unbind();
    // Rows top to bottom, 4 bytes a pixel.
    std::vector<std::uint8_t> read_rgba() const;
    int width() const { return width_; }
    int height() const { return height_; }
    // The colour texture, for a later pass that samples the picture.
    unsigned texture() const { return texture_; }

private:
    GlTarget() = default;
    void release();
    void* context_ = nullptr;  // the GL context the objects belong to
    unsigned framebuffer_ = 0, texture_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace vorn::gpu
