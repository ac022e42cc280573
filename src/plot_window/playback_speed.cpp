/*
 * Both the combo entries and outside callers get their text from one formatter, so 0.25 reads
 * "×0.25" wherever a speed is shown.
 */
#include "plot_window/playback_speed.h"

#include <fmt/format.h>
#include <imgui.h>

namespace vorn {

std::string playback_speed_label(double factor) { return fmt::format("\u00d7{}", factor); }

void playback_speed_choices(double& speed) {
    for (double factor : kPlaybackSpeeds) {
        const std::string label = playback_speed_label(factor);
        if (ImGui::Selectable(label.c_str(), speed == factor)) speed = factor;
    }
}

} // namespace vorn
