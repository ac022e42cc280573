#pragma once
// The time trace's right-click menu: the cursor and axis settings, the X
// zoom, the Y layouts, the stacked areas, and one submenu per curve. The
// bodies only edit the window and its curves; the rules they apply are the
// free functions at the top, which need no GUI.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plot_window/keys.h"
#include "plot_window/plot_window.h"

namespace vorn {

// Appends an area as high as the mean of the others (at least 0.1); nothing at 10 areas.
void add_area(std::vector<float>& heights);
// Drops the last area (not the only one) and moves its curves to the new last area.
void remove_last_area(std::vector<PlotCurve>& curves, std::vector<float>& heights);

// One click on a reference-line kind: removes every line of that kind, or
// appends one when there is none.
void toggle_ref_line(std::vector<RefLine>& lines, const RefLine& kind);

// Manual band edges from the fields in percent: top 0..0.98, bottom at least
// 2 % of the height below the top, at most 1.
void set_manual_edges(float& top, float& bottom, double top_pct, double bottom_pct);

// "haut/bas %" and the two edge fields; true when either changed.
bool manual_frame_editor(float& top, float& bottom);

// The menu bodies (each drawn inside its open submenu).
void time_plot_settings_menu_ui(PlotWindow& w, double cursor);
// `at` is what the trace hands its keys: cursor time, shown and full X range,
// time → X table. Menu and keys thus give the same ranges.
void time_plot_zoom_menu_ui(PlotWindow& w, const TraceKeyInput& at);
void time_plot_areas_menu_ui(std::vector<PlotCurve>& curves, std::vector<float>& heights);
void curve_area_menu_ui(std::size_t areas, std::uint64_t& area);
void curve_ref_lines_menu_ui(std::vector<RefLine>& lines);

// What one curve's submenu is given besides the curve.
struct CurveMenuContext {
    const Dataset* dataset = nullptr;
    Range visible_time{0.0, 1.0};  // the X range the curve's visible scale is taken over
    std::uint64_t window_id = 0;
    std::size_t index = 0;
    std::size_t areas = 1;
    bool manual = false;
    std::optional<CalibrationEdit>* calibration_request = nullptr;
    std::optional<std::size_t>* remove_request = nullptr;
};
void time_plot_curve_menu_ui(PlotCurve& curve, const CurveMenuContext& ctx);

// The whole menu, drawn inside the open popup. `visible_time` is the time
// range on screen (the curves' visible scales are taken over it).
void time_plot_context_menu_ui(PlotWindow& w, const Dataset& ds, const TraceKeyInput& at, Range visible_time,
                               std::span<const Selection> selections = {});

} // namespace vorn
