#pragma once
// The user's lap settings, saved in the layout and in QVR files. Plain records;
// the lap splitter reads them, the saved documents write and read them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

enum class TriggerEdge : std::uint8_t { Rising = 0, Falling = 1, Both = 2 };

// Cut where a channel crosses a threshold.
struct TriggerConfig {
    std::string channel;  // exact channel name
    double threshold = 0; // in the channel's calibrated unit
    TriggerEdge edge = TriggerEdge::Rising;

    bool operator==(const TriggerConfig&) const = default;
};

// A GPS timing line between two (latitude, longitude) ends, in degrees.
struct GateConfig {
    std::pair<double, double> a{0.0, 0.0};
    std::pair<double, double> b{0.0, 0.0};

    bool operator==(const GateConfig&) const = default;
};

// Standing-start lap 0: stopped at or below stop_kmh, gone at or above go_kmh.
struct Lap0Config {
    double stop_kmh = 0;
    double go_kmh = 0;

    bool operator==(const Lap0Config&) const = default;
};

struct LapConfig {
    std::vector<double> manual; // cut times placed by hand, s on the recording's timeline
    std::optional<TriggerConfig> trigger;
    std::optional<GateConfig> gate;
    double min_lap_s = 0;       // minimum time between two cuts
    std::optional<Lap0Config> lap0;

    bool operator==(const LapConfig&) const = default;
};

} // namespace vorn
