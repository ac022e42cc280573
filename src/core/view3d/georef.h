#pragma once
// Where a 3D model sits in the splat window's scene frame (east, north, up
// metres around the track's first GPS fix): the axis conventions, the
// model-to-scene transform, the sidecar file beside the model and the
// photogrammetry "metadata.xml" that an export leaves next to its model.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/docs/georef_doc.h"

namespace vorn {

using Mat3 = std::array<double, 9>;  // stored by columns: element (r, c) at 3c + r

// The values of `GeoRef::axes`.
enum class AxisConvention : std::uint8_t { Legacy = 0, YDown = 1, ZUp = 2, YUp = 3 };

// `axes` when non-zero (unknown values read as Y down), else Z up when
// `z_up` is set and Y down otherwise.
AxisConvention effective_axes(const GeoRef& g);

// scale · Rz(yaw) · Ry(pitch) · Rx(roll) · A, A the convention's matrix.
Mat3 axes_matrix(const GeoRef& g);

// WGS84 local plane around an origin (degrees): east and north metres of a
// point, and the way back. The radii are those at the origin's latitude.
std::array<double, 2> local_plane_offset(double lat0, double lon0, double lat, double lon);
std::array<double, 2> local_plane_inverse(double lat0, double lon0, double east, double north);

// The translation of the model-to-scene transform: (east, north) of the
// placement from the track origin (0, 0 without one) and the altitude.
std::array<double, 3> placement_translation(const GeoRef& g, const std::optional<std::array<double, 2>>& track_origin);

// Every number finite: only such a placement reaches the transform.
bool georef_is_finite(const GeoRef& g);

// The sidecar: the model path with ".georef.json" appended.
std::filesystem::path georef_sidecar_path(const std::filesystem::path& model);
// None for a missing, unreadable or invalid sidecar, or one holding a
// non-finite number (written as null).
std::optional<GeoRef> load_georef(const std::filesystem::path& model);
// Replaces the sidecar in one rename, so an interrupted write leaves the
// previous placement readable. The outcome is for callers that care.
Result<void> save_georef(const GeoRef& g, const std::filesystem::path& model);

// The origin of an export's local ENU frame (degrees) and its SRSOrigin
// offsets (metres, 0 without the tag).
struct EnuOrigin {
    double lat = 0, lon = 0;
    double east = 0, north = 0, up = 0;
};

// "metadata.xml" in the model's folder or one of the three above it, nearest first.
std::optional<std::filesystem::path> find_metadata_xml(const std::filesystem::path& model);
Result<EnuOrigin> parse_metadata_xml(const std::filesystem::path& path);
// The text cut at every comma, each piece trimmed and read as a number; none
// when any piece (an empty one included) is not a number.
std::optional<std::vector<double>> parse_comma_numbers(std::string_view text);

// The placement an export's metadata gives: Z up, scale 1, no rotation, the
// origin moved by the offsets (radii at the export's origin), the altitude
// measured from the height origin when it is known.
GeoRef georef_from_metadata(const EnuOrigin& o, std::optional<double> height_origin);
// The status line after the metadata button ("origine ENU 45,1234567° / …").
std::string metadata_info_text(const EnuOrigin& o, std::optional<double> height_origin);

// The scale ruler's Apply: the model scaled by real / measured about the
// midpoint of the two points (scene metres). False, nothing changed, when
// the points coincide.
bool apply_scale_ruler(GeoRef& g, const std::array<double, 3>& p1, const std::array<double, 3>& p2,
                       double real_length, const std::optional<std::array<double, 2>>& track_origin);

} // namespace vorn
