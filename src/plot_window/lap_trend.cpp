/*
 * Plots one statistic per lap as a line with dots for each curve, the laps standing in equal slots
 * whatever their duration. Small functions without drawing turn lap statistics into values, a
 * scale and screen points; show_lap_trend combines them with mouse handling. The hovered lap is
 * found before the curves are drawn, and it then decides the marker line, the figures at the top
 * right and the target of a click. Since every curve is stretched to its own scale, heights cannot
 * be compared between curves.
 */
#include "plot_window/lap_trend.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "plot_window/curve_list.h"
#include "plot_window/curves.h"
#include "plot_window/stats.h"
#include "plot_window/view_text.h"

namespace vorn {

const char* trend_stat_label(TrendStat stat) {
    switch (stat) {
    case TrendStat::Max: return "max";
    case TrendStat::Min: return "min";
    case TrendStat::Avg: return tr("moy", "avg");
    case TrendStat::Range: return tr("\u00e9tendue", "range");
    }
    // Reached only for a value outside the enum's cases; trend_value falls back to the maximum
    // too, so label and number agree.
    return "max";
}

double trend_value(const LapStat& s, TrendStat stat) {
    switch (stat) {
    case TrendStat::Max: return s.max;
    case TrendStat::Min: return s.min;
    case TrendStat::Avg: return s.mean;
    // The spread within the lap: a maximum of 210 and a minimum of 60 give 150.
    case TrendStat::Range: return s.max - s.min;
    }
    return s.max;
}

// Values that are not finite are kept, so that an index in the result is still a lap index.
std::vector<double> trend_values(std::span<const LapStat> per_lap, TrendStat stat) {
    std::vector<double> out;
    out.reserve(per_lap.size());
    for (const LapStat& s : per_lap) out.push_back(trend_value(s, stat));
    return out;
}

// Finds the range of the finite values and returns one with hi above lo, which
// trend_points_to_screen needs for its division. With no finite value at all it is 0 to 1.
Range trend_scale(std::span<const double> values) {
    bool any = false;
    double lo = 0.0, hi = 1.0;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        // The first finite value replaces both starting limits; without the test on any, 0 and 1
        // would count as data.
        if (!any || v < lo) lo = v;
        if (!any || v > hi) hi = v;
        any = true;
    }
    if (!any) return {0.0, 1.0};
    if (hi <= lo) {
        // A flat series is widened by 5 % of its value, at least 0.5, which puts it at mid height:
        // 200 gives 190 to 210, and 0 gives -0.5 to 0.5.
        const double pad = std::max(std::abs(lo) * 0.05, 0.5);
        return {lo - pad, lo + pad};
    }
    return {lo, hi};
}

// Thins the labels under the plot: up to 23 laps are all labelled, while 30 laps give a step of 2
// and 15 labels. It is at least 1, or the loop that uses it would not advance.
std::size_t trend_label_step(std::size_t laps) { return std::max<std::size_t>(1, laps / 12); }

// Inverts the slot centres of trend_points_to_screen. On a plot from 0 to 100 with 4 laps, x = 60
// gives 2.4 - 0.5 = 1.9, rounded to lap index 2, whose centre is 62.5.
std::size_t trend_hover_index(float x, float plot_left, float plot_right, std::size_t laps) {
    if (laps == 0) return 0;
    // Keeps the division valid when the view is too narrow to leave any plot width.
    const double span = std::max(static_cast<double>(plot_right - plot_left), 1e-9);
    const double slot = std::round((static_cast<double>(x - plot_left)) / span * static_cast<double>(laps) - 0.5);
    // Written as a negation so that NaN also ends at 0; a negative slot must not reach the
    // unsigned cast either.
    if (!(slot > 0)) return 0;
    return std::min(static_cast<std::size_t>(slot), laps - 1);
}

// Puts lap i at the middle of its slot: a width of 100 and 4 laps place index 1 at 37.5. Y is
// measured up from the bottom edge because screen Y grows downwards. The caller must pass hi above
// lo.
std::vector<ImVec2> trend_points_to_screen(std::span<const double> values, double lo, double hi, ImVec2 plot_min,
                                           ImVec2 plot_max, std::size_t laps) {
    std::vector<ImVec2> out;
    const double n = static_cast<double>(std::max<std::size_t>(laps, 1));
    const double w = plot_max.x - plot_min.x, h = plot_max.y - plot_min.y;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A skipped lap leaves its slot empty, and the line then joins the neighbours on either
        // side.
        if (!std::isfinite(values[i])) continue;
        const double x = plot_min.x + w * (static_cast<double>(i) + 0.5) / n;
        const double y = plot_max.y - h * (values[i] - lo) / (hi - lo);
        out.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
    return out;
}

namespace {

std::string lap_name(const Lap& lap) {
    return lap.is_lap_zero ? std::string("Lap 0") : fmt::format("Lap {}", lap.number);
}

// "NaN" rather than "nan" for a value that is not a number.
std::string trend_value_text(double v) {
    // Only NaN is caught; an infinite value goes on to the normal formatting.
    if (std::isnan(v)) return "NaN";
    return fmt::format("{:.3f}", v);
}

void trend_menu(PlotWindow& w, const Dataset& ds) {
    const ui::Palette& pal = ui::palette();
    const ui::FontId small = ui::text_style(ui::TextStyle::Small);
    ui::text_label(tr("Tendance par laps", "Lap trend"), small, pal.text_weak);
    ui::text_label(tr("Statistique", "Statistic"), small, pal.text_weak);
    // The menu runs after the plot is drawn, so a new choice shows from the next frame.
    for (TrendStat s : {TrendStat::Max, TrendStat::Min, TrendStat::Avg, TrendStat::Range})
        if (ImGui::Selectable(trend_stat_label(s), w.trend_stat == s)) w.trend_stat = s;
    ImGui::Separator();
    curve_list_ui(w, ds);
}

} // namespace

void show_lap_trend(PlotWindow& w, const Dataset& ds) {
    if (w.curves.empty()) {
        const char* t = tr("Glissez des canaux ici : une statistique par lap, trac\u00e9e par lap.",
                           "Drop channels here: one statistic per lap, plotted per lap.");
        ImGui::TextUnformatted(t);
        note_view_text(t);
        return;
    }
    const std::vector<Lap>& laps = w.lap_bounds;
    if (laps.size() < 2) {
        const char* t = tr("D\u00e9finissez des laps (S\u00e9ance \u2192 Laps\u2026) : la tendance trace une valeur par lap.",
                           "Define laps (Session \u2192 Laps\u2026): the trend plots one value per lap.");
        ImGui::TextUnformatted(t);
        note_view_text(t);
        return;
    }
    const std::vector<std::vector<LapStat>> stats = lap_stats_cached(w, ds, laps);
    const std::size_t n = laps.size();
    const ui::Palette& pal = ui::palette();

    const ImVec2 r_min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The minimum size of 1 avoids a zero-sized button, which ImGui does not accept.
    const ImVec2 r_max(r_min.x + std::max(avail.x, 1.0f), r_min.y + std::max(avail.y, 1.0f));
    const bool pressed = ImGui::InvisibleButton("##trend", ImVec2(r_max.x - r_min.x, r_max.y - r_min.y),
                                                ImGuiButtonFlags_MouseButtonLeft);
    const bool hovered = ImGui::IsItemHovered();
    // The button answers to the left mouse button only, so the right click is tested separately.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("trend_menu");
    const ImVec2 p_min(r_min.x + ui::pt(14), r_min.y + ui::pt(10));
    const ImVec2 p_max(r_max.x - ui::pt(14), r_max.y - ui::pt(24));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(r_min, r_max, true);
    // Lines at 25, 50 and 75 % of the height; they carry no values because the curves have no
    // common scale.
    for (int i = 1; i <= 3; ++i) {
        const float y = p_min.y + (p_max.y - p_min.y) * static_cast<float>(i) * 0.25f;
        dl->AddLine(ImVec2(p_min.x, y), ImVec2(p_max.x, y), ui::to_imgui(pal.slot(44)), 1.0f);
    }
    // The same slot centre as in trend_points_to_screen; change both together, or labels and
    // marker leave the dots.
    const auto lap_x = [&](std::size_t i) {
        return p_min.x + (p_max.x - p_min.x) * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
    };
    const std::size_t step = trend_label_step(n);
    std::string labels;
    for (std::size_t i = 0; i < n; i += step) {
        const std::string t = fmt::format("L{}", laps[i].number);
        ui::paint_localised_text(dl, ui::Anchor{ui::Align::Center, ui::Align::End}, t, ui::mono_font(10.5f),
                                 pal.slot(40), ImVec2(lap_x(i), r_max.y - ui::pt(4)));
        labels += (labels.empty() ? "" : "\t") + t;
    }
    note_view_text(labels);

    std::optional<std::size_t> hover;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (hovered && ImGui::IsMousePosValid(&mouse)) {
        hover = trend_hover_index(mouse.x, p_min.x, p_max.x, n);
        const ui::Rgba a = pal.slot(42);
        const auto dim = [](std::uint8_t c) {
            // Dims a channel to 60 % with rounding, so 200 becomes 120. It is applied to alpha as
            // well.
            return static_cast<std::uint8_t>(std::min(255.0, std::floor(c * 0.6 + 0.5)));
        };
        const float x = lap_x(*hover);
        dl->AddLine(ImVec2(x, p_min.y), ImVec2(x, p_max.y),
                    ui::to_imgui(ui::Rgba{dim(a.r), dim(a.g), dim(a.b), dim(a.a)}), 1.0f);
    }

    std::vector<std::vector<double>> values;
    // Stops at the shorter of the two lists, so values[c] belongs to w.curves[c] in the text
    // below.
    for (std::size_t c = 0; c < w.curves.size() && c < stats.size(); ++c) {
        values.push_back(trend_values(stats[c], w.trend_stat));
        const Range sc = trend_scale(values.back());
        const std::vector<ImVec2> pts = trend_points_to_screen(values.back(), sc.first, sc.second, p_min, p_max, n);
        const Rgba& k = w.curves[c].color;
        const ImU32 colour = ui::to_imgui(ui::Rgba{k[0], k[1], k[2], k[3]});
        // A curve with one finite value has no line, just its dot.
        if (pts.size() >= 2) dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, 0, 1.6f);
        for (const ImVec2& p : pts) dl->AddCircleFilled(p, 2.6f, colour);
    }

    // Without a hovered lap the figures are those of the last one; n is at least 2 here.
    const std::size_t shown = hover.value_or(n - 1);
    const Lap& lap = laps[shown];
    const ui::Anchor top_right{ui::Align::End, ui::Align::Start};
    const std::string head = fmt::format("{}  \u00b7  {:.3f} s", lap_name(lap), lap.end - lap.start);
    ui::paint_localised_text(dl, top_right, head, ui::mono_font(12.0f), pal.slot(40),
                             ImVec2(r_max.x - ui::pt(8), r_min.y + ui::pt(4)));
    note_view_text(localize_number_text(head));
    for (std::size_t c = 0; c < values.size(); ++c) {
        const Rgba& k = w.curves[c].color;
        // A curve whose statistics stop before this lap shows NaN instead of reading past the end.
        const double v = shown < values[c].size() ? values[c][shown] : NAN;
        const std::string line =
            fmt::format("{} {} = {}", channel_label(ds, w.curves[c].channel_index), trend_stat_label(w.trend_stat),
                        trend_value_text(v));
        // The curve lines start 20 below the top edge, under the heading, and follow 15 apart: 20,
        // 35, 50.
        ui::paint_localised_text(dl, top_right, line, ui::mono_font(12.0f), ui::Rgba{k[0], k[1], k[2], k[3]},
                                 ImVec2(r_max.x - ui::pt(8), r_min.y + ui::pt(4 + 16 + 15 * static_cast<float>(c))));
        note_view_text(localize_number_text(line));
    }
    dl->PopClipRect();

    // The test on hover matters because lap otherwise holds the last lap, and a click would zoom
    // onto that.
    if (pressed && hover) w.zoom_request = Range{lap.start, lap.end};
    if (ui::begin_menu_popup("trend_menu")) {
        trend_menu(w, ds);
        ui::end_menu_popup();
    }
}

} // namespace vorn
