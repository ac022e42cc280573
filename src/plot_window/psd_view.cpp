// The PSD view: the Welch density of each curve's channel over the whole
// series or the followed range, one line per curve, with its legend, the
// pointer's reading and the right-click menu.
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "base/i18n.h"
#include "core/native_rate.h"
#include "core/text_format.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/mono_text.h"
#include "plot_window/spectre.h"
#include "plot_window/view_pieces.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

constexpr double kDensityFloor = 1e-30;

ui::Rgba curve_colour(const PlotCurve& c) { return ui::Rgba{c.color[0], c.color[1], c.color[2], c.color[3]}; }

// Ticks with as many decimals as the step needs, rounded: 0.25 → 1, 0.05 → 1, 5 → 0.
std::string psd_tick_text(double value, double step) {
    const double places = step > 0 && std::isfinite(step) ? -std::round(std::log10(step)) : 0.0;
    const int decimals = static_cast<int>(std::clamp(places, 0.0, 16.0));
    return localize_number_text(fmt::format("{:.{}f}", value, decimals));
}

// The next power of two at or above `requested`, within [lo, hi]; lo below 2.
std::size_t pow2_length(std::uint64_t requested, std::size_t lo, std::size_t hi) {
    if (requested < 2) return lo;
    if (requested >= hi) return hi;
    return std::clamp<std::size_t>(std::bit_ceil(static_cast<std::size_t>(requested)), lo, hi);
}

} // namespace

std::size_t psd_segment_length(std::uint64_t psd_nfft) { return pow2_length(psd_nfft, 256, 16384); }
std::size_t rain_fft_length(std::uint64_t rain_nfft) { return pow2_length(rain_nfft, 64, 4096); }

float rain_level_range(float rain_db) { return std::isnan(rain_db) ? 20.0f : std::clamp(rain_db, 20.0f, 140.0f); }

std::optional<Range> psd_followed_range(const PlotWindow& w) {
    if (!w.psd_follow) return std::nullopt;
    return w.linked_view_range;
}

void resize_spectrum_rows(std::vector<SpectrumRow>& rows, std::size_t count) { rows.resize(count); }

std::pair<std::size_t, std::size_t> followed_samples(std::span<const double> times, Range range, double shift) {
    const auto first = std::lower_bound(times.begin(), times.end(), range.first - shift);
    const auto end = std::upper_bound(times.begin(), times.end(), range.second - shift);
    const std::size_t a = static_cast<std::size_t>(first - times.begin());
    const std::size_t b = static_cast<std::size_t>(end - times.begin());
    return {a, std::max(a, b)};
}

std::size_t refresh_spectrum_rows(PlotWindow& w, const Dataset& ds) {
    resize_spectrum_rows(w.psd_rows, w.curves.size());
    const std::optional<Range> range = psd_followed_range(w);
    w.psd_period = range;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::size_t length = psd_segment_length(w.psd_nfft);
    std::size_t computed = 0;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const std::span<const double> values = curve_source_values(c, ds);
        const std::span<const double> times = curve_time_base(c, ds);
        // The data version catches a filter or calibration edited from the
        // menus, which changes neither the channel nor the number of values.
        const SpectrumKey key{c.channel_index,          length, w.psd_window, range ? range->first : -kInf,
                              range ? range->second : kInf, values.size(), c.data_version};
        SpectrumRow& row = w.psd_rows[i];
        if (row.key == key) continue;
        ++computed;
        row = SpectrumRow{{}, {}, key};
        if (c.channel_index >= ds.channels.size()) continue;
        std::span<const double> t = times, v = values;
        if (range) {
            const auto [a, b] = followed_samples(times, *range, c.shift_x);
            t = times.subspan(a, b - a);
            v = a < values.size() ? values.subspan(a, std::min(b, values.size()) - a) : std::span<const double>{};
        }
        const double fs = estimate_sample_period(ds, ds.channels[c.channel_index]);
        if (std::optional<PsdResult> psd = compute_psd_welch(t, v, length, w.psd_window, fs)) {
            row.frequencies = std::move(psd->frequencies);
            row.densities = std::move(psd->density);
        }
    }
    return computed;
}

std::vector<ui::PlotPoint> spectrum_points(std::span<const double> frequencies, std::span<const double> densities,
                                           bool db) {
    const std::size_t n = std::min(frequencies.size(), densities.size());
    std::vector<ui::PlotPoint> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = densities[i];
        out[i] = {frequencies[i], db ? 10.0 * std::log10(d > kDensityFloor ? d : kDensityFloor) : d};
    }
    return out;
}

std::string psd_hover_label(bool db, double frequency, double value) {
    if (db) return localize_number_text(fmt::format("{:.2f} Hz\n{:+.1f} dB", frequency, value));
    return localize_number_text(fmt::format("{:.2f} Hz\n{}", frequency, format_plain_exponent(value, 3)));
}

std::string psd_legend_text(const Dataset& ds, const PlotCurve& curve, const SpectrumRow& row) {
    std::string s = channel_label(ds, curve.channel_index);
    if (row.frequencies.empty())
        s += tr(" \u2014 s\u00e9rie trop courte / cadence inconnue", " \u2014 series too short / unknown rate");
    return s;
}

std::string psd_period_text(std::optional<Range> period) {
    const char* label = tr("P\u00e9riode :", "Period:");
    if (!period) return fmt::format("{} {}", label, tr("toute la s\u00e9rie", "whole series"));
    return localize_number_text(fmt::format("{} {:.1f} s \u2013 {:.1f} s", label, period->first, period->second));
}

void show_psd_view(PlotWindow& w, const Dataset& ds) {
    if (w.curves.empty()) {
        centred_prompt(ViewPrompt::DropChannels);
        return;
    }
    refresh_spectrum_rows(w, ds);

    const ImVec2 amin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool decor = ui::Palette::has_decor();
    // The decoration lies behind the data area (the plot paints it); the
    // tick labels keep the plain ground.
    if (decor) dl->AddRectFilled(amin, ImVec2(amin.x + size.x, amin.y + size.y), ui::to_imgui(ui::palette().plot_background));

    ui::PlotConfig cfg;
    // The right button opens the menu; the pointer's reading replaces the name label.
    cfg.flags = ui::kPlotNoBoxZoom | ui::kPlotNoHoverLabel;
    if (decor) cfg.flags |= ui::kPlotNoGrid | ui::kPlotNoBackground | ui::kPlotThemeDecor;
    cfg.x_ticks = psd_tick_text;
    cfg.y_ticks = psd_tick_text;
    const std::string plot_id = fmt::format("psd{}", w.number);
    if (!ui::begin_plot(plot_id.c_str(), size, cfg)) return;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const SpectrumRow& row = w.psd_rows[i];
        if (c.hidden || row.frequencies.empty()) continue;
        const std::vector<ui::PlotPoint> pts = spectrum_points(row.frequencies, row.densities, w.psd_db);
        ui::plot_line(channel_label(ds, c.channel_index), pts, ui::LineStyle{curve_colour(c), 1.5f},
                      ui::XOrder::Ascending);
    }
    ui::end_plot();
    const ui::PlotView& view = ui::plot_view();

    const MonoText legend(12.0f);
    dl->PushClipRect(view.frame_min, view.frame_max, true);
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const std::string line = psd_legend_text(ds, w.curves[i], w.psd_rows[i]);
        legend.draw(dl, ImVec2(view.frame_min.x + ui::pt(56), view.frame_min.y + ui::pt(4.0f + 15.0f * float(i))),
                    ui::to_imgui(curve_colour(w.curves[i])), line);
        note_view_text(line);
    }
    if (view.hovered && view.pointer) {
        const std::string label = psd_hover_label(w.psd_db, view.pointer->x, view.pointer->y);
        const ImVec2 m = ImGui::GetIO().MousePos;
        const ImVec2 ts = legend.size(label);
        // Beside the pointer, on the side where it fits.
        const float x = m.x + ui::pt(14) + ts.x <= view.max.x ? m.x + ui::pt(14) : m.x - ui::pt(8) - ts.x;
        const float y = m.y - ui::pt(6) - ts.y >= view.min.y ? m.y - ui::pt(6) - ts.y : m.y + ui::pt(16);
        legend.draw(dl, ImVec2(x, y), ui::to_imgui(ui::palette().text), label);
    }
    dl->PopClipRect();

    const std::string menu_id = fmt::format("psd_menu{}", w.number);
    if (view.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu_id.c_str());
    if (ui::begin_menu_popup(menu_id.c_str())) {
        psd_menu_ui(w, ds);
        ui::end_menu_popup();
    }
}

} // namespace vorn
