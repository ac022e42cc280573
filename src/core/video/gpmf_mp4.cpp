/*
 * Builds a complete MP4 file in memory around one metadata track, then writes it in one go.
 * gpmf_mp4_bytes fills the innermost boxes first, wraps them outwards into "moov", and joins
 * "ftyp", "mdat" and "moov" in that order. Since the samples come before "moov", their offsets
 * depend only on the fixed "ftyp" size and the sample sizes, not on the length of "moov". The
 * builder narrows sizes and offsets to 32 bits, so check_gpmf_data_size has to pass first, as
 * write_gpmf_mp4 ensures.
 */
#include "core/video/gpmf_mp4.h"
#include "base/sys_error.h"

#include <algorithm>
#include <string_view>

#include "core/io/atomic_file.h"
#include "tesk-mp4/box_writer.h"

namespace vorn::video {

namespace mp4 = tesk::mp4;
using mp4::ByteBuf;

namespace {

constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;
// An 8-byte box header and the four 4-byte fields written to ftyp below. Adding a brand there
// without changing this would shift every chunk offset.
constexpr std::uint32_t kFtypSize = 24;

ByteBuf cat(std::initializer_list<tesk::Bytes> parts) {
    ByteBuf out;
    for (tesk::Bytes p : parts) mp4::put_bytes(out, p);
    return out;
}

std::uint64_t total_bytes(const std::vector<GpmfSample>& samples) {
    std::uint64_t n = 0;
    for (const GpmfSample& s : samples) n += s.bytes.size();
    return n;
}

} // namespace

Result<void> check_gpmf_data_size(std::uint64_t sample_bytes) {
    // The last offset (after "ftyp" and the "mdat" header) and the media box's size must fit 32 bits.
    if (sample_bytes > kU32Max - kFtypSize - 8)
        return fail("Piste de données trop grande (plus de 4 Gio).", "Data track too large (over 4 GiB).");
    return {};
}

std::vector<std::uint8_t> gpmf_mp4_bytes(const std::vector<GpmfSample>& samples, std::uint32_t timescale) {
    // Added up in 64 bits and then capped, because a 32-bit sum would wrap to a short duration.
    std::uint64_t sum = 0;
    for (const GpmfSample& s : samples) sum += s.duration;
    const std::uint32_t duration = std::uint32_t(std::min(sum, kU32Max));

    ByteBuf ftyp;
    mp4::put_fourcc(ftyp, "mp42");
    mp4::put_u32(ftyp, 0);
    mp4::put_fourcc(ftyp, "mp42");
    mp4::put_fourcc(ftyp, "isom");

    ByteBuf mvhd;
    mp4::put_u32(mvhd, 0);
    mp4::put_u32(mvhd, 0);
    mp4::put_u32(mvhd, timescale);
    mp4::put_u32(mvhd, duration);
    // Normal playback rate, 1.0 in 16.16 fixed point; the next field is full volume, 1.0 in 8.8.
    mp4::put_u32(mvhd, 0x00010000);
    mp4::put_u16(mvhd, 0x0100);
    mp4::put_zeros(mvhd, 10);
    mp4::put_unity_matrix(mvhd);
    mp4::put_zeros(mvhd, 24);
    // The next free track number, since the single track below is number 1.
    mp4::put_u32(mvhd, 2);

    ByteBuf tkhd;
    // The third value is the track number. The duration here counts in the movie's timescale and
    // the one in mdhd in the media's; both headers get the same timescale, so one number serves
    // for both.
    for (std::uint32_t v : {0u, 0u, 1u, 0u, duration}) mp4::put_u32(tkhd, v);
    mp4::put_zeros(tkhd, 8);
    for (int i = 0; i < 4; ++i) mp4::put_u16(tkhd, 0);  // layer, alternate group, volume, reserved
    mp4::put_unity_matrix(tkhd);
    // Width and height are zero, as the track has no picture.
    mp4::put_u32(tkhd, 0);
    mp4::put_u32(tkhd, 0);

    ByteBuf mdhd;
    for (std::uint32_t v : {0u, 0u, timescale, duration}) mp4::put_u32(mdhd, v);
    mp4::put_u16(mdhd, 0x55C4);  // "und"
    mp4::put_u16(mdhd, 0);

    ByteBuf hdlr;
    mp4::put_u32(hdlr, 0);
    mp4::put_fourcc(hdlr, "meta");
    mp4::put_zeros(hdlr, 12);
    // The explicit length keeps the closing zero byte in the view: nine characters and the
    // terminator make 10.
    static constexpr std::string_view kName("GoPro MET\0", 10);
    hdlr.insert(hdlr.end(), kName.begin(), kName.end());

    ByteBuf dref;
    mp4::put_u32(dref, 1);
    // Flag 1 says that the media is in this same file, so the box carries no address.
    mp4::put_bytes(dref, mp4::make_full_box("url ", 1, {}));

    ByteBuf gpmd;
    // Six reserved bytes, then the data reference index: 1 is the single entry of dref.
    mp4::put_zeros(gpmd, 6);
    mp4::put_u16(gpmd, 1);
    ByteBuf stsd;
    mp4::put_u32(stsd, 1);
    mp4::put_bytes(stsd, mp4::make_box("gpmd", gpmd));

    std::vector<std::uint32_t> durations;
    durations.reserve(samples.size());
    for (const GpmfSample& s : samples) durations.push_back(s.duration);
    const ByteBuf stts = mp4::time_to_sample_runs(durations);

    ByteBuf stsc;
    // One entry: from chunk 1 on, each chunk holds one sample and uses description 1. This is why
    // stco below has as many offsets as there are samples.
    for (std::uint32_t v : {1u, 1u, 1u, 1u}) mp4::put_u32(stsc, v);

    ByteBuf stsz, stco;
    // A common size of zero tells readers that a size for each sample follows the count.
    mp4::put_u32(stsz, 0);
    mp4::put_u32(stsz, std::uint32_t(samples.size()));
    mp4::put_u32(stco, std::uint32_t(samples.size()));
    // The first sample starts after "ftyp" and the "mdat" header, at 32. With samples of 100 and
    // 60 bytes, the offsets are 32 and 132.
    std::uint64_t offset = kFtypSize + 8;
    for (const GpmfSample& s : samples) {
        mp4::put_u32(stsz, std::uint32_t(s.bytes.size()));
        mp4::put_u32(stco, std::uint32_t(offset));
        offset += s.bytes.size();
    }

    const ByteBuf stbl = mp4::make_box(
        "stbl", cat({mp4::make_full_box("stsd", 0, stsd), mp4::make_full_box("stts", 0, stts),
                     mp4::make_full_box("stsc", 0, stsc), mp4::make_full_box("stsz", 0, stsz),
                     mp4::make_full_box("stco", 0, stco)}));
    const ByteBuf minf = mp4::make_box(
        "minf", cat({mp4::make_full_box("nmhd", 0, {}), mp4::make_box("dinf", mp4::make_full_box("dref", 0, dref)), stbl}));
    const ByteBuf mdia =
        mp4::make_box("mdia", cat({mp4::make_full_box("mdhd", 0, mdhd), mp4::make_full_box("hdlr", 0, hdlr), minf}));
    // Flags 3 mark the track as enabled and used in the movie.
    const ByteBuf trak = mp4::make_box("trak", cat({mp4::make_full_box("tkhd", 3, tkhd), mdia}));
    const ByteBuf moov = mp4::make_box("moov", cat({mp4::make_full_box("mvhd", 0, mvhd), trak}));

    // The media box is built in place: its samples are most of the file.
    const std::uint64_t data = total_bytes(samples);
    ByteBuf file;
    file.reserve(std::size_t(kFtypSize + 8 + data + moov.size()));
    mp4::put_bytes(file, mp4::make_box("ftyp", ftyp));
    // A box size includes its own 8-byte header.
    mp4::put_u32(file, std::uint32_t(8 + data));
    mp4::put_fourcc(file, "mdat");
    for (const GpmfSample& s : samples) mp4::put_bytes(file, s.bytes);
    mp4::put_bytes(file, moov);
    return file;
}

Result<void> write_gpmf_mp4(const std::filesystem::path& path, const std::vector<GpmfSample>& samples,
                            std::uint32_t timescale) {
    // Must come before the build, which would otherwise wrap sizes and offsets without any error.
    if (auto r = check_gpmf_data_size(total_bytes(samples)); !r) return r;
    const ByteBuf bytes = gpmf_mp4_bytes(samples, timescale);
    if (const std::error_code ec = write_file_atomic_ec(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        return sys_error(ec);
    }
    return {};
}

} // namespace vorn::video
