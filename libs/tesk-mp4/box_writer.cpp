/*
 * Serialises boxes into byte vectors and writes a movie file through a stdio stream. Boxes are
 * built from the inside out, because each header holds the size of a payload that must already be
 * complete. Mp4Writer is used in the order start, add_video_track, write_sample, finish: sample
 * bytes go straight to disk, while an Entry per sample stays in memory until finish turns the
 * entries into tables. FileWriter's pos_ ties the two together, giving each sample's offset and,
 * at the end, the size of the media data.
 */
#include "tesk-mp4/box_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tesk::mp4 {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Saturates instead of wrapping: a duration of 2^32 + 5 is stored as 0xFFFFFFFF, not as 5.
std::uint32_t held_u32(std::uint64_t v) { return std::uint32_t(std::min(v, kU32Max)); }

// The parts are views, often of temporaries that last only until the end of the caller's full
// expression, so the result has to be a copy. The first pass adds up the sizes so that the second
// appends without reallocating.
ByteBuf concat(std::initializer_list<Bytes> parts) {
    ByteBuf out;
    std::size_t n = 0;
    for (Bytes p : parts) n += p.size();
    out.reserve(n);
    for (Bytes p : parts) put_bytes(out, p);
    return out;
}

// A track's length in the movie's time scale, without overflowing the product.
std::uint64_t to_movie_units(std::uint64_t t, std::uint32_t track_scale, std::uint32_t movie_scale) {
    // Whole seconds and the remainder are scaled apart. The remainder is below 2^32, so its
    // product with a 32-bit scale fits in 64 bits. With t = 100, track scale 30 and movie scale
    // 1000 this gives 3 * 1000 + 10 * 1000 / 30 = 3333, rounded down. track_scale must not be 0,
    // which add_video_track ensures.
    return t / track_scale * movie_scale + t % track_scale * movie_scale / track_scale;
}

// Packs three lowercase letters into 15 bits, five bits each, with 'a' as 1. "und" becomes 21, 14,
// 4, which is 0x55C4.
std::uint16_t packed_language(FourCc lang) {
    std::uint16_t v = 0;
    for (int i = 0; i < 3; ++i) v = std::uint16_t((v << 5) | ((lang.b[i] - 0x60) & 0x1F));
    return v;
}

} // namespace

void put_unity_matrix(ByteBuf& b) {
    // The diagonal is 1.0 three times, but the last element is a 2.30 number while the others are
    // 16.16, hence 0x40000000 instead of 0x00010000.
    for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) put_u32(b, v);
}

// Durations 1, 1, 1, 2 become the runs (3, 1) and (1, 2), written after a run count of 2. No
// samples gives just a count of 0.
ByteBuf time_to_sample_runs(const std::vector<std::uint32_t>& durations) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (std::uint32_t d : durations) {
        // A run whose 32-bit count is full is not extended; the next equal duration opens a new
        // run.
        if (!runs.empty() && runs.back().second == d && runs.back().first < kU32Max) ++runs.back().first;
        else runs.push_back({1, d});
    }
    ByteBuf b;
    put_u32(b, std::uint32_t(runs.size()));
    for (auto [n, d] : runs) {
        put_u32(b, n);
        put_u32(b, d);
    }
    return b;
}

ByteBuf make_box(FourCc type, Bytes payload) {
    ByteBuf b;
    b.reserve(8 + payload.size());
    // The size field counts its own 8-byte header, so a 5-byte payload is stored with size 13.
    put_u32(b, std::uint32_t(8 + payload.size()));
    put_fourcc(b, type);
    put_bytes(b, payload);
    return b;
}

ByteBuf make_full_box(FourCc type, std::uint8_t flags, Bytes payload) {
    ByteBuf p;
    p.reserve(4 + payload.size());
    // One 32-bit append covers the version byte and the three flag bytes, since `flags` fits in
    // the lowest byte.
    put_u32(p, flags);
    put_bytes(p, payload);
    return make_box(type, p);
}

// ---- file -------------------------------------------------------------------

Mp4Result<FileWriter> FileWriter::create(const std::filesystem::path& path) {
    FileWriter w;
    w.f_.reset(std::fopen(path.c_str(), "wb"));
    if (!w.f_) return Mp4Error::io_errno();
    // Must come before any other operation on the stream. With a null buffer the C library
    // allocates the memory itself, so nothing points into this object when it is moved.
    std::setvbuf(w.f_.get(), nullptr, _IOFBF, 8192);
    return w;
}

Mp4Result<bool> FileWriter::write(Bytes b) {
    if (!f_) return Mp4Error::io("file already closed");
    // An empty span may have a null data pointer, so fwrite is skipped for it. pos_ advances only
    // after a complete write.
    if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f_.get()) != b.size()) return Mp4Error::io_errno();
    pos_ += b.size();
    return true;
}

Mp4Result<bool> FileWriter::write_at(std::uint64_t offset, Bytes b) {
    if (!f_) return Mp4Error::io("file already closed");
    // Testing the offset first keeps the unsigned subtraction from wrapping. With 100 bytes
    // written, 16 bytes at offset 90 are refused because only 10 are left to overwrite.
    if (offset > pos_ || pos_ - offset < b.size()) return Mp4Error::io("write past the end of the file");
    if (fseeko(f_.get(), off_t(offset), SEEK_SET) != 0) return Mp4Error::io_errno();
    if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f_.get()) != b.size()) return Mp4Error::io_errno();
    // write relies on the stream standing at pos_, so the stream goes back there; pos_ itself does
    // not change, as no bytes were added.
    if (fseeko(f_.get(), off_t(pos_), SEEK_SET) != 0) return Mp4Error::io_errno();
    return true;
}

Mp4Result<bool> FileWriter::close() {
    if (!f_) return Mp4Error::io("file already closed");
    // Ownership is given up before closing so that the deleter cannot close the stream a second
    // time. From here on every call on this object reports a closed file, even if the close fails.
    std::FILE* f = f_.release();
    const bool flushed = std::fflush(f) == 0;
    // fclose runs even after a failed flush, to release the stream, and may overwrite errno. The
    // flush error is the first cause, so it is kept and put back before the error is built.
    const int flush_err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed) {
        errno = flush_err;
        return Mp4Error::io_errno();
    }
    if (!closed) return Mp4Error::io_errno();
    return true;
}

// ---- AVC configuration ----------------------------------------------------------

ByteBuf avc_decoder_config(Bytes sps, Bytes pps) {
    ByteBuf b;
    put_u8(b, 1);  // configuration version
    // Byte 0 of the SPS is the NAL header, so the three values copied here start at byte 1.
    put_u8(b, sps.size() > 1 ? sps[1] : 0);  // profile
    put_u8(b, sps.size() > 2 ? sps[2] : 0);  // profile compatibility
    put_u8(b, sps.size() > 3 ? sps[3] : 0);  // level
    // The low two bits hold the length size minus one, the six above are reserved ones. In the
    // next byte the low five bits are the SPS count under three reserved ones.
    put_u8(b, 0xFC | 3);                     // NAL lengths in 4 bytes
    put_u8(b, 0xE0 | 1);                     // one SPS
    // Only 16 bits are stored for each length; add_video_track refuses longer parameter sets.
    put_u16(b, std::uint32_t(sps.size()));
    put_bytes(b, sps);
    put_u8(b, 1);  // one PPS
    put_u16(b, std::uint32_t(pps.size()));
    put_bytes(b, pps);
    // The high profiles carry the picture format too; the encoder feeds 8-bit 4:2:0.
    const std::uint8_t profile = sps.size() > 1 ? sps[1] : 0;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        put_u8(b, 0xFC | 1);  // chroma 4:2:0
        put_u8(b, 0xF8 | 0);  // luma depth − 8
        put_u8(b, 0xF8 | 0);  // chroma depth − 8
        put_u8(b, 0);         // no SPS extension
    }
    return b;
}

// ---- writer -------------------------------------------------------------------

Mp4Result<Mp4Writer> Mp4Writer::start(FileWriter file, const FileType& type, std::uint32_t movie_timescale) {
    if (movie_timescale == 0) return Mp4Error::table("movie time scale 0");
    ByteBuf head;
    ByteBuf ftyp;
    put_fourcc(ftyp, type.major_brand);
    put_u32(ftyp, type.minor_version);
    for (FourCc c : type.compatible) put_fourcc(ftyp, c);
    put_bytes(head, make_box("ftyp", ftyp));

    Mp4Writer w;
    // Taken as an absolute file position later on, so the file must be handed over with nothing
    // written to it yet.
    w.mdat_start_ = head.size();
    // An empty "free" box and an "mdat" header sized later (see finish).
    put_u32(head, 8);
    put_fourcc(head, "free");
    // Size 0 means that a box runs to the end of the file, so until finish fills in the real size
    // the samples still lie inside a readable "mdat".
    put_u32(head, 0);
    put_fourcc(head, "mdat");
    if (auto r = file.write(head); !r) return r.error();
    w.file_ = std::move(file);
    w.movie_timescale_ = movie_timescale;
    return w;
}

Mp4Result<bool> Mp4Writer::add_video_track(const AvcTrackSpec& spec) {
    if (finished_) return Mp4Error::io("file already finished");
    // The track scale is a divisor in to_movie_units.
    if (spec.timescale == 0) return Mp4Error::table("track time scale 0");
    // Four bytes are the least that hold the NAL header and the three bytes copied into the
    // decoder configuration.
    if (spec.sps.size() < 4 || spec.pps.empty()) return Mp4Error::table("SPS or PPS too short");
    if (spec.sps.size() > 0xFFFF || spec.pps.size() > 0xFFFF) return Mp4Error::table("SPS or PPS too long");
    for (const TrackState& t : tracks_)
        if (t.spec.id == spec.id) return Mp4Error::table("track id used twice");
    // The end time starts at 0, so the first sample of a track must have decode time 0.
    tracks_.push_back({spec, {}, 0});
    return true;
}

std::uint64_t Mp4Writer::sample_count() const {
    std::uint64_t n = 0;
    for (const TrackState& t : tracks_) n += t.samples.size();
    return n;
}

Mp4Result<bool> Mp4Writer::write_sample(std::uint32_t track_id, std::uint64_t decode_time, std::uint32_t duration,
                                        bool sync, Bytes data) {
    if (finished_) return Mp4Error::io("file already finished");
    auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const TrackState& t) { return t.spec.id == track_id; });
    if (it == tracks_.end()) return Mp4Error::table("no track with this id");
    // The file stores durations, not times, so a gap or overlap could not be represented. After
    // durations 10 and 10 the only accepted decode time is 20.
    if (decode_time != it->end_time) return Mp4Error::table("decode time out of order");
    if (data.size() > kU32Max) return Mp4Error::table("sample larger than 4 GiB");
    // Read before the write, which moves the position past the sample. The entry is added only
    // once the write has succeeded, so the tables never list a sample that failed.
    const std::uint64_t offset = file_.position();
    if (auto r = file_.write(data); !r) return r.error();
    it->samples.push_back({offset, std::uint32_t(data.size()), duration, sync});
    it->end_time += duration;
    return true;
}

ByteBuf Mp4Writer::track_box(const TrackState& t) const {
    const std::uint64_t movie_duration = to_movie_units(t.end_time, t.spec.timescale, movie_timescale_);

    ByteBuf tkhd;
    put_u32(tkhd, 0);  // creation
    put_u32(tkhd, 0);  // modification
    put_u32(tkhd, t.spec.id);
    put_u32(tkhd, 0);
    // This duration is in movie units, whereas the one in "mdhd" below is in the track's own
    // units.
    put_u32(tkhd, held_u32(movie_duration));
    put_zeros(tkhd, 8);
    put_u16(tkhd, 0);  // layer
    put_u16(tkhd, 0);  // alternate group
    put_u16(tkhd, 0);  // volume
    put_u16(tkhd, 0);
    put_unity_matrix(tkhd);
    // A width of 1920 is stored as 0x07800000.
    put_u32(tkhd, std::uint32_t(t.spec.width) << 16);  // 16.16 fixed point
    put_u32(tkhd, std::uint32_t(t.spec.height) << 16);

    ByteBuf mdhd;
    put_u32(mdhd, 0);
    put_u32(mdhd, 0);
    put_u32(mdhd, t.spec.timescale);
    put_u32(mdhd, held_u32(t.end_time));
    put_u16(mdhd, packed_language(t.spec.language));
    put_u16(mdhd, 0);

    ByteBuf hdlr;
    put_u32(hdlr, 0);
    put_fourcc(hdlr, "vide");
    put_zeros(hdlr, 12);
    static constexpr char kHandlerName[] = "VideoHandler";
    hdlr.insert(hdlr.end(), kHandlerName, kHandlerName + sizeof kHandlerName);  // with its zero byte

    ByteBuf vmhd;
    put_u16(vmhd, 0);  // graphics mode: copy
    put_zeros(vmhd, 6);

    ByteBuf dref;
    put_u32(dref, 1);
    // Flag 1 says that the media is in this same file, so no location follows.
    put_bytes(dref, make_full_box("url ", 1, {}));

    // Visual sample entry "avc1" with its "avcC".
    ByteBuf avc1;
    put_zeros(avc1, 6);
    put_u16(avc1, 1);  // data reference index
    put_zeros(avc1, 16);
    put_u16(avc1, t.spec.width);
    put_u16(avc1, t.spec.height);
    put_u32(avc1, 0x00480000);  // 72 dpi
    put_u32(avc1, 0x00480000);
    put_u32(avc1, 0);
    put_u16(avc1, 1);  // frames per sample
    put_zeros(avc1, 32);  // compressor name
    put_u16(avc1, 0x0018);
    put_u16(avc1, 0xFFFF);
    put_bytes(avc1, make_box("avcC", avc_decoder_config(t.spec.sps, t.spec.pps)));
    ByteBuf stsd;
    put_u32(stsd, 1);
    put_bytes(stsd, make_box("avc1", avc1));

    std::vector<std::uint32_t> durations;
    durations.reserve(t.samples.size());
    for (const Entry& e : t.samples) durations.push_back(e.duration);
    const ByteBuf stts = time_to_sample_runs(durations);

    ByteBuf stss;
    std::uint32_t sync_count = 0;
    for (const Entry& e : t.samples) sync_count += e.sync;
    put_u32(stss, sync_count);
    // Sample numbers start at 1: sync samples at indices 0 and 30 are listed as 1 and 31.
    for (std::size_t i = 0; i < t.samples.size(); ++i)
        if (t.samples[i].sync) put_u32(stss, std::uint32_t(i + 1));

    ByteBuf stsc;
    if (t.samples.empty()) {
        put_u32(stsc, 0);
    } else {
        for (std::uint32_t v : {1u, 1u, 1u, 1u}) put_u32(stsc, v);  // every chunk holds one sample
    }

    ByteBuf stsz;
    // A common size of 0 announces that each sample's own size follows.
    put_u32(stsz, 0);
    put_u32(stsz, std::uint32_t(t.samples.size()));
    for (const Entry& e : t.samples) put_u32(stsz, e.size);

    // Offsets never decrease within a track, so the last one decides whether the whole table needs
    // 64-bit entries.
    const bool wide = !t.samples.empty() && t.samples.back().offset > kU32Max;
    ByteBuf co;
    put_u32(co, std::uint32_t(t.samples.size()));
    for (const Entry& e : t.samples) {
        if (wide) put_u64(co, e.offset);
        else put_u32(co, std::uint32_t(e.offset));
    }

    ByteBuf stbl_children = concat({make_full_box("stsd", 0, stsd), make_full_box("stts", 0, stts)});
    // Without a sync-sample table every sample counts as sync.
    if (sync_count != t.samples.size()) put_bytes(stbl_children, make_full_box("stss", 0, stss));
    put_bytes(stbl_children, make_full_box("stsc", 0, stsc));
    put_bytes(stbl_children, make_full_box("stsz", 0, stsz));
    put_bytes(stbl_children, make_full_box(wide ? "co64" : "stco", 0, co));

    const ByteBuf minf = make_box("minf", concat({make_full_box("vmhd", 1, vmhd),
                                                  make_box("dinf", make_full_box("dref", 0, dref)),
                                                  make_box("stbl", stbl_children)}));
    const ByteBuf mdia =
        make_box("mdia", concat({make_full_box("mdhd", 0, mdhd), make_full_box("hdlr", 0, hdlr), minf}));
    // Flags 3 mark the track as enabled and used in the movie.
    return make_box("trak", concat({make_full_box("tkhd", 3, tkhd), mdia}));
}

// The movie lasts as long as its longest track once all are converted to movie units. The next
// free id is one above the highest in use: ids 1 and 4 give 5, and no tracks give 1.
ByteBuf Mp4Writer::movie_box() const {
    std::uint64_t duration = 0;
    for (const TrackState& t : tracks_)
        duration = std::max(duration, to_movie_units(t.end_time, t.spec.timescale, movie_timescale_));
    std::uint32_t next_id = 1;
    for (const TrackState& t : tracks_) next_id = std::max(next_id, t.spec.id + 1);

    ByteBuf mvhd;
    put_u32(mvhd, 0);
    put_u32(mvhd, 0);
    put_u32(mvhd, movie_timescale_);
    put_u32(mvhd, held_u32(duration));
    put_u32(mvhd, 0x00010000);  // rate 1.0
    put_u16(mvhd, 0x0100);      // volume 1.0
    put_zeros(mvhd, 10);
    put_unity_matrix(mvhd);
    put_zeros(mvhd, 24);
    put_u32(mvhd, next_id);

    ByteBuf children = make_full_box("mvhd", 0, mvhd);
    for (const TrackState& t : tracks_) put_bytes(children, track_box(t));
    return make_box("moov", children);
}

Mp4Result<bool> Mp4Writer::finish() {
    if (finished_) return Mp4Error::io("file already finished");
    // Set before any output, so a finish that fails halfway cannot be repeated and no more samples
    // are accepted.
    finished_ = true;
    // Counts the 8-byte "mdat" header but not the "free" box. With a 24-byte "ftyp" the samples
    // start at 40; after 1000 bytes of samples the position is 1040 and the size 1040 - 32 = 1008.
    const std::uint64_t mdat_size = file_.position() - (mdat_start_ + 8);
    ByteBuf header;
    if (mdat_size <= kU32Max) {
        put_u32(header, std::uint32_t(mdat_size));
        put_fourcc(header, "mdat");
        if (auto r = file_.write_at(mdat_start_ + 8, header); !r) return r.error();
    } else {
        // The 64-bit form takes the "free" box's place: one 16-byte header.
        put_u32(header, 1);
        put_fourcc(header, "mdat");
        // The header now starts 8 bytes earlier, so the size grows by 8. The samples stay where
        // they are and their recorded offsets remain valid.
        put_u64(header, mdat_size + 8);
        if (auto r = file_.write_at(mdat_start_, header); !r) return r.error();
    }
    // Goes after the last sample, because write_at has returned the stream to the end.
    if (auto r = file_.write(movie_box()); !r) return r.error();
    return file_.close();
}

} // namespace tesk::mp4
