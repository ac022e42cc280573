/*
 * Uploads RGBA pixels to a GL texture and ties its lifetime to one owner. A zero id_ means empty:
 * update and the destructor test it, and moves leave it behind in the source.
 */
#include "framework/texture.h"

#include <GLFW/glfw3.h>

#include <cstdint>
#include <utility>

namespace vorn::ui {

Texture::Texture(const RgbaImage& image) {
    // Both sides are known to be positive before they are cast to size_t. A 3 by 2 image needs at
    // least 24 bytes; a shorter buffer would make GL read past its end.
    if (!glfwGetCurrentContext() || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    id_ = id;
    width_ = image.width;
    height_ = image.height;
}

bool Texture::update(const RgbaImage& image) {
    if (!id_ || !glfwGetCurrentContext() || image.width != width_ || image.height != height_ ||
        image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return false;
    glBindTexture(GL_TEXTURE_2D, id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    image.pixels.data());
    return true;
}

Texture::~Texture() {
    if (id_ && glfwGetCurrentContext()) {
        const GLuint id = id_;
        glDeleteTextures(1, &id);
    }
}

Texture::Texture(Texture&& other) noexcept
    : id_(std::exchange(other.id_, 0)), width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        // The texture held so far moves into a local, whose destructor deletes it when this block
        // ends. Without the self-assignment test, that would delete the texture being kept.
        Texture old(std::move(*this));
        id_ = std::exchange(other.id_, 0);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

ImTextureID Texture::id() const { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id_)); }

} // namespace vorn::ui
