/*
 * Owns a framebuffer and its colour texture from creation to deletion, and copies the picture back
 * to memory. create() records the current context with the new names, and release() deletes them
 * only while that same context is current. Moves pass the names on and leave 0 behind, so one
 * object at a time is responsible for them. Draw between bind() and unbind(); read_rgba() makes
 * its own read binding and needs neither.
 */
#include "gpu/gl_target.h"

#include <algorithm>
#include <utility>

#include "gpu/gl_api.h"

namespace vorn::gpu {

Result<GlTarget> GlTarget::create(int width, int height) {
    const GlApi* gl = gl_api();
    if (!gl) return fail("OpenGL 3.3 indisponible.", "OpenGL 3.3 unavailable.");
    if (width <= 0 || height <= 0) return fail("Taille d'image vide.", "Empty picture size.");
    GlTarget t;
    // Set before any GL object exists, so the early return below can already free them through the
    // destructor.
    t.context_ = gl_current_context();
    t.width_ = width;
    t.height_ = height;
    glGenTextures(1, &t.texture_);
    glBindTexture(GL_TEXTURE_2D, t.texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 exists. GL's default minifying filter expects mipmaps, and without this line
    // the texture would be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl->GenFramebuffers(1, &t.framebuffer_);
    gl->BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer_);
    gl->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture_, 0);
    const bool complete = gl->CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) return fail("Cible d'image OpenGL incomplète.", "Incomplete OpenGL picture target.");
    return t;
}

// The member defaults are already in place, so the release() inside the assignment finds names of
// 0 and deletes nothing.
GlTarget::GlTarget(GlTarget&& other) noexcept { *this = std::move(other); }

GlTarget& GlTarget::operator=(GlTarget&& other) noexcept {
    if (this != &other) {
        release();
        context_ = other.context_;
        framebuffer_ = std::exchange(other.framebuffer_, 0u);
        texture_ = std::exchange(other.texture_, 0u);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

GlTarget::~GlTarget() { release(); }

void GlTarget::release() {
    const GlApi* gl = gl_api();
    // Under another context the names are dropped undeleted, since there they could belong to
    // unrelated objects.
    if (gl && gl_current_context() == context_) {
        if (framebuffer_) gl->DeleteFramebuffers(1, &framebuffer_);
        if (texture_) glDeleteTextures(1, &texture_);
    }
    framebuffer_ = texture_ = 0;
}

void GlTarget::bind() const {
    gl_api()->BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

void GlTarget::unbind() {
    if (const GlApi* gl = gl_api()) gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<std::uint8_t> GlTarget::read_rgba() const {
    const GlApi* gl = gl_api();
    std::vector<std::uint8_t> bottom_up(std::size_t(width_) * std::size_t(height_) * 4);
    // The buffer is zero-filled, so without a context or framebuffer the caller gets transparent
    // black at full size. A moved-from target keeps its width and height and ends here too.
    if (!gl || !framebuffer_) return bottom_up;
    GLint previous = 0, align = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    gl->BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // Rows must be packed tightly to fit the buffer: at width 3 a row is 12 bytes, but an
    // alignment of 8 would pad it to 16 and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    gl->BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    // GL's rows run bottom to top.
    std::vector<std::uint8_t> out(bottom_up.size());
    const std::size_t row = std::size_t(width_) * 4;
    // Copies rows in reverse: with height 3, output row 0 comes from GL row 2 and output row 2
    // from GL row 0.
    for (int y = 0; y < height_; ++y)
        std::copy_n(bottom_up.data() + std::size_t(height_ - 1 - y) * row, row, out.data() + std::size_t(y) * row);
    return out;
}

} // namespace vorn::gpu
