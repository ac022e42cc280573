// MP4 box walking, track parsing and the file-level walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "libs/mp4_writer.h"
#include "support/testdata.h"
#include "tesk-mp4/boxes.h"
#include "tesk-mp4/file.h"

using namespace tesk;
using namespace tesk::mp4;
using namespace vorn::test;

namespace {

// Checks the MP4 reader at two levels: box walking and parsing on byte buffers, then whole files
// through open_mp4_file() and read_movie_times(). The synthetic files are built in memory, stored
// with write_temp(), read, and removed before the results are asserted, so a failing check leaves
// nothing behind. The process id in the name keeps test processes running side by side from
// sharing a file. Where both readers run on one file, they must agree on the movie times or fail
// with the same message.
std::filesystem::path write_temp(const Buf& bytes, const std::string& name) {
    auto p = std::filesystem::temp_directory_path() / ("vorn_a07_" + std::to_string(::getpid()) + "_" + name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a reader opens the path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

// Two samples of 1001 ticks each, so the second one decodes at 1001. Sizes and offsets keep the
// defaults of TrackSpec; the test that needs them in a bare track box sets them itself.
TrackSpec gpmd_track() {
    TrackSpec t;
    t.durations = {1001, 1001};
    return t;
}

} // namespace

TEST(Mp4Boxes, WalkHandlesSizeZeroLargeSizeAndStopsAtOverrun) {
    // size 0 runs to the end of the range
    Buf r = cat({box("free", Buf(4)), Buf{0, 0, 0, 0, 'a', 'b', 'c', 'd', 1, 2, 3}});
    BoxCursor cur{r};
    ASSERT_TRUE(next_box(cur));
    auto last = next_box(cur);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->type, FourCc("abcd"));
    EXPECT_EQ(last->payload.size(), 3u);
    // The box of size 0 took the rest of the range, so nothing can follow it.
    EXPECT_FALSE(next_box(cur));

    Buf big = box64("wide", Buf(5, 7));
    ASSERT_TRUE(find_box(big, "wide"));
    EXPECT_EQ(find_box(big, "wide")->size(), 5u);

    Buf small64 = big;
    // The true size is 16 + 5 = 21, and byte 15 is the lowest byte of that big-endian field.
    small64[15] = 15;  // 64-bit size under its own 16-byte header
    EXPECT_FALSE(find_box(small64, "wide"));

    Buf overrun = cat({box("good", Buf(2)), box("long", Buf(4))});
    // The first box takes 8 + 2 = 10 bytes, so the second one's size field is bytes 10 to 13 and
    // its lowest byte is 13. The true size is 12.
    overrun[10 + 3] = 40;  // second box claims more than its parent holds
    BoxCursor c2{overrun};
    EXPECT_TRUE(next_box(c2));
    EXPECT_FALSE(next_box(c2));
    // The cursor stays at the start of the box it refused.
    EXPECT_EQ(c2.pos, 10u);
}

TEST(Mp4Boxes, MovieHeaderErrorsAndDefaults) {
    // parse_mvhd() looks among the children of a movie box. When no header is there, it gives the
    // same message as a file with no movie box at all.
    EXPECT_EQ(parse_mvhd(box("trak", {})).error().text(), "no 'moov' box found");
    EXPECT_EQ(parse_mvhd(box("mvhd", Buf(3))).error().text(), "box 'mvhd' at offset 0 is truncated");
    // The payload holds version and flags, a creation time of 9 and a modification time, then
    // ends. The absent timescale falls back to 600 and the duration to 0 instead of failing.
    auto short_v0 = parse_mvhd(box("mvhd", Buf{0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0}));
    ASSERT_TRUE(short_v0);
    EXPECT_EQ(short_v0->creation_time, 9u);
    EXPECT_EQ(short_v0->timescale, 600u);
    EXPECT_EQ(short_v0->duration, 0u);
}

TEST(Mp4Boxes, TrackWithoutStszIsLeftOutOthersKept) {
    TrackSpec good = gpmd_track();
    good.sizes = {4, 4};
    good.offsets = {100, 104};
    // Both tracks come from the same spec, so the renamed box is the only difference between them.
    // Writing four letters over four leaves every box size valid.
    Buf bad_trak = trak(good);
    // Rename the stsz box inside the second copy so the table has no sizes.
    for (std::size_t i = 0; i + 4 <= bad_trak.size(); ++i)
        if (std::memcmp(&bad_trak[i], "stsz", 4) == 0) std::memcpy(&bad_trak[i], "xxxx", 4);
    // The unreadable track comes first, so the count also shows that the walk goes on to the good
    // one.
    Buf moov_body = cat({mvhd(0, 1000, 0), bad_trak, trak(good)});
    int kept = 0;
    BoxCursor cur{moov_body};
    while (auto b = next_box(cur))
        if (b->type == FourCc("trak") && parse_trak(b->payload)) ++kept;
    EXPECT_EQ(kept, 1);
}

TEST(Mp4Boxes, HandlerNameCountedOrZeroTerminated) {
    const Buf counted{5, 'H', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(decode_handler_name(counted), "Hello");
    // A control character inside the counted text rules out the counted reading. The name is then
    // taken up to the zero, with the count byte 5 kept as its first character.
    const Buf control{5, 'H', 'e', 1, 'l', 'o', 0};
    EXPECT_EQ(decode_handler_name(control), std::string("\x05He\x01lo"));
    // As a count, 'V' would be 86, far more than the bytes that follow, so the name runs to the
    // zero and the 'x' after it is left out.
    EXPECT_EQ(decode_handler_name(Buf{'V', 'i', 'd', 0, 'x'}), "Vid");
    EXPECT_EQ(decode_handler_name(Buf{}), "");
}

TEST(Mp4Boxes, SampleDescriptionAndBitDepth) {
    // Wraps one sample entry in a sample description box; the 1 written first is the entry count.
    auto stbl_with = [](std::string_view codec, const Buf& entry_body) {
        Buf stsd;
        put32(stsd, 1);
        append(stsd, box(codec, entry_body));
        return full_box("stsd", 0, stsd);
    };
    // The fixed part of a visual sample entry is 78 bytes long, and child boxes such as the codec
    // configuration start right after it. Width and height are big-endian 16-bit values: 0x0780 =
    // 1920 and 0x0438 = 1080.
    Buf visual(78, 0);
    visual[24] = 0x07; visual[25] = 0x80;  // width 1920
    visual[26] = 0x04; visual[27] = 0x38;  // height 1080
    struct Case { std::string codec; Buf config; std::optional<int> depth; };
    // Each codec keeps its depth elsewhere. avcC implies it by the profile in byte 1: 100 gives 8,
    // 110 gives 10. hvcC has the depth less 8 in the low three bits of byte 17, so 0xFA gives 2 +
    // 8 = 10. av1C sets two flags in byte 2, and 0x60 has both, for 12. vpcC uses the high half of
    // byte 6, where 0xA is 10. A one-byte avcC has no profile, hence no depth.
    const Case cases[] = {
        {"avc1", Buf{1, 100, 0}, 8},
        {"avc1", Buf{1, 110, 0}, 10},
        {"hvc1", [] { Buf b(18, 0); b[17] = 0xFA; return b; }(), 10},
        {"av01", Buf{0x81, 0, 0x60}, 12},
        {"vp09", Buf{1, 0, 0, 0, 0, 0, 0xA0}, 10},
        {"avc1", Buf{1}, std::nullopt},
    };
    for (const auto& c : cases) {
        const char* cfg = c.codec == "avc1" ? "avcC" : c.codec == "hvc1" ? "hvcC" : c.codec == "av01" ? "av1C" : "vpcC";
        Buf entry = cat({visual, box(cfg, c.config)});
        auto d = parse_stsd(stbl_with(c.codec, entry));
        ASSERT_TRUE(d) << c.codec;
        EXPECT_EQ(d->width, 1920u);
        EXPECT_EQ(d->height, 1080u);
        Track t;
        t.codec = d->codec;
        t.codec_config = d->config;
        auto depth = t.bit_depth();
        EXPECT_EQ(depth ? std::optional<int>(*depth) : std::nullopt, c.depth) << c.codec;
    }
    // A configuration box past the entry's own end is not read.
    Buf entry = visual;
    Buf stsd;
    put32(stsd, 1);
    append(stsd, box("avc1", entry));
    // This box is a sibling of the entry, not its child. Were it taken for the entry's own,
    // profile 110 would give the track a false depth of 10 bits.
    append(stsd, box("avcC", Buf{1, 110}));
    auto d = parse_stsd(full_box("stsd", 0, stsd));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->config);

    Track none;
    // A default track has four spaces for its codec, which no depth rule matches.
    EXPECT_EQ(none.codec, FourCc("    "));
    EXPECT_FALSE(none.bit_depth());
}

TEST(Mp4Boxes, UserData) {
    // Four bytes come before the text. The 5 in the first two is less than the 12 characters that
    // follow, yet the whole text is expected back.
    Buf loc{0, 5, 0x15, 0xC7};
    put_str(loc, "+48.8-002.3/");
    // The second FIRM replaces the first, is cut at its zero and loses the spaces around it. A
    // "free" box is skipped, and a type with no field of its own goes to the other list.
    Buf u = cat({box("FIRM", Buf{'o', 'l', 'd', 0}), box("FIRM", Buf{' ', 'H', 'D', '8', ' ', 0, 'z'}),
                 box("\xa9xyz", loc), box("free", Buf(3)), box("GPMF", Buf{1, 2, 3}), box("CAME", Buf{9})});
    UdtaInfo info = parse_udta(u);
    EXPECT_EQ(info.firmware, "HD8");
    EXPECT_EQ(info.location, "+48.8-002.3/");
    EXPECT_EQ(info.gpmf, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(info.other.size(), 1u);
    EXPECT_EQ(info.other[0].first, FourCc("CAME"));
    // Three bytes cannot hold the four that precede the text, so the location is an empty string.
    EXPECT_EQ(parse_udta(box("\xa9xyz", Buf(3))).location, "");
}

TEST(Mp4Boxes, FourCcDisplay) {
    // Bytes that are not printable ASCII are shown as a backslash, 'x' and two hex digits.
    EXPECT_EQ(FourCc::from(Buf{0, 'A', 'B', 'C'}.data()).to_string(), "\\x00ABC");
    EXPECT_EQ(FourCc("\xa9xyz").to_string(), "\\xa9xyz");
}

TEST(Mp4File, ReadsSyntheticFile) {
    Buf file = make_mp4({gpmd_track()}, {{Buf(8, 1), Buf(12, 2)}});
    auto p = write_temp(file, "synthetic.mp4");
    auto info = open_mp4_file(p);
    std::filesystem::remove(p);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->major_brand, FourCc("mp41"));
    // Files count seconds from 1904 and the reader returns Unix time, here 2024-01-01 00:00:00
    // UTC.
    EXPECT_EQ(info->creation_time, 1704067200);
    ASSERT_EQ(info->tracks.size(), 1u);
    const Track& t = info->tracks[0];
    EXPECT_EQ(t.kind.tag, TrackKind::Metadata);
    EXPECT_EQ(t.codec, FourCc("gpmd"));
    EXPECT_EQ(t.handler_name, "GoPro MET");
    ASSERT_EQ(t.samples.size(), 2u);
    EXPECT_EQ(t.samples[0].offset, 28u);
    // The first sample is 8 bytes long, so the second starts at 28 + 8 = 36.
    EXPECT_EQ(t.samples[1].offset, 36u);
    EXPECT_EQ(t.samples[1].decode_time, 1001u);
    EXPECT_EQ(info->udta.firmware, "HD9.01");
}

TEST(Mp4File, FileLevelErrors) {
    struct Case { const char* name; Buf bytes; const char* text; };
    Buf oversized = ftyp();
    // Only the lowest size byte changes, which makes the box claim 200 bytes, more than the file
    // has.
    oversized[3] = 200;
    // Two bytes are too few for a major brand. That alone is no error: the walk goes on and fails
    // only for want of a movie box.
    Buf tiny_ftyp = box("ftyp", Buf{'m', 'p'});
    // Fewer than 8 bytes in all cannot hold one box header, so the file is no MP4. The same three
    // bytes after a good box merely end the walk, and the missing movie box is reported instead.
    const Case cases[] = {
        {"short", Buf{0, 0, 0}, "not an MP4/MOV file"},
        {"no-moov", cat({ftyp(), box("mdat", Buf(20))}), "no 'moov' box found"},
        {"oversized", oversized, "box 'ftyp' at offset 0 declares invalid size 200"},
        {"under-header", Buf{0, 0, 0, 4, 'f', 't', 'y', 'p'}, "box 'ftyp' at offset 0 declares invalid size 4"},
        {"moov-without-mvhd", cat({ftyp(), box("moov", box("trak", {}))}), "no 'moov' box found"},
        {"tail-too-short", cat({ftyp(), Buf{0, 0, 0}}), "no 'moov' box found"},
        {"tiny-ftyp", cat({tiny_ftyp, box("mdat", Buf(4))}), "no 'moov' box found"},
    };
    for (const auto& c : cases) {
        auto p = write_temp(c.bytes, c.name);
        auto info = open_mp4_file(p);
        auto times = read_movie_times(p);  // the header-only walk fails alike
        std::filesystem::remove(p);
        ASSERT_FALSE(info) << c.name;
        EXPECT_EQ(info.error().text(), c.text) << c.name;
        ASSERT_FALSE(times) << c.name;
        EXPECT_EQ(times.error().text(), c.text) << c.name;
    }
    auto missing = open_mp4_file("/nonexistent/dir/x.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "I/O error: No such file or directory");
}

TEST(Mp4File, FileLevelWalkCases) {
    struct Case { const char* name; Buf bytes; const char* brand; std::optional<std::int64_t> creation; };
    Buf moov_to_end = moov({gpmd_track()});
    // This works only because the movie box is the last one in its file; anything after it would
    // be read as part of it.
    moov_to_end[0] = moov_to_end[1] = moov_to_end[2] = moov_to_end[3] = 0;  // size 0: runs to the end
    // The 64-bit "mdat" must be stepped over by its large size to reach the movie box. A creation
    // time of 0 means not set and gives no value. 3600000000 is more than a signed 32-bit number
    // holds, so the field must be read as unsigned: less the 2082844800 seconds from 1904 to 1970
    // it gives 1517155200. With the movie box first, the brand keeps its four spaces.
    const Case cases[] = {
        {"mdat64-then-moov", cat({ftyp("isom"), box64("mdat", Buf(40, 7)), moov({gpmd_track()})}), "isom", 1704067200},
        {"moov-size-0", cat({ftyp(), moov_to_end}), "mp41", 1704067200},
        {"creation-0", cat({ftyp(), moov({gpmd_track()}, std::nullopt, 0)}), "mp41", std::nullopt},
        {"creation-2018", cat({ftyp(), moov({gpmd_track()}, std::nullopt, 3600000000u)}), "mp41",
         1517155200 /* 2018-01-28 16:00:00 UTC */},
        {"moov-before-ftyp", cat({moov({gpmd_track()}), ftyp()}), "    ", 1704067200},
    };
    for (const auto& c : cases) {
        auto p = write_temp(c.bytes, c.name);
        auto info = open_mp4_file(p);
        auto times = read_movie_times(p);
        std::filesystem::remove(p);
        ASSERT_TRUE(info) << c.name << ": " << info.error().text();
        ASSERT_TRUE(times) << c.name << ": " << times.error().text();
        EXPECT_EQ(times->creation_time, c.creation) << c.name;
        EXPECT_EQ(times->timescale, info->timescale) << c.name;
        EXPECT_EQ(times->duration, info->duration) << c.name;
        // The brand is compared byte for byte, so each expected string needs at least four
        // characters, blanks included.
        EXPECT_EQ(info->major_brand, FourCc::from(reinterpret_cast<const std::uint8_t*>(c.brand))) << c.name;
        EXPECT_EQ(info->creation_time, c.creation) << c.name;
        EXPECT_EQ(info->tracks.size(), 1u) << c.name;
    }

    // A text file: its first four characters read as the size, the next four as the type.
    const std::string text = "hello world, this is plain text\n";
    auto p = write_temp(Buf(text.begin(), text.end()), "text.txt");
    auto info = open_mp4_file(p);
    std::filesystem::remove(p);
    ASSERT_FALSE(info);
    // "hell" is 0x68656C6C, or 1751477356 as a big-endian size, and "o wo" is the type.
    EXPECT_EQ(info.error().text(), "box 'o wo' at offset 0 declares invalid size 1751477356");
    // One byte short of a box header.
    p = write_temp(Buf(7, 0), "seven");
    info = open_mp4_file(p);
    std::filesystem::remove(p);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().text(), "not an MP4/MOV file");
}

// The shooting-time search reads the movie header alone: a version 1 header,
// one after the tracks, and a movie box far larger than anything read.
TEST(Mp4File, MovieTimesFromTheHeaderAlone) {
    // A version 1 header has 64-bit times and duration around a 32-bit timescale: creation,
    // modification, timescale, duration. Reading it with the version 0 layout would put each field
    // in the wrong place.
    Buf v1;
    put64(v1, 3786912000u + 60);  // created 2024-01-01 00:01:00
    put64(v1, 0);
    put32(v1, 90000);
    put64(v1, 90000ull * 125);
    // Zeros stand in for the rate, volume, matrix and next track id. With the four bytes of
    // version and flags the payload comes to 112, the full length of a version 1 header.
    v1.resize(108, 0);
    const Buf header_v1 = full_box("mvhd", 1, v1);
    struct Case {
        const char* name;
        Buf bytes;
        std::int64_t creation;
        std::uint32_t timescale;
        std::uint64_t duration;
    };
    // In the second case the reader has to step over a whole track box before it finds the header;
    // 6000 ticks at 600 a second are 10 s.
    const Case cases[] = {
        {"version 1", cat({ftyp(), box("moov", header_v1)}), 1704067260, 90000, 90000ull * 125},
        {"after the tracks", cat({ftyp(), box("moov", cat({trak(gpmd_track()), mvhd(3786912000u, 600, 6000)}))}),
         1704067200, 600, 6000},
    };
    for (const Case& c : cases) {
        auto p = write_temp(c.bytes, c.name);
        auto times = read_movie_times(p);
        std::filesystem::remove(p);
        ASSERT_TRUE(times) << c.name << ": " << times.error().text();
        EXPECT_EQ(times->creation_time, c.creation) << c.name;
        EXPECT_EQ(times->timescale, c.timescale) << c.name;
        EXPECT_EQ(times->duration, c.duration) << c.name;
    }

    // A movie box of 8 GiB, all but its header a hole in the file: only the
    // header is ever read.
    const Buf header = mvhd(3786912000u, 1000, 4000);
    // 16 is the length of a box header with a 64-bit size. The 2^33 bytes after the movie header
    // exceed what a 32-bit size can state.
    const std::uint64_t moov_box = 16 + header.size() + (std::uint64_t(1) << 33);  // a 64-bit size
    Buf head = ftyp();
    // A size of 1 says that the real size follows the type as 64 bits, so these three writes must
    // stay in this order.
    put32(head, 1);
    put_str(head, "moov");
    put64(head, moov_box);
    append(head, header);
    auto p = write_temp(head, "sparse.mp4");
    std::error_code ec;
    // Growing the file adds the 8 GiB as a hole where the file system supports it, so the file
    // ends exactly where the movie box says it does. Where growing fails, the test is skipped, not
    // failed.
    std::filesystem::resize_file(p, ftyp().size() + moov_box, ec);
    if (ec) {
        std::filesystem::remove(p);
        GTEST_SKIP() << "no sparse file here: " << ec.message();
    }
    auto times = read_movie_times(p);
    std::filesystem::remove(p);
    ASSERT_TRUE(times) << times.error().text();
    EXPECT_EQ(times->creation_time, 1704067200);
    EXPECT_EQ(times->duration, 4000u);
}

TEST(Mp4File, RealGoProFiles) {
    auto karma = testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    auto info = open_mp4_file(karma);
    ASSERT_TRUE(info) << info.error().text();
    // The checks below go by track position: video first, audio second, and the "gpmd" metadata
    // fourth.
    ASSERT_EQ(info->tracks.size(), 5u);
    EXPECT_EQ(info->tracks[0].kind.tag, TrackKind::Video);
    EXPECT_EQ(info->tracks[0].codec, FourCc("avc1"));
    EXPECT_GT(info->tracks[0].width, 0u);
    EXPECT_EQ(info->tracks[0].bit_depth(), 8);
    EXPECT_EQ(info->tracks[1].kind.tag, TrackKind::Audio);
    EXPECT_EQ(info->tracks[3].codec, FourCc("gpmd"));
    EXPECT_EQ(info->tracks[3].handler_name, "GoPro MET");
    EXPECT_FALSE(info->tracks[3].samples.empty());
    EXPECT_TRUE(info->creation_time.has_value());
    EXPECT_TRUE(info->udta.firmware.has_value());
    // Samples of every track lie inside the file.
    for (const auto& t : info->tracks)
        for (const auto& s : t.samples) EXPECT_LE(s.offset + s.size, info->file_size);

    // The first recording was checked for its firmware text; this one is checked for the GPMF
    // bytes and the location in its user data.
    auto max = testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(max);
    auto mi = open_mp4_file(max);
    ASSERT_TRUE(mi) << mi.error().text();
    EXPECT_TRUE(mi->udta.gpmf.has_value());
    EXPECT_TRUE(mi->udta.location.has_value());
}
