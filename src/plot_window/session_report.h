#pragma once
// The session summary (window kind SessionStats): best and theoretical best
// lap, median and mean of the kept laps, consistency, drift, best sectors and
// speeds, with the threshold that keeps slow laps out of the averages.
#include <optional>
#include <string>
#include <vector>

#include "core/laps/lap_report.h"
#include "core/laps/session_stats.h"
#include "plot_window/plot_window.h"

namespace vorn {

struct SummaryLine {
    std::string label;
    std::string value;  // localised; "—" when not available
    bool highlight = false;
    std::string hint;  // empty: none
};

// The figures as the view shows them, in the user's language.
struct SessionSummary {
    std::string kept;                     // "3 / 4 tours"
    std::vector<SummaryLine> lines;       // best, theoretical best, median, mean, consistency, drift
    std::vector<SummaryLine> sectors;     // empty: no best-sector section
    std::vector<SummaryLine> speeds;      // empty: no speed section
};

// `speed`: whether the recording has a speed series; `top`, `average` its figures.
SessionSummary session_summary(const SessionStats& st, bool speed, const std::optional<TopSpeed>& top,
                               const std::optional<LapAverage>& average);

void show_session_report(PlotWindow& w, const Dataset& ds);

} // namespace vorn
