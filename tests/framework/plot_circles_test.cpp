// Filled circle markers written straight into a draw list give the very
// buffers ImGui's AddCircleFilled gives, circle after circle: the same
// vertices (positions to the bit, UVs, colours), the same indices and the
// same draw commands, across the 16-bit vertex-offset breaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <random>
#include <vector>

#include "plot/circle_fill.h"
#include "plot/plot.h"
#include "support/imgui_headless.h"

namespace vorn::ui {
namespace {

struct CirclesDrawn {
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;
    std::vector<ImDrawCmd> cmds;
};

// One frame's window list after `draw`, which starts from `lead` vertices
// already on the list (a square of 4 per step), so that the circles meet
// the 16-bit break at different points.
CirclesDrawn circles_frame(test::HeadlessImGui& gui, int lead, const std::function<void(ImDrawList*)>& draw) {
    CirclesDrawn out;
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        ImGui::Begin("circles", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int i = 0; i < lead; ++i) dl->AddRectFilled(ImVec2(1, 1), ImVec2(3, 3), IM_COL32(1, 2, 3, 255));
        draw(dl);
        out.vtx.assign(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
        out.idx.assign(dl->IdxBuffer.begin(), dl->IdxBuffer.end());
        out.cmds.assign(dl->CmdBuffer.begin(), dl->CmdBuffer.end());
        ImGui::End();
    });
    return out;
}

void expect_same_buffers(const CirclesDrawn& got, const CirclesDrawn& want, const std::string& what) {
    ASSERT_EQ(got.vtx.size(), want.vtx.size()) << what;
    ASSERT_EQ(got.idx.size(), want.idx.size()) << what;
    for (std::size_t i = 0; i < want.vtx.size(); ++i) {
        // Bit for bit: -0 and +0, or two NaNs, would compare wrongly as floats.
        ASSERT_EQ(std::memcmp(&got.vtx[i].pos, &want.vtx[i].pos, sizeof(ImVec2)), 0)
            << what << ", vertex " << i << ": " << got.vtx[i].pos.x << "," << got.vtx[i].pos.y << " against "
            << want.vtx[i].pos.x << "," << want.vtx[i].pos.y;
        ASSERT_EQ(std::memcmp(&got.vtx[i].uv, &want.vtx[i].uv, sizeof(ImVec2)), 0) << what << ", uv " << i;
        ASSERT_EQ(got.vtx[i].col, want.vtx[i].col) << what << ", colour " << i;
    }
    for (std::size_t i = 0; i < want.idx.size(); ++i) ASSERT_EQ(got.idx[i], want.idx[i]) << what << ", index " << i;
    ASSERT_EQ(got.cmds.size(), want.cmds.size()) << what;
    for (std::size_t c = 0; c < want.cmds.size(); ++c) {
        EXPECT_EQ(got.cmds[c].VtxOffset, want.cmds[c].VtxOffset) << what << ", command " << c;
        EXPECT_EQ(got.cmds[c].IdxOffset, want.cmds[c].IdxOffset) << what << ", command " << c;
        EXPECT_EQ(got.cmds[c].ElemCount, want.cmds[c].ElemCount) << what << ", command " << c;
    }
}

// Centres as the plot hands them over: anywhere on and around the screen,
// with fractions, on exact pixels and half pixels, near zero of both signs.
std::vector<ImVec2> circles_centres(std::uint32_t seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(-20.0f, 1620.0f), y(-20.0f, 920.0f);
    std::vector<ImVec2> c;
    c.reserve(n);
    const ImVec2 hand[] = {{0.0f, 0.0f},       {-0.0f, -0.0f},   {0.5f, 0.5f},     {1.0f, 1.0f},
                           {799.5f, 450.25f},  {1023.99f, 2.0f}, {1024.0f, 512.0f}, {-3.75f, 7.125f},
                           {1599.999f, 899.0f}, {1e-7f, -1e-7f}, {256.0f, 255.99998f}};
    for (const ImVec2 h : hand) c.push_back(h);
    while (c.size() < n) {
        ImVec2 p(x(rng), y(rng));
        if (c.size() % 3 == 0) p = ImVec2(std::round(p.x), std::round(p.y) + 0.5f);
        c.push_back(p);
    }
    return c;
}

TEST(PlotCircles, WrittenCirclesAreImGuisCircles) {
    test::HeadlessImGui gui;
    // Radii the X/Y view uses (its default, the selected curve's 1.5 more,
    // the cursor's 5) and others a user may set, small to large.
    const float radii[] = {0.5f, 1.0f, 2.0f, 3.5f, 5.0f, 6.5f, 8.0f, 12.0f, 20.0f, 40.0f};
    const std::uint32_t colours[] = {IM_COL32(200, 50, 42, 255), IM_COL32(90, 200, 120, 128)};
    bool crossed = false;
    for (std::size_t k = 0; k < std::size(radii); ++k)
        for (const int lead : {0, 977}) {
            const float r = radii[k];
            const std::uint32_t col = colours[(k + std::size_t(lead)) % 2];
            // Enough small circles to pass the 16-bit limit more than once.
            const std::size_t n = r <= 2.0f ? 7000 : 1500;
            const std::vector<ImVec2> centres = circles_centres(std::uint32_t(r * 100) + std::uint32_t(lead), n);
            bool written = false;
            const CirclesDrawn fast =
                circles_frame(gui, lead, [&](ImDrawList* dl) { written = fill_circle_markers(dl, centres, r, col, 4); });
            const CirclesDrawn one_by_one = circles_frame(gui, lead, [&](ImDrawList* dl) {
                for (const ImVec2 c : centres) dl->AddCircleFilled(c, r, col);
            });
            const std::string what = "radius " + std::to_string(r) + ", lead " + std::to_string(lead);
            ASSERT_TRUE(written) << what;
            crossed |= one_by_one.cmds.size() > 2;
            expect_same_buffers(fast, one_by_one, what);
        }
    EXPECT_TRUE(crossed) << "some sets cross vertex-offset breaks";
}

TEST(PlotCircles, SmallSetsAndWhatIsLeftToImGui) {
    test::HeadlessImGui gui;
    const std::uint32_t red = IM_COL32(200, 50, 42, 255);
    // One and two circles, one thread or many: the same as one by one.
    for (const std::size_t n : {1u, 2u, 7u})
        for (const std::size_t threads : {1u, 8u}) {
            const std::vector<ImVec2> centres = circles_centres(7, n);
            const CirclesDrawn fast = circles_frame(gui, 0, [&](ImDrawList* dl) {
                EXPECT_TRUE(fill_circle_markers(dl, std::span(centres).first(n), 2.0f, red, threads));
            });
            const CirclesDrawn one_by_one = circles_frame(gui, 0, [&](ImDrawList* dl) {
                for (std::size_t i = 0; i < n; ++i) dl->AddCircleFilled(centres[i], 2.0f, red);
            });
            expect_same_buffers(fast, one_by_one, std::to_string(n) + " circles");
        }
    // Nothing drawn, and the caller told so: no centres, a radius of no size
    // (or not a number), a colour ImGui would not draw, a list without
    // anti-aliased fill or without vertex offsets.
    struct Refused {
        const char* what;
        float radius;
        std::uint32_t col;
        ImDrawListFlags clear;
        std::size_t n;
    };
    const Refused cases[] = {
        {"no centres", 2.0f, red, 0, 0},
        {"radius 0", 0.0f, red, 0, 5},
        {"negative radius", -1.0f, red, 0, 5},
        {"NaN radius", std::nanf(""), red, 0, 5},
        {"transparent", 2.0f, IM_COL32(200, 50, 42, 0), 0, 5},
        {"no anti-aliased fill", 2.0f, red, ImDrawListFlags_AntiAliasedFill, 5},
        {"no vertex offsets", 2.0f, red, ImDrawListFlags_AllowVtxOffset, 5},
    };
    const std::vector<ImVec2> centres = circles_centres(3, 5);
    for (const Refused& c : cases)
        circles_frame(gui, 0, [&](ImDrawList* dl) {
            const ImDrawListFlags kept = dl->Flags;
            const int vtx = dl->VtxBuffer.Size, idx = dl->IdxBuffer.Size;
            dl->Flags &= ~c.clear;
            EXPECT_FALSE(fill_circle_markers(dl, std::span(centres).first(c.n), c.radius, c.col, 4)) << c.what;
            dl->Flags = kept;
            EXPECT_EQ(dl->VtxBuffer.Size, vtx) << c.what;
            EXPECT_EQ(dl->IdxBuffer.Size, idx) << c.what;
        });
}

} // namespace
} // namespace vorn::ui
