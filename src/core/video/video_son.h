#pragma once
// A video's sound played in step with its picture: a small GStreamer pipeline
// decoding the file's first AAC track to an audio sink, nudged once per
// displayed frame by sync(). It never blocks the caller: state and position
// are read without waiting, and it seeks only when the sound has drifted
// more than a quarter of a second from the picture.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "core/video/video_gst.h"

namespace vorn::video {

// The sound pipeline's state as sync() sees it.
enum class SoundState : std::uint8_t { Other, Paused, Playing };

// What one sync() does: an optional seek (nanoseconds), then PLAYING or PAUSED.
struct SoundSyncStep {
    std::optional<std::int64_t> seek_ns;
    bool play = false;
    bool pause = false;
};

// The rule of sync(): nothing while a state change is pending or the
// pipeline is neither paused nor playing (prerolling); when playing, a seek
// to max(video time, 0) when the position is unknown or more than 0.25 s
// away, and PLAYING unless already; when not playing, PAUSED if playing.
// A video time that is not a number counts as 0.
SoundSyncStep plan_sound_sync(SoundState state, bool changing, std::optional<double> position_s, bool playing,
                              double video_time);

inline constexpr const char* kSoundSink = "autoaudiosink";

class VideoSound {
public:
    // Asks for PAUSED and returns at once; the sound follows at a later sync.
    // `sink` is the audio sink's element name.
    static Result<VideoSound> start(const std::filesystem::path& path, const char* sink = kSoundSink);

    // Once per displayed frame: `playing` only while the video plays at
    // normal speed. The first error GStreamer reports lands in `error` and
    // stops the sound for good.
    void sync(bool playing, double video_time);

    _GstElement* pipeline() const { return pipeline_.get(); }

    std::optional<Msg> error;

private:
    explicit VideoSound(GstPipelinePtr p) : pipeline_(std::move(p)) {}
    GstPipelinePtr pipeline_;
};

} // namespace vorn::video
