// The density modes of the X/Y view: counting the pairs on a grid, and the
// plot with its heat cells or percentage cells and the cursor marker.
#include "plot_window/xy_density.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <utility>

#include "base/i18n.h"
#include "framework/theme.h"
#include "plot/plot.h"
#include "plot/ticks.h"
#include "plot_window/curves.h"
#include "plot_window/heat_color.h"
#include "plot_window/mono_text.h"
#include "plot_window/view_text.h"
#include "plot_window/xy.h"

namespace vorn {

std::pair<std::size_t, std::size_t> xy_density_shape(XyMode mode) {
    return mode == XyMode::Percent ? std::pair<std::size_t, std::size_t>{12, 9} : std::pair<std::size_t, std::size_t>{48, 36};
}

std::size_t xy_density_cell(double v, Range r, std::size_t n) {
    // Over (0, 200) with 48 cells, 100 falls in cell 24. The upper end 200 gives 48 and is held to
    // 47, so the maximum counts in the last cell; values outside the range count in the edge
    // cells.
    const double at = std::trunc(double(n) * (v - r.first) / std::max(r.second - r.first, kXyEps));
    // Clamping comes before the conversion because turning a negative or oversized double into an
    // integer is undefined. n must be at least 1, as n − 1 would wrap, and v must not be NaN,
    // which passes through the clamp; count_xy_density sees to both.
    return std::size_t(std::clamp(at, 0.0, double(n - 1)));
}

XyDensityGrid count_xy_density(std::span<const double> x, std::span<const double> y, Range x_range, Range y_range,
                               std::size_t columns, std::size_t rows) {
    XyDensityGrid g;
    g.columns = std::max<std::size_t>(columns, 1);
    g.rows = std::max<std::size_t>(rows, 1);
    g.counts.assign(g.columns * g.rows, 0);
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        // Row first, then column, the order XyDensityGrid::at reads back. It is a reference, so
        // the increment below changes the stored count and the maximum is taken from the new
        // value.
        std::uint32_t& cell = g.counts[xy_density_cell(y[i], y_range, g.rows) * g.columns +
                                       xy_density_cell(x[i], x_range, g.columns)];
        ++cell;
        ++g.total;
        g.max = std::max(g.max, cell);
    }
    return g;
}

std::string xy_density_percent_text(std::uint32_t count, std::uint32_t total) {
    // 27 pairs of 216 give 12.5. An empty grid divides by 1 instead of 0 and reads as zero.
    return localize_number_text(fmt::format("{:.1f}", 100.0 * double(count) / double(std::max<std::uint32_t>(total, 1))));
}

std::string xy_density_cursor_text(std::uint32_t count, std::uint32_t total) {
    return fmt::format("({} %)", xy_density_percent_text(count, total));
}

ui::Rgba xy_density_colour(std::uint32_t count, std::uint32_t max) {
    // The root lifts sparse cells: 1 pair against a maximum of 100 gives 0.1 of the heat scale
    // instead of 0.01.
    return heat_color(std::min(std::sqrt(double(count) / double(std::max<std::uint32_t>(max, 1))), 1.0));
}

std::array<double, 4> show_xy_density(PlotWindow& w, const Dataset& ds, ImVec2 amin, ImVec2 amax,
                                      std::optional<std::size_t> cursor_sample, const char* menu_id) {
    // Both lists must hold a curve, since front() on an empty one is undefined; apply_x_curve_rule
    // returning true establishes this.
    const PlotCurve& xc = w.xy_x_curves.front();
    const PlotCurve& yc = w.curves.front();  // the first Y curve, hidden or not
    const Range xr = xy_value_range(xc), yr = xy_value_range(yc);
    // Keep this as a named local: `ys` below is only a span, and a resampled list lives through
    // paired.hold.
    const XyPaired paired = xy_paired_values(xc, yc, ds);
    const auto xs = curve_source_values(xc, ds), ys = paired.values;
    const auto [columns, rows] = xy_density_shape(w.xy_mode);
    // Counted over the curves' full ranges and not over the visible bounds, so zooming in leaves
    // the percentages and colours unchanged.
    const XyDensityGrid grid = count_xy_density(xs, ys, xr, yr, columns, rows);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool decor = ui::Palette::has_decor();
    // The decoration lies behind the data area (the plot paints it); the
    // tick labels keep the plain ground.
    if (decor) dl->AddRectFilled(amin, amax, ui::to_imgui(ui::palette().plot_background));
    ui::PlotConfig cfg;
    cfg.flags = ui::kPlotNoBoxZoom | ui::kPlotNoDoubleClickFit | ui::kPlotNoHoverLabel;
    if (decor) cfg.flags |= ui::kPlotNoBackground | ui::kPlotNoGrid | ui::kPlotThemeDecor;
    cfg.x_label = channel_label(ds, xc.channel_index);
    cfg.x_ticks = ui::plot_tick_label;
    cfg.y_ticks = ui::plot_tick_label;
    cfg.initial_x = ui::PlotRange{xr.first, xr.second};
    cfg.initial_y = ui::PlotRange{yr.first, yr.second};
    ImGui::SetCursorScreenPos(amin);
    const std::string plot_id = fmt::format("xy_plot{}", w.number);
    // When the plot does not begin, the function leaves before the requests below are consumed, so
    // they stay pending for the next frame that draws.
    if (!ui::begin_plot(plot_id.c_str(), ImVec2(std::max(amax.x - amin.x, 16.0f), amax.y - amin.y), cfg))
        return {xr.first, xr.second, yr.first, yr.second};
    // The plot holds no item to fit automatically to, so entering the mode,
    // "Auto-zoom" and the zoom requests (made in the Graph's frame fractions)
    // all show the grid whole.
    const bool entered = w.xy_drawn_mode != w.xy_mode;
    // Taken in a statement of its own because the || below stops at the first true term and could
    // leave the request pending. Only its presence counts; the box it asks for is dropped.
    const bool requested = std::exchange(w.bounds_request, std::nullopt).has_value();
    if (std::exchange(w.reset_view, false) || requested || entered) {
        ui::set_plot_x_bounds(xr.first, xr.second);
        ui::set_plot_y_bounds(yr.first, yr.second);
    }
    ui::end_plot();
    // Recorded so that the next frame no longer counts as entering the mode, which would undo the
    // user's pan or zoom every frame.
    w.xy_drawn_mode = w.xy_mode;
    const ui::PlotView view = ui::plot_view();
    const ui::Palette& pal = ui::palette();

    // Cells at the border are drawn whole and may reach past the data area; the clip cuts them
    // off.
    dl->PushClipRect(view.min, view.max, true);
    const bool percent = w.xy_mode == XyMode::Percent;
    const MonoText cell_text(10.5f);
    for (std::size_t r = 0; r < grid.rows; ++r) {
        for (std::size_t c = 0; c < grid.columns; ++c) {
            // The inverse of xy_density_cell: over (0, 200) with 12 columns, column 3 spans 50 to
            // about 66.7. The right edge of one cell uses the same formula as the left edge of the
            // next, so neighbours meet without a gap.
            const double x0 = xr.first + (xr.second - xr.first) * double(c) / double(grid.columns);
            const double x1 = xr.first + (xr.second - xr.first) * double(c + 1) / double(grid.columns);
            const double y0 = yr.first + (yr.second - yr.first) * double(r) / double(grid.rows);
            const double y1 = yr.first + (yr.second - yr.first) * double(r + 1) / double(grid.rows);
            const ImVec2 a = view.to_screen(x0, y1), b = view.to_screen(x1, y0);  // top left, bottom right
            if (b.x < view.min.x || a.x > view.max.x || b.y < view.min.y || a.y > view.max.y) continue;
            const std::uint32_t n = grid.at(c, r);
            if (percent) {
                // The outline comes before the zero test, so empty cells still show the grid but
                // carry no text.
                dl->AddRect(a, b, ui::to_imgui(pal.slot(44)));
                if (n == 0) continue;
                const std::string s = xy_density_percent_text(n, grid.total);
                note_view_text(s);
                const ImVec2 size = cell_text.size(s);
                cell_text.draw(dl, ImVec2((a.x + b.x - size.x) * 0.5f, (a.y + b.y - size.y) * 0.5f),
                               ui::to_imgui(pal.slot(41)), s);
            } else if (n > 0) {
                // Empty cells are left unpainted and show the ground behind them, distinct from
                // the lowest heat colour.
                dl->AddRectFilled(a, b, ui::to_imgui(xy_density_colour(n, grid.max)));
            }
        }
    }
    dl->PopClipRect();

    // The cursor pair and the share of its cell.
    const double cx = xy_value_at(xs, cursor_sample), cy = xy_value_at(ys, cursor_sample);
    if (std::isfinite(cx) && std::isfinite(cy)) {
        const ImVec2 p = view.to_screen(cx, cy);
        dl->AddCircle(p, 6.0f, IM_COL32(255, 255, 255, 255), 0, 2.0f);
        // The same cell rule as in the count, so this is the cell the pair was counted in, and n
        // is at least 1.
        const std::uint32_t n = grid.at(xy_density_cell(cx, xr, grid.columns), xy_density_cell(cy, yr, grid.rows));
        const std::string s = xy_density_cursor_text(n, grid.total);
        note_view_text(s);
        const MonoText text(12.0f);
        text.draw(dl, ImVec2(p.x + 10.0f, p.y - 10.0f - text.size(s).y), ui::to_imgui(pal.slot(42)), s);
    }
    // The plot widget labels X only; the Y channel is named at the top left.
    const MonoText label(11.0f);
    label.draw(dl, ImVec2(view.min.x + 6.0f, view.min.y + 4.0f), ui::to_imgui(pal.slot(41)),
               channel_label(ds, yc.channel_index));

    const ImGuiIO& io = ImGui::GetIO();
    // A right-drag must not open the menu on release. ImGui keeps the largest squared distance
    // since the press, hence 8 × 8, and a drag that returns to its start still counts as one.
    if (view.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
        io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Right] <= 8.0f * 8.0f)
        ImGui::OpenPopup(menu_id);
    return {view.x.lo, view.x.hi, view.y.lo, view.y.hi};
}

} // namespace vorn
