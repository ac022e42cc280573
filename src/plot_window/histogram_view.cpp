// The histogram view: one band of bars per curve (or every curve in one band),
// painted over the whole pane, with the cursor's bin marked.
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "plot_window/table_hist.h"
#include "plot_window/time_trace.h"
#include "plot_window/view_pieces.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

constexpr ui::Anchor kTopLeft{ui::Align::Start, ui::Align::Start};
constexpr ui::Anchor kTopRight{ui::Align::End, ui::Align::Start};
constexpr ui::Anchor kTopCentre{ui::Align::Center, ui::Align::Start};
constexpr ui::Anchor kBottomLeft{ui::Align::Start, ui::Align::End};
constexpr ui::Anchor kBottomRight{ui::Align::End, ui::Align::End};

} // namespace

void show_histogram_view(PlotWindow& w, const Dataset& ds, double cursor) {
    if (w.curves.empty()) {
        centred_prompt(ViewPrompt::DropChannels);
        return;
    }
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The floor also serves the InvisibleButton below, which ImGui does not allow to have a zero
    // size.
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const float left = min.x, right = max.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ui::paint_theme_background(dl, min, max);
    dl->PushClipRect(min, max, true);

    const ui::Palette& pal = ui::palette();
    const std::size_t n = w.curves.size();
    const std::size_t bins = histogram_bin_count(w.hist_bins);
    const bool overlay = histogram_overlay_on(w.hist_overlay, n);
    const std::optional<Range> period = histogram_followed_period(w);
    const float bin_w = size.x / float(bins);
    // Must come before the loop, which takes cell i for curve i.
    resize_histogram_cells(w.histogram_cells, n);
    for (std::size_t i = 0; i < n; ++i) {
        const PlotCurve& c = w.curves[i];
        HistogramCell& cell = w.histogram_cells[i];
        // Refreshes the cell first, since the peak, bars, bounds and labels below are read from
        // it.
        update_histogram_cell(cell, c, ds, bins, period);
        const HistogramBand band = histogram_band(i, n, overlay, min.y, max.y, ui::zoom());
        const float base = band.base(), bar_space = band.bar_space();
        const float bottom = band.top + band.height;
        const double peak = histogram_peak(cell);
        const ui::Rgba colour = to_ui(c.color);

        const ImU32 fill = ui::to_imgui(ui::scale_premultiplied(colour, band.fill_factor));
        for (std::size_t k = 0; k < cell.fractions.size(); ++k) {
            const float f = cell.fractions[k];
            // Written as a negation so that NaN is skipped along with zero.
            if (!(f > 0.0f)) continue;
            const float x = left + float(k) * bin_w;
            // A bar at the peak fraction fills bar_space, the others in proportion. Half a pixel
            // is left on either side: with bins 10 wide, bar 2 covers left + 20.5 to left + 29.5.
            dl->AddRectFilled(ImVec2(x + 0.5f, base - float(f / peak) * bar_space), ImVec2(x + bin_w - 0.5f, base),
                              fill);
        }
        // With all curves in one band, a single base line is enough, drawn with the first curve.
        if (!overlay || i == 0)
            dl->AddLine(ImVec2(left, base), ImVec2(right, base), ui::to_imgui(pal.slot(43)), 1.0f);

        const float label_y = band.top + ui::pt(3.0f) + band.label_offset;
        const float inset = ui::pt(6.0f);
        paint_view_label(dl, kTopLeft, histogram_name_label(ds, c, overlay, cell), 12.0f, colour, ImVec2(left + inset, label_y));
        paint_view_label(dl, kTopRight, histogram_peak_text(w.hist_percent, peak, cell.duration), 11.0f,
              overlay ? ui::scale_premultiplied(colour, 0.9f) : pal.slot(40), ImVec2(right - inset, label_y));
        if (!overlay) {
            // One number of decimals, found from both bounds, so the two ends of the axis read
            // alike.
            const int d = histogram_bound_decimals(cell.lo, cell.hi);
            const ui::Rgba muted = ui::scale_premultiplied(colour, 0.8f);
            paint_view_label(dl, kBottomLeft, histogram_bound_text(cell.lo, d), 11.0f, muted,
                  ImVec2(left + inset, bottom - ui::pt(2.0f)));
            paint_view_label(dl, kBottomRight, histogram_bound_text(cell.hi, d), 11.0f, muted,
                  ImVec2(right - inset, bottom - ui::pt(2.0f)));
        }

        // Empty when the cursor falls in no bin, in which case neither line nor label is drawn.
        if (const std::optional<std::size_t> j = histogram_cursor_bin(cell, c, ds, bins, cursor)) {
            // The half bin puts the line in the middle of the bar, so it marks the bin and not the
            // cursor's exact value.
            const float x = left + bin_w * (float(*j) + 0.5f);
            const ui::Rgba line = overlay ? colour : pal.slot(42);
            dl->AddLine(ImVec2(x, band.top + ui::pt(18.0f) + band.stack_offset), ImVec2(x, base), ui::to_imgui(line), 1.4f);
            // A bin index beyond the stored fractions reads as zero instead of running past the
            // end.
            const double fraction = *j < cell.fractions.size() ? double(cell.fractions[*j]) : 0.0;
            paint_view_label(dl, kTopCentre, histogram_cursor_text(w.hist_percent, fraction, cell.duration), 11.0f, line,
                  ImVec2(histogram_cursor_label_x(x, left, right, band.unit), histogram_cursor_label_y(band, overlay, i)));
        }

        // Separates neighbouring bands; the last one has none below it.
        if (!overlay && i + 1 < n)
            dl->AddLine(ImVec2(left, bottom), ImVec2(right, bottom), ui::to_imgui(pal.slot(44)), 1.0f);
    }
    dl->PopClipRect();

    const std::string id = fmt::format("##hist_bg{}", w.number);
    // Painting did not move the layout cursor, so it is set to the pane's corner and one button
    // covers the whole view. The button claims the space and catches the clicks.
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id.c_str(), size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // The popup is opened and begun under the same name at the same id level, which ImGui needs to
    // match the two.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("hist_menu");
    if (ui::begin_menu_popup("hist_menu")) {
        histogram_context_menu_ui(w, ds);
        // Called only when the popup did begin.
        ui::end_menu_popup();
    }
}

} // namespace vorn
