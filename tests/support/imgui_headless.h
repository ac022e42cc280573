#pragma once
// An ImGui context with a built font atlas and no backend: widget code runs
// whole frames without a display. One per test; frames are run with frame().
#include <imgui.h>

#include <functional>

namespace vorn::test {

class HeadlessImGui {
public:
    explicit HeadlessImGui(float width = 1200, float height = 800) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        // As the OpenGL 3 renderer: draw lists may pass 65,536 vertices.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    }
    ~HeadlessImGui() { ImGui::DestroyContext(ctx_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // Runs one frame around `body` and returns the draw data it produced.
    ImDrawData* frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
        return ImGui::GetDrawData();
    }

    void mouse(float x, float y, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
    }

    // A left click at (x, y): the pointer moves there, presses and releases,
    // one frame each, each run by `frame`.
    void click(float x, float y, const std::function<void()>& frame) {
        mouse(x, y);
        frame();
        mouse(x, y, true);
        frame();
        mouse(x, y, false);
        frame();
    }

private:
    ImGuiContext* ctx_ = nullptr;
};

} // namespace vorn::test
