#pragma once
// The histogram and numeric-table windows: how each curve's values are cut
// into bins and where the bands and labels go; the table's rows, cursor row,
// scrolling, rate groups and clipboard text; then the two views and their
// right-click menus. The rules are plain functions so that tests reach them
// without a frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plot_window/plot_window.h"
#include "plot_window/view_pieces.h"

namespace vorn {

// --- Histogram ---------------------------------------------------------------

inline constexpr std::uint64_t kHistBinsMin = 5, kHistBinsMax = 200;

// `hist_bins` held to 5…200.
std::size_t histogram_bin_count(std::uint64_t hist_bins);

// Exactly `n` cells: surplus ones dropped, new ones never built.
void resize_histogram_cells(std::vector<HistogramCell>& cells, std::size_t n);

// A curve's series: its display values when it has them, else its channel's
// values, else nothing; its time base: the channel's own, else the dataset's.
std::span<const double> histogram_source_values(const PlotCurve& c, const Dataset& ds);
std::span<const double> histogram_time_base(const PlotCurve& c, const Dataset& ds);

// The linked zoom the bars count over: the window's linked range while
// following it, else none (the whole series).
std::optional<Range> histogram_followed_period(const PlotWindow& w);

// [first, last) of the values counted: those whose time (shift taken off) lies
// in `period`, found by binary search, or every value without a period.
std::pair<std::size_t, std::size_t> histogram_counted_span(std::span<const double> times, std::size_t values,
                                                           double shift, std::optional<Range> period);

// The bin of `v` among `bins` equal bins from lo to hi, held to the first and last.
std::size_t histogram_bin_of(double v, double lo, double hi, std::size_t bins);

// Counts values [first, last) into `bins` bins: fractions, edges and
// duration. The key is left to the caller.
void build_histogram_cell(HistogramCell& cell, std::span<const double> values, std::span<const double> times,
                          std::size_t first, std::size_t last, std::size_t bins);

// Rebuilds the cell when what it was counted from changed; true when it did.
bool update_histogram_cell(HistogramCell& cell, const PlotCurve& c, const Dataset& ds, std::size_t bins,
                           std::optional<Range> period);

// Decimals of the edge labels: 0 from a hundredth of the range of 1 up, else
// −floor(log10) of it, at most 6.
int histogram_bound_decimals(double lo, double hi);
std::string histogram_bound_text(double v, int decimals);

// The largest fraction, never below 1e-6 (the bars' full height).
double histogram_peak(const HistogramCell& cell);
// "pic 12,5 %" / "peak 12.5 %", or in seconds spent ("peak 30.0 s").
std::string histogram_peak_text(bool percent, double peak, double duration);
// The cursor bin's share: "12,5 %" or "30,0 s".
std::string histogram_cursor_text(bool percent, double fraction, double duration);

// The bin holding the curve's sample nearest the cursor (ties to the earlier
// sample); none when that sample is missing, NaN or infinite.
std::optional<std::size_t> histogram_cursor_bin(const HistogramCell& cell, const PlotCurve& c, const Dataset& ds,
                                                std::size_t bins, double cursor);

// "name [unit]"; overlaid, "name [unit]   [lo … hi]" with the edges localised.
std::string histogram_name_label(const Dataset& ds, const PlotCurve& c, bool overlay, const HistogramCell& cell);

// Overlaid only with the setting on and two curves or more.
bool histogram_overlay_on(bool hist_overlay, std::size_t curves);

// Where curve i of n draws between the area's top T and bottom B (px). The
// room kept for the labels is in points: `unit` is the pixels per point (the
// interface zoom), so that the rows of labels grow with their text and the
// cursor's share never runs into the channel's name.
struct HistogramBand {
    float top = 0.0f, height = 0.0f;
    float label_offset = 0.0f;  // below the band top, for the name and peak labels
    float stack_offset = 0.0f;  // room the overlaid names take above the bars
    float fill_factor = 0.85f;  // the bars' colour, every byte scaled
    float unit = 1.0f;          // pixels per point
    float base() const { return top + height - 16.0f * unit; }
    float bar_space() const;
};
HistogramBand histogram_band(std::size_t i, std::size_t n, bool overlay, float top, float bottom, float unit = 1.0f);

// The cursor label's centre: the line's x held 30 points inside the area; at
// the line when the area is narrower than 60 points.
float histogram_cursor_label_x(float line_x, float left, float right, float unit = 1.0f);
// Its top: under the band top, overlaid curves' labels 13 points apart.
float histogram_cursor_label_y(const HistogramBand& band, bool overlay, std::size_t i);

// --- Numeric table -----------------------------------------------------------

inline constexpr double kTableHzMin = 0.01, kTableHzMax = 10000.0;
inline constexpr std::size_t kTableRowsMax = 2'000'000;
inline constexpr std::size_t kTableCopyCells = 200'000;

// Row i shows the time t0 + i × dt.
struct TableGeometry {
    double t0 = 0.0, dt = 1.0;
    double rate = 1.0;  // rows per second, 1 / dt
    std::size_t rows = 1;
    int time_decimals = 2;
};
TableGeometry numeric_table_geometry(const Dataset& ds, double table_hz);

// The row of the cursor: rounded, halves away from zero, held to the rows.
std::size_t table_cursor_row(const TableGeometry& g, double cursor);

// The rows [first, end) a viewport `height` px tall shows from `scroll` px
// down, rows `pitch` px apart; a window past the end moves back to end there.
struct TableRowSpan {
    std::size_t first = 0, end = 0;
};
TableRowSpan table_visible_rows(double scroll, double height, double pitch, std::size_t rows);
// The scroll offset's largest value.
double table_max_scroll(std::size_t rows, double pitch, double spacing, double height);
// The row under a point `y` px below the viewport top.
std::size_t table_row_at(double y, double scroll, double pitch, std::size_t rows);
// The offset that puts `row` about 40 % down the viewport.
double table_follow_scroll(std::size_t row, double pitch, double height);

// The columns as the rows read them.
std::vector<TableCurve> table_curves(const std::vector<PlotCurve>& curves);

// The channels of the columns at one native rate.
struct RateGroup {
    double rate = 0.0;  // Hz, the first channel's
    std::string names;  // joined with ", "
};
// Rates within 1 % of a group's join it; highest rate first.
std::vector<RateGroup> table_rate_groups(const std::vector<PlotCurve>& curves, const Dataset& ds);
// "100 Hz  ·  names": the rate to six significant digits, never localised;
// names longer than 42 characters cut to 41 and "…".
std::string rate_group_label(const RateGroup& g);
bool rate_group_selected(double table_hz, double rate);

// The table as text: "t (s)" and the labels, then one line per row, tab
// separated, times with at least 3 decimals, values with 6, a point in both
// languages, NaN spelled out; at most 200,000 / columns rows.
struct TableCopy {
    std::string text;
    std::size_t rows = 0;   // rows written
    std::size_t total = 0;  // rows of the table
};
TableCopy numeric_table_copy(const std::vector<PlotCurve>& curves, const Dataset& ds, const TableGeometry& g);
// "{} lignes copiées sur {}" / "Copied {} of {} rows".
std::string table_copy_status(std::size_t rows, std::size_t total);

// --- Views and menus ---------------------------------------------------------

void show_histogram_view(PlotWindow& w, const Dataset& ds, double cursor);
void show_numeric_table_view(PlotWindow& w, const Dataset& ds, double& cursor);

// "t (s)" then each column's label in its colour, in cells one row high
// (pixels); the time column `time_width` points wide, the others as wide as
// each column says (points). The row starts `scroll_x` pixels left of the
// cursor, as the rows below it do when scrolled sideways, and shows (and
// takes) only the `visible_w` pixels from the cursor.
void table_header_row_ui(float cell_height, std::span<const TableCurve> columns, const Dataset& ds, float time_width,
                         float scroll_x, float visible_w);
// The whole width of the table's columns, in pixels.
float table_content_width(std::span<const TableCurve> columns, float time_width);

// The right-click menus (drawn inside their open popup). A removal asked in
// a curve's submenu is carried out after every entry.
void histogram_context_menu_ui(PlotWindow& w, const Dataset& ds);
void table_context_menu_ui(PlotWindow& w, const Dataset& ds, const TableGeometry& g);
// One curve's submenu: colour, filter, linearisation (its edit queued on the
// window) and "Supprimer", which stores `index` in `removal`.
void histogram_curve_menu_ui(PlotWindow& w, const Dataset& ds, std::size_t index,
                             std::optional<std::size_t>& removal);
void table_column_menu_ui(PlotWindow& w, const Dataset& ds, std::size_t index, std::optional<std::size_t>& removal);

} // namespace vorn
