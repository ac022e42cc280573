/*
 * Pulls a video's decoded sound out of a GStreamer pipeline block by block and hands it over a
 * channel. The thread started by spawn_audio_pcm_thread runs extract_audio_pcm, which may send
 * progress steps, and then sends the result or the failure as the last message. The extraction
 * polls the bus and the appsink in turn until an error or the end of the stream. pcm_s16_to_f64
 * reads windows from the finished array, using its start and rate to turn a time into an index.
 */
#include "core/video/audio_pcm.h"

#include <pthread.h>

#include <cmath>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gst/app/gstappsink.h>

#include "core/video/gst_util.h"
#include "core/video/video_gst.h"

namespace vorn::video {

void pcm_first_sample_per_frame(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> bytes,
                                std::size_t frame_bytes) {
    // A size of 0 would never advance the loop, and a size of 1 would read one byte past the end
    // on the last frame.
    if (frame_bytes < 2) return;
    for (std::size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
        samples.push_back(std::int16_t(std::uint16_t(bytes[at] | (bytes[at + 1] << 8))));
}

std::optional<std::uint64_t> query_element_duration_ns(_GstElement* element) {
    gint64 d = 0;
    // GStreamer can also answer with -1 for an unknown duration, which must not become a huge
    // unsigned number.
    if (!gst_element_query_duration(element, GST_FORMAT_TIME, &d) || d < 0) return std::nullopt;
    return std::uint64_t(d);
}

std::optional<std::vector<double>> pcm_s16_to_f64(const PcmAudio& pcm, std::size_t n, double t) {
    const double centre = std::round((t - pcm.start) * double(pcm.rate));
    // NaN would pass both range comparisons below, so it is stopped here.
    if (!std::isfinite(centre)) return std::nullopt;
    const double first = centre - double(n / 2);
    // The range is checked in floating point, before the cast to an unsigned index. With n = 4 and
    // centre = 10 the window is samples 8 to 11, so the track needs at least 12.
    if (first < 0 || first + double(n) > double(pcm.samples.size())) return std::nullopt;
    std::vector<double> out(n);
    const std::size_t f = std::size_t(first);
    for (std::size_t i = 0; i < n; ++i) out[i] = double(pcm.samples[f + i]) / 32768.0;
    return out;
}

Result<PcmAudio> extract_audio_pcm(const std::filesystem::path& path, Sender<PcmMessage>& progress) {
    if (auto started = ensure_gstreamer_started(); !started) return started.error();
    GstPipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    // sync=false lets the sink deliver blocks as fast as they decode instead of at playback speed.
    auto bin = parse_bin(fmt::format("queue ! aacparse ! avdec_aac ! audioconvert ! audioresample ! "
                                     "audio/x-raw,format=S16LE,channels=1,rate={} ! appsink name=sortie sync=false",
                                     kPcmRate));
    if (!bin) return bin.error();
    GstElement* branch = *bin;
    GstElement* sortie = gst_bin_get_by_name(GST_BIN(branch), "sortie");
    if (!sortie || !GST_IS_APP_SINK(sortie)) {
        if (sortie) gst_object_unref(sortie);
        drop_element(branch);
        return same_text("appsink introuvable");
    }
    auto demux = add_source_and_demux(pipeline.get(), path, branch);
    if (!demux) {
        gst_object_unref(sortie);
        return demux.error();
    }
    connect_sound_pad_added(*demux, branch);
    auto* sink = GST_APP_SINK(sortie);
    // Exits after this point go through here: the pipeline is stopped first, then the reference
    // taken by gst_bin_get_by_name is given back. The sink must not be used afterwards.
    auto finish = [&](Result<PcmAudio> r) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        gst_object_unref(sortie);
        return r;
    };
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return finish(fail("le son ne se décode pas", "the sound does not decode"));

    PcmAudio pcm;
    pcm.path = path;
    GstBus* bus = gst_element_get_bus(pipeline.get());
    float reported = 0;
    std::optional<double> duration_s;
    bool first = true;
    std::optional<Msg> error;
    for (;;) {
        if ((error = pop_bus_error(bus))) break;
        // A null sample means either 200 ms without data or the end of the stream, hence the check
        // below. The time limit also brings the loop back to the bus, so an error cannot leave it
        // waiting forever.
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 200 * GST_MSECOND);
        if (!sample) {
            if (gst_app_sink_is_eos(sink)) break;
            continue;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && first) {
            first = false;
            if (GST_BUFFER_PTS_IS_VALID(buffer)) pcm.start = double(GST_BUFFER_PTS(buffer)) / 1e9;
        }
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The caps ask for mono 16-bit, so a frame is 2 bytes and no sample is skipped.
            pcm_first_sample_per_frame(pcm.samples, {map.data, map.size}, 2);
            gst_buffer_unmap(buffer, &map);
            // The duration may not be known at the first blocks, so it is asked again until an
            // answer comes.
            if (!duration_s)
                if (auto d = query_element_duration_ns(pipeline.get())) duration_s = double(*d) / 1e9;
            if (duration_s && *duration_s > 0) {
                const float fraction = float(double(pcm.samples.size()) / double(kPcmRate) / *duration_s);
                // For a 100 s track a step is sent after about 2 s more of sound, or 44,100
                // samples.
                if (fraction - reported >= 0.02f) {
                    reported = fraction;
                    progress.send(PcmProgress{std::min(fraction, 1.0f)});
                }
            }
        }
        gst_sample_unref(sample);
    }
    // A video without sound: the demultiplexer, none of its pads linked, may
    // report a flow error before it ends. That is still "no sound".
    GstPad* track = gst_element_get_static_pad(*demux, "audio_0");
    if (track) gst_object_unref(track);
    gst_object_unref(bus);
    // An error after some sound was decoded fails the whole extraction: the partial track is not
    // returned.
    if (error && (track || !pcm.samples.empty())) return finish(*error);
    if (pcm.samples.empty()) return finish(fail("pas de son dans cette vidéo", "no sound in this video"));
    return finish(std::move(pcm));
}

Receiver<PcmMessage> spawn_audio_pcm_thread(const std::filesystem::path& path) {
    auto [tx, rx] = make_channel<PcmMessage>();
    try {
        std::thread([tx = std::move(tx), path]() mutable {
            pthread_setname_np(pthread_self(), "audio-pcm");
            auto r = extract_audio_pcm(path, tx);
            if (r)
                tx.send(std::move(r.value()));
            else
                tx.send(PcmFailed{r.error()});
        }).detach();
    } catch (const std::system_error&) {
        // The sender went with the lambda: the caller finds the channel closed.
    }
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(rx);
}

} // namespace vorn::video
