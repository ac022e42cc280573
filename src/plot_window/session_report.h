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

// The top speed and the name of the lap holding it, as the lap panel and the
// lap report name it ("1", "OUT", …; "1" for the whole-file pseudo-lap).
struct TopSpeedLine {
    double kmh = 0.0;
    std::string lap;
};

// `speed`: whether the recording has a speed series; `top`, `average` its figures.
SessionSummary session_summary(const SessionStats& st, bool speed, const std::optional<TopSpeedLine>& top,
                               const std::optional<LapAverage>& average);

void show_session_report(PlotWindow& w, const Dataset& ds);

} // namespace vorn
