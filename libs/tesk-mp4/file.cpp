/*
 * Walks the top-level boxes of an MP4/MOV file through one buffered reader until it meets the
 * movie box. From there, one route loads that box whole and hands its bytes to the in-memory
 * parsers, while the other steps through its children on disk and stops at the movie header. Both
 * share a header check against the end of the enclosing range, so adding a box's size to a
 * position cannot pass that end. The reader has a single file position that every call moves, so
 * each box read starts with a seek.
 */
#include "tesk-mp4/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tesk::mp4 {

namespace {

// Subtracted from a movie header time to get Unix seconds: 3082844800 becomes 1000000000, and a
// time before 1970 comes out negative.
constexpr std::int64_t kMacToUnix = 2082844800;  // seconds from 1904-01-01 to 1970-01-01

} // namespace

Mp4Result<FileReader> FileReader::open(const std::filesystem::path& path) {
    FileReader r;
    r.f_.reset(std::fopen(path.c_str(), "rb"));
    if (!r.f_) return Mp4Error::io_errno();
    std::setvbuf(r.f_.get(), nullptr, _IOFBF, 8192);
    return r;
}

// Leaves the position at the end of the file, so a caller has to seek before its next read.
Mp4Result<std::uint64_t> FileReader::size() {
    if (fseeko(f_.get(), 0, SEEK_END) != 0) return Mp4Error::io_errno();
    off_t end = ftello(f_.get());
    if (end < 0) return Mp4Error::io_errno();
    return std::uint64_t(end);
}

Mp4Result<bool> FileReader::seek(std::uint64_t offset) {
    if (offset > std::uint64_t(INT64_MAX) || fseeko(f_.get(), off_t(offset), SEEK_SET) != 0) {
        // An offset this large never reached fseeko, so errno is set by hand for io_errno to have
        // a matching text.
        if (offset > std::uint64_t(INT64_MAX)) errno = EINVAL;
        return Mp4Error::io_errno();
    }
    return true;
}

Mp4Result<std::size_t> FileReader::read_some(std::uint8_t* out, std::size_t n) {
    std::size_t got = std::fread(out, 1, n, f_.get());
    // fread also returns a short count at the end of the file; ferror tells a real failure from
    // that.
    if (got < n && std::ferror(f_.get())) return Mp4Error::io_errno();
    return got;
}

Mp4Result<bool> FileReader::read_exact(std::uint8_t* out, std::size_t n) {
    auto got = read_some(out, n);
    if (!got) return got.error();
    if (*got < n) return Mp4Error::io("unexpected end of file");
    return true;
}

namespace {

// Where a box's payload lies in the file.
struct BoxSpan {
    std::uint64_t payload = 0;  // file offset
    std::uint64_t size = 0;     // payload bytes
};

// A box header at `pos`, whose box must end by `limit`. None at a header that
// does not fit (`fits` false: fewer than 8 bytes left, or a 64-bit size cut).
struct BoxHeader {
    FourCc type;
    std::uint64_t size = 0, header = 8;
};
// Needs `pos` at or below `limit`, since the unsigned `limit - pos` would wrap otherwise. Up to 16
// bytes are fetched at once, which covers both the short header and the one with a 64-bit size.
Mp4Result<std::optional<BoxHeader>> read_box_header(FileReader& reader, std::uint64_t pos, std::uint64_t limit) {
    if (auto s = reader.seek(pos); !s) return s.error();
    std::uint8_t h[16];
    const std::size_t want = std::size_t(std::min<std::uint64_t>(16, limit - pos));
    auto got = reader.read_some(h, want);
    if (!got) return got.error();
    if (*got < 8) return std::optional<BoxHeader>{};
    BoxHeader b;
    b.size = be32(h);
    b.type = FourCc::from(h + 4);
    if (b.size == 1) {
        if (*got < 16) return std::optional<BoxHeader>{};
        b.size = be64(h + 8);
        b.header = 16;
    } else if (b.size == 0) {
        // A stored size of 0 means the box runs to the end of its range: at position 100 with
        // limit 1000 it becomes 900.
        b.size = limit - pos;
    }
    // The lower bound keeps `size - header` from wrapping and makes each step of a walk move
    // forward. Comparing with `limit - pos`, not `pos + size` with `limit`, avoids overflow on a
    // huge 64-bit size.
    if (b.size < b.header || b.size > limit - pos) return Mp4Error::invalid_size(b.type, pos, b.size);
    return std::optional<BoxHeader>{b};
}

// The top-level walk to "moov", noting the brand of "ftyp" on the way.
Mp4Result<BoxSpan> find_moov(FileReader& reader, std::uint64_t len, FourCc& brand) {
    if (len < 8) return Mp4Error::not_mp4();
    std::uint64_t pos = 0;
    bool walked_any = false;
    for (;;) {
        auto head = read_box_header(reader, pos, len);
        if (!head) return head.error();
        // At least 8 bytes are left whenever this runs, so a missing header here normally means a
        // 64-bit size cut by the end of the file. If that is the very first box, nothing has shown
        // the file to be MP4 at all.
        if (!*head) return walked_any ? Mp4Error::no_moov() : Mp4Error::not_mp4();
        const BoxHeader b = **head;
        walked_any = true;
        if (b.type == FourCc("ftyp")) {
            // The brand must come from this box's own payload, not the next box.
            if (b.size - b.header >= 4) {
                if (auto s = reader.seek(pos + b.header); !s) return s.error();
                std::uint8_t f[4];
                if (auto r = reader.read_exact(f, 4); !r) return r.error();
                brand = FourCc::from(f);
            }
        } else if (b.type == FourCc("moov")) {
            return BoxSpan{pos + b.header, b.size - b.header};
        }
        pos += b.size;
        // A tail of fewer than 8 bytes cannot hold a header and ends the search. So does a box
        // other than moov whose size was stored as 0, because it takes up the rest of the file.
        if (len - pos < 8) return Mp4Error::no_moov();
    }
}

} // namespace

Mp4Result<Mp4Info> read_mp4_info(FileReader reader) {
    auto file_size = reader.size();
    if (!file_size) return file_size.error();
    const std::uint64_t len = *file_size;
    FourCc brand;
    auto span = find_moov(reader, len, brand);
    if (!span) return span.error();
    // Its size is checked against the file, so this buffer is backed by real bytes.
    std::vector<std::uint8_t> moov(span->size);
    if (auto s = reader.seek(span->payload); !s) return s.error();
    if (auto r = reader.read_exact(moov.data(), moov.size()); !r) return r.error();

    Bytes payload(moov);
    auto mvhd = parse_mvhd(payload);
    if (!mvhd) return mvhd.error();

    // The open file moves into the result here, so nothing below may read through `reader`; the
    // rest works on the bytes in `moov`.
    Mp4Info info{FourCc{}, std::nullopt, 0, 0, {}, {}, 0, std::move(reader)};
    info.major_brand = brand;
    info.file_size = len;
    // Zero counts as "not set" and leaves the optional empty instead of giving a date in 1904.
    if (mvhd->creation_time != 0) info.creation_time = std::int64_t(mvhd->creation_time) - kMacToUnix;
    info.timescale = mvhd->timescale;
    info.duration = mvhd->duration;
    BoxCursor cur{payload};
    while (auto box = next_box(cur)) {
        if (box->type != FourCc("trak")) continue;
        // A track that yields nothing is left out without failing the file, so `tracks` can be
        // shorter than the number of trak boxes.
        if (auto t = parse_trak(box->payload, len)) info.tracks.push_back(std::move(*t));
    }
    if (auto udta = find_box(payload, "udta")) info.udta = parse_udta(*udta);
    return info;
}

Mp4Result<Mp4Info> open_mp4_file(const std::filesystem::path& path) {
    auto r = FileReader::open(path);
    if (!r) return r.error();
    return read_mp4_info(std::move(r.value()));
}

Mp4Result<MovieTimes> read_movie_times(const std::filesystem::path& path) {
    auto opened = FileReader::open(path);
    if (!opened) return opened.error();
    FileReader& reader = opened.value();
    auto file_size = reader.size();
    if (!file_size) return file_size.error();
    FourCc brand;
    auto moov = find_moov(reader, *file_size, brand);
    if (!moov) return moov.error();
    const std::uint64_t end = moov->payload + moov->size;
    // `end - pos` cannot wrap, because each accepted size fits within what is left.
    for (std::uint64_t pos = moov->payload; end - pos >= 8;) {
        auto head = read_box_header(reader, pos, end);
        if (!head) return head.error();
        if (!*head) break;
        const BoxHeader b = **head;
        if (b.type == FourCc("mvhd")) {
            if (b.size - b.header < 4) return Mp4Error::truncated("mvhd", 0);
            // Version 1 holds its times in the first 32 bytes; nothing past them is read.
            std::uint8_t buf[32];
            // Version 1 takes 4 bytes of version and flags, 8 + 8 of times, 4 of timescale and 8
            // of duration, 32 in all. A smaller box is read to its own end, never into the next
            // one.
            const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof buf, b.size - b.header));
            if (auto s = reader.seek(pos + b.header); !s) return s.error();
            if (auto r = reader.read_exact(buf, n); !r) return r.error();
            const MovieHeader h = mvhd_fields(Bytes(buf, n));
            MovieTimes t;
            if (h.creation_time != 0) t.creation_time = std::int64_t(h.creation_time) - kMacToUnix;
            t.timescale = h.timescale;
            t.duration = h.duration;
            return t;
        }
        pos += b.size;
    }
    return Mp4Error::no_moov();
}

} // namespace tesk::mp4
