#pragma once
// The layout document made from the application state: the inverse of
// apply_layout, plus what the open recording could not show (kept in
// LayoutMemory), so that saving never loses the parts another recording needs.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/layout_apply.h"

namespace vorn {

// The App fields the layout is made from; read only.
struct LayoutSources {
    const Workspace& ws;
    const std::vector<AliasConfig>& aliases;
    const std::map<std::string, std::string>& glossary;
    const std::set<std::string>& pins;
    bool channel_sort_az = false;
    LayoutMode mode = LayoutMode::Tiles;
    const std::optional<FusionConfig>& fusion;
    const VehicleConfig& vehicle;
    const MinimapState& minimap;
    const AnalyseurConfig& sound_analyser;
    const LayoutMemory& memory;
};

// `channel` is the name of the curve's channel, "" when the index is past the
// recording's channels (such a curve is dropped on the next apply).
CurveConfig curve_to_config(const PlotCurve& c, const Dataset* rec);

// The saved list: `live` in order, with each carried curve put back at its
// saved position (past the end: appended).
std::vector<CurveConfig> merge_carried(std::vector<CurveConfig> live, const std::vector<CarriedCurve>& carried);

// The saved form of a window; the curves `carry` holds are written back in
// their places.
WindowConfig window_to_config(const PlotWindow& w, const Dataset* rec, const WindowCarry* carry = nullptr);

// Without a recording: the default document.
LayoutConfig capture_layout(const Dataset* rec, const LayoutSources& s);

} // namespace vorn
