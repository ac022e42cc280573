#pragma once
// Bringing a video's telemetry beside the open recording: the file kinds the
// import takes, the comparison of the two UTC clocks, the import parked when
// they share no instant, and the link a QVR save keeps to the video.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/dataset.h"
#include "core/import/video_telemetry.h"
#include "core/qvr/qvr_format.h"

namespace vorn {

using UtcSpan = std::pair<double, double>;  // absolute start and end, s since 1970

// The extensions the video import reads, in the order its chooser lists them.
inline constexpr const char* kVideoImportExtensions[] = {"360", "mp4", "mov", "lrv", "vbo", "avi"};

// True for those extensions, any letter case.
bool is_video_import_path(const std::filesystem::path& path);
bool is_vbo_path(const std::filesystem::path& path);

// Start plus the first and last time of the axis; none without an absolute
// start, with a non-finite one, or with an empty or reversed axis.
std::optional<UtcSpan> utc_span(const Dataset& ds);

// An import whose clock shares no instant with the open recording, waiting
// for the user's answer.
struct PendingVideoImport {
    VideoTelemetry telemetry;             // already shifted by the VBOX offset when that applied
    std::optional<UtcSpan> recording_span{};
    std::optional<UtcSpan> video_span{};
    std::string video_name{};             // "video" when the path has no file name
    std::string recording_name{};         // the open recording's file name, or its whole source text
    double gap = 0;                       // s, ≥ 0
    double shift = 0;                     // h, suggested clock shift of the video
    bool is_vbox = false;
    bool remember_offset = false;         // keep the shift as the VBOX default
};

// Bounds of a clock correction (h): the farthest time zones from UTC.
inline constexpr double kMaxClockShiftH = 14.0;

// The parked import when both clocks are known and the spans overlap by
// 0 s or less (touching spans included); none when the telemetry should be
// imported directly. The suggested shift cancels the distance between the
// two starts to the nearest quarter hour; 0 (none) beyond ±kMaxClockShiftH.
std::optional<PendingVideoImport> park_if_disjoint(const Dataset* recording, VideoTelemetry& telemetry,
                                                   const std::string& video_name, bool is_vbox);

// shift_utc_hours plus the linked video's absolute start: the whole
// telemetry's clock moves by `hours`; 0 or a non-finite value does nothing.
void shift_telemetry_clock(VideoTelemetry& telemetry, double hours);

// The video's own name for messages: its file name, else "video".
std::string video_file_name(const std::filesystem::path& path);
// The merge source name of a telemetry: its source file's stem, cleaned, or "video".
std::string video_source_name(const Dataset& telemetry);

// "« run.mp4 » : 12 canaux importés — alignement automatique sur l'heure GPS · vidéo détectée."
std::string video_import_message(const std::string& video_name, std::size_t channels, bool has_clock,
                                 const std::optional<VideoPlacement>& video);

// The link a QVR save stores to reopen the open video with the recording;
// none when the video path has no file name.
std::optional<VideoLien> video_link_for_qvr(const VideoPlacement& video, std::optional<double> recording_start);

// What a search for a recording's linked video gave: found, or the name that
// was looked for.
struct VideoLookup {
    std::optional<VideoPlacement> found;
    std::string expected_name;
};

// The same file, by canonical paths when both exist, else component by component.
bool same_video_file(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace vorn
