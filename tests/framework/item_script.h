#pragma once
// A scripted pointer and keyboard aimed at the last item a body draws: the
// body runs in a plain window each frame and the centre of its last item is
// kept, so a test can click it, drag it sideways or type into it.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <functional>
#include <utility>

#include "framework/framework_harness.h"
#include "framework/key_script.h"

namespace vorn::test {

class LastItemScript {
public:
    explicit LastItemScript(std::function<void()> body) : body_(std::move(body)) {
        map_glfw_keys();
        frame();
    }
    void frame() {
        gui_.frame([&] {
            in_window([&] {
                body_();
                centre_ = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                 (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
            });
        });
    }
    void click() {
        const ImVec2 at = centre_;
        gui_.mouse(at.x, at.y, true);
        frame();
        gui_.mouse(at.x, at.y, false);
        frame();
    }
    // Click (a drag value turns into its text edit), wait for the focus,
    // replace the text with `text`, then Enter.
    void type(const char* text) {
        click();
        for (int i = 0; i < 3; ++i) frame();
        press({GLFW_KEY_A}, ui::kModCtrl);
        frame();
        release_all();
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        press({GLFW_KEY_ENTER});
        frame();
        release_all();
        frame();
    }
    // Press, move `dx` pixels sideways over four frames, release.
    void drag(float dx) {
        const ImVec2 from = centre_;
        gui_.mouse(from.x, from.y, true);
        frame();
        for (int i = 1; i <= 4; ++i) {
            gui_.mouse(from.x + dx * i / 4, from.y, true);
            frame();
        }
        gui_.mouse(from.x + dx, from.y, false);
        frame();
        gui_.mouse(-10, -10, false);
        frame();
    }
    FrameworkImGui& gui() { return gui_; }
    ImVec2 centre() const { return centre_; }

private:
    FrameworkImGui gui_;
    std::function<void()> body_;
    ImVec2 centre_;
};

} // namespace vorn::test
