#pragma once
// The comparison panel of the right-hand pane: the delta reference line, the
// deltas shortcut and one section per recording with its tick boxes, each
// ticked entry followed by its colour, offset, mouse-drag, alignment and
// reference controls. It changes nothing itself: clicks come back as
// requests, applied by the caller after the list is drawn (the "Écarts vs"
// choice alone is written straight into the rule).
#include <string>
#include <vector>

#include "app/compare_actions.h"

namespace vorn {

struct ComparePanelInputs {
    const CompareState& compare;
    const CompareSettings& settings;
    std::string current_label;      // the loaded recording's section title
    const std::vector<Lap>& laps;   // the loaded recording's
    const FileMeta& current_meta;
    bool has_delta_t = false;       // the loaded recording has "delta_t"
};

CompareRequests show_compare_panel(const ComparePanelInputs& in, ReferenceRule& rule);

// The "Écarts vs" line: writes the rule when a choice is clicked.
void show_delta_reference_choice(ReferenceRule& rule);

} // namespace vorn
