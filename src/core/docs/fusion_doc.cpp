#include "core/docs/fusion_doc.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace vorn {

namespace {

struct Candidate {
    std::string_view name;
    double mult;
};

constexpr double kG = 9.80665;
constexpr double kDegToRad = 0.017453292519943295;

// The first candidate the recording has; none found: no channel, and the
// first candidate's factor.
InputRef pick(std::span<const std::string> names, std::initializer_list<Candidate> candidates) {
    for (const Candidate& c : candidates)
        if (std::find(names.begin(), names.end(), c.name) != names.end())
            return InputRef{std::string(c.name), c.mult};
    return InputRef{std::nullopt, candidates.begin()->mult};
}

} // namespace

FusionConfig FusionConfig::for_new_recording(std::span<const std::string> names) {
    FusionConfig c;
    c.mode = FusionMode::MonoAntenna;
    c.ax = pick(names, {{"bno_ax", kG}, {"qmi_ax", kG}, {"acc_x", 1.0}});
    c.ay = pick(names, {{"bno_ay", kG}, {"qmi_ay", kG}, {"acc_y", 1.0}});
    c.az = pick(names, {{"bno_az", kG}, {"qmi_az", kG}, {"acc_z", 1.0}});
    c.wx = pick(names, {{"bno_gx", kDegToRad}, {"qmi_gx", kDegToRad}, {"gyr_x", kDegToRad}});
    c.wy = pick(names, {{"bno_gy", kDegToRad}, {"qmi_gy", kDegToRad}, {"gyr_y", kDegToRad}});
    c.wz = pick(names, {{"bno_gz", kDegToRad}, {"qmi_gz", kDegToRad}, {"gyr_z", kDegToRad}});
    c.gps_lat = pick(names, {{"gps_lat", kDegToRad}});
    c.gps_lon = pick(names, {{"gps_lng", kDegToRad}});
    c.gps_alt = pick(names, {{"gps_alt", 1.0}});
    c.gps_speed = pick(names, {{"gps_speed_kmh", 1.0 / 3.6}});
    c.gps_course = pick(names, {{"gps_course", 1.0}});
    return c;
}

} // namespace vorn
