#pragma once
// The GNSS/INS fusion settings saved in the layout: the filter to run, its
// eleven inputs (a channel and the factor that brings it to the input's
// unit), the noise model and the tuning of the single-antenna mode.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "core/docs/filter_doc.h"
#include "core/json/json_schema.h"

namespace vorn {

enum class FusionMode : std::uint8_t {
    Orientation,  // attitude from the IMU aided by the GPS heading
    Navigation,   // loosely coupled GNSS/INS: position, velocity, attitude
    MonoAntenna,  // single antenna with a backward smoothing pass: sideslip, roll, pitch
};

struct InputRef {
    std::optional<std::string> channel;  // none: the input is not fed
    double mult = 1.0;                   // channel value × mult = input in its unit; the sign sets the axis

    // The stored values of the channel named exactly `channel`, times `mult`
    // (calibration plays no part); none when no channel is named or found.
    std::optional<std::vector<double>> scaled_values(const Dataset& recording) const;

    bool operator==(const InputRef&) const = default;
};

// One default choice for an input: a channel name and its factor.
struct InputCandidate {
    std::string_view name;
    double mult;
};

// The first candidate (in the candidates' order, not the channels') that the
// recording has, by exact name; none: no channel and the first factor.
InputRef pick_input_channel(const std::vector<Channel>& channels, std::span<const InputCandidate> candidates);

// Tuning of the single-antenna mode. NHC: the vehicle does not slide sideways
// or vertically; ZUPT: zero-velocity update when stopped.
struct MonoConfig {
    double sigma_acc = 0.08;                         // m/s²/√Hz
    double sigma_gyro = 0.005235987755982988;        // rad/s/√Hz (0.3 °/s)
    double sigma_acc_bias = 0.0005;                  // m/s²/√s
    double sigma_gyro_bias = 0.00017453292519943296; // rad/s/√s (0.01 °/s)
    double sigma_pos_h = 3.0;                        // m
    double sigma_pos_v = 5.0;
    double sigma_vel_h = 0.3;                        // m/s
    double sigma_vel_v = 0.5;
    double sigma_nhc_lat = 0.1;
    double sigma_nhc_vert = 0.1;
    double sigma_zupt = 0.02;
    double nhc_lat_accel_gate = 3.0;                 // m/s²; above it the lateral NHC is relaxed
    double nhc_lat_inflate = 10000.0;                // factor on the NHC variance in corners
    double gate_chi2 = 25.0;                         // rejection gate per degree of freedom
    double zupt_speed = 0.3;                         // m/s
    bool straight_recal = true;                      // pull roll to 0 and heading to the GPS course on straights
    double straight_lat_gate = 1.0;                  // m/s²
    double straight_speed = 3.0;                     // m/s
    double straight_relax_s = 1.0;
    double sigma_straight_yaw_deg = 2.0;
    double sigma_straight_roll_deg = 2.0;
    bool roll_gyro_only = true;                      // roll from the de-biased forward gyro alone

    bool operator==(const MonoConfig&) const = default;
};

struct FusionConfig {
    FusionMode mode = FusionMode::MonoAntenna;
    InputRef ax, ay, az;   // body acceleration forward, right, down, m/s²
    InputRef wx, wy, wz;   // body rates, rad/s
    InputRef gps_lat, gps_lon;  // rad
    InputRef gps_alt;      // m
    InputRef gps_speed;    // m/s
    InputRef gps_course;   // degrees
    std::array<double, 3> lever{0.0, 0.0, 0.0};  // antenna lever arm, body frame, m
    double gyro_noise = 0.02;
    double accel_noise = 0.2;
    double gyro_bias_std = 0.0005;
    double gyro_bias_tau = 3600.0;
    double accel_bias_std = 0.02;
    double accel_bias_tau = 3600.0;
    double scale_std = 0.001;
    double scale_tau = 3600.0;
    double gnss_horiz_std = 3.0;
    double gnss_vert_std = 5.0;
    bool gps_exact = true;
    double gnss_vel_std = 0.3;     // 0 switches the speed measurement off
    double init_speed_gate = 1.0;  // m/s; speed above which the initial heading is taken
    bool comp_kinematic = true;
    double accel_gate = 0.1;       // fraction of g
    Filter accel_filter;
    Filter gyro_filter;
    MonoConfig mono;

    bool operator==(const FusionConfig&) const = default;

    // The settings given to a freshly installed recording: each input takes
    // the first of its candidate channels that the recording has.
    static FusionConfig for_recording(const Dataset& recording);
};

// In a saved layout, an input the user set to "—" although the recording
// had a channel for it names the empty channel, which no recording holds: it
// reads as not connected, and comes back as "—". A null channel is an input
// never connected, which the next recording's own default fills.
inline constexpr std::string_view kChosenNoChannel = "";

// The eleven inputs, in saved order.
inline constexpr InputRef FusionConfig::*kFusionInputs[] = {
    &FusionConfig::ax,      &FusionConfig::ay,      &FusionConfig::az,        &FusionConfig::wx,
    &FusionConfig::wy,      &FusionConfig::wz,      &FusionConfig::gps_lat,   &FusionConfig::gps_lon,
    &FusionConfig::gps_alt, &FusionConfig::gps_speed, &FusionConfig::gps_course};
inline constexpr std::size_t kFusionInputCount = std::size(kFusionInputs);

inline const auto& json_schema(json::Tag<FusionMode>) {
    static const auto s = json::enumeration<FusionMode>("FusionMode", "Orientation", "Navigation", "MonoAntenna");
    return s;
}
// "channel" may be left out of the object form (no channel); the array form
// must hold both elements, so an empty array fails at position 0.
inline const auto& input_ref_object_schema() {
    static const auto s = json::record<InputRef>("InputRef",  //
        json::field("channel", &InputRef::channel),
        json::required("mult", &InputRef::mult));
    return s;
}
inline const auto& input_ref_array_schema() {
    static const auto s = json::record<InputRef>("InputRef",  //
        json::required("channel", &InputRef::channel),
        json::required("mult", &InputRef::mult));
    return s;
}
inline const auto& json_schema(json::Tag<MonoConfig>) {
    using M = MonoConfig;
    static const auto s = json::record<M>("MonoConfig",  //
        json::field("sigma_acc", &M::sigma_acc),
        json::field("sigma_gyro", &M::sigma_gyro),
        json::field("sigma_acc_bias", &M::sigma_acc_bias),
        json::field("sigma_gyro_bias", &M::sigma_gyro_bias),
        json::field("sigma_pos_h", &M::sigma_pos_h),
        json::field("sigma_pos_v", &M::sigma_pos_v),
        json::field("sigma_vel_h", &M::sigma_vel_h),
        json::field("sigma_vel_v", &M::sigma_vel_v),
        json::field("sigma_nhc_lat", &M::sigma_nhc_lat),
        json::field("sigma_nhc_vert", &M::sigma_nhc_vert),
        json::field("sigma_zupt", &M::sigma_zupt),
        json::field("nhc_lat_accel_gate", &M::nhc_lat_accel_gate),
        json::field("nhc_lat_inflate", &M::nhc_lat_inflate),
        json::field("gate_chi2", &M::gate_chi2),
        json::field("zupt_speed", &M::zupt_speed),
        json::field("straight_recal", &M::straight_recal),
        json::field("straight_lat_gate", &M::straight_lat_gate),
        json::field("straight_speed", &M::straight_speed),
        json::field("straight_relax_s", &M::straight_relax_s),
        json::field("sigma_straight_yaw_deg", &M::sigma_straight_yaw_deg),
        json::field("sigma_straight_roll_deg", &M::sigma_straight_roll_deg),
        json::field("roll_gyro_only", &M::roll_gyro_only));
    return s;
}
// A saved record without "mode" is read as Navigation, unlike a new recording's.
inline const auto& json_schema(json::Tag<FusionConfig>) {
    using F = FusionConfig;
    static const auto s = json::record<F>("FusionConfig",  //
        json::field("mode", &F::mode, FusionMode::Navigation),
        json::required("ax", &F::ax),
        json::required("ay", &F::ay),
        json::required("az", &F::az),
        json::required("wx", &F::wx),
        json::required("wy", &F::wy),
        json::required("wz", &F::wz),
        json::required("gps_lat", &F::gps_lat),
        json::required("gps_lon", &F::gps_lon),
        json::required("gps_alt", &F::gps_alt),
        json::required("gps_speed", &F::gps_speed),
        json::required("gps_course", &F::gps_course),
        json::required("lever", &F::lever),
        json::required("gyro_noise", &F::gyro_noise),
        json::required("accel_noise", &F::accel_noise),
        json::required("gyro_bias_std", &F::gyro_bias_std),
        json::required("gyro_bias_tau", &F::gyro_bias_tau),
        json::required("accel_bias_std", &F::accel_bias_std),
        json::required("accel_bias_tau", &F::accel_bias_tau),
        json::required("scale_std", &F::scale_std),
        json::required("scale_tau", &F::scale_tau),
        json::required("gnss_horiz_std", &F::gnss_horiz_std),
        json::required("gnss_vert_std", &F::gnss_vert_std),
        json::field("gps_exact", &F::gps_exact),
        json::field("gnss_vel_std", &F::gnss_vel_std),
        json::required("init_speed_gate", &F::init_speed_gate),
        json::field("comp_kinematic", &F::comp_kinematic),
        json::field("accel_gate", &F::accel_gate),
        json::field("accel_filter", &F::accel_filter),
        json::field("gyro_filter", &F::gyro_filter),
        json::field("mono", &F::mono));
    return s;
}

} // namespace vorn

template <>
struct vorn::json::Codec<vorn::InputRef> {
    static bool read(Reader& r, InputRef& out) {
        return read_record_by_form(r, out, input_ref_object_schema(), input_ref_array_schema(),
                                   Label{"struct ", {}, "InputRef"});
    }
    static void write(Writer& w, const InputRef& v) { write_record(w, v, input_ref_object_schema()); }
};
