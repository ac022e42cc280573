#pragma once
// What a video file needs before decoding: which track or tracks to decode,
// at which size and rate, and how a GoPro 360-degree recording lays its
// equi-angular cubemap over two video tracks. Decoding itself belongs to the
// video player; this library only reports its failures' kind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tesk-mp4/error.h"
#include "tesk-proj/eac.h"

namespace tesk::video {

struct VideoError {
    enum class Kind { Ffmpeg, NoVideoTrack, Mp4 };
    Kind kind = Kind::Ffmpeg;
    std::string message;      // Ffmpeg
    std::size_t index = 0;    // NoVideoTrack
    mp4::Mp4Error mp4;        // Mp4

    static VideoError ffmpeg(std::string m) { return {Kind::Ffmpeg, std::move(m), 0, {}}; }
    static VideoError no_video_track(std::size_t i) { return {Kind::NoVideoTrack, {}, i, {}}; }
    static VideoError from_mp4(mp4::Mp4Error e) { return {Kind::Mp4, {}, 0, std::move(e)}; }
    std::string text() const;
};

template <class T>
using VideoResult = Expected<T, VideoError>;

struct VideoProbe {
    std::filesystem::path source;
    std::vector<std::size_t> tracks;  // indices into the file's tracks: one, or the two EAC halves
    std::string codec;                // first video track's FourCC as displayed
    std::optional<proj::EacLayout> eac;
    std::uint32_t width = 0, height = 0;
    std::uint32_t out_width = 0, out_height = 0;
    double fps = 30;
    double duration_s = 0;
    std::uint8_t bit_depth = 8;
};

using TargetSize = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

VideoResult<VideoProbe> probe_video_file_path(const std::filesystem::path& path, TargetSize target_size = {});
VideoResult<VideoProbe> probe_video_file_str(const std::string& path, TargetSize target_size = {});

// The six faces of a GoPro EAC recording, in face order (geometry left at 0).
proj::EacLayout gopro_eac_faces();

} // namespace tesk::video
