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
            const CirclesDrawn fast = circles_frame(gui, lead, [&](ImDrawList* dl) {
                written = fill_circle_markers(dl, centres, r, col, 4) == CircleFill::Written;
            });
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
                EXPECT_EQ(fill_circle_markers(dl, std::span(centres).first(n), 2.0f, red, threads), CircleFill::Written);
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
            EXPECT_EQ(fill_circle_markers(dl, std::span(centres).first(c.n), c.radius, c.col, 4), CircleFill::Refused)
                << c.what;
            dl->Flags = kept;
            EXPECT_EQ(dl->VtxBuffer.Size, vtx) << c.what;
            EXPECT_EQ(dl->IdxBuffer.Size, idx) << c.what;
        });
}

// Two sets drawn on one frame, then again on the next with one change: a
// set whose bytes would be the same, at the same place of the same buffers,
// is left in place; any change writes it again. Either way the list is the
// one ImGui's own circles give.
TEST(PlotCircles, SetsDrawnAgainOnTheNextFrame) {
    test::HeadlessImGui gui;
    const std::uint32_t red = IM_COL32(200, 50, 42, 255), green = IM_COL32(90, 200, 120, 255);
    // Enough circles to pass the 16-bit limit within each set.
    const std::vector<ImVec2> first_set = circles_centres(11, 6000), second_set = circles_centres(12, 6000);
    struct Redraw {
        const char* what;
        int lead = 0;                          // squares before the sets on the second frame
        std::size_t moved = std::size_t(-1);  // a centre of the first set moved by a hundredth of a pixel
        std::uint32_t col = red;               // of the first set on the second frame
        float radius = 2.0f;                   // of the first set on the second frame
        bool frame_between = false;            // a frame without the sets
        int grown = 0;                         // squares after the sets on the first frame (the buffers grow)
        bool scribbled = false;                // a vertex of the first set changed between the frames
        CircleFill first = CircleFill::Kept, second = CircleFill::Kept;
    };
    const Redraw cases[] = {
        {.what = "nothing changed"},
        {.what = "a centre moved", .moved = 4321, .first = CircleFill::Written},
        {.what = "the first centre moved", .moved = 0, .first = CircleFill::Written},
        {.what = "another colour", .col = green, .first = CircleFill::Written},
        {.what = "another radius", .radius = 2.5f, .first = CircleFill::Written, .second = CircleFill::Written},
        {.what = "more drawn before", .lead = 3, .first = CircleFill::Written, .second = CircleFill::Written},
        {.what = "a frame between", .frame_between = true, .first = CircleFill::Written, .second = CircleFill::Written},
        {.what = "buffers reallocated", .grown = 60000, .first = CircleFill::Written, .second = CircleFill::Written},
        {.what = "a vertex overwritten", .scribbled = true, .first = CircleFill::Written},
    };
    // The list's buffers grown to their size first, as after a plot's first
    // frames (a buffer that grows after a set moves it: the set is written
    // again on the next frame), then a frame without the sets.
    circles_frame(gui, 0, [&](ImDrawList* dl) {
        fill_circle_markers(dl, first_set, 2.0f, red, 4);
        fill_circle_markers(dl, second_set, 2.0f, green, 4);
    });
    circles_frame(gui, 0, [](ImDrawList*) {});
    for (const Redraw& c : cases) {
        ImDrawList* list = nullptr;
        int set_at = 0;
        circles_frame(gui, 0, [&](ImDrawList* dl) {
            set_at = dl->VtxBuffer.Size;
            EXPECT_EQ(fill_circle_markers(dl, first_set, 2.0f, red, 4), CircleFill::Written) << c.what;
            EXPECT_EQ(fill_circle_markers(dl, second_set, 2.0f, green, 4), CircleFill::Written) << c.what;
            for (int i = 0; i < c.grown; ++i) dl->AddRectFilled(ImVec2(1, 1), ImVec2(3, 3), IM_COL32(1, 2, 3, 255));
            list = dl;
        });
        // The list's memory written between the frames, as no ImGui call
        // does: the check of the bytes left there sees it.
        if (c.scribbled) list->VtxBuffer.Data[set_at + 3].pos.x += 0.25f;
        if (c.frame_between) circles_frame(gui, 0, [](ImDrawList*) {});
        std::vector<ImVec2> centres = first_set;
        if (c.moved < centres.size()) centres[c.moved].x += 0.01f;
        CircleFill got[2] = {};
        const CirclesDrawn again = circles_frame(gui, c.lead, [&](ImDrawList* dl) {
            got[0] = fill_circle_markers(dl, centres, c.radius, c.col, 4);
            got[1] = fill_circle_markers(dl, second_set, 2.0f, green, 4);
        });
        EXPECT_EQ(got[0], c.first) << c.what;
        EXPECT_EQ(got[1], c.second) << c.what;
        const CirclesDrawn one_by_one = circles_frame(gui, c.lead, [&](ImDrawList* dl) {
            for (const ImVec2 p : centres) dl->AddCircleFilled(p, c.radius, c.col);
            for (const ImVec2 p : second_set) dl->AddCircleFilled(p, 2.0f, green);
        });
        expect_same_buffers(again, one_by_one, c.what);
    }
}

} // namespace
} // namespace vorn::ui
