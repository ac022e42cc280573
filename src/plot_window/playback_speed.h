#pragma once
// The playback speeds offered by the players (video transport bar, 3D replay).
#include <array>
#include <string>

namespace vorn {

inline constexpr std::array<double, 5> kPlaybackSpeeds = {0.25, 0.5, 1.0, 2.0, 4.0};

// "×" and the factor in its shortest form, with a point in both languages.
std::string playback_speed_label(double factor);

// Inside the player's open combo box: one entry per speed, selected when it
// equals `speed` exactly; a click stores its factor in `speed`.
void playback_speed_choices(double& speed);

} // namespace vorn
