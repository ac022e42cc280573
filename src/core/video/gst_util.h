#pragma once
// Small GStreamer helpers shared by the decoding pipeline, the video sound
// and the sound-track extraction. Included by their .cpp files only: it
// brings GStreamer's headers.
#include <filesystem>
#include <optional>
#include <string>

#include <gst/gst.h>

#include "base/result.h"

namespace vorn::video {

// A new element of `factory`; "Failed to find element factory …" when none.
Result<GstElement*> make_element(const char* factory);
// A file source reading `path`: the path reaches GStreamer through the
// "location" property only, as text with invalid sequences replaced.
Result<GstElement*> make_file_source(const std::filesystem::path& path);
// A bin from a pipeline description written by this program (element names
// and numbers only), with ghost pads for its unlinked pads.
Result<GstElement*> parse_bin(const std::string& description);

// Drops a reference that may still be floating.
void drop_element(GstElement* element);

// Creates the file source and the demultiplexer, adds them and `branch` (the
// rest of the pipeline, whose reference this takes) to `pipeline` and links
// source to demultiplexer. The demultiplexer, owned by the pipeline.
Result<GstElement*> add_source_and_demux(GstElement* pipeline, const std::filesystem::path& path, GstElement* branch);
// "Failed to link elements 'a' and 'b'".
Msg link_refused(GstElement* a, GstElement* b);

std::string pad_name(GstPad* pad);
// Takes messages off the bus, discarding the others, until an error: its text.
std::optional<Msg> pop_bus_error(GstBus* bus);

// The "pad-added" handler of the sound pipelines: the demultiplexer's pad
// "audio_0" (and no other) is linked to the "sink" pad of the bin kept in
// `bin` (a weak reference, freed with the handler). A refused link is not
// reported here: the sound stays silent or GStreamer posts an error.
void connect_sound_pad_added(GstElement* demux, GstElement* bin);

} // namespace vorn::video
