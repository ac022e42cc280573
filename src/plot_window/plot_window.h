#pragma once
// The plot-window record: one curve window of any of the sixteen kinds, its
// saved settings (the keys of WindowConfig, with a new window's defaults) and
// its runtime state, plus the curve record it holds. Plain data; the
// computations over it live in curves.h, stats.h, keys.h and new_windows.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/corners.h"
#include "core/dataset.h"
#include "core/docs/curve_doc.h"
#include "core/docs/window_doc.h"
#include "plot_window/report_records.h"

namespace vorn::ui {
class Texture;
}

namespace vorn {

using Range = std::pair<double, double>;  // (low, high)

// Which value the readouts of a time trace show.
enum class ReadoutStat : std::uint8_t { Current, Min, Max, Range, Delta, Average };

struct TraceSummary;

// One point to draw, in the curve's X (time + shift) and value.
struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PlotPoint&) const = default;
};

// The points worth drawing for one X range and plot width, with the key they
// were computed for. `data_version` ties the entry to the display values it was
// cut from, so a new calibration or filter of the same length is noticed.
struct DecimationCache {
    double x_min = 0.0, x_max = 0.0;
    std::uint64_t width_px = 0;
    double shift_x = 0.0;
    std::size_t source_len = 0;
    std::uint64_t data_version = 0;
    std::vector<PlotPoint> points;
    double min = 0.0, max = 0.0;  // of the finite values covered; +inf/-inf when none
};

struct BestFitResult {
    std::uint64_t degree = 0;
    std::vector<double> coefficients;  // c0 … cn, lowest power first
    // The X curve's data_version it was fitted against: a new X channel,
    // filter or calibration makes the fit stale as well.
    std::uint64_t x_data_version = 0;
};

// One channel drawn in a window. The settings are those of CurveConfig; the
// channel is held by index into the loaded Dataset (saved by name).
struct PlotCurve {
    std::size_t channel_index = 0;
    Rgba color{0, 0, 0, 255};
    Filter filter;
    CurveYMode y_mode;
    bool hidden = false;
    double shift_x = 0.0;  // s, added to the curve's time axis
    std::vector<RefLine> ref_lines;
    std::uint64_t area = 0;
    float man_top = 0.0f;
    float man_bottom = 1.0f;
    std::optional<std::uint64_t> best_fit;
    std::uint64_t x_axis = 0;

    // Runtime, rebuilt by refresh().
    std::optional<std::vector<double>> display_values;  // none: the channel's own values
    double full_min = 0.0, full_max = 1.0;
    double mean = 0.0;
    std::optional<BestFitResult> best_fit_result;
    // Min/max blocks of a long curve's values, built by decimated_points
    // when first needed for these values; shared by copies of the curve.
    std::shared_ptr<const TraceSummary> trace_summary;
    std::optional<DecimationCache> decimation;
    // Changes on every refresh, to a value no other refresh has used: caches
    // built from this curve's values key on it.
    std::uint64_t data_version = 0;

    static PlotCurve for_channel(std::size_t channel_index, Rgba color);

    // Display values, full range and mean from the channel; drops the caches.
    void refresh(const Dataset& ds);
    // Points to draw for [x_min, x_max] at `width_px` pixels; cached. The
    // reference stays valid until the next call on this curve or a refresh.
    const DecimationCache& decimated_points(const Dataset& ds, std::uint64_t width_px, double x_min, double x_max);
    // The vertical range by y_mode over [x_min, x_max].
    Range y_range(const Dataset& ds, double x_min, double x_max) const;
};

// A time → X table (distance along the lap, position along a path); both
// columns sorted. Empty on a time axis.
struct XMapping {
    std::vector<double> t, x;
    bool empty() const { return t.empty() || x.empty(); }
};

// Time → X, and back; the identity without a mapping.
double map_time_to_x(const XMapping& m, double t);
double map_x_to_time(const XMapping& m, double x);

struct Selection;

// The table one compared selection was drawn with on a distance or position
// axis: elapsed time since its start → X. Empty when it had none.
struct SelectionSeries {
    const Dataset* dataset = nullptr;
    double start = 0.0, end = 0.0;
    std::shared_ptr<const XMapping> table;
};

// What a trace on a distance or position axis hands the other views in
// compare mode: the time → X table it was drawn with, each selection's own
// table, and the GUI frame it was drawn in. The others read it at their own
// frame's cursor, so a cursor moved since (video playback, keys, another
// view) still gets its distance, and a trace no longer drawn (hidden pane,
// filter) gives none.
struct DistanceCursor {
    XMapping mapping;
    int frame = 0;
    std::vector<SelectionSeries> series;

    // The cursor in X units (the identity without a table).
    double at(double cursor) const;
    // The table `s` was drawn with: an empty one when the trace did not place
    // it on its axis (no distance, no GPS, or not compared in that frame).
    std::shared_ptr<const XMapping> series_of(const Selection& s) const;
};

// The linked time windows' shown range, as the first of them publishes it.
struct ShownRange {
    Range x{0.0, 1.0};         // on its X axis: seconds (the comparison's in compare mode) or metres
    Range time{0.0, 1.0};      // x read back as seconds through the axis's time → X table
    bool along_track = false;  // x is a distance or a position along the track
};

// The period a following view is handed when the shared range misses the
// lap it shows: after every sample, so a search for samples in it finds none.
inline constexpr Range kMissedPeriod{std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity()};
inline bool missed_period(const std::optional<Range>& r) { return r && r->first == kMissedPeriod.first; }

// One lap or file shown in compare mode.
struct Selection {
    const Dataset* dataset = nullptr;
    double start = 0.0, end = 0.0;  // s in its own recording
    double offset_s = 0.0;          // its origin on the shared time axis
    std::string label;
    Rgba color{255, 255, 255, 255};
    bool reference = false;
    std::optional<double> cursor_distance;
    bool mouse_moved = false;  // its offset follows horizontal drags in time windows
    // With `cursor_distance`: the table that X is read through for this
    // selection (the one the trace drew it with, which on a position axis is
    // not its distance); without it, its lap's distance-time table.
    std::shared_ptr<const XMapping> cursor_series = nullptr;
    // Channels read in place of its recording's of the same name: a recording
    // ticked whole beside its own laps has its distance and deltas measured
    // whole here, its recording holding them lap by lap.
    const Dataset* own_channels = nullptr;
    // Stretches of its recording's clock (first, last fix) where its
    // "delta_gps" rests on fixes off the reference's path.
    std::span<const Range> off_path{};

    // The time in this selection's recording that the shared cursor stands
    // for: where it reaches the cursor distance from its start when one is
    // carried, else the cursor moved from the shared origin to its start.
    // NaN wherever the selection does not stand: before its start, past its
    // end, or on a distance it never reaches or has no table for.
    double time_at_cursor(double cursor) const;
};

// Where `s` reads its channel `name`: its own channels first, then its
// recording's; none when neither has it.
struct SelectionChannel {
    const Dataset* dataset = nullptr;
    std::size_t index = 0;
};
std::optional<SelectionChannel> selection_channel(const Selection& s, std::string_view name);

// What a "delta_" channel of `s` is re-zeroed by at the left edge of a view:
// its first finite sample in [from, to], unless that sample is a "delta_gps"
// resting on a fix off the reference's path (a run switched on in the pit
// lane), which is no place to count a gap from: then 0.
double delta_rezero_base(const Selection& s, std::string_view name, std::span<const double> times,
                         std::span<const double> values, double from, double to);

// The samples a lap or file shown between `start` and `end` owns on a sorted
// time base of which `count` samples have values: [first, end) indices of
// those in [start, end], less one lying on `end` while later samples follow.
// Laps are cut back to back, and the channels measured from each lap's start
// ("distance", "delta_t", "delta_gps") give that shared instant to the next
// lap: reading it there would read the neighbour. A lap of one such sample
// owns nothing.
struct SampleRange {
    std::size_t first = 0, end = 0;
    bool empty() const { return first >= end; }
};
SampleRange selection_sample_range(std::span<const double> times, std::size_t count, double start, double end);

// (times, values) cut to what `selection_sample_range` keeps; the whole
// (times, values), cut to the shorter, without a span. Every view reads a
// compared lap or file, and the loaded recording where its lap is compared,
// on these, so that a lap read at its first or last instant reads that lap.
struct SampleSpans {
    std::span<const double> times, values;
};
SampleSpans span_samples(std::span<const double> times, std::span<const double> values, std::optional<Range> span);

// The span of the first selection of the loaded recording `ds`; none outside
// compare mode or when `ds` has no selection (the whole recording is read).
std::optional<Range> loaded_selection_span(const Dataset& ds, std::span<const Selection> selections);

// The time of `s`'s recording at X `x` of its table `series` (elapsed s → X),
// or, without an X, at `cursor` on the comparison's time axis; NaN where the
// selection does not stand (see Selection::time_at_cursor).
double selection_time_at(const Selection& s, const XMapping* series, std::optional<double> x, double cursor);

// `s`'s table on a distance axis: elapsed time since its start → metres
// travelled since its start; empty when it has no distance. A lap reads the
// "distance" channel (from each lap's start in compare mode); a whole
// recording, which spans its whole time axis, reads the distance its own
// samples give from its first instant, as the lap distance starts again at
// every cut inside it.
XMapping selection_distance_table(const Selection& s);

// The G-G point cloud of one time window: (lateral, longitudinal) pairs in
// sample order, none until built. `stamp` catches edits of the channels' data.
struct GgPointCache {
    std::optional<std::vector<std::pair<float, float>>> points;
    std::uint64_t lateral = 0, longitudinal = 0;
    double start = 0.0, end = 0.0;
    std::uint64_t stamp = 0;
};

// One row of the Max & Min statistics.
struct MinMaxRow {
    std::string name;
    double min = 0.0, min_x = 0.0;
    double max = 0.0, max_x = 0.0;
    double mean = 0.0, mean_abs = 0.0, sigma = 0.0;
    std::size_t count = 0;  // samples
    Rgba color{0, 0, 0, 255};
};

// Rows of the Max & Min window and what they were built from.
struct MaxMinCache {
    double lo = 0.0, hi = 0.0;
    bool all = false;
    std::uint64_t data_key = 0;  // curves_data_key() of the window's curves
    std::optional<std::vector<MinMaxRow>> rows;
};

// Min, max and mean of one curve's finite values within one lap.
struct LapStat {
    double min = 0.0, max = 0.0, mean = 0.0;
    std::size_t count = 0;
};

// A channel change asked from a menu, applied by the application: the
// calibration set, or removed when `cal` is none; or, when `filter` is given,
// the channel's display filter set and the calibration left alone.
struct CalibrationEdit {
    std::size_t channel = 0;
    std::optional<ChannelCal> cal;
    std::optional<Filter> filter;

    static CalibrationEdit set_filter(std::size_t channel, Filter f) { return {channel, std::nullopt, f}; }
};

// What one histogram cell was counted from. `data_version` is the curve's, so
// a filter or calibration edit that keeps the number of values still rebuilds.
struct HistogramKey {
    std::size_t channel = 0;
    std::uint64_t bins = 0;
    double range_lo = 0.0, range_hi = 0.0;  // the followed period; -inf/+inf for the whole series
    std::size_t sample_count = 0;            // values of the source series
    std::uint64_t data_version = 0;
    bool operator==(const HistogramKey&) const = default;
};

// The histogram view's bars of one curve, kept between frames.
struct HistogramCell {
    std::vector<float> fractions;     // per bin: count / counted samples
    std::optional<HistogramKey> key;  // none: never built, so the next frame builds it
    double lo = 0.0, hi = 1.0;        // outer edges of the first and last bins
    double duration = 0.0;            // s between the first and last counted sample
};

// A line for the status bar, asked by a view and taken by the application.
struct StatusRequest {
    std::string text;
    bool warning = false;
};

// One curve's power spectral density as last computed (both lists empty when
// none could be), and what it was computed for. A new row matches no key.
struct SpectrumKey {
    std::size_t channel = std::numeric_limits<std::size_t>::max();
    std::size_t length = 0;  // segment length
    PsdWindow window = PsdWindow::Hann;
    double lo = 0.0, hi = 0.0;  // followed range; -inf, +inf for the whole series
    std::size_t count = 0;      // number of values
    std::uint64_t data_version = 0;
    bool operator==(const SpectrumKey&) const = default;
};
struct SpectrumRow {
    std::vector<double> frequencies, densities;
    SpectrumKey key;
};

// One rainfall lane's image, uploaded, and what it was made from; an empty
// row (no key) is tried again every frame.
struct RainfallKey {
    std::size_t channel = 0;
    std::size_t length = 0;  // FFT length
    float range_db = 0.0f;   // level range, clamped
    std::size_t count = 0;   // number of values
    std::uint64_t data_version = 0;
    bool operator==(const RainfallKey&) const = default;
};
struct RainfallRow {
    std::optional<RainfallKey> key;
    std::shared_ptr<ui::Texture> texture;  // none without a GL context
    double fs = 0.0;                       // Hz
    double first_time = 0.0, last_time = 0.0;  // s, centres of the first and last frames
};

// What the X/Y/Z cloud was built from. The period is compared bit for bit
// (-inf/+inf when not following); the data versions catch a filter or a
// linearisation edited on an axis curve, which keeps its channel and length.
struct XyzCacheKey {
    std::size_t x_channel = 0, y_channel = 0;
    std::optional<std::size_t> z_channel;
    std::size_t x_time_count = 0;
    double lo = 0.0, hi = 0.0;
    std::uint64_t x_version = 0, y_version = 0, z_version = 0;
    bool operator==(const XyzCacheKey& o) const;
};

// The X/Y/Z view's points, normalised into the cube [-0.5, 0.5]^3, with their
// times and the widened ranges of the three axes.
struct XyzCache {
    XyzCacheKey key;
    std::vector<std::array<float, 3>> points;
    std::vector<double> times;
    std::array<Range, 3> ranges{};
    bool has_z = false;
};

enum class Placement : std::uint8_t { Free, ApplyOnce };

struct PlotWindow {
    // Identity.
    std::uint64_t id = 0;
    std::uint64_t number = 0;  // salts per-window widget ids; equal to id for a new window
    // Saved settings (WindowConfig keys).
    std::string title;
    WindowKind kind = WindowKind::Time;
    YLayout y_layout;
    std::vector<PlotCurve> curves;
    std::vector<PlotCurve> xy_x_curves;
    std::optional<Rect4> rect;
    CursorMode cursor_mode = CursorMode::Vertical;
    ValueMode value_mode = ValueMode::Right;
    double step_ms = 10.0;
    bool snap_auto = false;
    bool show_minmax = false;
    bool linked = true;
    bool x_dist = false;
    XAxis x_axis = XAxis::Time;
    bool delta_rezero = true;
    bool lap_bands = true;
    CornerConfig corner_cfg = kNewWindowCorners;
    SegMode seg_mode = kNewWindowSegMode;
    double seg_step_m = kNewWindowSegStepM;
    double keep_pct = kNewWindowKeepPct;
    std::vector<float> area_heights{1.0f};
    bool fx3d = false;
    float fx3d_yaw = 0.55f, fx3d_pitch = 0.35f, fx3d_zoom = 1.0f;
    XyMode xy_mode = XyMode::Graph;
    bool xy_points = false;
    XyMarker xy_marker = XyMarker::Circle;
    float xy_point_radius = 2.0f;
    bool xy_point_filled = true;
    double table_hz = 1.0;
    std::uint64_t hist_bins = 40;
    bool hist_percent = true;
    bool hist_overlay = false;
    bool hist_follow = true;
    std::uint64_t psd_nfft = 1024;
    bool psd_db = true;
    PsdWindow psd_window = PsdWindow::Hann;
    bool psd_follow = true;
    std::uint64_t rain_nfft = 256;
    float rain_db = 80.0f;
    bool rain_follow = true;
    bool gg_follow = true;
    double gg_max = 0.0;
    TrendStat trend_stat = TrendStat::Max;
    bool bars_follow = true;
    float xyz_yaw = 0.7f, xyz_pitch = 0.42f, xyz_zoom = 1.0f;
    bool xyz_persp = false;
    bool xyz_connect = false;
    bool xyz_follow = true;

    // Runtime state, never saved.
    bool open = true;
    bool fill_request = false;
    Placement placement = Placement::Free;
    float placed_pos[2] = {0.0f, 0.0f};
    float placed_size[2] = {0.0f, 0.0f};
    bool maximize_requested = false;
    std::optional<double> datum;
    bool datum_pick = false;
    std::optional<std::size_t> selected_curve;
    std::optional<std::size_t> single_curve;  // the X/Y view's one shown Y curve
    // Time trace X range: asked for the next frame, history, and last drawn.
    std::optional<Range> requested_x_range;
    // The whole X extent at the next drawing, whatever the axis: a new
    // recording shows its own span, not the zoom of the one before.
    bool fit_x_request = false;
    std::vector<Range> zoom_history;  // at most kZoomHistoryMax, oldest first
    std::vector<Range> redo_history;
    Range shown_x_range{0.0, 1.0};
    // The same read back as time, and whether X runs along the track.
    Range shown_time_range{0.0, 1.0};
    bool shown_along_track = false;
    std::uint64_t plot_width_px = 1200;
    // X/Y view bounds (x low, x high, y low, y high).
    std::optional<std::array<double, 4>> bounds_request;
    std::vector<std::array<double, 4>> zoom_undo, zoom_redo;
    bool reset_view = false;
    std::optional<std::pair<float, float>> box_zoom_start;
    bool fit_window_open = false;
    // The X/Y mode drawn last: entering another one refits the view, as the
    // Graph plots frame fractions and the density modes data units.
    std::optional<XyMode> xy_drawn_mode;
    std::string goto_text;
    bool goto_open = false;
    bool max_min_open = false;
    bool all = false;  // Max & Min over the whole extent instead of the visible range
    MaxMinCache max_min_cache;
    ReadoutStat readout_stat = ReadoutStat::Current;
    std::optional<DistanceCursor> distance_cursor;
    std::optional<double> shift_request;
    // Per-frame copies from the application. The linked time windows' shown
    // range in seconds of the shown recording (in compare mode, of its lap,
    // cut to that lap's span; kMissedPeriod when it misses the lap).
    std::optional<Range> linked_view_range;
    std::vector<Lap> lap_bounds;
    // The open recording's lap count: the joined view's laps keep their own
    // numbers, so OUT, 1, 2, IN with 1 and 2 joined still read 1 and 2.
    std::uint64_t lap_count = 0;
    std::vector<std::vector<double>> lap_sectors;
    std::vector<GateConfig> split_lines;  // the circuit's
    std::vector<double> cut_marks;        // split mode's pending cuts (s), drawn as cut lines
    // Changes whenever the displayed recording's channel data does.
    std::uint64_t channel_revision = 0;
    // One-shot requests taken by the application.
    std::optional<Range> zoom_request;
    std::optional<double> cut_request;
    std::optional<CalibrationEdit> calibration_request;
    std::optional<StatusRequest> status_request;
    // Lap statistics cache (lap report, trend).
    std::uint64_t lap_stats_hash = 0;
    std::optional<std::vector<std::vector<LapStat>>> lap_stats;
    GgPointCache gg_points;
    double gg_auto_scale = 0.0;  // the last drawn automatic scale, shown by "échelle max"
    // Numeric table.
    bool table_follow_cursor = true;
    std::optional<std::size_t> table_last_cursor_row;
    // Pixels from the first row's top to the viewport's: a double, as 2,000,000
    // rows pass what a float holds to the pixel.
    double table_scroll = 0.0;
    // Points scrolled sideways when the columns are wider than the view.
    float table_scroll_x = 0.0f;
    // Histogram: one cell per curve, in curve order.
    std::vector<HistogramCell> histogram_cells;
    std::size_t front_curve = 0;
    // Spectral views: one row per curve; the PSD's period (none: whole series).
    std::vector<SpectrumRow> psd_rows;
    std::optional<Range> psd_period;
    std::vector<RainfallRow> rain_rows;
    std::optional<XyzCache> xyz_cache;  // none until the view has an X and a Y curve
    // The delta and corner reports' rows, each window its own.
    DeltaCache delta_cache;
    CornerCache corner_cache;

    // A window with every default; kind Time (the creator sets the real one).
    static PlotWindow make(std::uint64_t id, std::string title, std::vector<PlotCurve> curves, YLayout y_layout);
};

inline constexpr std::size_t kZoomHistoryMax = 50;

// The count the window's lap names are made with: max(laps shown, `lap_count`).
std::uint64_t lap_label_count(const PlotWindow& w);

// The comparison's shared distance at `cursor`: that of the first open
// window holding a distance cursor (a distance or position trace in compare
// mode) drawn in GUI frame `frame` or the one before it; none else. A frame's
// views are handed their selections before its panes draw, so the previous
// frame's drawing is the latest there is.
std::optional<double> shared_distance_cursor(std::span<const PlotWindow> windows, double cursor, int frame);
// The distance cursor that gives it, with the tables of every selection.
const DistanceCursor* shared_distance_source(std::span<const PlotWindow> windows, int frame);

// The time of the loaded recording `ds` that the shared cursor stands for:
// in compare mode, where its first selection stands (at the shared distance
// when one is carried); else the cursor itself. For the views that show the
// loaded recording alone (bar graph, value display, X/Y, table…).
double loaded_cursor_time(const Dataset& ds, std::span<const Selection> selections, double cursor);

// Back the other way: the shared cursor that stands for time `t` of the
// loaded recording `ds`, so that loaded_cursor_time gives `t` again. Outside
// compare mode, or with no selection of `ds`, `t` itself. With a shared
// distance, the cursor at which the distance axis (mapped through the first
// selection that has a distance) reaches the distance `ds`'s selection has at
// `t`. None for a non-finite `t`, or when that selection has no distance.
std::optional<double> cursor_at_loaded_time(const Dataset& ds, std::span<const Selection> selections, double t);

// The period of the loaded recording `ds` that the time windows' shown
// range stands for, for the views that follow it. Outside compare mode, or
// with no selection of `ds`, the range's time. In compare mode the range is
// first cut to the span of the first selection of `ds` on the shared axis
// (its seconds from its offset, or its metres from its start), then each end
// is read on that lap as its cursor is. None when nothing of the lap is left.
std::optional<Range> loaded_view_range(const Dataset& ds, std::span<const Selection> selections,
                                       const ShownRange& shown);

} // namespace vorn
