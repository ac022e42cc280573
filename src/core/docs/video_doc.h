#pragma once
// The video window's settings kept in the layout, the circuit thumbnail's,
// and the per-video sidecar that keeps a video's 360 views.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_schema.h"

namespace vorn {

enum class VideoQuality : std::uint8_t { Auto, Max, Balanced, Smooth };
// Which picture compared laps decode: Full the full-definition file, Light
// the camera's proxy, Auto the proxy from two laps on.
enum class LaneDetail : std::uint8_t { Auto, Full, Light };

// One 360 view, degrees.
struct VideoViewConfig {
    float yaw = 0.0f;  // 0 ahead, 90 right, -90 left, 180 behind
    float pitch = 0.0f;
    float fov = 100.0f;

    bool operator==(const VideoViewConfig&) const = default;
};

struct VideoConfig {
    std::string path;
    bool spherical = false;
    double offset_s = 0.0;  // added to the recording's time to find the video's
    std::optional<double> epoch_utc;  // video start, UTC s on the recording's scale
    bool open = false;      // the 360 views are shown
    std::vector<VideoViewConfig> views;
    std::optional<double> duration_s;
    bool linked = true;     // follows the cursor
    std::optional<VideoQuality> quality;  // absent: Auto
    std::optional<bool> level;            // horizon levelling; absent: on
    std::optional<float> mount_deg;       // quarter-turn rotation; absent: 0
    std::optional<LaneDetail> lane_detail;  // absent: Auto
    bool angle_locked = false;

    bool operator==(const VideoConfig&) const = default;
};

// The circuit thumbnail window. `rect` is the window on screen in points:
// left, top, right, bottom. A restored thumbnail takes its position from
// left/top and its size from right − left by bottom − top.
struct MinimapConfig {
    bool open = false;
    bool transparent = false;
    std::optional<std::array<float, 4>> rect;

    bool operator==(const MinimapConfig&) const = default;
};

// One 360 view under the sidecar's names (yaw, pitch, field of view), degrees.
struct Regard {
    float lacet = 0.0f;
    float tangage = 0.0f;
    float champ = 0.0f;

    bool operator==(const Regard&) const = default;
};

// Root of a video's sidecar file.
struct Angles {
    std::vector<Regard> vues;
    float montage_deg = 0.0f;  // quarter-turn rotation of the picture

    bool operator==(const Angles&) const = default;
};

inline const auto& json_schema(json::Tag<VideoQuality>) {
    static const auto s = json::enumeration<VideoQuality>("VideoQuality", "Auto", "Max", "Balanced", "Smooth");
    return s;
}
inline const auto& json_schema(json::Tag<LaneDetail>) {
    static const auto s = json::enumeration<LaneDetail>("LaneDetail", "Auto", "Full", "Light");
    return s;
}
inline const auto& json_schema(json::Tag<VideoViewConfig>) {
    static const auto s = json::record<VideoViewConfig>("VideoViewConfig",  //
        json::field("yaw", &VideoViewConfig::yaw),
        json::field("pitch", &VideoViewConfig::pitch),
        json::field("fov", &VideoViewConfig::fov));
    return s;
}
inline const auto& json_schema(json::Tag<VideoConfig>) {
    using V = VideoConfig;
    static const auto s = json::record<V>("VideoConfig",  //
        json::required("path", &V::path),
        json::field("spherical", &V::spherical),
        json::field("offset_s", &V::offset_s),
        json::field("epoch_utc", &V::epoch_utc),
        json::field("open", &V::open),
        json::field("views", &V::views),
        json::field("duration_s", &V::duration_s),
        json::field("linked", &V::linked),
        json::field("quality", &V::quality),
        json::field("level", &V::level),
        json::field("mount_deg", &V::mount_deg),
        json::field("lane_detail", &V::lane_detail),
        json::field("angle_locked", &V::angle_locked));
    return s;
}
inline const auto& json_schema(json::Tag<MinimapConfig>) {
    static const auto s = json::record<MinimapConfig>("MinimapConfig",  //
        json::field("open", &MinimapConfig::open),
        json::field("transparent", &MinimapConfig::transparent),
        json::field("rect", &MinimapConfig::rect));
    return s;
}
inline const auto& json_schema(json::Tag<Regard>) {
    static const auto s = json::record<Regard>("Regard",  //
        json::required("lacet", &Regard::lacet),
        json::required("tangage", &Regard::tangage),
        json::required("champ", &Regard::champ));
    return s;
}
inline const auto& json_schema(json::Tag<Angles>) {
    static const auto s = json::record<Angles>("Angles",  //
        json::field("vues", &Angles::vues),
        json::field("montage_deg", &Angles::montage_deg));
    return s;
}

// The sidecar document (pretty) and its reader. A sidecar without views
// counts as absent for the video window.
inline std::string angles_to_text(const Angles& a) { return json::to_pretty(a); }
inline json::Parsed<Angles> angles_from_text(std::string_view text) { return json::from_text<Angles>(text); }

} // namespace vorn
