#pragma once
// The 3D views of a plot window, painted on ImGui draw lists with our own
// projection: the X/Y/Z point cloud (kind Xyz) with its menu, and the time
// window's per-curve planes (a Time window with fx3d set). The cloud is built
// only when its key changes; a frame projects the cached points. The rules
// below need no frame, so tests reach them directly.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/palette.h"
#include "plot_window/plot_window.h"

namespace vorn {

using Point3f = std::array<float, 3>;

// --- Projection --------------------------------------------------------------

// cos and sin of yaw and pitch, the screen centre, the scale in pixels per
// cube unit and the perspective flag.
struct View3d {
    float cy = 1.0f, sy = 0.0f, cp = 1.0f, sp = 0.0f;
    ImVec2 centre{0.0f, 0.0f};
    float scale = 1.0f;
    bool perspective = false;
};

// The view of the rectangle [min, max]: scale min(width, height) × 0.52 × zoom.
View3d view_3d(float yaw, float pitch, float zoom, ImVec2 min, ImVec2 max, bool perspective);

// A point of the normalised cube on the screen: yaw about the vertical, then
// pitch; with yaw and pitch 0, z goes up the screen and x to the right. With
// perspective the factor 2.6 / (2.6 + depth) is held to 0.3 … 3.
ImVec2 project_point_3d(const View3d& v, Point3f p);
// Every point, into `out` (resized), kept between frames by the caller.
void project_points_perspective_3d(std::span<const Point3f> points, const View3d& v, std::vector<ImVec2>& out);
// The same without perspective, whatever the view's flag says.
std::vector<ImVec2> project_points_orthographic_3d(std::span<const Point3f> points, const View3d& v);

// Drag and wheel: yaw += dx × 0.01, pitch += dy × 0.01 held in ±pitch_limit;
// zoom × e^(0.002 × wheel points) held in [zoom_lo, zoom_hi].
void turn_view_3d(float& yaw, float& pitch, float dx, float dy, float pitch_limit);
void zoom_view_3d(float& zoom, double wheel_points, float zoom_lo, float zoom_hi);

// The projected point nearest `at` (first of equal distances) when it is
// nearer than `radius` pixels.
std::optional<std::size_t> nearest_screen_point(std::span<const ImVec2> points, ImVec2 at, float radius);

// Yaw in degrees reduced to [0, 360).
double yaw_degrees_reduced(float yaw);

// Decimals of a range label: 0 when (max − min) / 100 ≥ 1, else
// −floor(log10 of it) capped at 6 (0 when that is no number).
int range_label_decimals(double min, double max);
// The value with those decimals, in the user's number typography.
std::string range_label_text(double value, int decimals);

// Every channel of the colour, alpha included, × factor (a colour "at 70 %").
ui::Rgba faded_colour(ui::Rgba c, float factor);
// Red, green and blue × alpha / 255, rounded, with that alpha.
ui::Rgba premultiplied_with_alpha(ui::Rgba c, std::uint8_t alpha);

// --- X/Y/Z cloud -------------------------------------------------------------

inline constexpr std::size_t kXyzStrideUnit = 60000;

// A curve's display values on `target` (the X curve's time base): a copy
// when the curve's own time base is that very list, else resampled linearly.
std::vector<double> resample_xyz_axes(const Dataset& ds, std::span<const double> target, const PlotCurve& curve);

// A range of finite values made drawable: [0, 1] without values, [v − d, v + d]
// with d = max(0.05 |v|, 0.5) for a single value.
Range widen_axis_range(double min, double max);

// (v − min) / max(max − min, ε) − 0.5 per axis.
std::vector<Point3f> normalise_points_3d(std::span<const std::array<double, 3>> points,
                                         const std::array<Range, 3>& ranges);

// The period the cloud uses: the visible period while following and known,
// else (−inf, +inf).
Range xyz_period(const PlotWindow& w);
// max(1, floor(n / 60000)).
std::size_t xyz_stride(std::size_t n);

// The key of the cloud the window would show now; none without an X or a Y curve.
std::optional<XyzCacheKey> xyz_cache_key(const PlotWindow& w, const Dataset& ds);
// The cloud of the window's axes over the period (no frame needed).
XyzCache build_xyz_cache(const PlotWindow& w, const Dataset& ds, const XyzCacheKey& key);
// Builds the cloud again only when its key changed, and clears it without an
// X or a Y curve. True when it was built.
bool update_xyz_cache(PlotWindow& w, const Dataset& ds);

// "θ   10°   φ  24°   ×1.00   1200 pts   persp.", localised.
std::string xyz_status_text(float yaw, float pitch, float zoom, std::size_t points, bool perspective);

// "X — name [unit]" and the like: the axis letter and the channel's label.
std::string xyz_axis_title(char axis, const Dataset& ds, std::size_t channel);

// The labels of one edge of the cube between projected corners a and b: the
// title 10 px under the middle, the range's ends 12 px under each corner, in
// the axis colour at 70 %.
void xyz_axis_labels(ImDrawList* dl, std::span<const ImVec2> corners, std::size_t a, std::size_t b,
                     const std::string& title, ui::Rgba colour, Range range);

// The view, drawn in the current ImGui region; a click on a point moves `cursor`.
void show_xyz_view(PlotWindow& w, const Dataset& ds, double& cursor);

// --- X/Y/Z menu --------------------------------------------------------------

// The picker of a submenu: a picked channel becomes a new curve, appended to
// `curves` in palette colour `palette_index`, refreshed at once.
void add_channel_curve_menu(std::vector<PlotCurve>& curves, std::size_t palette_index, const Dataset& ds);

// The menu body of the X/Y/Z view, drawn inside its open popup.
void xyz_menu_ui(PlotWindow& w, const Dataset& ds);

// --- Per-curve planes --------------------------------------------------------

// The indices of the curves that are not hidden, in order.
std::vector<std::size_t> visible_curve_indices_3d(const std::vector<PlotCurve>& curves);

// The visible period when known and not empty (kMissedPeriod when it misses
// the compared lap), else the recording's first and last times when
// increasing, else [0, 1].
Range planes_time_span(const PlotWindow& w, const Dataset& ds);

// Depth of plane k of n: k × 0.9 / (n − 1) − 0.45, 0 for a single plane.
float plane_depth(std::size_t k, std::size_t n);
// Page Down (next) or Page Up (previous) on `front` among n curves; nothing below 2.
std::size_t step_front_curve(std::size_t front, std::size_t n, bool next);

// The curve's full range, widened as widen_axis_range does.
Range plane_value_range(const PlotCurve& c);

// One plane's trace: the curve's samples within [lo − shift, hi − shift],
// every s-th (s = max(1, floor(m / 700))), non-finite values skipped, placed
// on the shared time axis at depth `depth`. Times are t + shift.
struct PlaneTrace {
    std::vector<Point3f> points;
    std::vector<double> times;
};
PlaneTrace plane_trace(const PlotCurve& c, const Dataset& ds, Range span, float depth, Range values);

// The curve's value at the sample nearest t − shift (the earlier on a tie); NaN without one.
double plane_value_at(const PlotCurve& c, const Dataset& ds, double t);

// One legend line: "name = 1.234", "  Δ+0.500" with a datum, "▶ " before the
// front curve when there are two or more; localised.
std::string planes_legend_line(const PlotCurve& c, const Dataset& ds, double cursor, std::optional<double> datum,
                               bool front_mark);

// "θ   31°   φ  20°   ×1.00   glisser : pivoter · …", localised.
std::string planes_status_text(float yaw, float pitch, float zoom);

// The view, drawn in the current ImGui region; a click on the front trace moves `cursor`.
void show_curve_planes_3d(PlotWindow& w, const Dataset& ds, double& cursor);
// Its menu body, drawn inside its open popup.
void planes_menu_ui(PlotWindow& w, const Dataset& ds);

} // namespace vorn
