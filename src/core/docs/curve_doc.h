#pragma once
// The saved form of one curve of a plot window. Curves are saved by channel
// name, so a layout survives a change of recording; the window restore drops
// a curve whose channel the recording lacks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/dataset.h"
#include "core/docs/filter_doc.h"
#include "core/json/json_schema.h"

namespace vorn {

using Rgba = std::array<std::uint8_t, 4>;

// The curve's own vertical range, used by the Overlay, Lanes and Manual Y layouts.
namespace curve_y {
struct AutoFull {
    bool operator==(const AutoFull&) const = default;
};
struct AutoVisible {  // spans the part inside the visible X range
    bool operator==(const AutoVisible&) const = default;
};
struct Fixed {
    double min = 0.0;
    double max = 0.0;
    bool operator==(const Fixed&) const = default;
};
inline const auto& json_schema(json::Tag<Fixed>) {
    static const auto s = json::record<Fixed>("Fixed", json::required("min", &Fixed::min), json::required("max", &Fixed::max));
    return s;
}
} // namespace curve_y
using CurveYMode = std::variant<curve_y::AutoFull, curve_y::AutoVisible, curve_y::Fixed>;
namespace curve_y {  // beside the alternatives, where lookup finds it
inline const auto& json_schema(json::Tag<CurveYMode>) {
    static const auto s = json::enumeration<CurveYMode>("CurveYMode", "AutoFull", "AutoVisible", "Fixed");
    return s;
}
} // namespace curve_y

// A horizontal reference line of a curve.
namespace ref_line {
struct Min {
    bool operator==(const Min&) const = default;
};
struct Max {
    bool operator==(const Max&) const = default;
};
struct Avg {
    bool operator==(const Avg&) const = default;
};
struct Custom {
    double value = 0.0;
    bool operator==(const Custom&) const = default;
};
} // namespace ref_line
using RefLine = std::variant<ref_line::Min, ref_line::Max, ref_line::Avg, ref_line::Custom>;
namespace ref_line {
inline const auto& json_schema(json::Tag<RefLine>) {
    static const auto s = json::enumeration<RefLine>("RefLine", "Min", "Max", "Avg", "Custom");
    return s;
}
} // namespace ref_line

struct CurveConfig {
    std::string channel;  // matched byte for byte against the recording's channel names
    Rgba color{0, 0, 0, 255};
    Filter filter;        // the curve's own filter, after the channel's calibration and filter
    CurveYMode y_mode;
    bool hidden = false;
    double shift_x = 0.0;  // s, added to the X values when drawn
    std::vector<RefLine> ref_lines;
    std::uint64_t area = 0;    // plot area of the window, from 0
    float man_top = 0.0f;      // band of the Manual Y layout, fractions of the height from the top
    float man_bottom = 1.0f;
    std::optional<std::uint64_t> best_fit;  // degree of the polynomial fit of X/Y windows
    std::uint64_t x_axis = 0;  // X curve of an X/Y window this curve is drawn against

    bool operator==(const CurveConfig&) const = default;
};

inline const auto& json_schema(json::Tag<CurveConfig>) {
    static const auto s = json::record<CurveConfig>("CurveConfig",  //
        json::required("channel", &CurveConfig::channel),
        json::required("color", &CurveConfig::color),
        json::required("filter", &CurveConfig::filter),
        json::field("y_mode", &CurveConfig::y_mode),
        json::field("hidden", &CurveConfig::hidden),
        json::field("shift_x", &CurveConfig::shift_x),
        json::field("ref_lines", &CurveConfig::ref_lines),
        json::field("area", &CurveConfig::area),
        json::field("man_top", &CurveConfig::man_top),
        json::field("man_bottom", &CurveConfig::man_bottom),
        json::field("best_fit", &CurveConfig::best_fit),
        json::field("x_axis", &CurveConfig::x_axis));
    return s;
}

} // namespace vorn
