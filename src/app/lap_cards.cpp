/*
 * Turns lap times into what the lap panel shows, without drawing anything. lap_bar_reference picks
 * the lap to compare against and best_over_full_laps the best time per sector position;
 * lap_times_summary takes both results and fills one card for one lap. A negative difference from
 * the reference means faster throughout. No state is kept between calls, so callers must pass a
 * reference and best sectors computed from the same laps and sectors as the card.
 */
#include "app/lap_cards.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/i18n.h"
#include "core/laps/lap_report.h"
#include "core/text_format.h"

namespace vorn {

namespace {

constexpr double kTie = 1e-6;

// `count` is the size of the whole lap list, even where a caller loops over fewer entries.
bool timed(const Lap& lap, std::size_t count) { return complete_lap(lap, count); }

// `v` is this lap minus the reference. NaN fails both comparisons and gives Equal.
Pace pace_of(double v) { return v < -kTie ? Pace::Faster : v > kTie ? Pace::Slower : Pace::Equal; }

} // namespace

std::vector<double> cumulative_times(const std::vector<double>& durations) {
    std::vector<double> out;
    out.reserve(durations.size());
    double sum = 0.0;
    for (double d : durations) out.push_back(sum += d);
    return out;
}

LapCard lap_times_summary(std::size_t index, const std::vector<Lap>& laps,
                          const std::vector<std::vector<double>>& sectors, const std::vector<double>& speeds,
                          std::size_t reference, const std::vector<double>& best_sectors, bool cumulative,
                          std::uint8_t language) {
    const std::size_t n = laps.size();
    const Lap& a = laps[index];
    // A reference equal to the lap count is how prepare_lap_panel says there is none.
    const bool has_ref = reference < n;
    LapCard card;
    card.timed = timed(a, n);
    card.numbered = a.is_lap_zero || card.timed;

    // The order of tests matters: a partial lap chosen as reference is marked Reference, not Out
    // or In.
    if (index == reference) card.delta.kind = LapDelta::Reference;
    else if (a.is_lap_zero) card.delta.kind = LapDelta::StandingStart;
    else if (!card.timed && a.number <= 1) card.delta.kind = LapDelta::Out;
    else if (!card.timed) card.delta.kind = LapDelta::In;
    else {
        card.delta.kind = LapDelta::Text;
        if (has_ref) {
            const Lap& r = laps[reference];
            // 92.50 s against 92.20 s gives v = 0.30: Slower, with a plus sign.
            const double v = (a.end - a.start) - (r.end - r.start);
            card.pace = pace_of(v);
            // Signed either way; a lap as long as the reference to the
            // hundredth has no minus (format_signed_number drops it) and reads +0,00.
            card.delta.text = format_signed_number(2, language, v);
            // rfind at position 0 is a prefix test. The pace comes from the unrounded v, so a lap
            // 0.004 s slower reads as zero yet is Slower.
            if (card.delta.text.rfind("\u2212", 0) != 0) card.delta.text.insert(0, "+");
        }
    }

    if (index < sectors.size() && sectors[index].size() > 1) {
        const std::vector<double>& d = sectors[index];
        const std::vector<double> shown = cumulative ? cumulative_times(d) : d;
        const std::vector<double>* rs = has_ref && reference < sectors.size() ? &sectors[reference] : nullptr;
        // Sector paces need two complete laps with equal sector counts, as they are matched by
        // position.
        const bool compare = card.timed && has_ref && timed(laps[reference], n) && rs && rs->size() == d.size();
        const bool with_best = card.timed && best_sectors.size() == d.size();
        double t = a.start;
        for (std::size_t i = 0; i < d.size(); ++i) {
            SectorCell cell;
            // Cumulative mode changes the text alone; bounds, pace and best mark still use the
            // single duration d[i].
            cell.text = format_signed_number(2, language, shown[i]);
            cell.number = i + 1;
            cell.start = t;
            cell.end = t + d[i];
            t = cell.end;
            if (compare && index != reference) cell.pace = pace_of(d[i] - (*rs)[i]);
            cell.best = with_best && std::abs(d[i] - best_sectors[i]) < kTie;
            card.sectors.push_back(std::move(cell));
        }
    }

    card.label = lap_label(a, n);
    card.time_text = lap_time_text(language, a.end - a.start);
    card.best = card.timed && best_lap_index(laps) == index;
    if (index < speeds.size() && std::isfinite(speeds[index]))
        card.speed_text = localize_number_text(fmt::format("{:.0f} km/h", speeds[index]));
    return card;
}

std::optional<std::size_t> lap_bar_reference(const std::vector<Lap>& laps, std::optional<std::size_t> chosen) {
    if (chosen && *chosen < laps.size()) return chosen;
    if (auto best = best_lap_index(laps)) return best;
    // No complete lap (only OUT and IN, or one lap): the fastest partial one.
    std::optional<std::size_t> fastest;
    // NaN durations are skipped, and the strict comparison keeps the earlier lap on a tie.
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const double d = laps[i].end - laps[i].start;
        if (!std::isnan(d) && (!fastest || d < laps[*fastest].end - laps[*fastest].start)) fastest = i;
    }
    return fastest;
}

std::vector<double> best_over_full_laps(const std::vector<Lap>& laps, const std::vector<std::vector<double>>& sectors) {
    const std::size_t n = std::min(laps.size(), sectors.size());
    std::size_t full = 0;
    // Two passes: find the largest sector count first, then take minima. With complete laps of 3,
    // 3 and 2 sectors, the last one is left out.
    for (std::size_t i = 0; i < n; ++i)
        if (timed(laps[i], laps.size())) full = std::max(full, sectors[i].size());
    if (full < 2) return {};
    std::vector<double> best(full, std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < n; ++i) {
        if (!timed(laps[i], laps.size()) || sectors[i].size() != full) continue;
        for (std::size_t k = 0; k < full; ++k)
            if (std::isfinite(sectors[i][k])) best[k] = std::min(best[k], sectors[i][k]);
    }
    return best;
}

float lap_card_width(std::span<const float> cell_widths, float scale) {
    float sum = 0.0f;
    for (float w : cell_widths) sum += w;
    // The guard matters: size() - 1 on an empty span would wrap to a huge count. Cells of 40, 50
    // and 60 at scale 1 give 150 + 24 = 174.
    if (!cell_widths.empty()) sum += 12.0f * scale * static_cast<float>(cell_widths.size() - 1);
    return std::ceil(std::max(sum, 150.0f * scale));
}

std::string lap_note_text(const LapCard& card) {
    switch (card.delta.kind) {
    case LapDelta::Reference: return tr("référence", "reference");
    case LapDelta::StandingStart: return tr("départ arrêté", "standing start");
    case LapDelta::Out: return tr("tour de sortie", "out lap");
    case LapDelta::In: return tr("tour de rentrée", "in lap");
    case LapDelta::Text: break;
    }
    return card.delta.text;
}

} // namespace vorn
