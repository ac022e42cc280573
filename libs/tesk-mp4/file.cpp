#include "tesk-mp4/file.h"

#include <cerrno>
#include <cstring>

namespace tesk::mp4 {

namespace {

constexpr std::int64_t kMacToUnix = 2082844800;  // seconds from 1904-01-01 to 1970-01-01

} // namespace

Mp4Result<FileReader> FileReader::open(const std::filesystem::path& path) {
    FileReader r;
    r.f_.reset(std::fopen(path.c_str(), "rb"));
    if (!r.f_) return Mp4Error::io_errno();
    std::setvbuf(r.f_.get(), nullptr, _IOFBF, 8192);
    return r;
}

Mp4Result<std::uint64_t> FileReader::size() {
    if (fseeko(f_.get(), 0, SEEK_END) != 0) return Mp4Error::io_errno();
    off_t end = ftello(f_.get());
    if (end < 0) return Mp4Error::io_errno();
    return std::uint64_t(end);
}

Mp4Result<bool> FileReader::seek(std::uint64_t offset) {
    if (offset > std::uint64_t(INT64_MAX) || fseeko(f_.get(), off_t(offset), SEEK_SET) != 0) {
        if (offset > std::uint64_t(INT64_MAX)) errno = EINVAL;
        return Mp4Error::io_errno();
    }
    return true;
}

Mp4Result<std::size_t> FileReader::read_some(std::uint8_t* out, std::size_t n) {
    std::size_t got = std::fread(out, 1, n, f_.get());
    if (got < n && std::ferror(f_.get())) return Mp4Error::io_errno();
    return got;
}

Mp4Result<bool> FileReader::read_exact(std::uint8_t* out, std::size_t n) {
    auto got = read_some(out, n);
    if (!got) return got.error();
    if (*got < n) return Mp4Error::io("unexpected end of file");
    return true;
}

Mp4Result<Mp4Info> read_mp4_info(FileReader reader) {
    auto file_size = reader.size();
    if (!file_size) return file_size.error();
    const std::uint64_t len = *file_size;
    if (len < 8) return Mp4Error::not_mp4();

    FourCc brand;
    std::optional<std::vector<std::uint8_t>> moov;
    std::uint64_t pos = 0;
    bool walked_any = false;
    while (!moov) {
        if (auto s = reader.seek(pos); !s) return s.error();
        std::uint8_t h[16];
        auto got = reader.read_some(h, 16);
        if (!got) return got.error();
        if (*got < 8) return walked_any ? Mp4Error::no_moov() : Mp4Error::not_mp4();
        std::uint64_t size = be32(h);
        std::uint64_t header = 8;
        const FourCc type = FourCc::from(h + 4);
        if (size == 1) {
            if (*got < 16) return walked_any ? Mp4Error::no_moov() : Mp4Error::not_mp4();
            size = be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = len - pos;
        }
        if (size < header || size > len - pos) return Mp4Error::invalid_size(type, pos, size);
        walked_any = true;

        if (type == FourCc("ftyp")) {
            // The brand must come from this box's own payload, not the next box.
            if (size - header >= 4) {
                if (auto s = reader.seek(pos + header); !s) return s.error();
                std::uint8_t b[4];
                if (auto r = reader.read_exact(b, 4); !r) return r.error();
                brand = FourCc::from(b);
            }
        } else if (type == FourCc("moov")) {
            // Its size is checked against the file above, so this buffer is backed by real bytes.
            std::vector<std::uint8_t> buf(size - header);
            if (auto s = reader.seek(pos + header); !s) return s.error();
            if (auto r = reader.read_exact(buf.data(), buf.size()); !r) return r.error();
            moov = std::move(buf);
            break;
        }
        pos += size;
        if (len - pos < 8) return Mp4Error::no_moov();
    }

    Bytes payload(*moov);
    auto mvhd = parse_mvhd(payload);
    if (!mvhd) return mvhd.error();

    Mp4Info info{FourCc{}, std::nullopt, 0, 0, {}, {}, 0, std::move(reader)};
    info.major_brand = brand;
    info.file_size = len;
    if (mvhd->creation_time != 0) info.creation_time = std::int64_t(mvhd->creation_time) - kMacToUnix;
    info.timescale = mvhd->timescale;
    info.duration = mvhd->duration;
    BoxCursor cur{payload};
    while (auto box = next_box(cur)) {
        if (box->type != FourCc("trak")) continue;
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

} // namespace tesk::mp4
