#pragma once
// The video studio's working state: the library of layouts kept in the
// user's "studio.json", the layout being edited, the default layout made
// from a recording, and what the painters read from the recording (the
// track outline, the dials' automatic ranges, a channel's value at an
// instant). Headless: the preview, the painters and the export use it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/dataset.h"
#include "core/docs/studio_doc.h"

namespace vorn::studio {

// Fractions of the picture: left, top, width, height.
using Frame = std::array<float, 4>;

// A frame kept inside the picture and at least 3 % wide and high; a NaN
// side or corner takes its lower bound.
Frame normalise_frame(Frame f);
// Whether a frame (as read from the file) holds only finite numbers: one
// that does not is neither drawn nor hit.
bool frame_is_finite(const Frame& f);

// "<home>/.vornviewer/studio.json"; none without a home folder.
std::optional<std::filesystem::path> studio_file_path();

struct LibraryLoad {
    enum class From : std::uint8_t { Default, File, Unreadable };
    Bibliotheque library;
    From from = From::Default;
    std::optional<Msg> notice;  // an unreadable file set aside (or not)
};
// The library from the file; the default one without a file or home
// folder. An unreadable file is set aside as "studio.json.bad" (so the next
// save cannot lose its layouts) and said in the notice.
LibraryLoad load_studio_library();
LibraryLoad load_studio_library(const std::filesystem::path& path);

// The layout made for `rec` (none: no recording): the video over the whole
// picture, a speed dial, engine-speed digits when the recording has them, a
// G-G diagram and the track map. Labels in the current language.
MiseEnPage default_studio_layout(const Dataset* rec);

// The dial scale of a channel from its calibrated values: each end rounded
// outwards to a step of a power of ten (or half of one); (0, 1) for a
// missing channel, no finite value or an empty span.
std::pair<double, double> automatic_range(const Dataset& rec, std::string_view channel);

// A channel (exact name, else by ":" suffix) at `t`: interpolated between
// two finite samples, else the nearer one (the earlier on a tie); the ends
// hold before the first and after the last sample. Calibrated, with the
// calibration's unit. None for a missing channel or a non-finite value.
struct ChannelValue {
    double value = 0;
    std::string unit;
};
std::optional<ChannelValue> channel_value_at(const Dataset& rec, std::string_view channel, double t);

using Instant = std::chrono::steady_clock::time_point;

// The session's laps as the studio's editor and export panel see them.
struct StudioLapEntry {
    std::string label;
    double lap_time = 0;  // seconds
};
struct StudioLaps {
    std::vector<StudioLapEntry> laps;
    // With at least one lap ticked: how many, and the seconds from the
    // start of the first to the end of the last.
    std::optional<std::pair<std::size_t, double>> ticked;
    bool has_video = false;
};

enum class DragKind : std::uint8_t { Move, Resize, Aim };
struct StudioDrag {
    DragKind kind = DragKind::Move;
    std::size_t element = 0;
    std::array<float, 2> start{};  // pointer at the start, screen points
    Frame frame{};                 // the element's frame at the start
};

struct StudioState {
    std::optional<std::size_t> selection;
    std::optional<StudioDrag> drag;
    Bibliotheque library;
    MiseEnPage current;
    std::string name_edit;
    // Whose caches are held: the recording's source name, its channel count
    // and the program's channel revision (a recalibration or another
    // recording of the same name changes it); empty without a recording.
    std::string track_key;
    std::vector<std::pair<double, double>> track_points;  // (latitude, longitude), at most 2000
    std::string gpmf_filter;
    std::optional<std::pair<std::string, std::string>> track_channels;  // latitude, longitude
    std::optional<Instant> dirty_since;  // the last change not saved yet
    // A save failed: tried again at the next change or when the studio closes.
    bool save_failed = false;
    std::optional<Msg> library_notice;  // shown in the studio's status line
    std::map<std::string, std::pair<double, double>> auto_ranges;
    std::optional<std::array<float, 4>> preview_rect;  // screen rectangle of the last preview's picture

    // The export running: its cancel flag, none when idle (its messages are
    // read by the application). Progress is the last one reported.
    std::shared_ptr<std::atomic<bool>> export_cancel;
    std::optional<Instant> export_started;
    std::uint64_t export_done = 0, export_total = 0;
    // The last export's outcome, kept until the next export.
    struct ExportStatus {
        Msg text;
        bool error = false;
    };
    std::optional<ExportStatus> export_status;
    // Laps left out of the export (a lap shows ticked when absent); emptied
    // whenever the session's lap count changes, so every lap starts ticked.
    std::set<std::size_t> excluded_laps;
    std::optional<std::size_t> known_lap_count;

    // Every frame while the studio is open: the track and the ranges of the
    // current layout's dials, made again when the recording changed.
    void refresh_track(const Dataset* rec, std::uint64_t channel_revision);
};

// The layout being edited becomes the library's `courante`, then the
// library is written whole (atomically). A failure is kept in
// `library_notice` and `save_failed`, and returned; `dirty_since` is cleared
// either way, so a failing disk is not tried again every frame.
Result<void> save_studio_library(StudioState& s);
Result<void> save_studio_library(StudioState& s, const std::filesystem::path& path);

// What an export of `layout` reads of `rec`, for the export's own thread:
// every channel a dial, digit box or G-G diagram names (exactly or as a
// ":" suffix), the track's latitude and longitude and the channels of the
// data track, in the recording's order, so each lookup finds what it would
// in the whole recording; the time axis only when one of them runs on it;
// the UTC start and the source name. The rest of the recording is not copied.
Dataset studio_export_recording(const Dataset& rec, const MiseEnPage& layout,
                                const std::optional<std::pair<std::string, std::string>>& track_channels,
                                const std::vector<std::string>& gpmf_channels);

// The layout the studio opens on: the library's `courante` when it has
// elements, else the default layout of `rec`.
MiseEnPage opening_layout(const Bibliotheque& library, const Dataset* rec);

} // namespace vorn::studio
