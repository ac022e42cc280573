#pragma once
// Keyboard shortcuts of the time trace and of the X/Y plot. The presses of one
// frame are first gathered into a key record (read_trace_keys, read_xy_keys,
// from the framework's key layer), then applied to the window by
// handle_trace_keys or xy_plot_shortcuts, which need no GUI.
#include <array>
#include <optional>
#include <span>

#include "framework/keys.h"
#include "plot_window/plot_window.h"

namespace vorn {

// The shortcuts pressed this frame, in the order they are applied.
struct TraceKeys {
    bool left = false, right = false;
    bool datum = false, clear_datum = false;  // D, Ctrl+D
    bool max_min = false, show_minmax = false;  // Ctrl+M, Shift+M
    bool go_to = false;    // Insert
    bool home = false;
    bool zoom_in = false;   // + or =
    bool zoom_out = false;  // minus
    bool undo = false, redo = false;  // Ctrl+Z, Ctrl+Y
    bool tab = false, hide = false, escape = false;
};

struct TraceKeyInput {
    double cursor = 0.0;     // s
    double step_s = 0.01;    // trace_key_step(step_ms)
    Range visible{0.0, 1.0}; // X range drawn, X units, ordered
    double extent_lo = 0.0, extent_hi = 1.0;  // full X range, X units
    // Time → X table of a distance axis; empty on a time axis.
    std::span<const double> map_t, map_x;
};

inline constexpr double kZoomInFactor = 0.6;
inline constexpr double kZoomOutFactor = 1.6666666666666667;

// step_ms / 1000 s, at least 0.0001 s.
double trace_key_step(double step_ms);

// Appends `range` to zoom_history (dropping the oldest past 50) and empties redo_history.
void push_zoom_history(PlotWindow& w, Range range);

// Applies the keys to the window; returns the cursor the arrows propose.
std::optional<double> handle_trace_keys(const TraceKeys& keys, PlotWindow& w, const TraceKeyInput& in);

// Consumes this frame's time-trace shortcuts from the framework's key layer.
TraceKeys read_trace_keys();
// Those shortcuts, as the plot claims them while it is under the pointer.
std::span<const ui::KeyChord> trace_key_chords();

// The X/Y plot's shortcuts pressed this frame, in the order they are applied.
struct XyKeys {
    bool home = false;
    bool zoom_in = false;   // + or =
    bool zoom_out = false;  // minus
    bool undo = false, redo = false;  // Ctrl+Z, Ctrl+Y
    bool right = false, left = false;  // step single_curve
    bool tab = false, hide = false, escape = false;
};

// Applies the keys to an X/Y window showing `bounds` (x low, x high, y low,
// y high) of data whose X spans `x_range`. True when they set bounds_request.
bool xy_plot_shortcuts(const XyKeys& keys, PlotWindow& w, const std::array<double, 4>& bounds, Range x_range);

// Consumes this frame's X/Y shortcuts from the framework's key layer.
XyKeys read_xy_keys();
std::span<const ui::KeyChord> xy_key_chords();

} // namespace vorn
