#pragma once
// Looks inside a running GStreamer pipeline: which demultiplexer pads it linked.
#include <gst/gst.h>

#include <cstring>
#include <optional>

namespace vorn::test {

// Whether the demultiplexer of `pipeline` has linked its pad `name`; none
// when it has no such pad.
inline std::optional<bool> demux_pad_linked(GstElement* pipeline, const char* name) {
    GstElement* demux = nullptr;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!demux && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        if (f && std::strcmp(GST_OBJECT_NAME(f), "qtdemux") == 0) demux = GST_ELEMENT(gst_object_ref(e));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    if (!demux) return std::nullopt;
    GstPad* pad = gst_element_get_static_pad(demux, name);
    gst_object_unref(demux);
    if (!pad) return std::nullopt;
    const bool linked = gst_pad_is_linked(pad);
    gst_object_unref(pad);
    return linked;
}

} // namespace vorn::test
