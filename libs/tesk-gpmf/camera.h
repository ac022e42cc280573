#pragma once
// The camera's own GPMF metadata from the movie's user-data "GPMF" box:
// identity, projection of the video, and the 360 lens calibration.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tesk-gpmf/series.h"

namespace tesk::gpmf {

struct GeocCalibration {
    double shift_x = 0, shift_y = 0, shift_z = 0;
    double angle_x = 0, angle_y = 0, angle_z = 0;
    std::uint32_t cal_width = 0, cal_height = 0;
    std::uint32_t capture_width = 0, capture_height = 0;
    double scale_h = 1, scale_v = 1;
};

struct ProjectionInfo {
    std::uint8_t code = 4;  // 0 EACO, 1 EAC, 2 equirectangular, 3 fisheye, 4 other
    std::array<char, 4> prjt{' ', ' ', ' ', ' '};
    std::array<std::uint32_t, 4> pmod{};
    std::uint32_t video_width = 0, video_height = 0;
    std::uint32_t fps_num = 0, fps_den = 1;
    double rotation = 0;
    std::uint32_t offset = 0;
};

struct LensInfo {
    std::string name;
    std::vector<double> klns;
    double center_x = 0, center_y = 0;
    double max_fov = 0;
    double sftr = 1;
    FourCc side;  // "FRNT" or "BACK"
};

struct CameraMeta {
    std::optional<GeocCalibration> geoc;
    std::string model;      // MINF
    std::string firmware;   // FMWR
    std::string serial;     // CASN
    std::string lens_info;  // LINF
    std::string rfrm;
    std::vector<LensInfo> lenses;
    std::vector<GpmfDevice> devices;
    std::optional<ProjectionInfo> projection;
    bool is_360 = false;
};

// Never fails: missing keys give the defaults.
CameraMeta read_camera_meta(Bytes gpmf_box);

} // namespace tesk::gpmf
