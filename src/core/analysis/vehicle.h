#pragma once
// Channels that say how the car uses its tyres: grip use, the load on each
// wheel, the front axle's share, and the sideslip rate when a yaw rate was
// logged. Accelerations come from the best source present.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// The vehicle profile. Each figure has a floor (see compute_vehicle_channels)
// so that a half-filled profile still gives numbers.
struct VehicleConfig {
    std::string name;
    double mass_kg = 1300;
    double wheelbase_m = 2.6;
    double track_m = 1.55;
    double cg_height_m = 0.5;
    double front_mass_pct = 52;
    double grip_g = 1.2;

    bool operator==(const VehicleConfig&) const = default;
};

enum class AccelSource : std::uint8_t {
    LoggerFusion = 0, // fus_glon / fus_glat
    ClientKalman = 1, // fused_a_long / fused_a_lat
    GpsTrack = 2,     // the GPS track alone
};

// The source's label in the current language.
std::string accel_source_label(AccelSource source);

struct VehicleChannel {
    std::string name;
    std::string unit;
    std::vector<double> values; // one per path point, NaN where unknown
};

struct VehicleChannels {
    // "grip_use", "load_fl", "load_fr", "load_rl", "load_rr", "load_front",
    // then "dbeta_dt" when a yaw-rate channel exists; all on the times of
    // whole_track_path.
    std::vector<VehicleChannel> channels;
    AccelSource source = AccelSource::GpsTrack;
};

// None when the recording has no time axis or no usable GPS track path.
std::optional<VehicleChannels> compute_vehicle_channels(const Dataset& ds, const VehicleConfig& config);

} // namespace vorn
