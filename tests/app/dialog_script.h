#pragma once
// A dialog body drawn in a plain window each frame under a scripted pointer
// and keyboard, with its items found by the texts they draw.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/framework_harness.h"
#include "framework/key_script.h"
#include "support/drawn_text.h"

namespace vorn::test {

class DialogScript {
public:
    explicit DialogScript(std::function<void()> body) : body_(std::move(body)) {
        map_glfw_keys();
        frame();
        frame();
    }
    void frame() {
        drawn_ = gui_.frame([&] { in_window(body_); });
    }
    const ImDrawData* drawn() const { return drawn_; }
    bool shows(std::string_view text) const { return drew_text(drawn_, text); }
    std::optional<TextBox> box(std::string_view text) const { return find_text(drawn_, text); }
    // The centre of `text` (topmost window first: an open menu's rows).
    ImVec2 at(std::string_view text) const {
        const std::optional<TextBox> b = find_text_topmost(drawn_, text);
        EXPECT_TRUE(b) << "not drawn: " << text;
        if (!b) return ImVec2(-100, -100);
        return ImVec2((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2);
    }
    // Press and release at `p`; the drawn frame is the one that took the click.
    void click(ImVec2 p) {
        gui_.mouse(p.x, p.y, true);
        frame();
        gui_.mouse(p.x, p.y, false);
        frame();
    }
    void click(std::string_view text) { click(at(text)); }
    // A click that opens a list (a combo's): the list is drawn from the
    // second frame after the click, so two more frames follow it.
    void open_list(ImVec2 p) {
        click(p);
        frame();
        frame();
    }
    void open_list(std::string_view text) { open_list(at(text)); }
    // One frame with the pointer at `p` and the wheel turned `notches` (down
    // below zero).
    void wheel(ImVec2 p, float notches) {
        gui_.mouse(p.x, p.y);
        ImGui::GetIO().MouseWheel = notches;
        frame();
    }
    // The first text field met going down the column at `x` (the pointer
    // shows the text cursor over it); none when there is none.
    std::optional<ImVec2> field_at_x(float x) {
        for (float y = 0; y < 500; y += 2) {
            gui_.mouse(x, y);
            frame();
            if (ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput) return ImVec2(x, y + 2);
        }
        return std::nullopt;
    }
    // Just inside the right edge of the button left of the item whose text is
    // `box` (the "×" before a field or a channel button).
    static ImVec2 button_left_of(const TextBox& box) {
        const ImGuiStyle& style = ImGui::GetStyle();
        return ImVec2(box.min.x - style.FramePadding.x - style.ItemSpacing.x - 3, (box.min.y + box.max.y) / 2);
    }
    // Text typed into the focused field, one frame.
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    // Ctrl+A: the focused field's text selected (typing replaces it).
    void select_all() {
        press({GLFW_KEY_A}, ui::kModCtrl);
        frame();
        release_all();
        frame();
    }
    // Ctrl+A then Backspace: the focused field emptied.
    void clear_field() {
        select_all();
        press({GLFW_KEY_BACKSPACE});
        frame();
        release_all();
        frame();
    }
    // Press at `p`, move `dx` pixels sideways over four frames, release.
    void drag(ImVec2 p, float dx) {
        gui_.mouse(p.x, p.y, true);
        frame();
        for (int i = 1; i <= 4; ++i) {
            gui_.mouse(p.x + dx * float(i) / 4, p.y, true);
            frame();
        }
        gui_.mouse(p.x + dx, p.y, false);
        frame();
        gui_.mouse(-10, -10, false);
        frame();
    }
    // A drag value's text edit: click it, wait for the focus, type, Enter.
    void type_value(ImVec2 p, const char* text) {
        click(p);
        for (int i = 0; i < 3; ++i) frame();
        press({GLFW_KEY_A}, ui::kModCtrl);
        frame();
        release_all();
        type(text);
        press({GLFW_KEY_ENTER});
        frame();
        release_all();
        frame();
    }

private:
    FrameworkImGui gui_;
    std::function<void()> body_;
    ImDrawData* drawn_ = nullptr;
};

} // namespace vorn::test
