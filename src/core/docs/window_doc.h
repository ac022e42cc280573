/*
 * Declares the data of a saved plot window and, beside it, the tables that map it to JSON. Each
 * json_schema overload is chosen by its Tag argument: enums and the axis layout are saved by name,
 * structs as records of keys bound to members. The WindowConfig record ties them together, as its
 * members are read and written through the schemas of their own types. Member initialisers supply
 * the values of keys that a file leaves out, so changing one changes how older files load.
 */
#pragma once
// The saved form of one plot window: a curve window of any of the sixteen
// views. 52 keys in a fixed order; "title", "y_layout" and "curves" are
// required, every other key has a default. The defaults equal a new window's
// settings except "area_heights" (empty) and the four optional report
// settings (absent): the window restore keeps the new window's values there.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/docs/curve_doc.h"
#include "core/docs/lap_doc.h"
#include "core/json/json_schema.h"
#include "core/laps/spectra.h"

namespace vorn {

// How the curves share the vertical axis.
namespace y_layout {
// Most layouts are empty structs: the alternative held is the whole setting. Two values of the
// same empty type are equal, so comparing such layouts comes down to comparing which alternative
// is held.
struct SharedAuto {
    bool operator==(const SharedAuto&) const = default;
};
struct SharedAutoVisible {
    bool operator==(const SharedAutoVisible&) const = default;
};
// The one layout with data. Nothing here orders min and max or requires them to differ; they are
// kept as read.
struct SharedFixed {
    double min = 0.0;
    double max = 0.0;
    bool operator==(const SharedFixed&) const = default;
};
struct Overlay {
    bool operator==(const Overlay&) const = default;
};
struct Lanes {
    bool operator==(const Lanes&) const = default;
};
struct Manual {
    bool operator==(const Manual&) const = default;
};
// Both bounds are required, so a fixed axis with one missing fails to read instead of silently
// getting 0 for it.
inline const auto& json_schema(json::Tag<SharedFixed>) {
    static const auto s = json::record<SharedFixed>("SharedFixed",  //
        json::required("min", &SharedFixed::min), json::required("max", &SharedFixed::max));
    return s;
}
} // namespace y_layout
using YLayout = std::variant<y_layout::SharedAuto, y_layout::SharedAutoVisible, y_layout::SharedFixed,
                             y_layout::Overlay, y_layout::Lanes, y_layout::Manual>;
namespace y_layout {
// Lives in y_layout because YLayout is only an alias of std::variant: argument-dependent lookup
// searches the namespaces of its alternatives, not the one that holds the alias.
inline const auto& json_schema(json::Tag<YLayout>) {
    // Names pair with alternatives by position, so this list must follow the order in the variant:
    // "SharedFixed" is third and stands for index 2, the alternative with fields.
    static const auto s = json::enumeration<YLayout>("YLayout", "SharedAuto", "SharedAutoVisible", "SharedFixed",
                                                     "Overlay", "Lanes", "Manual");
    return s;
}
} // namespace y_layout

// The order must match the name list in this enum's schema below. Files hold the name, so a new
// view can be inserted anywhere if both lists change alike, but renaming a string there stops
// older files from loading.
enum class WindowKind : std::uint8_t {
    Time, Xy, Table, Histogram, Psd, Rainfall, Xyz, Gg, Bars, Gauge, Value,
    LapReport, CornerReport, DeltaReport, SessionStats, Trend
};
// This enum and those after it follow the same rule: their schemas list names only, so the order
// of the enumerators is the sole link between a name and its value.
enum class CursorMode : std::uint8_t { Vertical, Horizontal, Intersection, MultipleCross, SingleCross };
enum class ValueMode : std::uint8_t { Right, Left, Follow };
enum class XAxis : std::uint8_t { Time, Distance, Position };
enum class SegMode : std::uint8_t { Sectors, Corners, Step };
enum class XyMode : std::uint8_t { Graph, Smooth, Percent };
enum class XyMarker : std::uint8_t { Circle, Diamond, Square, Cross, Plus, Asterisk };
enum class TrendStat : std::uint8_t { Max, Min, Avg, Range };

// Four 32-bit floats; what they mean is said where each is kept.
using Rect4 = std::array<float, 4>;

// One struct serves all views: a Time window also carries the histogram, spectrum and 3D settings.
// Adding a setting takes a member with a default here and an entry in the schema below.
struct WindowConfig {
    std::string title;
    // A default-built window holds SharedAuto, the variant's first alternative. A file cannot rely
    // on that, as the key is required.
    YLayout y_layout;
    std::vector<CurveConfig> curves;  // the Y curves of an X/Y window
    WindowKind kind = WindowKind::Time;
    // Floating arrangement: left, top, width, height as fractions of the central area.
    std::optional<Rect4> rect;
    CursorMode cursor_mode = CursorMode::Vertical;
    ValueMode value_mode = ValueMode::Right;
    double step_ms = 10.0;  // arrow-key step of the cursor
    bool snap_auto = false;
    bool show_minmax = false;
    bool linked = true;
    bool x_dist = false;
    XAxis x_axis = XAxis::Time;
    bool delta_rezero = true;
    bool lap_bands = true;
    // Optional so that a restore can tell a setting that was never saved from one saved with the
    // usual value. This holds for the four report settings from here to keep_pct.
    std::optional<CornerConfig> corner_cfg;
    std::optional<SegMode> seg_mode;
    std::optional<double> seg_step_m;
    std::optional<double> keep_pct;
    // Empty means that no heights were saved. The length is not tied here to the number of plot
    // areas, so code using it must check.
    std::vector<float> area_heights;  // relative heights of the plot areas
    bool fx3d = false;
    // About 31.5 degrees; the pitch of 0.35 below is about 20.
    float fx3d_yaw = 0.55f;  // rad
    float fx3d_pitch = 0.35f;
    float fx3d_zoom = 1.0f;
    XyMode xy_mode = XyMode::Graph;
    bool xy_points = false;
    XyMarker xy_marker = XyMarker::Circle;
    float xy_point_radius = 2.0f;
    bool xy_point_filled = true;
    std::vector<CurveConfig> xy_x_curves;
    double table_hz = 1.0;
    // Neither this count nor the two nfft sizes below are range-checked here: a 0 in the file
    // reaches the user of the setting.
    std::uint64_t hist_bins = 40;
    bool hist_percent = true;
    bool hist_overlay = false;
    bool hist_follow = true;
    std::uint64_t psd_nfft = 1024;
    bool psd_db = true;
    // The type comes from the spectra header, but its saved names are set by the schema in this
    // file.
    PsdWindow psd_window = PsdWindow::Hann;
    bool psd_follow = true;
    std::uint64_t rain_nfft = 256;
    float rain_db = 80.0f;
    bool rain_follow = true;
    bool gg_follow = true;
    double gg_max = 0.0;  // fixed radius of the G-G diagram; 0 or less: from the data
    TrendStat trend_stat = TrendStat::Max;
    bool bars_follow = true;
    // About 40 degrees, with a pitch of about 24. This angle is kept apart from fx3d_yaw, so the
    // two 3D views turn independently.
    float xyz_yaw = 0.7f;  // rad
    float xyz_pitch = 0.42f;
    float xyz_zoom = 1.0f;
    bool xyz_persp = false;
    bool xyz_connect = false;
    bool xyz_follow = true;

    // Compares every member, floating-point ones exactly. A window holding a NaN therefore differs
    // even from its own copy, and a change check based on this would always report a change.
    bool operator==(const WindowConfig&) const = default;
};

// The creation values of the settings a saved window may leave absent.
inline constexpr CornerConfig kNewWindowCorners{150.0, 25.0, 25.0};
inline constexpr SegMode kNewWindowSegMode = SegMode::Sectors;
// Applies only when seg_step_m is absent. A saved 0 is a present value and does not count as
// absent.
inline constexpr double kNewWindowSegStepM = 200.0;
inline constexpr double kNewWindowKeepPct = 107.0;

inline const auto& json_schema(json::Tag<WindowKind>) {
    // Sixteen names for sixteen enumerators, paired by position: "Histogram" is fourth and stands
    // for the value 3. A swap here would still compile and would open saved windows as another
    // view.
    static const auto s = json::enumeration<WindowKind>("WindowKind", "Time", "Xy", "Table", "Histogram", "Psd",
        "Rainfall", "Xyz", "Gg", "Bars", "Gauge", "Value", "LapReport", "CornerReport", "DeltaReport", "SessionStats",
        "Trend");
    return s;
}
inline const auto& json_schema(json::Tag<CursorMode>) {
    static const auto s = json::enumeration<CursorMode>("CursorMode", "Vertical", "Horizontal", "Intersection",
                                                        "MultipleCross", "SingleCross");
    return s;
}
inline const auto& json_schema(json::Tag<ValueMode>) {
    static const auto s = json::enumeration<ValueMode>("ValueMode", "Right", "Left", "Follow");
    return s;
}
inline const auto& json_schema(json::Tag<XAxis>) {
    static const auto s = json::enumeration<XAxis>("XAxis", "Time", "Distance", "Position");
    return s;
}
inline const auto& json_schema(json::Tag<SegMode>) {
    static const auto s = json::enumeration<SegMode>("SegMode", "Sectors", "Corners", "Step");
    return s;
}
inline const auto& json_schema(json::Tag<XyMode>) {
    static const auto s = json::enumeration<XyMode>("XyMode", "Graph", "Smooth", "Percent");
    return s;
}
inline const auto& json_schema(json::Tag<XyMarker>) {
    static const auto s =
        json::enumeration<XyMarker>("XyMarker", "Circle", "Diamond", "Square", "Cross", "Plus", "Asterisk");
    return s;
}
inline const auto& json_schema(json::Tag<TrendStat>) {
    static const auto s = json::enumeration<TrendStat>("TrendStat", "Max", "Min", "Avg", "Range");
    return s;
}
// The enum is declared in another header, so a change to its order there must be repeated in this
// list.
inline const auto& json_schema(json::Tag<PsdWindow>) {
    static const auto s = json::enumeration<PsdWindow>("PsdWindow", "Hann", "Hamming", "Rect");
    return s;
}

// Binds each saved key to its member. A member without an entry here would be lost on saving, yet
// would still count in operator==, so a window could differ from its own reloaded copy.
inline const auto& json_schema(json::Tag<WindowConfig>) {
    using W = WindowConfig;
    // The three required keys make a read fail when missing, but an empty "curves" array is
    // accepted. Keys are literals independent of the member names: renaming a member is harmless,
    // while renaming a key drops the value stored in older files.
    static const auto s = json::record<W>("WindowConfig",  //
        json::required("title", &W::title),
        json::required("y_layout", &W::y_layout),
        json::required("curves", &W::curves),
        json::field("kind", &W::kind),
        json::field("rect", &W::rect),
        json::field("cursor_mode", &W::cursor_mode),
        json::field("value_mode", &W::value_mode),
        json::field("step_ms", &W::step_ms),
        json::field("snap_auto", &W::snap_auto),
        json::field("show_minmax", &W::show_minmax),
        json::field("linked", &W::linked),
        json::field("x_dist", &W::x_dist),
        json::field("x_axis", &W::x_axis),
        json::field("delta_rezero", &W::delta_rezero),
        json::field("lap_bands", &W::lap_bands),
        json::field("corner_cfg", &W::corner_cfg),
        json::field("seg_mode", &W::seg_mode),
        json::field("seg_step_m", &W::seg_step_m),
        json::field("keep_pct", &W::keep_pct),
        json::field("area_heights", &W::area_heights),
        json::field("fx3d", &W::fx3d),
        json::field("fx3d_yaw", &W::fx3d_yaw),
        json::field("fx3d_pitch", &W::fx3d_pitch),
        json::field("fx3d_zoom", &W::fx3d_zoom),
        json::field("xy_mode", &W::xy_mode),
        json::field("xy_points", &W::xy_points),
        json::field("xy_marker", &W::xy_marker),
        json::field("xy_point_radius", &W::xy_point_radius),
        json::field("xy_point_filled", &W::xy_point_filled),
        json::field("xy_x_curves", &W::xy_x_curves),
        json::field("table_hz", &W::table_hz),
        json::field("hist_bins", &W::hist_bins),
        json::field("hist_percent", &W::hist_percent),
        json::field("hist_overlay", &W::hist_overlay),
        json::field("hist_follow", &W::hist_follow),
        json::field("psd_nfft", &W::psd_nfft),
        json::field("psd_db", &W::psd_db),
        json::field("psd_window", &W::psd_window),
        json::field("psd_follow", &W::psd_follow),
        json::field("rain_nfft", &W::rain_nfft),
        json::field("rain_db", &W::rain_db),
        json::field("rain_follow", &W::rain_follow),
        json::field("gg_follow", &W::gg_follow),
        json::field("gg_max", &W::gg_max),
        json::field("trend_stat", &W::trend_stat),
        json::field("bars_follow", &W::bars_follow),
        json::field("xyz_yaw", &W::xyz_yaw),
        json::field("xyz_pitch", &W::xyz_pitch),
        json::field("xyz_zoom", &W::xyz_zoom),
        json::field("xyz_persp", &W::xyz_persp),
        json::field("xyz_connect", &W::xyz_connect),
        json::field("xyz_follow", &W::xyz_follow));
    return s;
}

} // namespace vorn
