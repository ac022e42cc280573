#pragma once
// A suite of checks on one GL pipeline: one hidden 640 × 480 window for the
// whole suite (opening one is the slow part) and a fresh `Gpu` for every
// test, so its upload counts start from zero; released before the window,
// while its context is still there.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/window.h"
#include "gpu/gl_target.h"

namespace vorn {

template <class Gpu>
class GlPipelineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::NativeOptions opts;
        opts.title = "gl pipeline";
        opts.inner_w = 640;
        opts.inner_h = 480;
        auto win = ui::MainWindow::open(opts);
        if (win.ok()) window = std::move(win.value());
    }
    static void TearDownTestSuite() { window.reset(); }
    void SetUp() override {
        ASSERT_TRUE(window);
        auto made = Gpu::create();
        ASSERT_TRUE(made.ok()) << made.error().en;
        gpu = made.value();
    }
    void TearDown() override { gpu.reset(); }

    // `f` prepared and painted into a fresh w × h target cleared to `clear`
    // (RGBA in [0, 1]); its pixels, rows top to bottom.
    template <class Frame>
    std::vector<std::uint8_t> draw_into(const Frame& f, int w, int h, std::array<float, 4> clear) {
        auto target = gpu::GlTarget::create(w, h);
        EXPECT_TRUE(target.ok());
        if (!target.ok()) return {};
        target->bind();
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        gpu->prepare(f);
        gpu->paint(f);
        gpu::GlTarget::unbind();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return target->read_rgba();
    }

    // `n` whole frames of the window (drawn, and captured when asked for),
    // `body` building each one's ImGui content.
    template <class Body>
    static void run_frames(int n, Body&& body) {
        for (int k = 0; k < n; ++k) {
            window->begin_frame(false);
            body();
            window->end_frame();
        }
    }

    static inline std::unique_ptr<ui::MainWindow> window;
    std::shared_ptr<Gpu> gpu;
};

} // namespace vorn
