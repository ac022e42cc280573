#pragma once
// One video view's transport bar in a real window, for captures: the window
// is ticked every frame as the application does, the bar drawn across the
// top, and a script clicks, one after the other, the places its steps name
// (a control of the bar, the report's copy button), three frames apart.
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "video_window/video_tick.h"
#include "video_window/video_transport.h"

namespace vorn::test {

class VideoBarScene : public ui::AppObject {
public:
    VideoBarScene(VideoWindow& w, TransportEnv env) : w_(w), env_(std::move(env)), tick_(default_tick_env()) {}

    void update() override {
        tick_.now = std::chrono::steady_clock::now();
        tick_video_window(w_, rec_, cursor_, tick_);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("video_view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const VideoView& v = w_.views.front();
        TransportInputs in;
        in.angle_text = localize_number_text(fmt::format("{:.0f}° / {:.0f}° · {:.0f}°", v.yaw, v.pitch, v.fov));
        in.was_playing = w_.playing;
        in.spherical = w_.spherical;
        in.view_id = v.id;
        in.direction_label = view_direction_label(v.yaw);
        if (w_.player) {
            in.attempt = decode_status_snapshot(*w_.player).label;
            if (w_.player->current) in.texture_time = w_.player->current->time;
        }
        trace_ = {};
        ui::VideoPanelAnswer action = ui::VideoPanelAnswer::Nothing;
        video_transport_bar_ui(w_, cursor_, rec_, in, action, env_, &trace_);
        ImGui::End();
    }

    const TransportTrace& trace() const { return trace_; }

    // Where a step clicks, read from the last frame drawn; none: no click.
    using Target = std::function<std::optional<ImVec2>(const TransportTrace&)>;
    static Target control(std::string name) {
        return [name](const TransportTrace& t) -> std::optional<ImVec2> {
            const BarControl* c = t.find(name);
            if (!c) return std::nullopt;
            return ImVec2((c->min.x + c->max.x) / 2, (c->min.y + c->max.y) / 2);
        };
    }
    static Target copy_button() {
        return [](const TransportTrace& t) { return t.copy_button; };
    }

    // Clicks the targets in order from `first_frame`, three frames each:
    // the pointer moves there, presses, releases.
    static ui::InputScript clicks(const VideoBarScene* const* scene, std::vector<Target> targets, int first_frame) {
        return [scene, targets = std::move(targets), first_frame](int frame, ImGuiIO& io) {
            const int k = frame - first_frame;
            if (k < 0 || !*scene || k / 3 >= int(targets.size())) return;
            const std::optional<ImVec2> at = targets[std::size_t(k / 3)]((*scene)->trace());
            if (!at) return;
            io.MousePos = *at;
            io.MouseDown[0] = k % 3 == 1;
        };
    }

private:
    VideoWindow& w_;
    TransportEnv env_;
    TickEnv tick_;
    TickRecording rec_;
    double cursor_ = 0;
    TransportTrace trace_;
};

} // namespace vorn::test
