#pragma once
// The laps dialog's edits and texts as plain functions: the body draws with
// them, tests call them without a window.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "app/lap_state.h"
#include "app/workspace.h"
#include "core/dataset.h"
#include "core/lap_config.h"
#include "framework/inputs.h"

namespace vorn {

// The number fields: drag speed, bounds and suffix.
inline constexpr ui::DragSpec kThresholdDrag{0.1, std::nullopt, std::nullopt, ""};
inline constexpr ui::DragSpec kMinLapDrag{0.5, 0.5, 3600.0, " s"};
inline constexpr ui::DragSpec kStopSpeedDrag{0.1, 0.1, 20.0, " km/h"};
inline constexpr ui::DragSpec kGoSpeedDrag{0.5, 1.0, 200.0, " km/h"};

// A manual cut at `t` (recording axis): kept even when one already stands
// there; the list stays sorted ascending.
void add_manual_cut(LapConfig& settings, double t);

// The trigger check box: ticked gives the recording's first channel (empty
// name without channels), threshold 1 and the rising edge; unticked, none.
void set_trigger_enabled(LapConfig& settings, const Dataset& recording, bool on);

// The lap-0 check box: the measurement follows `on` and both speeds go back
// to 2 and 10 km/h.
void set_lap0_enabled(LapConfig& settings, bool on);

// The lap marked best: best_lap_index (the fastest complete lap, the earlier
// on equal durations). None without a complete lap.
std::optional<std::size_t> best_lap_row(std::span<const Lap> laps);

// Why cuts made no lap: "2 coupes ignorées (à 20,0 s ; 40,0 s) : moins de
// 60,0 s (temps de tour minimum) après le début ou la coupe précédente." and
// its English; the first five times, then "…". Empty without dropped cuts.
std::string dropped_cuts_text(std::span<const double> dropped, double min_gap);

// Hand edits of the current split. Lap i takes the next lap's end / lap i
// goes. Markers, the strip's selection, the reference and current laps, the
// per-lap sectors and top speeds and the compared laps of the recording keep
// naming the same laps; the laps are numbered 1, 2, 3 … again and
// `laps_edited` is set. False (nothing changed) for an index without a lap
// (or without a next lap for the merge).
bool merge_lap_with_next(LapState& state, CompareState& compare, std::size_t i);
bool erase_lap(LapState& state, CompareState& compare, std::size_t i);

// The gate button: a map is made for the active tab when it has none (taking
// the next window number), then it waits for the gate's two clicks. A hidden
// map stays hidden.
void start_gate_placement(Workspace& ws, const Dataset& shown);

// Texts in the user's language, numbers localised.
// "(45,123456 ; 5,000000) — (…)" / "(45.123456, 5.000000) — (…)".
std::string gate_text(const GateConfig& gate);
// "{label}  {start:>8.3}→{end:>8.3} ({duration:.3}s)".
std::string lap_row_text(const Lap& lap, std::size_t count);
// The lap-0 result line, and whether it reports a measured lap 0.
std::string lap0_result_text(std::span<const Lap> laps, bool& measured);
// The split confirmation: "Appliquer 3 coupe(s) au fichier ?" and one line
// per mark, "• 12,500 s", the time as marked.
std::string split_confirm_question(std::size_t marks);
std::string split_mark_text(double t);

} // namespace vorn
