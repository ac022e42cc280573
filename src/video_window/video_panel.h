#pragma once
// The body of one video view's pane: the transport row, the film-instant
// row under it, then the picture (or, in compare mode, a grid of the
// compared laps' pictures). The Space key plays and pauses while the pointer
// is over the pane. The pieces the panel is made of (the film-instant row,
// the view buttons, the text shown before the first picture) and the rules
// behind them are plain functions, usable without a window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "framework/list_widgets.h"
#include "video_window/video_tick.h"
#include "video_window/video_transport.h"

namespace vorn {

// ---- the film-instant row ------------------------------------------------------------

// "m:ss.s" of a film time (65.3 gives "1:05.3"), "—" when not finite;
// negative times read as 0. Not localised.
std::string film_clock_text(double t);
// "{instant} / {length}" in the current language's number typography.
std::string film_instant_text(double instant, double length);

// One control or picture of the panel as drawn, for the developer tool and the tests.
struct PanelItem {
    ImVec2 min, max;
    bool enabled = true;
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

struct FilmBarTrace {
    std::optional<PanelItem> back, forward, slider, text;
};

// "−5 s", then from the right end leftwards: the instant text, "+5 s" and a
// slider over [0, length] filling the rest. `target` starts at the instant
// and receives the instant asked for (unclamped). Nothing when length ≤ 0.
// Drawn under the identifier ("video_transport", `key`).
void film_instant_bar(std::uint64_t key, double instant, double length, double& target,
                      FilmBarTrace* trace = nullptr);
// The right-hand group alone, at the current line.
void film_instant_bar_right(double instant, double length, double& target, FilmBarTrace* trace = nullptr);

// The length the seek row spans: the open player's duration when above 0,
// else the window's known duration, else 0.
double film_length(const VideoWindow& w);
// The instant the seek row shows, within [0, length]: the video's own clock
// while it plays unlinked, else the video time of the cursor.
double film_instant(const VideoWindow& w, const TickRecording& rec, double cursor, double length);
// Moves the video to `target` when it differs from `instant` by more than
// 1e-9 s: the clock, clamped to the film, and the cursor at its data time.
void seek_film(VideoWindow& w, const TickRecording& rec, double& cursor, double instant, double length,
               double target);

// ---- the picture-state text ----------------------------------------------------

// "Décodage…" / "Decoding…" dimmed, or the error text in palette colour 47,
// centred in the area [min, max).
void video_picture_state_text(const std::optional<std::string>& error, ImVec2 min, ImVec2 max);

// ---- Space -------------------------------------------------------------------------

// A press of Space without modifiers, consumed, toggles play while the
// pointer is over the pane and no text field has the focus.
bool space_toggles_play(VideoWindow& w, const TickRecording& rec, double& cursor, bool pane_hovered);

// ---- the lanes' grid ------------------------------------------------------------------

struct LaneGrid {
    std::size_t columns = 1, rows = 1;
};
// The column count giving the largest picture of aspect `aspect` for `n`
// lanes in W × H (16 points of each cell hold the label); a count beats the
// best so far only by more than 0.001, so near ties keep fewer columns.
LaneGrid lane_grid(std::size_t n, float width, float height, float aspect);

struct LaneCell {
    ImVec2 cell_min;                  // top-left of the cell
    ImVec2 picture_min, picture_max;  // the picture's rectangle
};
// Every lane's cell and picture in the area [min, max), the short last row
// centred.
std::vector<LaneCell> lane_cells(std::size_t n, ImVec2 min, ImVec2 max, float aspect, LaneGrid grid);
// The shared picture size of the grid's cells.
ImVec2 lane_picture_size(ImVec2 min, ImVec2 max, float aspect, LaneGrid grid);

// The lanes' picture aspect: 16/9 for a 360 video, else the first lane's
// frame with both sides non-zero; 16/9 for anything not finite and positive.
float lane_aspect(const VideoWindow& w);

// A lane's label: "{label} · fin du tour" while playing once it has reached
// its end (or failed), else the label.
std::string lane_label_text(const VideoLane& lane, bool playing);

// ---- the panel -----------------------------------------------------------------------

// What the panel needs of the process: the transport bar's.
struct PanelEnv {
    TransportEnv transport;
};

struct PanelTrace {
    TransportTrace bar;
    FilmBarTrace seek;
    ImVec2 pane_min, pane_max;
    // The picture drawn: the view's, or the first lane's in compare mode.
    std::optional<PanelItem> picture;
    std::size_t pictures = 0;  // pictures drawn this frame (the view's or its lanes')
    std::size_t gpu_pictures = 0;       // of them, drawn by the graphics card
    std::size_t processor_renders = 0;  // the view's pictures made again on the processor
    std::size_t lanes = 0;
    std::vector<PanelItem> lane_pictures;
    std::vector<std::string> lane_labels;
    std::optional<std::string> state_text;  // shown instead of a picture
    bool space_toggled = false;
};

} // namespace vorn
