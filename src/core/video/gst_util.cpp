/*
 * Wraps GStreamer's C calls so that failures come back as a Result or a Msg, and the strings and
 * errors GStreamer allocates are freed before returning. add_source_and_demux builds the front of
 * a pipeline from make_file_source and make_element, and the demultiplexer it returns can go to
 * connect_sound_pad_added, which links the sound branch once its pad appears. New elements carry a
 * floating reference that a bin takes over when they are added; drop_element releases those no bin
 * has taken.
 */
#include "core/video/gst_util.h"

#include <fmt/format.h>

#include "core/video/ffmpeg_decoder.h"

namespace vorn::video {
namespace {

std::string element_name(GstElement* e) {
    gchar* name = gst_element_get_name(e);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

void on_sound_pad_added(GstElement*, GstPad* pad, gpointer data) {
    if (pad_name(pad) != "audio_0") return;  // video pads and further sound tracks stay unlinked
    // Gives a full reference, or null once the bin is gone, so the bin cannot disappear during the
    // link; it is released at the end.
    auto* bin = static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (!bin) return;
    if (GstPad* input = gst_element_get_static_pad(bin, "sink")) {
        if (!gst_pad_is_linked(input)) gst_pad_link(pad, input);
        gst_object_unref(input);
    }
    gst_object_unref(bin);
}

void free_weak_ref(gpointer data, GClosure*) {
    auto* ref = static_cast<GWeakRef*>(data);
    // GObject knows the weak reference by its address, so it must be cleared before the memory is
    // freed.
    g_weak_ref_clear(ref);
    delete ref;
}

} // namespace

Result<GstElement*> make_element(const char* factory) {
    if (GstElement* e = gst_element_factory_make(factory, nullptr)) return e;
    return same_text(fmt::format("Failed to find element factory with name '{}' for creating element", factory));
}

Result<GstElement*> make_file_source(const std::filesystem::path& path) {
    auto source = make_element("filesrc");
    if (source) g_object_set(*source, "location", valid_utf8(path.string()).c_str(), nullptr);
    return source;
}

Result<GstElement*> parse_bin(const std::string& description) {
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    // The parser can return a bin and set an error at the same time; that counts as failure, and
    // both are released below.
    if (bin && !err) return bin;
    const std::string why = err && err->message ? err->message : "?";
    if (err) g_error_free(err);
    if (bin) drop_element(bin);
    return same_text(why);
}

// Sinking turns a floating reference into a full one without raising the count, so the unref then
// frees the element.
void drop_element(GstElement* element) { gst_object_unref(gst_object_ref_sink(element)); }

Result<GstElement*> add_source_and_demux(GstElement* pipeline, const std::filesystem::path& path, GstElement* branch) {
    auto source = make_file_source(path);
    auto demux = source ? make_element("qtdemux") : Result<GstElement*>(source.error());
    if (!demux) {
        if (source) drop_element(*source);
        drop_element(branch);
        return demux.error();
    }
    if (!gst_bin_add(GST_BIN(pipeline), *source)) {
        drop_element(*source);
        drop_element(*demux);
        drop_element(branch);
        return same_text("Failed to add elements");
    }
    // The pipeline owns the source from here on, so a failure drops only what has not been added
    // yet. After the third add nothing is left to drop.
    if (!gst_bin_add(GST_BIN(pipeline), *demux)) {
        drop_element(*demux);
        drop_element(branch);
        return same_text("Failed to add elements");
    }
    if (!gst_bin_add(GST_BIN(pipeline), branch)) {
        drop_element(branch);
        return same_text("Failed to add elements");
    }
    if (!gst_element_link(*source, *demux)) return link_refused(*source, *demux);
    return *demux;
}

Msg link_refused(GstElement* a, GstElement* b) {
    return same_text(fmt::format("Failed to link elements '{}' and '{}'", element_name(a), element_name(b)));
}

std::string pad_name(GstPad* pad) {
    gchar* name = gst_pad_get_name(pad);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

std::optional<Msg> pop_bus_error(GstBus* bus) {
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!msg) return std::nullopt;
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    std::string text = err && err->message ? err->message : "?";
    if (err) g_error_free(err);
    gst_message_unref(msg);
    return same_text(std::move(text));
}

void connect_sound_pad_added(GstElement* demux, GstElement* bin) {
    // On the heap because its address must stay valid until the handler is removed, when
    // free_weak_ref deletes it.
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, bin);
    g_signal_connect_data(demux, "pad-added", G_CALLBACK(on_sound_pad_added), ref, free_weak_ref, GConnectFlags(0));
}

} // namespace vorn::video
