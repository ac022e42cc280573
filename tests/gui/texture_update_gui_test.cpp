// A texture's pixels replaced in place in a real GL context: the same
// texture name, the new pixels read back; an image of another size is refused.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <vector>

#include "framework/texture.h"
#include "framework/window.h"

namespace vorn::ui {
namespace {

// Uploads a uniform picture, replaces it through update() and reads the texels back from GL to
// compare them byte for byte. Refused images are followed by a second read-back.
RgbaImage filled(int w, int h, std::uint8_t v) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(std::size_t(w) * std::size_t(h) * 4, v);
    return img;
}

std::vector<std::uint8_t> read_back(const Texture& t, int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::intptr_t>(t.id())));
    // Rows must be packed to fit px: a 5-pixel row is 20 bytes, which an alignment of 8 would pad
    // to 24.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

TEST(TextureGui, UpdateReplacesThePixelsOfTheSameSize) {
    NativeOptions opts;
    opts.title = "texture";
    opts.inner_w = 200;
    opts.inner_h = 100;
    // Declared before the textures, so the window and its context are destroyed after them.
    auto win = MainWindow::open(opts);
    ASSERT_TRUE(win.ok()) << win.error().en;
    Texture t(filled(5, 3, 10));
    ASSERT_TRUE(t.valid());
    const ImTextureID id = t.id();
    RgbaImage next = filled(5, 3, 200);
    next.pixels[0] = 7;
    EXPECT_TRUE(t.update(next));
    EXPECT_EQ(t.id(), id) << "the same texture";
    EXPECT_EQ(read_back(t, 5, 3), next.pixels);
    EXPECT_FALSE(t.update(filled(6, 3, 1))) << "another size needs a new texture";
    RgbaImage short_image = filled(5, 3, 1);
    // Width and height still match here; only the byte count, 8 instead of 5 * 3 * 4 = 60, gives
    // the image away.
    short_image.pixels.resize(8);
    EXPECT_FALSE(t.update(short_image));
    EXPECT_EQ(read_back(t, 5, 3), next.pixels) << "a refused image leaves the pixels";
    Texture moved(std::move(t));
    EXPECT_TRUE(moved.update(filled(5, 3, 3))) << "the size moves with the texture";
}

} // namespace
} // namespace vorn::ui
