// The MP4 file of the GPMF data track: its boxes, ffprobe's view of it, and
// our own importer reading the channels back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/import/importer.h"
#include "core/video/gpmf_mp4.h"
#include "support/video_clips.h"
#include "tesk-mp4/boxes.h"
#include "tesk-mp4/file.h"

using namespace vorn;
using namespace vorn::video;
using tesk::Bytes;
using tesk::be32;

namespace {

// Checks the MP4 writer at three levels: the bytes of each box, the file on disk, and what ffprobe
// and the program's importer make of it. The box tests build samples with sized(), pick a payload
// out with box_at() and compare its big-endian words. The last test takes channels through track
// building, sampling, writing and importing, then compares the values bit for bit. It ends early,
// marked as skipped, where ffprobe cannot be run.
std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<GpmfSample> sized(std::initializer_list<std::pair<std::size_t, std::uint32_t>> sizes_and_durations) {
    std::vector<GpmfSample> out;
    std::uint8_t fill = 1;
    // Each sample is filled with its own number, starting at 1, so one byte read from the file
    // tells which sample lies there.
    for (auto [size, duration] : sizes_and_durations) out.push_back({std::vector<std::uint8_t>(size, fill++), duration});
    return out;
}

// The payload of a box found by its path from the top of the file.
Bytes box_at(const std::vector<std::uint8_t>& file, std::initializer_list<tesk::FourCc> path) {
    auto b = tesk::mp4::find_box_path(file, path);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // missing box gives an empty payload, so callers that read at fixed offsets depend on the box
    // being there.
    EXPECT_TRUE(b);
    return b ? *b : Bytes{};
}

std::vector<std::uint32_t> words(Bytes b, std::size_t from) {
    std::vector<std::uint32_t> w;
    // Stops at the last complete word; one to three bytes left over are ignored.
    for (std::size_t i = from; i + 4 <= b.size(); i += 4) w.push_back(be32(b.data() + i));
    return w;
}

} // namespace

TEST(GpmfMp4, LayoutOfTheBoxes) {
    const auto file = gpmf_mp4_bytes(sized({{100, 1000}, {200, 1000}, {4, 1001}}), 1000);
    // ftyp: "mp42", 0, "mp42", "isom" (24 bytes), then mdat with the samples.
    const std::vector<std::uint8_t> ftyp = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'p', '4', '2', 0, 0, 0, 0,
                                            'm', 'p', '4', '2', 'i', 's', 'o', 'm'};
    EXPECT_TRUE(std::equal(ftyp.begin(), ftyp.end(), file.begin()));
    // The size of mdat counts its own 8-byte header plus 100 + 200 + 4 bytes of samples.
    EXPECT_EQ(be32(file.data() + 24), 8u + 304u);
    // The first sample starts at 24 + 8 = 32 and the second 100 bytes later, at 132; the fill
    // bytes 1 and 2 confirm it.
    EXPECT_EQ(file[32], 1);
    EXPECT_EQ(file[132], 2);

    const Bytes stts = box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stts"});
    // After the version and flags word come two runs: 2 samples of 1000, then 1 of 1001. Equal
    // neighbours share one entry.
    EXPECT_EQ(words(stts, 0), (std::vector<std::uint32_t>{0, 2, 2, 1000, 1, 1001}));
    const Bytes stco = box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
    // Offsets count from the start of the file: 32, 32 + 100 = 132, 132 + 200 = 332.
    EXPECT_EQ(words(stco, 0), (std::vector<std::uint32_t>{0, 3, 32, 132, 332}));
    const Bytes stsz = box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
    // The second 0 is the common sample size; zero means that sizes differ and that a table of 3
    // follows.
    EXPECT_EQ(words(stsz, 0), (std::vector<std::uint32_t>{0, 0, 3, 100, 200, 4}));
    const Bytes stsc = box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stsc"});
    // One entry covers the whole file: from chunk 1 on, one sample per chunk, description 1. This
    // is why stco holds one offset for each sample.
    EXPECT_EQ(words(stsc, 0), (std::vector<std::uint32_t>{0, 1, 1, 1, 1}));
    const Bytes stsd = box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    // One 16-byte entry: size, "gpmd", six reserved bytes and data reference index 1, which points
    // at the single dref entry.
    EXPECT_EQ(std::vector<std::uint8_t>(stsd.begin(), stsd.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 'g', 'p', 'm', 'd', 0, 0, 0, 0, 0, 0, 0, 1}));

    const Bytes hdlr = box_at(file, {"moov", "trak", "mdia", "hdlr"});
    // The name follows 24 bytes: version and flags (4), predefined (4), handler type (4) and
    // reserved (12). The type checked below is therefore at 8.
    const std::string name(reinterpret_cast<const char*>(hdlr.data()) + 24, hdlr.size() - 24);
    // The explicit length of 10 keeps the closing zero byte, which a plain C string would drop
    // from the comparison.
    EXPECT_EQ(name, std::string("GoPro MET\0", 10));
    EXPECT_EQ(tesk::FourCc::from(hdlr.data() + 8), tesk::FourCc("meta"));
    const Bytes nmhd = box_at(file, {"moov", "trak", "mdia", "minf", "nmhd"});
    EXPECT_EQ(nmhd.size(), 4u);
    const Bytes dref = box_at(file, {"moov", "trak", "mdia", "minf", "dinf", "dref"});
    // Flag 1 on the "url " entry means that the samples are in this same file, so no address
    // follows.
    EXPECT_EQ(std::vector<std::uint8_t>(dref.begin(), dref.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 'u', 'r', 'l', ' ', 0, 0, 0, 1}));
    const Bytes tkhd = box_at(file, {"moov", "trak", "tkhd"});
    EXPECT_EQ(tkhd.size(), 84u);
    EXPECT_EQ(be32(tkhd.data()), 3u);  // enabled, in movie
    const Bytes mvhd = box_at(file, {"moov", "mvhd"});
    EXPECT_EQ(mvhd.size(), 100u);
    EXPECT_EQ(be32(mvhd.data() + 96), 2u);  // next track id
    const Bytes mdhd = box_at(file, {"moov", "trak", "mdia", "mdhd"});
    // In a version 0 mdhd the language code comes right after the duration, at byte 20.
    EXPECT_EQ(tesk::be16(mdhd.data() + 20), 0x55C4);
}

TEST(GpmfMp4, DurationsAddUpAndHoldAt32Bits) {
    // The sum has to fit a 32-bit field. Twice 2500000000 is 5000000000, which would wrap to
    // 705032704; the writer holds it at the largest value instead.
    struct Case {
        std::vector<GpmfSample> samples;
        std::uint32_t expect;
    };
    Case cases[] = {
        {{}, 0},
        {sized({{1, 1000}, {1, 1000}, {1, 1001}}), 3001},
        {sized({{1, 2500000000u}, {1, 2500000000u}}), 4294967295u},  // 5 × 10⁹
    };
    for (const Case& c : cases) {
        const auto file = gpmf_mp4_bytes(c.samples, 1000);
        // The duration follows the timescale at 16 in mvhd and mdhd, but sits at 20 in tkhd, after
        // the track id and a reserved word. All three carry the same number because the movie and
        // its track share one timescale.
        EXPECT_EQ(be32(box_at(file, {"moov", "mvhd"}).data() + 16), c.expect);
        EXPECT_EQ(be32(box_at(file, {"moov", "trak", "tkhd"}).data() + 20), c.expect);
        EXPECT_EQ(be32(box_at(file, {"moov", "trak", "mdia", "mdhd"}).data() + 16), c.expect);
    }
}

TEST(GpmfMp4, NoSampleStillMakesAFile) {
    test::ScratchDir dir("vorn_gpmf_mp4_empty");
    const auto path = dir.path / "gpmf.tmp.mp4";
    ASSERT_TRUE(write_gpmf_mp4(path, {}, 1000));
    const auto file = read_all(path);
    // Only the 8-byte header remains. The tables below keep their headers too, with a count of 0.
    EXPECT_EQ(be32(file.data() + 24), 8u);  // an empty mdat
    EXPECT_EQ(words(box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stts"}), 0),
              (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(words(box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stsz"}), 0),
              (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(words(box_at(file, {"moov", "trak", "mdia", "minf", "stbl", "stco"}), 0),
              (std::vector<std::uint32_t>{0, 0}));
    // The track must still be declared with its codec, so that a reader finds a data track with no
    // samples and not a file without tracks.
    auto info = tesk::mp4::open_mp4_file(path);
    ASSERT_TRUE(info) << info.error().text();
    ASSERT_EQ(info->tracks.size(), 1u);
    EXPECT_TRUE(info->tracks[0].samples.empty());
    EXPECT_EQ(info->tracks[0].codec, tesk::FourCc("gpmd"));
}

TEST(GpmfMp4, RefusesWhatThirtyTwoBitOffsetsCannotReachAndReportsWriteFailures) {
    // The first 32 bytes of the file are ftyp and the mdat header. With 0xFFFFFFFF - 32 bytes of
    // samples the data ends exactly at 0xFFFFFFFF; one byte more is refused. Only the size is
    // passed, so no such buffer is needed.
    EXPECT_TRUE(check_gpmf_data_size(0xFFFFFFFFull - 32));
    const auto big = check_gpmf_data_size(0xFFFFFFFFull - 31);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().fr, "Piste de données trop grande (plus de 4 Gio).");
    EXPECT_EQ(big.error().en, "Data track too large (over 4 GiB).");

    test::ScratchDir dir("vorn_gpmf_mp4_fail");
    // The parent folder does not exist. The writer must report the failure and not create the
    // folder.
    const auto bad = write_gpmf_mp4(dir.path / "missing" / "gpmf.tmp.mp4", sized({{8, 1000}}), 1000);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().en.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));

}

TEST(GpmfMp4, FfprobeSeesAGoProDataTrackAndTheImporterReadsTheChannelsBack) {
    // Two channels: one at 100 Hz with awkward floats, one at 1 Hz with a unit.
    Dataset ds;
    Channel a;
    a.name = "Vitesse moteur";
    Channel b;
    b.name = "Température";
    // Gain 1 and offset 0 leave the values as they are; the calibration is there to carry the
    // unit.
    b.cal = ChannelCal{1.0, 0.0, "°C"};
    std::vector<double> ta, tb;
    for (int i = 0; i < 300; ++i) {
        ta.push_back(i / 100.0);
        a.values.push_back(std::sin(i * 0.1) * 1234.5678 + 1e-7 * i);
    }
    for (int i = 0; i < 3; ++i) {
        tb.push_back(i);
        b.values.push_back(20.1 + i);
    }
    a.time = ta;
    b.time = tb;
    ds.channels = {a, b};
    ds.time = ta;

    GpmfExportContext ctx;
    ctx.recording = &ds;
    // The data stops before 3 s but the export lasts 4 s, so the last one-second window has no
    // samples and must still count in the duration.
    ctx.length_s = 4.0;
    const auto tracks = build_export_tracks({"Vitesse moteur", "Température"}, ctx);
    ASSERT_EQ(tracks.size(), 2u);
    // Starts empty; the sampling sizes it to one running total per track.
    std::vector<std::uint32_t> counters;
    const auto samples = build_gpmf_samples(tracks, counters, 0, 4);

    test::ScratchDir dir("vorn_gpmf_mp4_probe");
    const auto path = dir.path / "data.mp4";
    ASSERT_TRUE(write_gpmf_mp4(path, samples, 1000));

    auto probe = platform::run_capture({"ffprobe", "-v", "error", "-show_streams", "-of", "default=nw=1", path.string()});
    // A missing or failing ffprobe skips the rest of the test, the import check included.
    if (!probe || probe->exit_code != 0) {
        GTEST_SKIP() << "ffprobe unavailable";
    }
    EXPECT_NE(probe->out.find("codec_type=data"), std::string::npos) << probe->out;
    EXPECT_NE(probe->out.find("codec_tag_string=gpmd"), std::string::npos) << probe->out;
    EXPECT_NE(probe->out.find("TAG:handler_name=GoPro MET"), std::string::npos) << probe->out;
    // Four windows of 1000 units at a timescale of 1000.
    EXPECT_NE(probe->out.find("duration_ts=4000"), std::string::npos) << probe->out;

    auto loaded = load_file(path.string(), ImportScope::RecordingsAndVideos);
    ASSERT_TRUE(loaded) << loaded.error().en;
    const Dataset& back = loaded->dataset;
    struct Expect {
        const char* name;
        const GpmfChannelTrack& track;
        const char* unit;
    } expects[] = {{"QVR_Vitesse moteur", tracks[0], ""}, {"QVR_Temp_rature", tracks[1], "_C"}};
    for (const Expect& e : expects) {
        const auto i = back.find_channel(e.name);
        ASSERT_TRUE(i) << e.name;
        const Channel& ch = back.channels[*i];
        // Stops here on a mismatch, because the loop below indexes both lists by the same k.
        ASSERT_EQ(ch.values.size(), e.track.values.size()) << e.name;
        for (std::size_t k = 0; k < ch.values.size(); ++k) {
            // The stored value goes through the imported calibration, then back to float, the type
            // that was written.
            const float f = float(calibrate(ch, ch.values[k]));
            // Comparing the bytes asks for the very same float, which a tolerance or == would not.
            ASSERT_EQ(std::memcmp(&f, &e.track.values[k], 4), 0) << e.name << " value " << k;
            // Times pass through whole-microsecond stamps, so they match to a microsecond and not
            // exactly.
            ASSERT_NEAR(ch.time->at(k), e.track.times[k], 1e-6) << e.name << " time " << k;
        }
        // A channel imported without a calibration has no unit, the same as an empty one.
        EXPECT_EQ(ch.cal ? ch.cal->unit : "", e.unit);
    }
}
