/*
 * Plays a video file's AAC track through a GStreamer pipeline and keeps it close to the picture's
 * time. start() builds the pipeline and sends it towards PAUSED; sync() then reads bus errors,
 * state and position without waiting, passes them to plan_sound_sync() and carries out the step it
 * returns. The planning works on plain values and touches no GStreamer object.
 */
#include "core/video/video_son.h"

#include <cmath>

#include <fmt/format.h>

#include "core/video/gst_util.h"

namespace vorn::video {

SoundSyncStep plan_sound_sync(SoundState state, bool changing, std::optional<double> position_s, bool playing,
                              double video_time) {
    SoundSyncStep step;
    if (std::isnan(video_time)) video_time = 0;
    // A flushing seek makes the pipeline preroll again, so leaving the step empty while a change
    // is pending keeps the next frames from piling new seeks on an unfinished one.
    if (changing || state == SoundState::Other) return step;
    if (playing) {
        // With the sound at 10.0 s, a picture at 10.2 s leaves it alone, while one at 10.3 s makes
        // it seek to 10.3 s.
        if (!position_s || std::fabs(*position_s - video_time) > 0.25)
            step.seek_ns = seconds_to_ns(std::max(video_time, 0.0));
        step.play = state != SoundState::Playing;
    } else {
        step.pause = state == SoundState::Playing;
    }
    return step;
}

Result<VideoSound> VideoSound::start(const std::filesystem::path& path, const char* sink) {
    if (auto started = ensure_gstreamer_started(); !started) return started.error();
    GstPipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    auto bin = parse_bin(fmt::format("queue ! aacparse ! avdec_aac ! audioconvert ! audioresample ! {}", sink));
    if (!bin) return bin.error();
    GstElement* sound = *bin;
    auto demux = add_source_and_demux(pipeline.get(), path, sound);
    if (!demux) return demux.error();
    // Connected before PAUSED is asked for, because a demuxer adds its pads only once data has
    // reached it.
    connect_sound_pad_added(*demux, sound);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return fail("le son ne démarre pas", "sound does not start");
    return VideoSound(std::move(pipeline));
}

void VideoSound::sync(bool playing, double video_time) {
    if (error || !pipeline_) return;
    GstElement* p = pipeline_.get();
    GstBus* bus = gst_element_get_bus(p);
    error = pop_bus_error(bus);
    gst_object_unref(bus);
    if (error) {
        // `error` stays set, so later calls return at the top and the pipeline remains in NULL.
        gst_element_set_state(p, GST_STATE_NULL);
        return;
    }
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(p, &current, &pending, 0);
    const SoundState state = current == GST_STATE_PLAYING  ? SoundState::Playing
                             : current == GST_STATE_PAUSED ? SoundState::Paused
                                                           : SoundState::Other;
    std::optional<double> position;
    gint64 pos = 0;
    if (playing && gst_element_query_position(p, GST_FORMAT_TIME, &pos) && pos >= 0) position = double(pos) / 1e9;
    const SoundSyncStep step = plan_sound_sync(state, pending != GST_STATE_VOID_PENDING, position, playing, video_time);
    if (step.seek_ns)
        gst_element_seek_simple(p, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                *step.seek_ns);
    if (step.play) gst_element_set_state(p, GST_STATE_PLAYING);
    if (step.pause) gst_element_set_state(p, GST_STATE_PAUSED);
}

} // namespace vorn::video
