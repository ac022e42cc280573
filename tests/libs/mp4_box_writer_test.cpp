// The MP4 box writer, read back by our own reader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/video_clips.h"
#include "tesk-mp4/box_writer.h"
#include "tesk-mp4/file.h"

using namespace tesk;
using namespace tesk::mp4;

namespace {

// Writes small H.264 files with the box writer and checks them both as raw bytes and through
// open_mp4_file(), so a wrong table entry shows up as a mismatch in what is read back. The box and
// configuration tests compare exact byte strings. The file tests take a writer with one video
// track from started(), add samples, call finish() and only then open the file.
ByteBuf read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return ByteBuf(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes 1 to 3 (profile, compatibility, level) reappear at the same positions in the decoder
// configuration, so a change here also changes the bytes that test expects.
const ByteBuf kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
const ByteBuf kPps = {0x68, 0xCE, 0x3C, 0x80};

// Movie time runs at 1000 ticks a second and track time at 30, so a sample of duration 1 lasts
// 1/30 s. The track gets id 1, which the tests pass to write_sample().
Mp4Writer started(const std::filesystem::path& path) {
    auto file = FileWriter::create(path);
    EXPECT_TRUE(file);
    auto w = Mp4Writer::start(std::move(file.value()), FileType{"isom", 512, {"isom", "iso2", "avc1", "mp41"}}, 1000);
    EXPECT_TRUE(w);
    AvcTrackSpec spec;
    spec.timescale = 30;
    spec.width = 64;
    spec.height = 48;
    spec.sps = kSps;
    spec.pps = kPps;
    EXPECT_TRUE(w->add_video_track(spec));
    return std::move(w.value());
}

} // namespace

TEST(Mp4BoxWriter, BoxAndFullBoxHeaders) {
    const ByteBuf payload = {1, 2, 3};
    EXPECT_EQ(make_box("abcd", payload), (ByteBuf{0, 0, 0, 11, 'a', 'b', 'c', 'd', 1, 2, 3}));
    // The 3 lands in the low byte of the four-byte version and flags word, which counts towards
    // the size: 8 + 4 + 3 = 15.
    EXPECT_EQ(make_full_box("stsd", 3, payload), (ByteBuf{0, 0, 0, 15, 's', 't', 's', 'd', 0, 0, 0, 3, 1, 2, 3}));
    EXPECT_EQ(make_box("free", {}).size(), 8u);
}

TEST(Mp4BoxWriter, AvcConfigurationCarriesProfileAndBothParameterSets) {
    const ByteBuf c = avc_decoder_config(kSps, kPps);
    // 0xFF ends in binary 11, which means NAL lengths of four bytes, and the low bits of 0xE1
    // count one SPS. Each parameter set follows its own two-byte length, 6 and 4 here.
    const ByteBuf expect = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 6, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02,
                            1, 0, 4, 0x68, 0xCE, 0x3C, 0x80};
    EXPECT_EQ(c, expect);
    // The high profiles add the picture format: 4:2:0, 8 bits.
    ByteBuf high = kSps;
    high[1] = 100;
    const ByteBuf h = avc_decoder_config(high, kPps);
    ASSERT_EQ(h.size(), expect.size() + 4);
    // The low two bits of 0xFD are 1, for 4:2:0. The low three bits of each 0xF8 are the luma and
    // chroma depth less 8, and the last byte counts the SPS extensions.
    EXPECT_EQ(ByteBuf(h.end() - 4, h.end()), (ByteBuf{0xFD, 0xF8, 0xF8, 0}));
}

TEST(Mp4BoxWriter, VideoTrackReadsBackWithSamplesSyncFlagsAndConfig) {
    vorn::test::ScratchDir dir("vorn_mp4_box_writer");
    const auto path = dir.path / "three.mp4";
    Mp4Writer w = started(path);
    const std::vector<ByteBuf> samples = {ByteBuf(100, 5), ByteBuf(37, 6), ByteBuf(200, 7)};
    const bool sync[] = {true, false, true};
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_TRUE(w.write_sample(1, i, 1, sync[i], samples[i]));
    ASSERT_TRUE(w.finish());

    auto info = open_mp4_file(path);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->major_brand, FourCc("isom"));
    EXPECT_EQ(info->timescale, 1000u);
    EXPECT_EQ(info->duration, 100u);  // 3 frames at 30/s
    ASSERT_EQ(info->tracks.size(), 1u);
    const Track& t = info->tracks[0];
    EXPECT_EQ(t.id, 1u);
    EXPECT_EQ(t.kind.tag, TrackKind::Video);
    EXPECT_EQ(t.codec, FourCc("avc1"));
    EXPECT_EQ(t.width, 64u);
    EXPECT_EQ(t.height, 48u);
    EXPECT_EQ(t.timescale, 30u);
    EXPECT_EQ(t.duration, 3u);
    ASSERT_TRUE(t.codec_config);
    EXPECT_EQ(*t.codec_config, avc_decoder_config(kSps, kPps));

    const ByteBuf bytes = read_all(path);
    ASSERT_EQ(t.samples.size(), 3u);
    // ftyp (32 bytes), the empty "free" box, the "mdat" header, then the samples.
    EXPECT_EQ(t.samples[0].offset, 48u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.samples[i].decode_time, i);
        EXPECT_EQ(t.samples[i].duration, 1u);
        EXPECT_EQ(t.samples[i].sync, sync[i]);
        ASSERT_EQ(t.samples[i].size, samples[i].size());
        // Cutting each sample out of the raw file by the offset and size read back ties the sample
        // tables to the data itself.
        EXPECT_EQ(ByteBuf(bytes.begin() + std::ptrdiff_t(t.samples[i].offset),
                          bytes.begin() + std::ptrdiff_t(t.samples[i].offset + t.samples[i].size)),
                  samples[i]);
    }
    // The media box holds the samples exactly.
    EXPECT_EQ(be32(bytes.data() + 40), 8u + 337u);
    EXPECT_EQ(FourCc::from(bytes.data() + 44), FourCc("mdat"));
}

TEST(Mp4BoxWriter, MisuseIsRefusedWithoutDamagingTheFile) {
    vorn::test::ScratchDir dir("vorn_mp4_box_writer_misuse");
    Mp4Writer w = started(dir.path / "a.mp4");
    // Starts at 0 and lasts 1, so the next sample has to decode at 1.
    ASSERT_TRUE(w.write_sample(1, 0, 1, true, ByteBuf(4, 1)));
    EXPECT_FALSE(w.write_sample(1, 5, 1, false, ByteBuf(4, 1)));  // a gap in decode times
    EXPECT_FALSE(w.write_sample(2, 1, 1, false, ByteBuf(4, 1)));  // no such track
    AvcTrackSpec again;
    again.sps = kSps;
    again.pps = kPps;
    EXPECT_FALSE(w.add_video_track(again));  // id 1 taken
    ASSERT_TRUE(w.finish());
    EXPECT_FALSE(w.finish());
    EXPECT_FALSE(w.write_sample(1, 1, 1, false, ByteBuf(4, 1)));

    auto info = open_mp4_file(dir.path / "a.mp4");
    ASSERT_TRUE(info);
    ASSERT_EQ(info->tracks.size(), 1u);
    // Only the accepted sample is in the table; the refused calls left no entry.
    EXPECT_EQ(info->tracks[0].samples.size(), 1u);

    EXPECT_FALSE(FileWriter::create(dir.path / "no" / "such" / "folder.mp4"));
}
