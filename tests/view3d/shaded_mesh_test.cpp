/*
 * Draws two parallel walls with build_shaded_mesh into a headless ImGui window and checks the
 * painting order from vertex colours alone. The vertices added by the call are copied to a
 * separate list, which painted_colours reduces to a sequence of opaque colours.
 */
#include "view3d/shaded_mesh.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/imgui_headless.h"

namespace vorn {
namespace {

// The opaque colours of a draw list's vertices, each run counted once, in
// the order they were painted.
std::vector<ImU32> painted_colours(const ImDrawList& list) {
    std::vector<ImU32> out;
    for (const ImDrawVert& v : list.VtxBuffer) {
        if ((v.col >> 24) != 255) continue; // anti-aliasing fringes
        if (out.empty() || out.back() != v.col) out.push_back(v.col);
    }
    return out;
}

TEST(ShadedMesh, PaintsFarToNearOpaqueWithOutlines) {
    test::HeadlessImGui ui;
    SceneCamera camera;
    camera.eye = {0, -10, 1};
    camera.forward = {0, 1, 0};
    camera.up = {0, 0, 1};
    camera.right = {1, 0, 0};
    camera.focal = 100;
    camera.centre = {400, 300};
    const auto wall = [](double y, std::uint32_t colour, bool outline) {
        return ShadedFace{{{-1, y, 0}, {-1, y, 2}, {1, y, 2}, {1, y, 0}}, colour, 0.0f, false, outline};
    };
    // Unlit, so the colours are only scaled: |n · L| = 0.4506 → f = 0.7528.
    const std::vector<ShadedFace> faces = {wall(0, rgba_word(200, 0, 0, 40), true), wall(5, rgba_word(0, 200, 0), false)};

    std::vector<ImU32> colours;
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("view");
        ImDrawList* painter = ImGui::GetWindowDrawList();
        // The window has already put its own background into this list, so the copy starts after
        // those vertices.
        const int before = painter->VtxBuffer.Size;
        // The near wall, 10 from the eye, comes before the far one at 15 in the input, so keeping
        // the input order would paint red first.
        build_shaded_mesh(painter, camera, faces);
        ImDrawList copy(ImGui::GetDrawListSharedData());
        for (int i = before; i < painter->VtxBuffer.Size; ++i) copy.VtxBuffer.push_back(painter->VtxBuffer[i]);
        colours = painted_colours(copy);
        ImGui::End();
    });
    // 200 × 0.7528 = 150.56, cut to 150. The near face's alpha of 40 must still come out as 255.
    const ImU32 far_green = IM_COL32(0, 150, 0, 255);
    const ImU32 near_red = IM_COL32(150, 0, 0, 255);
    EXPECT_EQ(colours, (std::vector<ImU32>{far_green, near_red, IM_COL32(32, 32, 36, 255)}));
}

} // namespace
} // namespace vorn
