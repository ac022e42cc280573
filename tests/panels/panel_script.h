#pragma once
// A pointer scripted over a panel drawn in a plain window each frame: the
// frame's draw data is kept, so a test finds a drawn text and clicks it.
#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/fonts.h"
#include "framework/framework_harness.h"
#include "support/drawn_text.h"

namespace vorn::test {

class PanelScript {
public:
    explicit PanelScript(std::function<void()> body) : body_(std::move(body)) {
        // Sizes asked for in the first frame are baked for the second, and
        // tables fit their columns to that one's texts in the third.
        for (int i = 0; i < 3; ++i) frame();
    }
    ImDrawData* frame() {
        data_ = gui_.frame([&] { in_window(body_); });
        return data_;
    }
    ImDrawData* data() const { return data_; }

    std::optional<TextBox> find(std::string_view text) const { return find_text(data_, text); }
    // True when `text` was drawn whole in the font `id`.
    bool drew_in(ui::FontId id, std::string_view text) const {
        const ImFont* f = ui::font(id);
        for (int l = 0; l < data_->CmdListsCount; ++l)
            if (find_text_with(*data_->CmdLists[l], *f, text)) return true;
        return false;
    }

    void move_to(ImVec2 at) {
        gui_.mouse(at.x, at.y, false);
        frame();
    }
    // Press and release at `at`, one frame each; leaves the pointer there.
    void click(ImVec2 at) {
        gui_.mouse(at.x, at.y, true);
        frame();
        gui_.mouse(at.x, at.y, false);
        frame();
    }
    // Press and release on the middle of the drawn `text`; false when it was not drawn.
    bool click_text(std::string_view text) {
        const auto box = find(text);
        if (!box) return false;
        click(centre(*box));
        return true;
    }
    // The pointer leaves and enough time passes that the next click is not a double-click.
    void away() {
        gui_.mouse(-50, -50, false);
        for (int i = 0; i < 30; ++i) frame();
    }
    static ImVec2 centre(const TextBox& b) { return ImVec2((b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2); }

private:
    FrameworkImGui gui_;
    std::function<void()> body_;
    ImDrawData* data_ = nullptr;
};

} // namespace vorn::test
