#pragma once
// Saved form of the lap settings (records of core/lap_config.h) and of the
// corner-detection and vehicle-profile records that travel with a layout.
#include <string>

#include "core/json/json_schema.h"
#include "core/analysis/corners.h"
#include "core/analysis/vehicle.h"
#include "core/lap_config.h"

namespace vorn {

// CornerConfig and VehicleConfig are the analyses' own records; only their
// saved form is declared here.

inline const auto& json_schema(json::Tag<TriggerEdge>) {
    static const auto s = json::enumeration<TriggerEdge>("TriggerEdge", "Rising", "Falling", "Both");
    return s;
}

inline const auto& json_schema(json::Tag<TriggerConfig>) {
    static const auto s = json::record<TriggerConfig>("TriggerConfig",  //
        json::required("channel", &TriggerConfig::channel),
        json::required("threshold", &TriggerConfig::threshold),
        json::field("edge", &TriggerConfig::edge, TriggerEdge::Rising));
    return s;
}

inline const auto& json_schema(json::Tag<Lap0Config>) {
    static const auto s = json::record<Lap0Config>("Lap0Config",  //
        json::required("stop_kmh", &Lap0Config::stop_kmh),
        json::required("go_kmh", &Lap0Config::go_kmh));
    return s;
}

inline const auto& json_schema(json::Tag<GateConfig>) {
    static const auto s = json::record<GateConfig>("GateConfig",  //
        json::required("a", &GateConfig::a),
        json::required("b", &GateConfig::b));
    return s;
}

inline const auto& json_schema(json::Tag<LapConfig>) {
    static const auto s = json::record<LapConfig>("LapConfig",  //
        json::field("manual", &LapConfig::manual),
        json::field("trigger", &LapConfig::trigger),
        json::field("gate", &LapConfig::gate),
        json::field("min_lap_s", &LapConfig::min_lap_s, 5.0),
        json::field("lap0", &LapConfig::lap0));
    return s;
}

inline const auto& json_schema(json::Tag<CornerConfig>) {
    static const auto s = json::record<CornerConfig>("CornerConfig",  //
        json::required("r_enter", &CornerConfig::r_enter),
        json::required("min_angle_deg", &CornerConfig::min_angle_deg),
        json::required("merge_gap_m", &CornerConfig::merge_gap_m));
    return s;
}

inline const auto& json_schema(json::Tag<VehicleConfig>) {
    static const auto s = json::record<VehicleConfig>("VehicleConfig",  //
        json::required("name", &VehicleConfig::name),
        json::required("mass_kg", &VehicleConfig::mass_kg),
        json::required("wheelbase_m", &VehicleConfig::wheelbase_m),
        json::required("track_m", &VehicleConfig::track_m),
        json::required("cg_height_m", &VehicleConfig::cg_height_m),
        json::required("front_mass_pct", &VehicleConfig::front_mass_pct),
        json::required("grip_g", &VehicleConfig::grip_g));
    return s;
}

// The lap settings a layout without "laps" stands for: only the minimum lap time set.
inline LapConfig default_lap_config() {
    LapConfig c;
    c.min_lap_s = 5.0;
    return c;
}

} // namespace vorn
