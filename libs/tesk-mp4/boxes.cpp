/*
 * Reads boxes from bytes in memory and turns them into movie, track and user-data values.
 * Everything rests on next_box, which steps a cursor over sibling boxes; find_box and
 * find_box_path search with it, and the parsers then read big-endian fields at fixed offsets after
 * checking the length. Payloads are views into the caller's bytes, so they last only as long as
 * those do, while configurations and user data are copied out. Missing or short input yields an
 * empty optional, an error or default values, depending on the function.
 */
#include "tesk-mp4/boxes.h"

#include <fmt/format.h>

#include "tesk-mp4/text.h"

namespace tesk {

std::string FourCc::to_string() const {
    std::string s;
    for (std::uint8_t c : b) {
        // Bytes outside printable ASCII become escapes, so a type starting with byte 0xA9 prints
        // as \xa9 followed by its other three letters.
        if (c >= 32 && c <= 126) s += char(c);
        else s += fmt::format("\\x{:02x}", c);
    }
    return s;
}

} // namespace tesk

namespace tesk::mp4 {

std::string Mp4Error::text() const {
    switch (kind) {
    case Kind::Io: return fmt::format("I/O error: {}", detail);
    case Kind::NotMp4: return "not an MP4/MOV file";
    case Kind::NoMoov: return "no 'moov' box found";
    case Kind::InvalidSize:
        return fmt::format("box '{}' at offset {} declares invalid size {}", box.to_string(), offset, size);
    case Kind::Truncated: return fmt::format("box '{}' at offset {} is truncated", box.to_string(), offset);
    case Kind::InconsistentSampleTable: return fmt::format("inconsistent sample table: {}", detail);
    }
    return {};
}

// Returns no value both at the end of the range and at a malformed header, so callers cannot tell
// the two apart. The cursor moves only on success.
std::optional<Mp4Box> next_box(BoxCursor& cur) {
    const std::uint64_t len = cur.range.size();
    // Checking pos against len first keeps the unsigned subtraction from wrapping.
    if (cur.pos > len || len - cur.pos < 8) return std::nullopt;
    const std::uint8_t* p = cur.range.data() + cur.pos;
    std::uint64_t size = be32(p);
    std::uint64_t header = 8;
    // Size 1 means that the real size follows the type as 64 bits, making the header 16 bytes;
    // size 0 means that the box fills the rest of the range.
    if (size == 1) {
        if (len - cur.pos < 16) return std::nullopt;
        size = be64(p + 8);
        header = 16;
    } else if (size == 0) {
        size = len - cur.pos;
    }
    // A size below the header length would make the payload length wrap and could stop the cursor
    // from advancing. Past this check each step moves at least 8 bytes, so loops over boxes end.
    if (size < header || size > len - cur.pos) return std::nullopt;
    Mp4Box box;
    box.type = FourCc::from(p + 4);
    // Relative to the start of the cursor's range, which is the file offset only when the range is
    // the whole file.
    box.offset = cur.pos;
    box.size = size;
    box.payload = cur.range.subspan(cur.pos + header, size - header);
    cur.pos += size;
    return box;
}

// Returns the payload of the first match among direct siblings. A malformed box ends the search,
// so a match behind it is not found.
std::optional<Bytes> find_box(Bytes range, FourCc type) {
    BoxCursor cur{range};
    while (auto box = next_box(cur))
        if (box->type == type) return box->payload;
    return std::nullopt;
}

// Each type is looked up inside the payload found for the one before, always following the first
// match without going back to try a later sibling. An empty list returns the range itself.
std::optional<Bytes> find_box_path(Bytes range, std::initializer_list<FourCc> types) {
    Bytes at = range;
    for (FourCc t : types) {
        auto next = find_box(at, t);
        if (!next) return std::nullopt;
        at = *next;
    }
    return at;
}

Mp4Result<MovieHeader> parse_mvhd(Bytes moov) {
    auto mvhd = find_box(moov, "mvhd");
    if (!mvhd) return Mp4Error::no_moov();
    if (mvhd->size() < 4) return Mp4Error::truncated("mvhd", 0);
    return mvhd_fields(*mvhd);
}

MovieHeader mvhd_fields(Bytes b) {
    MovieHeader h;
    if (b.empty()) return h;
    const std::uint8_t* p = b.data();
    // Version 1 has 64-bit times, which puts the time scale at 4 + 8 + 8 = 20; with 32-bit times
    // it is at 4 + 4 + 4 = 12. Each field has its own length check, so a short box fills what it
    // can and leaves the other defaults.
    if (b[0] == 1) {
        if (b.size() >= 12) h.creation_time = be64(p + 4);
        if (b.size() >= 24) h.timescale = be32(p + 20);
        if (b.size() >= 32) h.duration = be64(p + 24);
    } else {
        if (b.size() >= 8) h.creation_time = be32(p + 4);
        if (b.size() >= 16) h.timescale = be32(p + 12);
        if (b.size() >= 20) h.duration = be32(p + 16);
    }
    return h;
}

TrackKind TrackKind::from_handler(FourCc h) {
    if (h == FourCc("vide")) return {Video, h};
    if (h == FourCc("soun")) return {Audio, h};
    if (h == FourCc("tmcd")) return {Timecode, h};
    if (h == FourCc("meta")) return {Metadata, h};
    return {Other, h};
}

std::string decode_handler_name(Bytes b) {
    if (b.empty()) return {};
    std::size_t n = b[0];
    // The name may be a counted string or a zero-terminated one. A first byte of 12 followed by at
    // least 12 bytes of valid UTF-8 is taken as a count. In a plain "VideoHandler" the first byte
    // is 'V', or 86, more than the bytes present, so the text is read up to its zero byte.
    if (n != 0 && n < b.size() && utf8_clean(b.subspan(1, n)))
        return std::string(reinterpret_cast<const char*>(b.data() + 1), n);
    std::size_t end = 0;
    while (end < b.size() && b[end] != 0) ++end;
    return utf8_lossy(b.first(end));
}

namespace {

bool is_visual(FourCc c) {
    return c == FourCc("avc1") || c == FourCc("avc3") || c == FourCc("hvc1") || c == FourCc("hev1") ||
           c == FourCc("av01") || c == FourCc("vp09");
}

bool is_config(FourCc c) {
    return c == FourCc("avcC") || c == FourCc("hvcC") || c == FourCc("av1C") || c == FourCc("vpcC") ||
           c == FourCc("esds");
}

// Trimmed text of a user-data box: up to the first zero byte, lossy UTF-8.
std::string udta_text(Bytes b) {
    std::size_t end = 0;
    while (end < b.size() && b[end] != 0) ++end;
    return trim_unicode(utf8_lossy(b.first(end)));
}

} // namespace

std::optional<SampleDescription> parse_stsd(Bytes stbl) {
    auto stsd = find_box(stbl, "stsd");
    // Four bytes of version and flags and a 32-bit entry count come before the first entry, whose
    // size is at offset 8. Only that entry is read.
    if (!stsd || stsd->size() < 12 || be32(stsd->data() + 4) == 0) return std::nullopt;
    const std::uint64_t s = be32(stsd->data() + 8);
    // The entry needs 8 bytes for its size and type. `s` is 64 bits wide, so 8 + s cannot wrap.
    if (s < 8 || stsd->size() < 8 + s) return std::nullopt;
    // Everything below stays inside the first entry's own bytes.
    Bytes entry = stsd->subspan(8, s);
    SampleDescription d;
    d.codec = FourCc::from(entry.data() + 4);
    std::uint64_t children = s;  // no children
    // A visual entry has 86 fixed bytes before its child boxes. One that has the picture size but
    // ends earlier still gives width and height, just no configuration.
    if (is_visual(d.codec)) {
        if (s < 36) return std::nullopt;
        d.width = be16(entry.data() + 32);
        d.height = be16(entry.data() + 34);
        if (s >= 86) children = 86;
    } else {
        // Other entries are read with the sound layout, where the version sets the length of the
        // fixed part: 36 bytes, 52 for version 1 and 72 for version 2. If the entry is too short
        // for that, `children` stays equal to `s` and the search below is skipped.
        std::uint16_t version = s >= 18 ? be16(entry.data() + 16) : 0;
        if (version == 1) { if (s > 51) children = 52; }
        else if (version == 2) { if (s > 71) children = 72; }
        else if (s > 35) children = 36;
    }
    if (children < s) {
        BoxCursor cur{entry.subspan(children)};
        while (auto box = next_box(cur)) {
            if (is_config(box->type)) {
                // The first configuration box wins; its payload is copied unparsed for
                // Track::bit_depth to look into.
                d.config.emplace(box->payload.begin(), box->payload.end());
                break;
            }
            if (cur.range.size() - cur.pos < 8) break;
        }
    }
    return d;
}

// Header, media header, handler and sample table are required, and a missing one rejects the whole
// track. The sample description and the edit list are optional and leave their fields at the
// defaults.
std::optional<Track> parse_trak(Bytes trak, std::uint64_t data_limit) {
    Track t;
    auto tkhd = find_box(trak, "tkhd");
    if (!tkhd) return std::nullopt;
    // The id follows two times, which are 64 bits each in version 1 and 32 bits otherwise: 4 + 16
    // = 20 against 4 + 8 = 12.
    if (!tkhd->empty() && (*tkhd)[0] == 1) {
        if (tkhd->size() < 24) return std::nullopt;
        t.id = be32(tkhd->data() + 20);
    } else {
        if (tkhd->size() < 16) return std::nullopt;
        t.id = be32(tkhd->data() + 12);
    }

    auto mdia = find_box(trak, "mdia");
    if (!mdia) return std::nullopt;
    auto mdhd = find_box(*mdia, "mdhd");
    if (!mdhd) return std::nullopt;
    if (!mdhd->empty() && (*mdhd)[0] == 1) {
        if (mdhd->size() < 32) return std::nullopt;
        t.timescale = be32(mdhd->data() + 20);
        t.duration = be64(mdhd->data() + 24);
    } else {
        if (mdhd->size() < 20) return std::nullopt;
        t.timescale = be32(mdhd->data() + 12);
        t.duration = be32(mdhd->data() + 16);
    }

    auto hdlr = find_box(*mdia, "hdlr");
    if (!hdlr || hdlr->size() < 12) return std::nullopt;
    t.kind = TrackKind::from_handler(FourCc::from(hdlr->data() + 8));
    // The name starts after version and flags, a 4-byte field, the handler type and 12 reserved
    // bytes. A box without it is still accepted.
    if (hdlr->size() > 24) t.handler_name = decode_handler_name(hdlr->subspan(24));

    auto stbl = find_box_path(*mdia, {"minf", "stbl"});
    if (!stbl) return std::nullopt;
    auto samples = parse_sample_table(*stbl, data_limit);
    if (!samples) return std::nullopt;
    t.samples = std::move(samples.value());

    if (auto d = parse_stsd(*stbl)) {
        t.codec = d->codec;
        t.width = d->width;
        t.height = d->height;
        t.codec_config = std::move(d->config);
    }

    // Only the first edit is used. Entries start at byte 8 with a duration, so the media time is
    // at 12, or at 16 when the duration has 64 bits.
    if (auto elst = find_box_path(trak, {"edts", "elst"}); elst && elst->size() >= 8 && be32(elst->data() + 4) != 0) {
        if ((*elst)[0] == 1) {
            if (elst->size() >= 24) t.media_time = std::int64_t(be64(elst->data() + 16));
        } else if (elst->size() >= 16) {
            // The value is signed: 0xFFFFFFFF must be read as -1, the mark of an empty edit, not
            // as 4294967295.
            t.media_time = std::int32_t(be32(elst->data() + 12));
        }
    }
    return t;
}

std::optional<std::uint8_t> Track::bit_depth() const {
    if (!codec_config) return std::nullopt;
    const auto& c = *codec_config;
    if (codec == FourCc("avc1") || codec == FourCc("avc3")) {
        if (c.size() < 2) return std::nullopt;
        return (c[1] == 110 || c[1] == 122 || c[1] == 244) ? 10 : 8;
    }
    if (codec == FourCc("hvc1") || codec == FourCc("hev1")) {
        if (c.size() < 18) return std::nullopt;
        // The low three bits hold the luma depth minus 8, so a byte of 0xFA gives 8 + 2 = 10.
        return std::uint8_t(8 + (c[17] & 7));
    }
    if (codec == FourCc("av01")) {
        if (c.size() < 3) return std::nullopt;
        // Bit 0x40 marks a high bit depth and 0x20 then chooses 12 over 10; without the first, the
        // second is ignored.
        if (!(c[2] & 0x40)) return 8;
        return (c[2] & 0x20) ? 12 : 10;
    }
    if (codec == FourCc("vp09")) {
        if (c.size() < 7) return std::nullopt;
        // The payload starts with four bytes of version and flags, then profile and level, so the
        // depth is in the upper half of byte 6: 0xA0 gives 10. Values below 8 are treated as
        // unknown.
        std::uint8_t d = c[6] >> 4;
        if (d >= 8) return d;
        return std::nullopt;
    }
    return std::nullopt;
}

UdtaInfo parse_udta(Bytes udta) {
    UdtaInfo u;
    BoxCursor cur{udta};
    // Stops at the first malformed box and keeps what was found before it. When a known type
    // occurs twice the later one replaces the earlier, while unknown types are all collected in
    // order.
    while (auto box = next_box(cur)) {
        const FourCc t = box->type;
        if (t == FourCc("FIRM")) {
            u.firmware = udta_text(box->payload);
        } else if (t == FourCc("LENS")) {
            u.lens = udta_text(box->payload);
        } else if (t == FourCc("\xa9xyz")) {
            // The text is preceded by a 16-bit length and a 16-bit language code, which are
            // skipped. A payload too short to hold them gives an empty location.
            u.location = box->payload.size() < 4 ? std::string() : udta_text(box->payload.subspan(4));
        } else if (t == FourCc("GPMF")) {
            u.gpmf.emplace(box->payload.begin(), box->payload.end());
        } else if (t == FourCc("free") || t == FourCc("skip")) {
        } else {
            u.other.emplace_back(t, std::vector<std::uint8_t>(box->payload.begin(), box->payload.end()));
        }
    }
    return u;
}

} // namespace tesk::mp4
