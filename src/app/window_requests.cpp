// What the plot windows asked for while they drew, carried out after the
// central area.
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>

#include "app/app.h"
#include "app/compare_entries.h"
#include "app/video_hosting.h"
#include "core/formula/computed_channels.h"
#include "base/i18n.h"
#include "core/text_format.h"
#include "framework/palette.h"
#include "plot_window/y_refit.h"
#include "plot_window/curves.h"
#include "plot_window/keys.h"
#include "plot_window/new_windows.h"

namespace vorn {

// Inverse of source_to_spliced. With segments 100..160 at offset 0 and 300..350 at offset 60, t =
// 70 falls in the second and gives 300 + (70 - 60) = 310. At the joint t = 60 both match and the
// first wins, giving 160.
double spliced_to_source(const std::vector<SpliceSegment>& segments, double t) {
    if (segments.empty()) return t;
    for (const SpliceSegment& s : segments)
        if (s.offset <= t && t <= s.offset + (s.end - s.start)) return s.start + (t - s.offset);
    // Outside the timeline the answer is held at an end: the first segment's start for t at or
    // below 0, else the last segment's end.
    return t <= 0 ? segments.front().start : segments.back().end;
}

// A spliced timeline takes precedence over compare mode. In compare mode the gap between the
// mapped and the shared cursor is applied as a constant shift, so the result depends on where the
// cursor stands now.
double App::displayed_to_source(double t) const {
    if (laps_.splice_segments) return spliced_to_source(*laps_.splice_segments, t);
    if (compare_.mode) return compare_mapped_cursor() - cursor_time_ + t;
    return t;
}

// A source time after the last segment has no place on the spliced timeline and is shown at its
// end, splice_length.
double App::source_to_displayed(double u) const {
    if (laps_.splice_segments) return source_to_spliced(*laps_.splice_segments, u).value_or(laps_.splice_length);
    if (compare_.mode) return u - (compare_mapped_cursor() - cursor_time_);
    return u;
}

// An empty or reversed range leaves the zooms alone but still moves the cursor to `start`. The old
// range goes into the history before the new one is requested, so that the zoom can be undone.
void App::set_windows_x_range(double start, double end) {
    if (start < end) {
        for (PlotWindow& w : ws_.windows) {
            if (w.kind != WindowKind::Time) continue;
            push_zoom_history(w, w.shown_x_range);
            w.requested_x_range = Range{start, end};
        }
    }
    cursor_time_ = start;
}

void App::refresh_curves() {
    const Dataset* shown = displayed_recording();
    if (!shown) return;
    ++channel_revision_;  // called whenever the displayed channels may have changed
    ws_.for_each_window([&](PlotWindow& w) {
        for (PlotCurve& c : w.curves) c.refresh(*shown);
        for (PlotCurve& c : w.xy_x_curves) c.refresh(*shown);
    });
}

// Null when nothing is displayed or the index is past the channels. In compare mode the new
// window's scale is fitted again over all the compared selections.
PlotWindow* App::open_channel_window(std::size_t channel) {
    const Dataset* shown = displayed_recording();
    if (!shown || channel >= shown->channels.size()) return nullptr;
    PlotWindow* w = add_channel_time_window(ws_.windows, ws_.window_counter, shown, channel);
    if (w && compare_.mode) refit_shared_y_range(*w, shown, view_selections());
    return w;
}

// The widening runs only when the compared set differs from the one last noted, so repeated calls
// with the same selections cost just the hash.
void App::widen_fixed_scales_for(std::span<const Selection> selections) {
    // A key of what is compared: each entry's file and span.
    std::uint64_t key = 1469598103934665603ull ^ selections.size();
    // Xor then multiply makes the order count. Datasets enter by address and times by their bits,
    // so neither is compared by content or with a tolerance.
    const auto mix = [&key](std::uint64_t v) { key = (key ^ v) * 1099511628211ull; };
    for (const Selection& s : selections) {
        mix(std::uint64_t(reinterpret_cast<std::uintptr_t>(s.dataset)));
        mix(std::bit_cast<std::uint64_t>(s.start));
        mix(std::bit_cast<std::uint64_t>(s.end));
    }
    if (key == compared_scales_key_) return;
    compared_scales_key_ = key;
    const Dataset* shown = displayed_recording();
    if (!shown || selections.empty()) return;
    ws_.for_each_window([&](PlotWindow& w) { widen_shared_y_range(w, *shown, selections); });
}

// With `only_formula`, windows that show no formula channel keep their scales.
void App::refit_fixed_scales(bool only_formula) {
    const Dataset* shown = displayed_recording();
    if (!shown) return;
    const std::vector<Selection> selections = view_selections();
    for (PlotWindow& w : ws_.windows)
        if (!only_formula || shows_formula_channel(w, *shown)) refit_fixed_y_ranges(w, shown, selections);
}

// Each request is taken with std::exchange, which empties it, so it is carried out once. Cuts and
// shifts from several windows add up, while the last zoom wins.
void App::take_window_requests() {
    for (const PlotWindow& w : ws_.windows) {
        if (w.kind == WindowKind::Time && w.linked) {
            shared_x_range_ = ShownRange{w.shown_x_range, w.shown_time_range, w.shown_along_track};
            break;
        }
    }
    std::vector<double> cuts;
    std::optional<Range> zoom;
    double shift = 0;
    for (PlotWindow& w : ws_.windows) {
        if (w.cut_request) cuts.push_back(*std::exchange(w.cut_request, std::nullopt));
        if (w.zoom_request) zoom = std::exchange(w.zoom_request, std::nullopt);
        if (w.shift_request) shift += *std::exchange(w.shift_request, std::nullopt);
        if (w.status_request) {
            const StatusRequest r = *std::exchange(w.status_request, std::nullopt);
            status_.push(r.text, r.warning);
        }
    }
    // The selection moved with the mouse, else the reference lap; an index
    // past the entries names nothing.
    std::optional<std::size_t> slid = compare_.drag_offset_target;
    if (!slid || *slid >= compare_.entries.size()) slid = compare_.reference_entry;
    if (shift != 0 && std::isfinite(shift) && slid && *slid < compare_.entries.size())
        compare_.entries[*slid].offset_s += shift;
    if (!cuts.empty() && recording_) {
        // Cuts are converted before the zoom below is applied: it moves cursor_time_, on which
        // displayed_to_source depends in compare mode.
        for (double t : cuts) laps_.settings.manual.push_back(displayed_to_source(t));
        std::sort(laps_.settings.manual.begin(), laps_.settings.manual.end());
        recompute_laps();
    }
    if (zoom) set_windows_x_range(zoom->first, zoom->second);
    take_calibration_requests();
}


// Panel edits come first, so a window's edit of the same channel has the last word. Edits are
// taken even without a recording, and are then dropped.
void App::take_calibration_requests() {
    std::vector<CalibrationEdit> edits = std::exchange(panel_channel_edits_, {});
    for (PlotWindow& w : ws_.windows)
        if (w.calibration_request) edits.push_back(*std::exchange(w.calibration_request, std::nullopt));
    if (edits.empty() || !recording_) return;
    ++channel_revision_;
    std::set<std::size_t> changed;
    for (const CalibrationEdit& e : edits) {
        if (e.channel >= recording_->channels.size()) continue;
        Channel& ch = recording_->channels[e.channel];
        if (e.filter) ch.filter = *e.filter;
        else ch.cal = e.cal;
        changed.insert(e.channel);
    }
    // Computed channels follow the edits because they may read the edited ones; those recomputed
    // join the set of curves to refresh.
    for (std::size_t i : recompute_virtual_channels(*recording_)) changed.insert(i);
    if (laps_.view) {
        rebuild_lap_view();  // the joined laps copy the channels; every curve follows
        return;
    }
    ws_.for_each_window([&](PlotWindow& w) {
        for (auto* list : {&w.curves, &w.xy_x_curves})
            for (PlotCurve& c : *list)
                if (changed.contains(c.channel_index)) c.refresh(*recording_);
    });
}

} // namespace vorn
