#include "core/import/merge.h"

#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/text_case.h"

namespace vorn {
namespace {

// A start time that can place a source: present and a number. A NaN start
// (a clock that never set) is treated as no clock at all, so it neither
// becomes the origin nor turns the source's times into NaN.
bool has_clock(const Dataset& ds) { return ds.start_utc && std::isfinite(*ds.start_utc); }

constexpr std::size_t kFrozenListed = 6;  // names a status line can still show

} // namespace

std::string sanitize_source_name(std::string_view name) {
    std::string out;
    replace_colons(trim_unicode_space(name), out);
    if (out.empty()) out = "source";
    return out;
}

Result<MergeResult> summarize_merge(const std::vector<MergeSource>& sources) {
    if (sources.empty()) return fail("Aucune source à fusionner.", "No source to merge.");

    // Display names: the k-th repeat of a cleaned name gets " (k)".
    std::vector<std::string> names;
    names.reserve(sources.size());
    std::map<std::string, std::size_t> seen;
    for (const MergeSource& s : sources) {
        std::string clean = sanitize_source_name(s.name);
        const std::size_t k = ++seen[clean];
        names.push_back(k == 1 ? std::move(clean) : fmt::format("{} ({})", clean, k));
    }

    bool with_utc = false;
    double origin = std::numeric_limits<double>::infinity();
    for (const MergeSource& s : sources) {
        if (!has_clock(s.dataset)) continue;
        with_utc = true;
        origin = std::min(origin, *s.dataset.start_utc);
    }

    MergeResult out;
    std::vector<std::string>& notes = out.notes;
    Dataset& merged = out.dataset;
    // Formula channels that arrive as plain values. The channels the program
    // adds on opening (distance, GPS accelerations) or a fusion computed had
    // no formula to lose: they are not named.
    std::vector<std::string> frozen;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Dataset& src = sources[i].dataset;
        double shift;
        if (with_utc && has_clock(src)) {
            shift = *src.start_utc - origin;
        } else {
            // A manual offset that is not a number would void every time.
            shift = std::isfinite(sources[i].offset_s) ? sources[i].offset_s : 0.0;
            if (with_utc)
                notes.push_back(fmt::format(
                    fmt::runtime(tr("\u00AB {} \u00BB n'a pas d'horloge UTC : placée à {:+.3f} s du début (réglable).",
                                    "\u201C{}\u201D has no UTC clock: placed at {:+.3f} s from the start (adjustable).")),
                    names[i], shift));
        }
        for (const Channel& ch : src.channels) {
            const std::vector<double>& base = ch.time_base(src.time);
            std::vector<double> times;
            if (base.size() == ch.values.size()) {
                times.resize(base.size());
                for (std::size_t k = 0; k < base.size(); ++k) times[k] = base[k] + shift;
            } else {
                times.resize(ch.values.size());  // a mismatched time base: one second per value
                for (std::size_t k = 0; k < times.size(); ++k) times[k] = shift + double(k);
            }
            if (!times.empty()) {
                low = std::fmin(low, times.front());
                high = std::fmax(high, times.back());
            }
            Channel m;
            m.name = fmt::format("{}:{}", names[i], ch.name);
            m.filter = ch.filter;
            m.values = ch.values;
            m.time = std::move(times);
            m.cal = ch.cal;
            if (ch.formula) frozen.push_back(m.name);
            merged.channels.push_back(std::move(m));
        }
    }
    if (merged.channels.empty())
        return fail("Les sources ne contiennent aucun canal.", "The sources contain no channel.");

    if (std::isfinite(low) && std::isfinite(high)) merged.time = {low, high};
    else merged.time = {0.0, 1e-6};

    if (with_utc) {
        const std::string when = format_utc_seconds_iso(origin).value_or("");
        notes.push_back(fmt::format(fmt::runtime(tr("Origine commune (UTC la plus ancienne) : {}.",
                                                    "Common origin (earliest UTC): {}.")),
                                    when.empty() ? when : when + " UTC"));
        merged.start_utc = origin;
    } else {
        notes.push_back(tr("Aucune horloge UTC commune : fichiers alignés au départ (décalages manuels).",
                           "No common UTC clock: files aligned at the start (manual offsets)."));
    }
    if (!frozen.empty()) {
        // Their formulas and derivations stay behind: the merged recording
        // holds what they gave, and will not follow a change of their inputs.
        std::string listed;
        for (std::size_t i = 0; i < frozen.size() && i < kFrozenListed; ++i) listed += (i ? ", " : "") + frozen[i];
        if (frozen.size() > kFrozenListed) listed += ", \u2026";
        notes.push_back(fmt::format(fmt::runtime(tr("{} canal(aux) calcul\u00e9(s) gard\u00e9(s) en valeurs, sans leur formule : {}.",
                                                    "{} computed channel(s) kept as values, without their formula: {}.")),
                                    frozen.size(), listed));
    }
    merged.source = fmt::format("{} + {} source(s)", names[0], sources.size() - 1);
    out.source_names = std::move(names);
    return out;
}

} // namespace vorn
