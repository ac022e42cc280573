#pragma once
// The two status texts of the application and the recording summary the
// status bar shows. Plain functions so tests can reach them without a window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dataset.h"

namespace vorn {

struct StatusTexts {
    std::optional<std::string> error;    // failures; cleared by a click or the next success
    std::optional<std::string> message;  // results and warnings; appended with " · "
    bool message_is_error = false;
    // What a reader left out of the data shown (a cut last line, damaged
    // lines): it stays on the message, whatever replaces the rest, until the
    // message is clicked away or another recording takes its place.
    std::vector<std::string> kept;

    // Appends to the message shown ("{} · {}"); an error mark stays.
    void push(const std::string& text, bool is_error);
    // Replaces the message and its mark; the kept warnings follow the new text.
    void replace(std::optional<std::string> text, bool is_error);
    // Appends a warning that stays (once: a warning already kept is not repeated).
    void keep(const std::string& warning);
    // Forgets the kept warnings and shows these instead, alone.
    void keep_only(const std::vector<std::string>& warnings);
    // The click on the message: the message and its kept warnings go.
    void dismiss_message();
};

// The file name of a source path without its extension ("run.2024.csv" →
// "run.2024"; ".hidden" stays whole); the whole text when there is no name.
std::string recording_display_name(const std::string& source);

// "· {} échantillons · {} canaux" / "· {} samples · {} channels": the largest
// channel length (the axis length without channels) and the channel count.
std::string recording_summary(const Dataset& ds);

// "t = {} s" with three decimals, the true minus sign, and the decimal comma in French.
std::string cursor_time_text(double t);

// ---- status bar ----------------------------------------------------------------
// The bar is worked out as a list of segments, then drawn: the list is what a
// test or the developer tool reads, and the drawing only walks it.

// The colour roles the bar uses; the cursor colour is the palette's highlight.
enum class StatusInk : std::uint8_t { Cursor, Body, Secondary, Accent, Danger, Warning };

struct StatusSegment {
    enum class Kind : std::uint8_t {
        Icon,       // `text` is the icon's name, 14 px
        Text,
        Title,      // strong text
        Gap,        // 8 px of space
        KeyChip,    // `text` is the key, `action` what it does
        Separator,
        Dot,        // the status dot before the recording's name
        Scale,      // the interface-scale control; `text` is its percentage
    };
    enum class Click : std::uint8_t { None, DismissError, DismissMessage };
    Kind kind = Kind::Text;
    std::string text;
    std::string action;
    StatusInk ink = StatusInk::Body;
    Click click = Click::None;
    bool right = false;  // the right-hand group, laid out from the bar's right end
    friend bool operator==(const StatusSegment&, const StatusSegment&) = default;
};

// What the bar is made from, read from the application each frame.
struct StatusBarState {
    bool split_mode = false;
    std::size_t pending_cuts = 0;       // marks not yet confirmed
    bool picking_reference = false;     // a plot window waits for a click in its graph
    const Dataset* recording = nullptr;
    double cursor_time = 0;
    const StatusTexts* texts = nullptr;
    std::string scale_text;             // the interface scale as the control shows it
};

// In order of precedence: split mode (only its keys and the pending count),
// reference picking (only its hint), else the recording, the cursor time, the
// error and message lines and the right-hand group.
std::vector<StatusSegment> status_bar_segments(const StatusBarState& state);

// One line of text for the segments: the groups between separators joined by
// " | ", an icon as "<name>", a key chip as "[key] action", the dot as "●".
std::string status_bar_line(std::span<const StatusSegment> segments);

} // namespace vorn
