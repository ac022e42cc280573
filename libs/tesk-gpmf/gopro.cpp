#include "tesk-gpmf/gopro.h"

#include <fmt/format.h>

#include <algorithm>

namespace tesk::gpmf {

std::string GpmfError::text() const {
    if (kind == Kind::NoTrack) return "no GPMF telemetry track ('gpmd') in this file";
    return mp4.text();
}

const GpmfSeries* GpmfTelemetry::stream_by_fourcc(std::uint32_t fourcc) const {
    for (const GpmfSeries& s : series)
        if (s.fourcc == fourcc) return &s;
    return nullptr;
}

void append_payload(const RawPayload& p, std::vector<PayloadRecord>& records, GpmfTelemetry& out) {
    const std::size_t first_record = records.size();
    std::vector<std::uint64_t> offsets = find_devc_offsets(p.bytes);
    const std::vector<std::uint64_t> mended = find_damaged_devc(p.bytes, offsets);
    if (!mended.empty()) {
        offsets.insert(offsets.end(), mended.begin(), mended.end());
        std::sort(offsets.begin(), offsets.end());
    }
    bool read = false, lost_device = false;
    for (std::uint64_t off : offsets) {
        KlvCursor cur{p.bytes, off};
        auto item = klv_next(cur);
        if (!item) continue;
        // A device container whose key was damaged is read when its layout
        // holds together and all of it reads; otherwise it is lost, and said.
        const std::uint32_t was = item->key;
        item->key = key("DEVC");
        auto dev = parse_devc(*item);
        if (was != key("DEVC") && dev && (dev->damaged || has_bad_item(dev->faults) || !walks_whole(item->data, true)))
            dev.reset();
        if (!dev) {
            out.faults.push_back({GpmfFault::Kind::BadItem, was, p.time});
            lost_device = true;
            continue;
        }
        if (was != key("DEVC")) out.faults.push_back({GpmfFault::Kind::MendedKey, was, p.time, key("DEVC")});
        read = true;
        for (GpmfFault f : dev->faults) {
            f.time = p.time;
            out.faults.push_back(f);
        }
        if (out.device_name.empty()) out.device_name = dev->name;
        collect_disp_samples(*item, p.time, p.duration, out.disp_samples);
        records.push_back({std::move(*dev), p.time, p.duration});
    }
    // The streams of a lost device are missing from the payload: the
    // devices read beside it say the payload is damaged, so that the
    // streams the payloads around hold are named lost.
    if (lost_device)
        for (std::size_t r = first_record; r < records.size(); ++r) records[r].device.damaged = true;
    // A cut or overwritten payload holds no whole device container: its
    // time is a gap in every series.
    if (!read && !p.bytes.empty()) out.faults.push_back({GpmfFault::Kind::LostPayload, 0, p.time});
}

void finish_telemetry(std::vector<PayloadRecord>& records, GpmfTelemetry& out) {
    for (GpmfFault& f : drop_stray_streams(records)) out.faults.push_back(f);
    for (GpmfFault& f : lost_streams(records, out.faults)) out.faults.push_back(f);
    out.series = build_series(records);
    out.payload_count = records.size();
}

GpmfResult<GpmfTelemetry> read_gpmf_telemetry(mp4::Mp4Info mp4) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < mp4.tracks.size(); ++i) {
        const mp4::Track& t = mp4.tracks[i];
        if (t.codec == FourCc("gpmd") || t.kind.tag == mp4::TrackKind::Metadata) {
            index = i;
            break;
        }
    }
    if (!index) return GpmfError::no_track();
    if (*index >= mp4.tracks.size()) return GpmfError(mp4::Mp4Error::table("track index out of range"));
    const mp4::Track& track = mp4.tracks[*index];

    GpmfTelemetry out;
    const double timescale = track.timescale <= 1 ? 1.0 : double(track.timescale);
    out.duration_s = track.timescale == 0 ? 0.0 : double(track.duration) / double(track.timescale);
    if (mp4.udta.gpmf) out.camera = read_camera_meta(*mp4.udta.gpmf);

    // Each payload is parsed as soon as it is read: the records own everything
    // they keep, so one buffer serves every sample and only the metadata
    // track's bytes are ever read.
    std::vector<PayloadRecord> records;
    std::vector<std::uint8_t> buf;
    for (const mp4::Sample& s : track.samples) {
        // Checked against the file before the buffer is sized by the declared size.
        if (s.offset > mp4.file_size || mp4.file_size - s.offset < s.size)
            return GpmfError(mp4::Mp4Error::io(
                fmt::format("sample {} at offset {} runs past the end of the file", s.index, s.offset)));
        if (auto r = mp4.reader.seek(s.offset); !r) return GpmfError(r.error());
        buf.resize(s.size);
        if (auto r = mp4.reader.read_exact(buf.data(), buf.size()); !r) return GpmfError(r.error());
        append_payload({buf, double(s.decode_time) / timescale, double(s.duration) / timescale}, records, out);
    }
    finish_telemetry(records, out);
    return out;
}

GpmfResult<GpmfTelemetry> read_gpmf_file_path(const std::filesystem::path& path) {
    auto info = mp4::open_mp4_file(path);
    if (!info) return GpmfError(info.error());
    return read_gpmf_telemetry(std::move(info.value()));
}

GpmfResult<GpmfTelemetry> read_gpmf_file_str(const std::string& path) {
    return read_gpmf_file_path(std::filesystem::path(path));
}

} // namespace tesk::gpmf
