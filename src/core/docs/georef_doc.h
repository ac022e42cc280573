#pragma once
// The georeference sidecar of a 3D model (the model's file name with
// ".georef.json" appended): where the model's origin lies on the Earth and how
// it is turned and scaled. No range is checked here.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json_schema.h"

namespace vorn {

struct GeoRef {
    double lat = 0.0;  // origin, degrees
    double lon = 0.0;
    double alt = 0.0;
    double yaw_deg = 0.0;
    double pitch_deg = 0.0;
    double roll_deg = 0.0;
    double scale = 1.0;
    bool z_up = false;
    std::uint8_t axes = 0;  // axis convention of the source model, as the 3D views number them

    bool operator==(const GeoRef&) const = default;
};

inline const auto& json_schema(json::Tag<GeoRef>) {
    static const auto s = json::record<GeoRef>("GeoRef",  //
        json::required("lat", &GeoRef::lat),
        json::required("lon", &GeoRef::lon),
        json::required("alt", &GeoRef::alt),
        json::required("yaw_deg", &GeoRef::yaw_deg),
        json::required("pitch_deg", &GeoRef::pitch_deg),
        json::required("roll_deg", &GeoRef::roll_deg),
        json::required("scale", &GeoRef::scale),
        json::field("z_up", &GeoRef::z_up),
        json::field("axes", &GeoRef::axes));
    return s;
}

// The sidecar's bytes as read from disk (strings checked to be UTF-8).
inline json::Parsed<GeoRef> georef_from_bytes(std::string_view bytes) { return json::from_bytes<GeoRef>(bytes); }
inline std::string georef_to_text(const GeoRef& g) { return json::to_pretty(g); }

} // namespace vorn
