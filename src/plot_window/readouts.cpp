// The texts a time trace shows about its cursor (readouts, cursor label, the
// Max & Min copy and range label), the cursor's snapping and the Go-to entry.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "plot_window/curves.h"
#include "plot_window/stats.h"
#include "plot_window/time_trace.h"

namespace vorn {

std::string plain_number(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return fmt::format("{:.{}f}", v, decimals);
}

namespace {

std::string number(double v, const char* pattern) {
    return localize_number_text(fmt::format(fmt::runtime(pattern), v));
}

} // namespace

double snap_cursor_to_samples(const std::vector<PlotCurve>& curves, const Dataset& ds, double t) {
    const PlotCurve* best = nullptr;
    std::size_t most = 0;
    for (const PlotCurve& c : curves) {
        if (c.hidden) continue;
        const std::size_t n = curve_source_values(c, ds).size();
        if (!best || n >= most) {
            best = &c;
            most = n;
        }
    }
    if (!best) return t;
    const auto times = curve_time_base(*best, ds);
    const auto i = nearest_sample_index(times, t - best->shift_x);
    if (!i) return t;
    return times[*i] + best->shift_x;
}

const char* readout_suffix(ReadoutStat stat) {
    switch (stat) {
    case ReadoutStat::Current: return "";
    case ReadoutStat::Min: return " min";
    case ReadoutStat::Max: return " max";
    case ReadoutStat::Range: return " \u00e9tendue";
    case ReadoutStat::Delta: return " \u0394";
    case ReadoutStat::Average: return " moy";
    }
    return "";
}

std::string readout_text(const std::string& label, ReadoutStat stat, double s, std::optional<double> datum_value,
                         bool selected) {
    // Only the numbers are localised: a channel name such as "v1.2" stays as it is.
    std::string text = fmt::format("{}{} = {}", label, readout_suffix(stat), std::isfinite(s) ? number(s, "{:.3f}") : "\u2014");
    if (datum_value && std::isfinite(s) && std::isfinite(*datum_value))
        text += "  \u0394" + number(s - *datum_value, "{:+.3f}");
    return selected ? "\u25b6 " + text : text;
}

std::string cursor_label_text(double cursor, std::optional<double> cursor_x, std::optional<double> datum) {
    std::string text = number(cursor, "{:.3f}") + " s";
    if (cursor_x) text = number(*cursor_x, "{:.0f}") + " m  " + text;
    if (datum) text += "  \u0394" + number(cursor - *datum, "{:+.3f}") + " s";
    return text;
}

std::string compare_readout_text(const std::string& label, ReadoutStat stat, bool rezeroed_after_start,
                                 const std::string& selection_label, double s) {
    const char* marker = rezeroed_after_start ? " \u21ba" : "";
    if (!std::isfinite(s))
        return fmt::format("{}{}{} \u2014 {} = \u2014", label, readout_suffix(stat), marker, selection_label);
    return fmt::format("{}{}{} \u2014 {} = {}", label, readout_suffix(stat), marker, selection_label,
                       number(s, "{:.3f}"));
}

std::string max_min_copy_text(std::span<const MinMaxRow> rows) {
    std::string out = fmt::format("{}\tMin\tMin X\tMax\tMax X\t{}\t{}\t\u03c3\tN\n", tr("Canal", "Channel"),
                                  tr("Moy", "Avg"), tr("Moy |x|", "Avg |x|"));
    for (const MinMaxRow& r : rows)
        out += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", r.name, plain_number(r.min, 6), plain_number(r.min_x, 3),
                           plain_number(r.max, 6), plain_number(r.max_x, 3), plain_number(r.mean, 6),
                           plain_number(r.mean_abs, 6), plain_number(r.sigma, 6), r.count);
    return out;
}

std::string max_min_range_label(double t1, double t2) {
    return localize_number_text(fmt::format("T1 = {:.3f} s    T2 = {:.3f} s", t1, t2));
}

std::optional<double> go_to_target(const std::string& text, Range time_extent) {
    const auto t = parse_decimal_input(text);
    if (!t || !std::isfinite(*t)) return std::nullopt;
    return std::clamp(*t, time_extent.first, time_extent.second);
}

} // namespace vorn
