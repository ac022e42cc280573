#pragma once
// Small pieces the plot windows and analysis instruments draw: the centred
// prompts of views with nothing to show, the rows of the numeric table, the
// point-diameter line of the X/Y scatter's shape menu and the sound
// analyser's notices. The values behind each piece are plain functions, so
// tests reach them without a frame.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "framework/fonts.h"
#include "framework/palette.h"
#include "framework/widgets.h"

namespace vorn {

// --- View labels -------------------------------------------------------------

// Monospace text at `px` in the user's number typography, placed by `anchor`
// at `at` and noted for the dump.
void paint_view_label(ImDrawList* dl, ui::Anchor anchor, const std::string& text, float px, ui::Rgba colour,
                      ImVec2 at);

// --- Centred prompts ---------------------------------------------------------

enum class ViewPrompt {
    DropChannels,       // histogram, PSD analysis, rainfall without a curve
    DropChannelsTable,  // numeric table without a curve or time range
    ChooseXy,           // X/Y graph without a pair to plot
};

const char* view_prompt_text(ViewPrompt prompt);

// The prompt centred, line by line, in the rest of the window's content area,
// which it takes up. The text is noted for vorn_dev's view dump.
void centred_prompt(ViewPrompt prompt);
// A window's own message, dimmed, laid out as centred_prompt.
void centred_message(std::string_view text);

// --- Numeric table rows ------------------------------------------------------

// One column of the table: the curve's channel, its time shift (s) and, when
// the curve has its own values (filtered, calibrated…), those instead of the
// channel's; its width in points (table_value_column_width).
struct TableCurve {
    std::size_t channel = 0;
    double shift = 0.0;
    const std::vector<double>* own_values = nullptr;
    ui::Rgba colour{0, 0, 0, 255};
    float width = 92.0f;
};

// What the table view lends the rows for one frame.
struct TableRowsFrame {
    std::size_t first_row = 0, end_row = 0;  // the visible rows [first, end)
    double t0 = 0.0, dt = 0.0;               // row i is at t0 + i × dt (s)
    std::size_t cursor_row = std::numeric_limits<std::size_t>::max();
    int time_decimals = 3;
    ui::Rgba cursor_time_colour, other_time_colour;
    float time_column_width = 70.0f;  // points (table_time_column_width)
    ui::FontId font;
    std::span<const TableCurve> curves;
};

inline constexpr float kTableTimeColumnWidth = 70.0f;  // points, the least the time column takes
// Points between the time column's left edge and its text: the pane's border
// would otherwise cover a leading "1".
inline constexpr float kTableTimeInset = 4.0f;

// The time column's width in points: 70, or more when the widest of the
// times from `first` to `last` (as the rows print them, with `decimals`)
// needs more room in `font` at the current zoom.
float table_time_column_width(double first, double last, int decimals, ui::FontId font);

inline constexpr float kTableValueColumnWidth = 92.0f;  // points, the least a value column takes
inline constexpr float kTableColumnGap = 8.0f;          // points after a header, before the next column
// A value column's width in points: 92, or more when its header (the
// channel's name and unit) needs more room in `font` at the current zoom, so
// that no header is cut.
float table_value_column_width(std::string_view header, ui::FontId font);

// The sample shown for time `t` in a sorted time base: the first at or after
// t, or the one before it unless the later one is strictly nearer (a tie
// shows the earlier); the last past the end, the first before the start.
// None for an empty time base or a NaN time.
std::optional<std::size_t> table_sample_index(std::span<const double> times, double t);

// The value of `curve` on a row at time `t` (the curve's shift taken off):
// NaN for an empty time base, a sample beyond the values or a channel that
// no longer exists and no values of the curve's own.
double table_value_at(const Dataset& ds, const TableCurve& curve, double t);

// A value cell: 3 decimals in the user's number typography.
std::string table_value_text(double value);
// A time cell with `decimals` decimals, in the user's number typography.
std::string table_time_text(double t, int decimals);
// The text colour of a value cell: the curve's on the cursor row, else the
// curve's with every byte (alpha included) × 0.75, rounded.
ui::Rgba table_value_colour(ui::Rgba curve_colour, bool cursor_row);
// The cursor row's highlight: the cursor colour at opacity 22/255, as ImGui's
// packed colour.
std::uint32_t table_cursor_highlight();

// One row (i) at the cursor, the width of the list, the style's frame height.
void numeric_table_row(const TableRowsFrame& frame, const Dataset& ds, std::size_t i);
// The rows [first_row, end_row) one under the other.
void numeric_table_rows(const TableRowsFrame& frame, const Dataset& ds);

// --- Scatter point diameter --------------------------------------------------

inline constexpr double kPointDiameterMin = 1.0, kPointDiameterMax = 40.0;

// The diameter the line shows for a radius, and the radius a typed diameter
// stores (never below 0.5, however small the diameter).
double point_diameter_shown(float radius);
float point_radius_from_diameter(double diameter);

// "Diamètre" and a drag value of 2 × radius in px (1…40, 0.2 a point). True
// on the frame the radius changed.
bool scatter_point_diameter(float& xy_point_radius);

// --- Sound analyser notices --------------------------------------------------

// "Décodage du son… 43 %" / "Decoding the sound… 43%".
std::string sound_decoding_text(double fraction);

// A notice of the analyser, dimmed and centred: the session has no video
// (`reason` empty and no_video), reading failed (the reason), or nothing
// loaded (an empty label).
enum class SoundNotice { NoVideo, Failed, NothingLoaded };
void sound_analyser_message(SoundNotice notice, std::string_view reason = {});
// The decoding progress bar with its text; asks for a repaint in 100 ms.
void sound_decoding_progress(double fraction);
// "Hors de la piste son." / "Outside the sound track.", dimmed and centred.
void sound_outside_track();

} // namespace vorn
