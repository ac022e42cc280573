#pragma once
// Which ways of decoding a video are tried, in which order, and the memory of
// the way that worked for each kind of video (acceleration.txt), so that the
// next video of that kind starts with it.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/docs/prefs_doc.h"
#include "core/video/ffmpeg_decoder.h"

namespace vorn::video {

// What the decoder thread needs of an opened video.
struct DecodeJob {
    std::filesystem::path ffmpeg_path;
    std::filesystem::path video_path;
    std::vector<std::uint32_t> stream_indices;  // the file's video streams, decoded side by side
    std::string codec;                          // of the first video stream, as the probe names it
    std::uint32_t width = 0, height = 0;        // the stream's own size
    double frame_rate = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> scaled_output;  // decoded size when scaled
    VideoEngine engine = VideoEngine::Ffmpeg;
    std::uint8_t bit_depth = 8;
};

// "{codec} {w}x{h}/{streams} {bits}b", e.g. "hvc1 3840x2160/1 10b".
std::string video_key(const DecodeJob& job);
// "{engine} | {video_key}", the engine written "ffmpeg" or "GStreamer".
std::string accel_key(bool is_gstreamer, std::string_view video_key);

bool is_gstreamer_attempt(DecodeAttempt attempt);
// The attempt whose label is `label`, if any.
std::optional<DecodeAttempt> attempt_from_label(std::string_view label);

// The preference applied to an ffmpeg list: "carte" puts Direct3D 11 first,
// "processeur" leaves only the processor.
std::vector<DecodeAttempt> apply_accel_pref(FfmpegAccel pref, std::vector<DecodeAttempt> list);

// The attempts for a job, given the label remembered for its engine and key
// and the acceleration preference (which only the ffmpeg engine applies).
std::vector<DecodeAttempt> decode_attempt_order(const DecodeJob& job, const std::optional<std::string>& remembered,
                                                FfmpegAccel pref);
// The same with the process's memory and preference.
std::vector<DecodeAttempt> decode_attempt_order(const DecodeJob& job);

// ---- acceleration.txt ----------------------------------------------------------

using AccelEntries = std::vector<std::pair<std::string, std::string>>;  // key, label; file order

// One "key=label" per line (CRLF read too); a line without "=" or whose key
// lacks " | " is skipped; key and label are trimmed.
AccelEntries parse_accel_entries(std::string_view text);
std::string format_accel_entries(const AccelEntries& entries);

// The remembered choices, loaded from `file` at the first lookup (an
// unreadable file counts as empty) and written back whole when a choice
// changes. Without a file the choices live in memory only.
class AccelMemory {
public:
    explicit AccelMemory(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    std::optional<std::string> lookup(bool is_gstreamer, std::string_view video_key);
    // Stores the label unless it is already the one remembered; false when
    // nothing changed. A failed write is ignored: memory keeps the choice.
    bool remember(bool is_gstreamer, std::string_view video_key, std::string_view label);

private:
    void load_locked();

    std::mutex mu_;
    std::optional<std::filesystem::path> file_;
    AccelEntries entries_;
    bool loaded_ = false;
};

// The per-user file: acceleration.txt in the program's private data folder;
// none when that folder cannot be told or is not safely ours (the file decides
// what runs, so it is never looked for in a shared place).
std::optional<std::filesystem::path> accel_file_path();
// The process's memory: made on first use and never destroyed, so that a
// decoder thread still running at exit touches nothing freed.
AccelMemory& process_accel_memory();
std::optional<std::string> remembered_accel(bool is_gstreamer, std::string_view video_key);

} // namespace vorn::video
