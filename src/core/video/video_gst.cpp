/*
 * Turns one video stream of a file into tightly packed NV12 frames. build_gst_pipeline sets up the
 * source, the demultiplexer and an appsink; the decoding branch is linked later, on a streaming
 * thread, when the pad with the wanted name appears. The building thread polls for the preroll,
 * seeks if a start time is given, polls again, then plays and hands the sink to a detached puller
 * thread. That thread copies samples into frames and sends them over the channel that
 * GstDecoder::read_frame drains. Both sides share an ErrorSlot, which keeps the first failure, and
 * a stop flag that the decoder's destructor raises.
 */
#include "core/video/video_gst.h"

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "core/video/gst_util.h"
#include "platform/memory.h"

namespace vorn::video {
namespace {

// Puller threads are detached, so no join can tell when one has ended; this count can.
std::atomic<int> g_pullers{0};

// Counting by scope brings the number down again on every way out of gst_pull_frames.
struct PullerCount {
    PullerCount() { ++g_pullers; }
    ~PullerCount() { --g_pullers; }
};


// What the demultiplexer's "pad-added" handler needs; freed with the handler.
struct PadContext {
    // Compared with the pad's whole name: stream index 1 waits for "video_1".
    std::string pad_name;
    // Weak because the demultiplexer's signal connection owns this context: a strong reference
    // back to the pipeline that holds the demultiplexer would make a cycle, and neither would be
    // freed.
    GWeakRef pipeline;
    GWeakRef sink;
    std::shared_ptr<ErrorSlot> error;
    OutputSize size;
    GstKind kind = kGstD3d12;
};

// GObject calls this when the signal connection goes away. Each GWeakRef is registered with its
// target by address, so both must be cleared before the memory holding them is deleted.
void free_pad_context(gpointer data, GClosure*) {
    auto* ctx = static_cast<PadContext*>(data);
    g_weak_ref_clear(&ctx->pipeline);
    g_weak_ref_clear(&ctx->sink);
    delete ctx;
}

// Names a link failure for the error text. The caller has already ruled out GST_PAD_LINK_OK, so
// the default stands for a plain refusal.
const char* pad_link_name(GstPadLinkReturn r) {
    switch (r) {
        case GST_PAD_LINK_WRONG_HIERARCHY: return "WrongHierarchy";
        case GST_PAD_LINK_WAS_LINKED: return "WasLinked";
        case GST_PAD_LINK_WRONG_DIRECTION: return "WrongDirection";
        case GST_PAD_LINK_NOFORMAT: return "Noformat";
        case GST_PAD_LINK_NOSCHED: return "Nosched";
        default: return "Refused";
    }
}

// Builds and links the decoding branch for the wanted pad; runs on a
// streaming thread and holds only weak references.
Result<void> link_decoding_branch(GstPad* pad, GstElement* pipeline, GstElement* sink, const PadContext& ctx) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) return same_text("pad sans caps");
    // The structure's name points into the caps, so it is copied into a string before the caps are
    // released on the next line.
    const std::string caps_name = gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
    gst_caps_unref(caps);
    // An unsupported codec returns here, before anything has been added to the pipeline.
    auto description = gst_branch_description(caps_name, ctx.kind, ctx.size);
    if (!description) return description.error();
    auto bin = parse_bin(*description);
    if (!bin) return bin.error();
    GstElement* branch = *bin;
    // Once added, the branch belongs to the bin, which is why the failures further down return
    // without releasing it.
    if (!gst_bin_add(GST_BIN(pipeline), branch)) {
        drop_element(branch);
        return same_text("Failed to add element");
    }
    // The downstream end is linked first, so the branch already has an outlet when the
    // demultiplexer's pad is joined to it.
    if (!gst_element_link(branch, sink)) return link_refused(branch, sink);
    GstPad* input = gst_element_get_static_pad(branch, "sink");
    if (!input) return same_text("chaîne sans entrée");
    const GstPadLinkReturn linked = gst_pad_link(pad, input);
    gst_object_unref(input);
    if (linked != GST_PAD_LINK_OK) return same_text(pad_link_name(linked));
    // New elements start in the NULL state whatever the pipeline is doing. Without this step the
    // branch would not process the data that the demultiplexer pushes, and the preroll would never
    // complete.
    if (!gst_element_sync_state_with_parent(branch)) return same_text("Failed to sync state with parent");
    return {};
}

// A signal handler has no caller to return an error to, so a failure goes into the slot, which
// wait_for_preroll looks at on every turn.
void on_demux_pad_added(GstElement*, GstPad* pad, gpointer data) {
    const auto* ctx = static_cast<PadContext*>(data);
    if (pad_name(pad) != ctx->pad_name) return;  // audio and other video streams stay unlinked
    // g_weak_ref_get gives a strong reference, or null once the object is being destroyed. Holding
    // both references keeps the pipeline and the sink alive while the branch is linked; they are
    // released below, each only if it was obtained.
    auto* pipeline = static_cast<GstElement*>(g_weak_ref_get(const_cast<GWeakRef*>(&ctx->pipeline)));
    auto* sink = static_cast<GstElement*>(g_weak_ref_get(const_cast<GWeakRef*>(&ctx->sink)));
    if (pipeline && sink) {
        auto r = link_decoding_branch(pad, pipeline, sink, *ctx);
        if (!r) ctx->error->set_first(r.error());
    }
    if (pipeline) gst_object_unref(pipeline);
    if (sink) gst_object_unref(sink);
}

// The slot's text, else the first error message on the bus.
std::optional<Msg> pipeline_error_text(GstElement* pipeline, const ErrorSlot& slot) {
    if (auto text = slot.get()) return text;
    GstBus* bus = gst_element_get_bus(pipeline);
    auto text = pop_bus_error(bus);
    gst_object_unref(bus);
    return text;
}

// Peeks instead of popping, so that the error message is still on the bus when pipeline_error_text
// comes to read it.
bool bus_head_is_error(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* head = gst_bus_peek(bus);
    const bool error = head && GST_MESSAGE_TYPE(head) == GST_MESSAGE_ERROR;
    if (head) gst_message_unref(head);
    gst_object_unref(bus);
    return error;
}

// Sets PAUSED and waits for the preroll, checking every 50 ms for an error
// met by the pad handler or posted on the bus.
Result<void> wait_for_preroll(GstElement* pipeline, const ErrorSlot& slot, std::chrono::milliseconds limit) {
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
            // Each wait lasts 50 ms at most, so that the error check below gets its turn while the
            // state change is still pending.
            const auto r = gst_element_get_state(pipeline, &current, &pending, 50 * GST_MSECOND);
            if (r == GST_STATE_CHANGE_FAILURE) break;
            // After a flushing seek the state reads PAUSED while the pipeline
            // prerolls again: only a finished change counts.
            if (current == GST_STATE_PAUSED && r != GST_STATE_CHANGE_ASYNC) return {};
            // A failure in the pad handler does not change the pipeline's state. With an
            // unsupported codec, for instance, the sink gets no data and the preroll stays
            // pending; this check ends the wait without using up the whole limit.
            if (slot.get() || bus_head_is_error(pipeline)) break;
        }
    }
    // The explanation first: a pipeline set to NULL flushes its bus.
    auto text = pipeline_error_text(pipeline, slot);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (text) return *text;
    return fail("le pipeline ne démarre pas", "the pipeline does not start");
}

// Owns one reference to the sink and one to the bus, both released at the end. The sender is held
// by value, so returning closes the channel; an error is stored before that, and read_frame finds
// it in the slot once it sees the disconnection.
void gst_pull_frames(BoundedSender<DecodedFrame> tx, GstElement* sink_element, std::shared_ptr<std::atomic<bool>> stop,
                     std::shared_ptr<ErrorSlot> error, GstBus* bus, double start) {
    PullerCount counted;
    pthread_setname_np(pthread_self(), "video-gst");
    auto* sink = GST_APP_SINK(sink_element);
    for (std::uint64_t index = 0; !stop->load();) {
        // The timeout bounds how long a raised stop flag can go unnoticed while no sample arrives.
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND);
        if (!sample) {
            // A null sample can mean the end of the stream or just a timeout. appsink also reports
            // the end once it has been stopped, so a pipeline set to NULL ends the loop here too.
            if (gst_app_sink_is_eos(sink)) break;
            if (auto text = pop_bus_error(bus)) {
                error->set_first(*text);
                break;
            }
            continue;
        }
        auto frame = frame_from_gst_sample(sample, start, index);
        gst_sample_unref(sample);
        if (!frame) {
            error->set_first(frame.error());
            break;
        }
        if (!tx.send(std::move(frame.value()))) break;  // the decoder is gone
        // Advances only after a successful send, so frames are numbered 0, 1, 2 without gaps,
        // counted from this decoder's first picture and not from the start of the file.
        ++index;
    }
    gst_object_unref(sink_element);
    gst_object_unref(bus);
}

} // namespace

Result<void> ensure_gstreamer_started() {
    // The initialiser of a function-local static runs once, and the language makes concurrent
    // callers wait for it. A failure is therefore remembered as well and not retried.
    static const std::optional<Msg> outcome = []() -> std::optional<Msg> {
        GError* err = nullptr;
        if (gst_init_check(nullptr, nullptr, &err)) return std::nullopt;
        const std::string why = err && err->message ? err->message : "?";
        if (err) g_error_free(err);
        return fail(fmt::format("GStreamer ne démarre pas : {}", why), fmt::format("GStreamer does not start: {}", why));
    }();
    if (outcome) return *outcome;
    return {};
}

// Gives an empty string when GStreamer could not be started.
std::string gstreamer_version() {
    if (!ensure_gstreamer_started()) return {};
    gchar* v = gst_version_string();
    std::string text = v ? v : "";
    g_free(v);
    return text;
}

std::vector<std::string> missing_gst_elements(const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    // If GStreamer did not start, no lookup is attempted and every name is reported missing.
    const bool started = bool(ensure_gstreamer_started());
    for (const auto& name : names) {
        GstElementFactory* f = started ? gst_element_factory_find(name.c_str()) : nullptr;
        if (f)
            gst_object_unref(f);
        else
            missing.push_back(name);
    }
    return missing;
}

// Example: "video/x-h264" with kGstProcesseur and 1280 by 720 gives queue, h264parse, avdec_h264,
// videoconvertscale and a caps filter for NV12 with width=1280 and height=720. Without a size the
// filter fixes only the format.
Result<std::string> gst_branch_description(std::string_view caps_name, GstKind kind, const OutputSize& size) {
    const bool h264 = caps_name == "video/x-h264", h265 = caps_name == "video/x-h265";
    if (!h264 && !h265)
        return fail(fmt::format("codec non pris en charge : {}", caps_name), fmt::format("unsupported codec: {}", caps_name));
    const std::string size_piece = size ? fmt::format(",width={},height={}", size->first, size->second) : "";
    const std::string caps_piece = "capsfilter caps=\"video/x-raw,format=NV12" + size_piece + "\"";
    const char* parser = h264 ? "h264parse" : "h265parse";
    if (kind == kGstProcesseur)
        return fmt::format("queue ! {} ! {} ! videoconvertscale ! {}", parser, h264 ? "avdec_h264" : "avdec_h265",
                           caps_piece);
    // Both graphics-card kinds decode with VA here; vapostproc scales on the
    // card and hands system-memory NV12 to the caps filter.
    return fmt::format("queue ! {} ! {} ! vapostproc ! {}", parser, h264 ? "vah264dec" : "vah265dec", caps_piece);
}

std::int64_t seconds_to_ns(double seconds) {
    // llround gives no defined result for NaN, so it is caught first. An ordinary value such as
    // 1.5 becomes 1500000000.
    if (std::isnan(seconds)) return 0;
    return std::llround(seconds * 1e9);
}

void ErrorSlot::set_first(Msg text) {
    // The test and the write share one lock: if the pad handler and the puller fail together,
    // exactly one text is kept.
    std::lock_guard lock(mu_);
    if (!text_) text_ = std::move(text);
}

std::optional<Msg> ErrorSlot::get() const {
    // Returns a copy made under the lock, so the caller holds nothing that another thread could
    // still change.
    std::lock_guard lock(mu_);
    return text_;
}

void GstPipelineRelease::operator()(_GstElement* pipeline) const {
    // GStreamer requires an element to be in the NULL state before its last reference goes; the
    // change also stops the streaming threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

GstDecoder::~GstDecoder() {
    // A moved-from decoder has neither flag nor pipeline, hence the test. The flag goes up before
    // the pipeline stops, so a puller woken by the stop finds it already set.
    if (stop_) stop_->store(true);
    pipeline_.reset();
}

// There are three outcomes: a frame, the end of the stream, or a timeout. A timeout returns the
// result untouched and leaves `finished` false, so the caller can simply ask again.
FrameResult GstDecoder::read_frame(std::chrono::milliseconds wait) {
    FrameResult r;
    DecodedFrame f;
    const RecvStatus s = frames.recv_for(f, wait);
    if (s == RecvStatus::Value)
        r.frame = std::move(f);
    else if (s == RecvStatus::Disconnected) {
        finished = true;
        r.error = error_->get();
    }
    return r;
}

Result<GstDecoder> build_gst_pipeline(const std::filesystem::path& path, std::uint32_t stream_index, GstKind kind,
                                      const OutputSize& size, std::size_t capacity, double start,
                                      std::chrono::milliseconds preroll_limit) {
    if (auto started = ensure_gstreamer_started(); !started) return started.error();
    // A new pipeline carries a floating reference. Sinking it makes the smart pointer the owner,
    // so every early return below stops and releases the pipeline.
    GstPipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    auto sink = make_element("appsink");
    if (!sink) return sink.error();
    GstCaps* nv12 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "NV12", nullptr);
    // With two buffers at most and no dropping, a sink that nobody empties blocks the decoder
    // upstream instead of losing pictures. Without clock sync, samples come out as fast as they
    // are decoded, not at playback speed.
    g_object_set(*sink, "caps", nv12, "max-buffers", 2u, "drop", FALSE, "sync", FALSE, nullptr);
    gst_caps_unref(nv12);
    auto demux = add_source_and_demux(pipeline.get(), path, *sink);
    if (!demux) return demux.error();

    auto error = std::make_shared<ErrorSlot>();
    auto* ctx = new PadContext{fmt::format("video_{}", stream_index), {}, {}, error, size, kind};
    g_weak_ref_init(&ctx->pipeline, pipeline.get());
    g_weak_ref_init(&ctx->sink, *sink);
    // Connected before the first change to PAUSED, because the demultiplexer exposes its pads
    // during the preroll. From here on the connection owns the context and frees it through
    // free_pad_context.
    g_signal_connect_data(*demux, "pad-added", G_CALLBACK(on_demux_pad_added), ctx, free_pad_context, GConnectFlags(0));

    if (auto r = wait_for_preroll(pipeline.get(), *error, preroll_limit); !r) return r.error();
    if (start > 0) {
        // FLUSH throws away what was prerolled at the beginning of the file, and ACCURATE asks for
        // the exact time instead of a nearby keyframe. The seek needs a prerolled pipeline and
        // makes it preroll again, hence a wait on either side.
        const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        if (!gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME, flags, seconds_to_ns(start)))
            return fail("saut impossible : Failed to seek", "cannot seek: Failed to seek");
        if (auto r = wait_for_preroll(pipeline.get(), *error, preroll_limit); !r) return r.error();
    }
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return pipeline_error_text(pipeline.get(), *error).value_or(same_text("PLAYING refusé"));

    auto [tx, rx] = make_bounded_channel<DecodedFrame>(capacity);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    GstBus* bus = gst_element_get_bus(pipeline.get());
    // The puller gets its own references to the sink and the bus, because the decoder may release
    // the pipeline while the thread is still in its last turn.
    GstElement* puller_sink = GST_ELEMENT(gst_object_ref(*sink));
    try {
        std::thread(gst_pull_frames, std::move(tx), puller_sink, stop, error, bus, start).detach();
    } catch (const std::system_error& e) {
        // The thread never ran, so the references meant for it are given back here; the pipeline
        // goes with its smart pointer.
        gst_object_unref(puller_sink);
        gst_object_unref(bus);
        return same_text(io_error_to_string(e.code()));
    }
    return GstDecoder(std::move(rx), std::move(pipeline), std::move(error), std::move(stop));
}

std::vector<std::uint8_t> copy_nv12_rows(const std::uint8_t* luma, std::size_t luma_stride, const std::uint8_t* chroma,
                                         std::size_t chroma_stride, std::uint32_t width, std::uint32_t height) {
    // A full-resolution luma plane plus a chroma plane half its size: 1920 by 1080 gives 2073600 +
    // 1036800 = 3110400 bytes.
    const std::size_t w = width, h = height, total = w * h + (w * h) / 2;
    std::vector<std::uint8_t> out;
    // A fresh frame is megabytes of untouched pages: map them in one go.
    out.reserve(total);
    // The vector is still empty here and only its reserved memory is prepared; the inserts below
    // fill it without reallocating.
    platform::advise_huge_pages(out.data(), total);
    platform::prefault_for_write(out.data(), total);
    for (std::size_t row = 0; row < h; ++row) out.insert(out.end(), luma + row * luma_stride, luma + row * luma_stride + w);
    // NV12 chroma has half the rows, but each row is still `width` bytes long, since it holds
    // width / 2 interleaved pairs of U and V.
    for (std::size_t row = 0; row < h / 2; ++row)
        out.insert(out.end(), chroma + row * chroma_stride, chroma + row * chroma_stride + w);
    return out;
}

Result<DecodedFrame> frame_from_gst_sample(_GstSample* sample, double start, std::uint64_t index) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer) return same_text("image sans tampon");
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!caps) return same_text("image sans caps");
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return same_text("Failed to create VideoInfo from caps");
    const auto w = std::uint32_t(GST_VIDEO_INFO_WIDTH(&info)), h = std::uint32_t(GST_VIDEO_INFO_HEIGHT(&info));
    // Caps can describe a picture with nothing in it: no frame can come of it.
    if (w == 0 || h == 0 || GST_VIDEO_INFO_SIZE(&info) == 0)
        return fail(fmt::format("image vide ({}×{})", w, h), fmt::format("empty picture ({}×{})", w, h));
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_NV12) return same_text("image illisible");
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) return same_text("image illisible");
    DecodedFrame f;
    // The strides come from the mapped frame and not from the caps, since a buffer can carry its
    // own row layout.
    f.data = copy_nv12_rows(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)),
                            std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0)),
                            static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 1)),
                            std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 1)), w, h);
    // The plane pointers are valid only while the frame is mapped, so the copy has to be finished
    // by now.
    gst_video_frame_unmap(&mapped);
    f.width = w;
    f.height = h;
    f.index = index;
    f.time_s = start;
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (segment && segment->format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(buffer)) {
        // Converts the buffer's timestamp to a position in the stream: 2500000000 ns becomes 2.5
        // s. A timestamp outside the segment gives GST_CLOCK_TIME_NONE, and the frame keeps
        // `start` as its time.
        const guint64 stream_time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (stream_time != GST_CLOCK_TIME_NONE) f.time_s = double(stream_time) / 1e9;
    }
    return f;
}

std::string io_error_to_string(const std::error_code& error) { return error.message(); }

int gst_puller_threads_running() { return g_pullers.load(); }

} // namespace vorn::video
