#pragma once
// One window alone, filling the main window, on one recording: what the
// view3d subcommands draw. `draw(window, recording, cursor, size)` shows the
// window; `id` is its ImGui identifier, to place and size it.
#include <imgui.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "core/appearance.h"
#include "core/dataset.h"
#include "framework/theme.h"
#include "framework/window.h"

namespace vorn::dev {

template <class Window>
class SoleWindowHost final : public ui::AppObject {
public:
    using Draw = std::function<void(Window&, const Dataset&, double cursor, ImVec2 size)>;

    SoleWindowHost(std::string id, Dataset recording, double cursor, Draw draw)
        : id_(std::move(id)), recording_(std::move(recording)), cursor_(cursor), draw_(std::move(draw)) {
        ui::install_theme(settings_);
        window.open = true;
    }
    void update() override {
        ui::apply_theme_if_changed(settings_);
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        if (frames_ > 0) {
            ImGui::SetWindowPos(id_.c_str(), ImVec2(0, 0));
            ImGui::SetWindowSize(id_.c_str(), size);
        }
        const auto t0 = std::chrono::steady_clock::now();
        draw_(window, recording_, cursor_, size);
        frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++frames_;
    }

    Window window;
    double frame_ms = 0;

private:
    std::string id_;
    Settings settings_;
    Dataset recording_;
    double cursor_ = 0;
    Draw draw_;
    int frames_ = 0;
};

} // namespace vorn::dev
