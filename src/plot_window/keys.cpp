/*
 * Turns one frame's key presses into changes of a plot window's state, for the time trace and the
 * X/Y plot. Two constant tables pair key chords with bool fields; the readers walk a table to fill
 * a key record, and the same tables yield the chord lists a plot claims. The handlers work from
 * that record and the current view passed in, so they do not see the effect of a zoom they have
 * just requested. Zooms are left as requests on the window, and the view they replace goes onto an
 * undo stack, with a separate pair of stacks for each plot kind.
 */
#include "plot_window/keys.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/interp.h"
#include "framework/keys.h"

namespace vorn {

// The floor keeps the arrow keys moving the cursor forward and back: 10 ms gives 0.01 s, while 0
// or a negative step gives 0.0001 s.
double trace_key_step(double step_ms) { return std::max(step_ms / 1000.0, 0.0001); }

// Trims before appending, so the list ends at kZoomHistoryMax entries at most. With a limit of 50
// and 50 entries stored, 50 - 50 + 1 = 1 is erased from the front.
void push_zoom_history(PlotWindow& w, Range range) {
    if (w.zoom_history.size() >= kZoomHistoryMax)
        w.zoom_history.erase(w.zoom_history.begin(),
                             w.zoom_history.begin() + static_cast<std::ptrdiff_t>(w.zoom_history.size() - kZoomHistoryMax + 1));
    w.zoom_history.push_back(range);
    // The redo entries lead on from a view that this new zoom has just left, so they no longer
    // apply.
    w.redo_history.clear();
}

namespace {
// Scales the distance from the cursor to both edges, so the cursor keeps its relative place on
// screen. A view of 0 to 10 with the cursor at 4 and factor 0.6 becomes 1.6 to 7.6.
void zoom_about_cursor(PlotWindow& w, const TraceKeyInput& in, double factor) {
    push_zoom_history(w, in.visible);
    double c = in.cursor;
    // The cursor is a time but the view is in X units; on a distance axis it must be converted
    // before the two are compared.
    if (!in.map_t.empty() && !in.map_x.empty()) c = interp_sorted(in.map_t, in.map_x, c);
    const auto [lo, hi] = in.visible;
    // A cursor outside the view acts from the nearest edge; otherwise the new range could miss
    // what is on screen.
    c = std::min(std::max(c, lo), hi);
    w.requested_x_range = Range{std::max(c - (c - lo) * factor, in.extent_lo), std::min(c + (hi - c) * factor, in.extent_hi)};
}
} // namespace

// The keys are applied one after another against the same in.visible, so if several zoom keys
// arrive in one frame the last request written wins. The cursor itself is not moved here, and the
// proposal is not limited to the data.
std::optional<double> handle_trace_keys(const TraceKeys& k, PlotWindow& w, const TraceKeyInput& in) {
    std::optional<double> proposed;
    if (k.left) proposed = in.cursor - in.step_s;
    if (k.right) proposed = in.cursor + in.step_s;
    if (k.datum) w.datum = in.cursor;
    if (k.clear_datum) w.datum.reset();
    if (k.max_min) w.max_min_open = !w.max_min_open;
    if (k.show_minmax) w.show_minmax = !w.show_minmax;
    if (k.go_to) {
        w.goto_open = true;
        w.goto_text = localize_number_text(fmt::format("{:.3f}", in.cursor));
    }
    if (k.home) {
        push_zoom_history(w, in.visible);
        w.requested_x_range = Range{in.extent_lo, in.extent_hi};
    }
    if (k.zoom_in) zoom_about_cursor(w, in, kZoomInFactor);
    if (k.zoom_out) zoom_about_cursor(w, in, kZoomOutFactor);
    // The stacks are moved by hand because push_zoom_history would empty redo_history. One entry
    // leaves and one enters, so undo and redo leave the combined length unchanged.
    if (k.undo && !w.zoom_history.empty()) {
        const Range r = w.zoom_history.back();
        w.zoom_history.pop_back();
        w.redo_history.push_back(in.visible);
        w.requested_x_range = r;
    }
    if (k.redo && !w.redo_history.empty()) {
        const Range r = w.redo_history.back();
        w.redo_history.pop_back();
        w.zoom_history.push_back(in.visible);
        w.requested_x_range = r;
    }
    // A missing or out-of-range selection starts at curve 0, then Tab wraps: with three curves 0,
    // 1, 2, 0.
    if (k.tab && !w.curves.empty()) {
        const bool valid = w.selected_curve && *w.selected_curve < w.curves.size();
        w.selected_curve = valid ? (*w.selected_curve + 1) % w.curves.size() : 0;
    }
    if (k.hide && w.selected_curve && *w.selected_curve < w.curves.size()) {
        bool& h = w.curves[*w.selected_curve].hidden;
        h = !h;
    }
    // One press cancels one thing: a pending datum pick first, and the selection only when no pick
    // is active.
    if (k.escape) {
        if (w.datum_pick)
            w.datum_pick = false;
        else
            w.selected_curve.reset();
    }
    return proposed;
}

namespace {

using ui::KeyChord, ui::kModCtrl, ui::kModShift;

// Shift and Alt are ignored unless listed; Ctrl must be held exactly when listed.
constexpr KeyChord plain(int key) { return {key, 0, kModCtrl}; }
constexpr KeyChord ctrl(int key) { return {key, kModCtrl, 0}; }

// The member pointer lets read_keys and chords_of serve both key records with one implementation.
template <class Keys>
struct KeyEntry {
    KeyChord chord;
    bool Keys::*field;
};

// In the order the shortcuts are applied.
constexpr KeyEntry<TraceKeys> kTraceKeys[] = {
    {plain(GLFW_KEY_LEFT), &TraceKeys::left},
    {plain(GLFW_KEY_RIGHT), &TraceKeys::right},
    {ctrl(GLFW_KEY_D), &TraceKeys::clear_datum},
    {plain(GLFW_KEY_D), &TraceKeys::datum},
    {ctrl(GLFW_KEY_M), &TraceKeys::max_min},
    {{GLFW_KEY_M, kModShift, kModCtrl}, &TraceKeys::show_minmax},  // Shift+M: Alt ignored, Ctrl excluded
    {plain(GLFW_KEY_INSERT), &TraceKeys::go_to},
    {plain(GLFW_KEY_HOME), &TraceKeys::home},
    {plain(ui::kKeyPlus), &TraceKeys::zoom_in},
    {plain(GLFW_KEY_EQUAL), &TraceKeys::zoom_in},
    {plain(GLFW_KEY_MINUS), &TraceKeys::zoom_out},
    {ctrl(GLFW_KEY_Z), &TraceKeys::undo},
    {ctrl(GLFW_KEY_Y), &TraceKeys::redo},
    {plain(GLFW_KEY_TAB), &TraceKeys::tab},
    {plain(GLFW_KEY_H), &TraceKeys::hide},
    {plain(GLFW_KEY_ESCAPE), &TraceKeys::escape},
};

constexpr KeyEntry<XyKeys> kXyKeys[] = {
    {plain(GLFW_KEY_HOME), &XyKeys::home},
    {plain(ui::kKeyPlus), &XyKeys::zoom_in},
    {plain(GLFW_KEY_EQUAL), &XyKeys::zoom_in},
    {plain(GLFW_KEY_MINUS), &XyKeys::zoom_out},
    {ctrl(GLFW_KEY_Z), &XyKeys::undo},
    {ctrl(GLFW_KEY_Y), &XyKeys::redo},
    {plain(GLFW_KEY_RIGHT), &XyKeys::right},
    {plain(GLFW_KEY_LEFT), &XyKeys::left},
    {plain(GLFW_KEY_TAB), &XyKeys::tab},
    {plain(GLFW_KEY_H), &XyKeys::hide},
    {plain(GLFW_KEY_ESCAPE), &XyKeys::escape},
};

template <class Keys, std::size_t N>
Keys read_keys(const KeyEntry<Keys> (&table)[N]) {
    Keys k;
    // Several chords may share a field, as + and = do for zoom_in. Plain assignment would let the
    // later entry erase the earlier press. The operator also does not short-circuit, so each chord
    // is consumed even when its field is already true.
    for (const KeyEntry<Keys>& e : table) k.*(e.field) |= ui::consume_chord(e.chord);
    return k;
}

template <class Keys, std::size_t N>
std::array<KeyChord, N> chords_of(const KeyEntry<Keys> (&table)[N]) {
    std::array<KeyChord, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = table[i].chord;
    return out;
}

} // namespace

TraceKeys read_trace_keys() { return read_keys(kTraceKeys); }

std::span<const ui::KeyChord> trace_key_chords() {
    // The returned span points into this array, so it must be static to outlive the call.
    static const auto chords = chords_of(kTraceKeys);
    return chords;
}

namespace {
// Each axis keeps its centre; its half width is multiplied by f.
std::array<double, 4> zoom_about_centre(const std::array<double, 4>& b, double f) {
    // Bounds of 0 to 10 with factor 0.6 have centre 5 and half width 3, giving 2 to 8.
    const double cx = (b[0] + b[1]) * 0.5, hx = (b[1] - b[0]) * 0.5 * f;
    const double cy = (b[2] + b[3]) * 0.5, hy = (b[3] - b[2]) * 0.5 * f;
    return {cx - hx, cx + hx, cy - hy, cy + hy};
}
} // namespace

bool xy_plot_shortcuts(const XyKeys& k, PlotWindow& w, const std::array<double, 4>& bounds, Range x_range) {
    bool requested = false;
    // The X/Y history has no limit: it lives as long as the window.
    auto push_and_request = [&](const std::array<double, 4>& next) {
        w.zoom_undo.push_back(bounds);
        w.zoom_redo.clear();
        w.bounds_request = next;
        requested = true;
    };
    // X returns to the data's range, but Y goes to fixed limits whatever the curves hold.
    if (k.home) push_and_request({x_range.first, x_range.second, -0.02, 1.02});
    if (k.zoom_in) push_and_request(zoom_about_centre(bounds, kZoomInFactor));
    if (k.zoom_out) push_and_request(zoom_about_centre(bounds, kZoomOutFactor));
    if (k.undo && !w.zoom_undo.empty()) {
        w.bounds_request = w.zoom_undo.back();
        w.zoom_undo.pop_back();
        w.zoom_redo.push_back(bounds);
        requested = true;
    }
    if (k.redo && !w.zoom_redo.empty()) {
        w.bounds_request = w.zoom_redo.back();
        w.zoom_redo.pop_back();
        w.zoom_undo.push_back(bounds);
        requested = true;
    }
    const std::size_t n = w.curves.size();
    // Right cycles none, 0, 1 up to the last curve, then none again, and Left runs the same cycle
    // backwards. Without curves it stays none, which also keeps n - 1 from wrapping below zero.
    if (k.right) {
        if (!w.single_curve) w.single_curve = n > 0 ? std::optional<std::size_t>(0) : std::nullopt;
        else if (*w.single_curve + 1 < n) w.single_curve = *w.single_curve + 1;
        else w.single_curve.reset();
    }
    if (k.left) {
        if (!w.single_curve) w.single_curve = n > 0 ? std::optional<std::size_t>(n - 1) : std::nullopt;
        else if (*w.single_curve > 0) w.single_curve = *w.single_curve - 1;
        else w.single_curve.reset();
    }
    if (k.tab && n > 0) {
        const bool valid = w.selected_curve && *w.selected_curve < n;
        w.selected_curve = valid ? (*w.selected_curve + 1) % n : 0;
    }
    if (k.hide && w.selected_curve && *w.selected_curve < n) {
        bool& h = w.curves[*w.selected_curve].hidden;
        h = !h;
    }
    // Unlike the time trace, one Escape clears both the selection and the single-curve view.
    if (k.escape) {
        w.selected_curve.reset();
        w.single_curve.reset();
    }
    return requested;
}

XyKeys read_xy_keys() { return read_keys(kXyKeys); }

std::span<const ui::KeyChord> xy_key_chords() {
    static const auto chords = chords_of(kXyKeys);
    return chords;
}

} // namespace vorn
