#pragma once
// A video's own telemetry as recording channels: GoPro GPMF streams and GPS
// fixes (MP4 or ".360"), or a Racelogic VBOX log, each channel on its own
// time base, with what is needed to place the video on the data's timeline.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "base/result.h"

namespace vorn {

// Where a video sits on a recording's timeline.
struct VideoPlacement {
    std::optional<double> utc_start;  // Unix seconds of the dataset's time 0, when known
    std::string path;                 // the video file
    double offset_s = 0;              // video time minus data time
    bool is_360 = false;
};

struct VideoTelemetry {
    Dataset dataset;
    std::optional<VideoPlacement> video;
};

// ".vbo" (any case) goes to the VBOX reader, anything else to the GoPro one.
Result<VideoTelemetry> read_video_telemetry(const std::string& path);
Result<VideoTelemetry> gopro_telemetry_read(const std::string& path);

// The linked video's channels, renamed "GoPro:…" and re-timed onto the open
// recording's timeline, ready for Dataset::upsert_channels.
Result<std::vector<Channel>> read_gopro_channels(const VideoPlacement& video, std::optional<double> start_utc);

// The linked video's channels merged into a recording about to be installed:
// how many joined, and the calibration each calibrated one came with. A video
// without readable telemetry merges nothing; the warnings of one that has
// join the recording's.
struct GoProMerge {
    std::size_t count = 0;
    std::vector<std::pair<std::string, ChannelCal>> calibrations;
};
GoProMerge merge_gopro_channels(Dataset& recording, const VideoPlacement& video);

// The importer's routes: the telemetry's dataset alone.
Result<Dataset> read_gopro_recording(const std::string& path);

// Moves the dataset's absolute time by `hours` (start_utc, utc_hint, "gps_unix").
void shift_utc_hours(Dataset& ds, double hours);

Dataset build_telemetry_dataset(const std::string& path, std::vector<Channel> channels,
                                std::optional<double> start_utc);
Channel make_telemetry_channel(std::string name, std::vector<double> values, std::vector<double> times,
                               std::string_view unit);

} // namespace vorn
