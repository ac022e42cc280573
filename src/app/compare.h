#pragma once
// The comparison's ticked items: laps or whole recordings, the loaded one or
// others loaded beside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "core/import/file_meta.h"
#include "core/import/video_telemetry.h"
#include "framework/palette.h"

namespace vorn {

enum class EntrySource : std::uint8_t { Recording = 0, File = 1 };

struct CompareEntry {
    EntrySource source = EntrySource::Recording;
    std::size_t file = 0;           // into the compared files; File only
    std::optional<std::size_t> lap; // none = the whole recording
    double offset_s = 0.0;
    ui::Rgba colour;
};

// What the comparison measured of one recording beside the channels it
// stores in it.
struct CompareMeasures {
    // Stretches (first, last fix) where its "delta_gps" rests on fixes off
    // the reference's path.
    std::vector<std::pair<double, double>> off_path;
    // Ticked whole beside its own laps: its "distance", "delta_t" and
    // "delta_gps" measured whole, for the whole entry (the recording holds
    // them lap by lap), and where that "delta_gps" is off the path.
    std::optional<Dataset> whole;
    std::vector<std::pair<double, double>> whole_off_path;
};

struct CompareFile {
    Dataset recording;
    std::vector<Lap> laps;
    bool keep_laps = false; // its laps are not re-split with the loaded recording's settings
    std::string name{};     // the path's last component, the section title of the panel
    FileMeta meta{};        // found beside the file when it was added
    std::optional<VideoPlacement> video{};  // its own video, found when it was added
    CompareMeasures measures{};
};

} // namespace vorn
