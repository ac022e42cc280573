#pragma once
// A GL texture made from an RGBA image, with linear filtering, deleted with
// its owner. Without a current GL context (headless frames) it holds nothing
// and draws nothing, but still takes its place in the layout.
#include <imgui.h>

#include "framework/window.h"

namespace vorn::ui {

class Texture {
public:
    explicit Texture(const RgbaImage& image);
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    bool valid() const { return id_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Replaces the pixels in place when the image has the texture's size;
    // false (nothing changed) otherwise or without a GL context.
    bool update(const RgbaImage& image);
    ImTextureID id() const;

private:
    unsigned int id_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace vorn::ui
