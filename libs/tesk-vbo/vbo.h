#pragma once
// Racelogic VBOX ".vbo" text logs: bracketed sections naming the columns,
// their units, the data rows, lap-timing lines and the video files recorded
// alongside. Positions are stored in minutes with longitude positive west.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tesk-gpmf/series.h"
#include "tesk-mp4/error.h"

namespace tesk::vbo {

using gpmf::GpsFix;

struct VboChannel {
    std::string name;       // the column name as written
    std::string long_name;  // the [header] line at the same position, else the name
    std::string unit;
    std::vector<double> values;  // one per data row, NaN where unusable
};

// One timing line across the track; a and b are [latitude, longitude] in degrees, east positive.
struct VboGate {
    std::string label;
    std::array<double, 2> a{};
    std::array<double, 2> b{};
};

struct VboVideo {
    std::string prefix;
    std::string extension;
    std::vector<std::uint32_t> file_index;  // one per data row
    std::vector<double> avi_time;           // seconds, one per data row
};

struct VboError {
    enum class Kind { Io, NoData, NoColumns, NoRows };
    Kind kind = Kind::Io;
    std::string detail;  // Io: the system's text

    std::string text() const;
};

template <class T>
using VboResult = Expected<T, VboError>;

struct VboLog {
    std::filesystem::path source;
    std::string title;
    std::vector<std::string> comments;
    std::vector<VboChannel> channels;
    std::vector<double> time;   // seconds, first row at 0
    std::vector<double> clock;  // seconds since midnight of the first row's day (or = time)
    std::vector<GpsFix> gps;    // one per row when the log has positions
    std::vector<VboGate> gates;
    std::optional<VboVideo> video;
    // The number of values on a last data line that the file ends inside of
    // (no line end after it), as a logger losing power or an interrupted copy
    // leaves it. That line is not a row, whatever its value count: its last
    // token may be a number cut short ("+4.62767" of "+4.627670E-01").
    std::optional<std::size_t> cut_last_line;
    // Data lines left out because they carry another number of values than
    // the columns, in a log where most lines fill every column: a block lost
    // inside a line joins the head of one row to the tail of another, and
    // every value after the join would land in another column.
    std::size_t damaged_lines = 0;
    // Of those, the lines left out for their time: no time of day, or a step
    // back that is no day change, or a step out of the sequence the lines on
    // both sides keep (a digit lost or a bit flipped in the time).
    std::size_t damaged_times = 0;
    // Of those, the lines left out for a value that breaks the fixed width
    // its column keeps in the other lines, or holds no number (a digit lost,
    // doubled or turned into a letter).
    std::size_t damaged_cells = 0;

    // (file index, file name) per distinct index, in order of first appearance.
    std::vector<std::pair<std::uint32_t, std::string>> video_files() const;
    // The first video file beside the log, when it exists and its name is a
    // plain file name (the name is free text from the log: no folders, no "..").
    std::optional<std::filesystem::path> video_path() const;
    // Video time minus log time (s), from the first row with a usable video time.
    std::optional<double> video_offset() const;
};

VboResult<VboLog> read_vbo_file(const std::filesystem::path& path);
VboResult<VboLog> parse_vbo(std::string_view text, const std::filesystem::path& path);

// One [laptiming] line; nothing when it holds no kind word or fewer than four numbers.
std::optional<VboGate> parse_laptiming_line(std::string_view line);
// The unit implied by a well-known column name, else empty.
std::string units_from_column_name(std::string_view name);
// True for a bare file name that stays in the folder it is joined to.
bool is_plain_file_name(std::string_view name);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The file's text as UTF-8: each line valid UTF-8 as it stands, any other
// line read as Windows-1252 (VBOX software writes "°" as the single byte 0xB0).
std::string vbo_text(std::string_view bytes);

} // namespace tesk::vbo
