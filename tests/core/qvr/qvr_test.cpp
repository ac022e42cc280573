/*
 * Tests the QVR recording format from encoder to decoder, in memory and on disk. A sample
 * recording is encoded, decoded and compared, while damaged or hand-built byte sequences check
 * which message the reader gives. The bytes are a 16-byte head, the compressed JSON metadata, a
 * blob count, then blobs that each start with a compressed and a raw length; the helpers that
 * build, patch and cut files rely on those offsets. Random changes come from fixed seeds, so a
 * failure can be reproduced. Disk tests share one directory per process, created before each test
 * and removed after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "core/docs/layout_doc.h"
#include "core/import/importer.h"
#include "core/qvr/qvr_fidelity.h"
#include "core/qvr/qvr_reader.h"
#include "core/qvr/qvr_writer.h"
#include "core/qvr/sample_codec.h"
#include "base/numbers.h"

#include <zlib.h>

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Each time is computed from its index instead of by adding `dt` repeatedly, so rounding errors do
// not pile up along the axis and it stays describable as a start, a step and a count.
std::vector<double> time_ramp(std::size_t n, double t0, double dt) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = t0 + dt * double(i);
    return t;
}

// The four channels cover different storage forms, and tests address them by index, so their order
// matters: 0 is stored as F64, 1 as F32 with regular times of its own, 2 has irregular times and a
// formula, 3 is stored as scaled integers. Changing a value or the order can take away the case
// another test depends on.
Dataset qvr_recording() {
    Dataset ds;
    ds.source = "run.csv";
    ds.start_utc = 1.7e9 + 0.25;
    ds.utc_hint = 1.7e9;
    ds.time = time_ramp(200, 0.0, 0.01);
    Channel f64{"speed", Filter::low_pass(5.0), {}, std::nullopt, ChannelCal{3.6, -1.0, "km/h"}, std::nullopt, false};
    for (int i = 0; i < 200; ++i) f64.values.push_back(std::sin(i * 0.1) * 123.456789);
    Channel f32{"rpm", Filter::moving_average(200.0), {}, time_ramp(50, 0.5, 0.04), std::nullopt, std::nullopt, false};
    // Rounding through float makes every value exactly representable in single precision, which is
    // what lets the channel be stored as F32 without loss.
    for (int i = 0; i < 50; ++i) f32.values.push_back(double(float(i * 1.37f + 0.1f)));
    // A NaN cannot be held by an integer form. The round-trip and fidelity tests look for it at
    // index 3.
    f32.values[3] = kNaN;
    Channel q{"gear", Filter::none(), {}, std::vector<double>{0.0, 0.3, 0.31, 1.7, 2.0}, std::nullopt,
              std::string("rpm / 1000"), true};
    q.values = {1, 2, 3, 4, 5};
    Channel ints{"Logger:temp", Filter::none(), {}, std::nullopt, std::nullopt, std::nullopt, false};
    // The step index i * 37 % 1000 reaches 999 at i = 27, so the values run from -12.5 to -2.51 in
    // steps of 0.01. That is too many levels for one byte, but they still fit a scaled integer.
    for (int i = 0; i < 200; ++i) ints.values.push_back(-12.5 + 0.01 * (i * 37 % 1000));
    ds.channels = {f64, f32, q, ints};
    return ds;
}

// Compares representations, not numbers: a NaN equals a NaN with the same bits, and 0.0 differs
// from -0.0. The sizes are compared first so that memcmp stays within both buffers, and empty
// vectors skip it because their data pointer may be null.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

// The directory depends only on the process id, so all tests of one process use the same path one
// after another. Removing it in TearDown keeps a file written by one test from being found by the
// next.
class QvrFile : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("qvr_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) { return (dir / name).string(); }
};

// A calibration, an alias, a cut or the video's place that is not finite
// (written null) comes back as its default, and the recording says so; the
// data and the other settings are read as they stand.
TEST_F(QvrFile, NonFiniteSettingsComeBackAsDefaults) {
    Dataset ds = qvr_recording();
    // Only the scale is broken here and only the offset in the next channel, so the checks can
    // tell a reset of one field from a reset of the whole calibration.
    ds.channels[0].cal = ChannelCal{kNaN, 5.0, "km/h"};
    ds.channels[1].cal = ChannelCal{2.0, kInf, ""};
    LapConfig laps;
    laps.manual = {10.0, kNaN};
    const std::vector<AliasConfig> aliases{{"acc_y", {{"G_lat", 9.81, kNaN}}}};
    VideoLien v;
    v.file = "GX010001.MP4";
    v.rec_time_s = kNaN;
    const std::string p = path("nan.qvr");
    ASSERT_TRUE(write_qvr_file(p, ds, laps, aliases, v));
    auto r = read_qvr_file(p);
    ASSERT_TRUE(r) << r.error().en;
    ASSERT_EQ(r->recording.warnings.size(), 1u);
    // The count covers the scale, the offset, the cut and the alias offset. The video's place is
    // also not finite, but it comes back as absent and is not counted.
    EXPECT_EQ(r->recording.warnings[0],
              "4 réglage(s) non fini(s) (décalage, échelle, coupe) remis à leur valeur par défaut.");
    EXPECT_EQ(r->recording.channels[0].cal, (ChannelCal{1.0, 5.0, "km/h"}));
    EXPECT_EQ(r->recording.channels[1].cal, (ChannelCal{2.0, 0.0, ""}));
    EXPECT_EQ(r->recording.channels[0].values, ds.channels[0].values);
    ASSERT_TRUE(r->laps);
    // A cut has no default to return to, so the bad entry is dropped and the finite one stays.
    EXPECT_EQ(r->laps->manual, (std::vector<double>{10.0}));
    EXPECT_EQ(r->aliases[0].candidates[0], (AliasCandidate{"G_lat", 9.81, 0.0}));
    ASSERT_TRUE(r->video);
    EXPECT_FALSE(r->video->rec_time_s);
    EXPECT_EQ(r->video->file, "GX010001.MP4");
}

TEST_F(QvrFile, RoundTripKeepsDataSettingsAndLinks) {
    const Dataset ds = qvr_recording();
    LapConfig laps;
    laps.manual = {10.0, 72.5};
    laps.trigger = TriggerConfig{"beacon", 0.5, TriggerEdge::Falling};
    laps.min_lap_s = 20;
    // An alias with no candidates must survive too; it is not dropped as meaningless.
    const std::vector<AliasConfig> aliases{{"acc_y", {{"G_lat", 9.81, 0.0}, {"ay", 1.0, 0.5}}}, {"empty", {}}};
    VideoLien v;
    v.source = "gopro";
    v.file = "GX010001.MP4";
    v.rec_time_s = 12.5;
    v.start_utc = 1.7e9 + 3;
    v.spherical = true;
    const std::string p = path("a.qvr");
    ASSERT_TRUE(write_qvr_file(p, ds, laps, aliases, v));
    // The video is the last key of the metadata, so its text can be checked as a suffix together
    // with the closing brace of the whole object.
    const std::string tail =
        R"("video":{"source":"gopro","file":"GX010001.MP4","rec_time_s":12.5,"start_utc":1700000003.0,"spherical":true}})";
    const std::string meta = *read_qvr_metadata_text(p);
    EXPECT_TRUE(meta.ends_with(tail)) << meta;
    auto r = read_qvr_file(p);
    ASSERT_TRUE(r) << r.error().en;
    const Dataset& got = r->recording;
    EXPECT_TRUE(same_bits(got.time, ds.time) || got.time.size() == ds.time.size());
    // The axis is stored as a start, a step and a count and is recomputed on reading, so its times
    // may differ in the last bits. The tolerance allows for that.
    for (std::size_t i = 0; i < ds.time.size(); ++i) EXPECT_NEAR(got.time[i], ds.time[i], 1e-12);
    EXPECT_EQ(got.start_utc, ds.start_utc);
    EXPECT_EQ(got.utc_hint, ds.utc_hint);
    // The two sources differ: the recording is now named after the file it was read from, while
    // the name of the original data is kept beside it.
    EXPECT_EQ(got.source, p);
    EXPECT_EQ(r->source, "run.csv");
    ASSERT_EQ(got.channels.size(), ds.channels.size());
    for (std::size_t c = 0; c < ds.channels.size(); ++c) {
        const Channel& a = ds.channels[c];
        const Channel& b = got.channels[c];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.filter, a.filter);
        EXPECT_EQ(b.cal, a.cal);
        EXPECT_EQ(b.formula, a.formula);
        EXPECT_EQ(b.is_virtual, a.is_virtual);
        ASSERT_EQ(b.values.size(), a.values.size());
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            // NaN compares unequal to everything, so it needs its own branch. Elsewhere the error
            // allowed is one part in 1e9, about 1.25e-8 for a value of -12.5; the tiny constant
            // keeps the bound above zero when the value is zero.
            if (std::isnan(a.values[i])) EXPECT_TRUE(std::isnan(b.values[i]));
            else EXPECT_LE(std::fabs(b.values[i] - a.values[i]), std::fabs(a.values[i]) * 1e-9 + 1e-30);
        }
        // This has to stop the test on a mismatch, because the loop below dereferences both
        // optionals.
        ASSERT_EQ(b.time.has_value(), a.time.has_value());
        if (a.time) {
            for (std::size_t i = 0; i < a.time->size(); ++i) EXPECT_NEAR((*b.time)[i], (*a.time)[i], 1e-12);
        }
    }
    EXPECT_TRUE(same_bits(got.channels[0].values, ds.channels[0].values));  // F64 bit-exact
    EXPECT_EQ(got.channels[1].values[0], ds.channels[1].values[0]);         // F32 exact
    EXPECT_TRUE(same_bits(*got.channels[2].time, *ds.channels[2].time));    // explicit times
    EXPECT_EQ(r->laps, laps);
    EXPECT_EQ(r->aliases, aliases);
    EXPECT_EQ(r->video, v);

    auto text = read_qvr_metadata_text(p);
    ASSERT_TRUE(text);
    // A match at position 0 means the text starts with this. The 200 regular times are reduced to
    // a single segment: start 0.0, step 0.01, count 200.
    EXPECT_EQ(text->rfind("{\"format\":1,\"app_version\":\"0299\",\"source\":\"run.csv\",\"time\":{\"Segments\":[[0.0,0.01,200]]}", 0), 0u) << *text;
    auto sum = read_qvr_summary(p);
    ASSERT_TRUE(sum) << sum.error().en;
    EXPECT_DOUBLE_EQ(*sum->utc_start, 1.7e9 + 0.25);
    // The last sample is at 199 × 0.01 = 1.99 s, and the end is the start plus that. Near 1.7e9
    // neighbouring doubles are about 2.4e-7 apart, so a much tighter tolerance could not be met
    // reliably.
    EXPECT_NEAR(*sum->utc_end, 1.7e9 + 0.25 + 1.99, 1e-6);
    EXPECT_EQ(sum->video, v);
}

TEST_F(QvrFile, ImporterOpensQvrAndHeadReadersRefuseHostileLengths) {
    const std::string p = path("via_importer.qvr");
    ASSERT_TRUE(write_qvr_file(p, qvr_recording(), LapConfig{}, {}, std::nullopt));
    auto loaded = load_file(p);
    ASSERT_TRUE(loaded) << loaded.error().en;
    EXPECT_EQ(loaded->dataset.channels.size(), 4u);
    // A header that claims 4 GiB of metadata in a 16-byte file.
    const std::string h = path("huge.qvr");
    // The explicit length of 16 is needed because the literal contains zero bytes, at which a
    // plain C string would end. The file stops exactly where the metadata should begin.
    std::ofstream(h, std::ios::binary) << std::string("QVR1\x01\0\0\0\xff\xff\xff\xff\0\0\0\0", 16);
    EXPECT_EQ(read_qvr_metadata_text(h).error().en, "Cannot read file: unexpected end of file");
    EXPECT_EQ(read_qvr_summary(h).error().en, "Cannot read file: unexpected end of file");
    // The full reader words the same fault differently from the two head readers: it reports
    // truncated metadata instead of an unexpected end of file.
    EXPECT_EQ(read_qvr_file(h).error().en, "Truncated QVR metadata.");
}

TEST_F(QvrFile, EmptyRecordingIsValid) {
    const std::string p = path("empty.qvr");
    ASSERT_TRUE(write_qvr_file(p, Dataset{}, LapConfig{}, {}, std::nullopt));
    auto r = read_qvr_file(p);
    ASSERT_TRUE(r) << r.error().en;
    EXPECT_TRUE(r->recording.time.empty());
    EXPECT_TRUE(r->recording.channels.empty());
    EXPECT_FALSE(r->video);
    auto text = read_qvr_metadata_text(p);
    ASSERT_TRUE(text);
    // The whole text is pinned, so a change in key order, in a default or in how an absent value
    // is written shows up here. Absent values are written as null, except the video, whose key is
    // left out altogether.
    EXPECT_EQ(*text, "{\"format\":1,\"app_version\":\"0299\",\"source\":\"\",\"time\":{\"Segments\":[]},"
                     "\"channels\":[],\"laps\":{\"manual\":[],\"trigger\":null,\"gate\":null,\"min_lap_s\":0.0,"
                     "\"lap0\":null},\"aliases\":[],\"epoch_utc\":null,\"epoch_hint_utc\":null}");
    // The folder analysis reads the first blob's lengths, which a file without blobs lacks.
    EXPECT_EQ(read_qvr_summary(p).error().en, "Cannot read file: unexpected end of file");
}

TEST_F(QvrFile, WriterRefusesWhatItsReaderWouldRefuse) {
    Dataset bad_time;
    // Three values with two times: the channel's own axis cannot be matched to its values.
    bad_time.channels.push_back(Channel{"x", {}, {1, 2, 3}, std::vector<double>{0, 1}, {}, {}, false});
    Dataset bad_cal;
    bad_cal.channels.push_back(Channel{"y", {}, {1, 2}, std::nullopt, ChannelCal{kNaN, 0, ""}, {}, false});
    const std::string p = path("keep.qvr");
    ASSERT_TRUE(write_qvr_file(p, qvr_recording(), LapConfig{}, {}, std::nullopt));
    // Taken after a good save and before the refused one, to show that a refusal leaves the
    // existing file in place instead of cutting it short.
    const auto before = fs::file_size(p);
    auto r1 = write_qvr_file(p, bad_time, LapConfig{}, {}, std::nullopt);
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().en, "Channel x: time and values are misaligned.");
    EXPECT_EQ(fs::file_size(p), before);  // the previous save is untouched
    EXPECT_TRUE(read_qvr_file(p));
    // A non-finite calibration is written null: the file stays readable, and
    // the scale comes back as its default.
    const std::string q = path("nan_cal.qvr");
    ASSERT_TRUE(write_qvr_file(q, bad_cal, LapConfig{}, {}, std::nullopt));
    auto back = read_qvr_file(q);
    ASSERT_TRUE(back) << back.error().en;
    EXPECT_EQ(back->recording.channels[0].cal->scale, 1.0);
    // The parent directory does not exist. The writer does not create it and passes on the
    // system's message.
    auto r3 = write_qvr_file((dir / "nope" / "x.qvr").string(), Dataset{}, LapConfig{}, {}, std::nullopt);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().en, "Cannot write file: No such file or directory");
}

TEST(QvrReader, HeaderMessages) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* en;
    };
    // A complete 16-byte head whose only fault is its version. The cases below reuse it, once cut
    // to 15 bytes.
    std::vector<std::uint8_t> v2{'Q', 'V', 'R', '1', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Anything shorter than the head gets the same message as a wrong magic, even when its first
    // four bytes are right. The last case announces 9 bytes of metadata and then ends.
    const Case cases[] = {
        {{}, "Unrecognised QVR file (magic)."},
        {std::vector<std::uint8_t>(v2.begin(), v2.begin() + 15), "Unrecognised QVR file (magic)."},
        {{'Q', 'V', 'R', '2', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Unrecognised QVR file (magic)."},
        {v2, "QVR file of format 2 — this version only reads ≤ 1."},
        {{'Q', 'V', 'R', '1', 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, "Truncated QVR metadata."},
    };
    for (const auto& c : cases) {
        auto r = read_qvr_bytes(c.bytes, "x.qvr");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().en, c.en);
    }
    auto fr = read_qvr_bytes(v2, "x.qvr");
    EXPECT_EQ(fr.error().fr, "Fichier QVR de format 2 — cette version ne lit que ≤ 1.");
}

TEST(QvrReader, MissingBlobsAndCountAreTruncation) {
    auto full = build_qvr_bytes(qvr_recording(), std::nullopt, {}, std::nullopt);
    ASSERT_TRUE(full);
    // The compressed metadata length is the word at byte 8, so the metadata ends at 16 + c and the
    // blob count takes the next four bytes.
    const std::uint32_t c = load_u32_le(full->data() + 8);
    std::vector<std::uint8_t> no_count(full->begin(), full->begin() + 16 + c);
    EXPECT_EQ(read_qvr_bytes(no_count, "x").error().en, "Truncated QVR file.");
    // Four bytes more than the cut above: the count is present and promises four blobs, but none
    // follow, so the message is about a blob and no longer about the file.
    std::vector<std::uint8_t> one_blob(full->begin(), full->begin() + 20 + c);
    EXPECT_EQ(read_qvr_bytes(one_blob, "x").error().en, "Truncated blob.");
}

// Every truncation and a few thousand single-byte changes give a message or a
// recording, never a crash or an out-of-bounds read.
TEST(QvrReader, SurvivesTruncationAndCorruption) {
    auto full = build_qvr_bytes(qvr_recording(), std::nullopt, {{"a", {{"b", 2, 1}}}}, VideoLien{});
    ASSERT_TRUE(full);
    const auto& b = *full;
    // Every proper prefix must be refused, from the empty file to one lacking only its last byte.
    for (std::size_t n = 0; n < b.size(); ++n) {
        std::vector<std::uint8_t> cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(read_qvr_bytes(cut, "x")) << n;
    }
    std::uint32_t seed = 12345;
    for (int k = 0; k < 4000; ++k) {
        // A linear congruential step; unsigned arithmetic wraps at 2^32 by definition. The byte
        // position is taken from the upper bits because the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1664525u + 1013904223u;
        std::vector<std::uint8_t> bad = b;
        // The mask is an even number from 0 to 254 plus one, so it is never zero and the chosen
        // byte really changes. The outcome is ignored because some changes still give a readable
        // file.
        bad[(seed >> 8) % bad.size()] ^= static_cast<std::uint8_t>(1 + (seed & 0xFE));
        (void)read_qvr_bytes(bad, "x");
    }
}

// A file made by hand: metadata text and raw blobs, compressed as the writer does.
std::vector<std::uint8_t> zlib(const std::string& raw) {
    // `len` goes in as the space available and comes out as the space used, so the buffer is
    // shortened afterwards; without that, unused bytes would follow the stream.
    uLongf len = compressBound(raw.size());
    std::vector<std::uint8_t> out(len);
    compress2(out.data(), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    out.resize(len);
    return out;
}
// Assembles the file without checking that metadata and blobs agree, which is how the tests obtain
// inconsistent files. The two metadata lengths are known only after compression, so they are
// stored over the zeros left in the head. Every blob is preceded by its compressed length and then
// its raw length.
std::vector<std::uint8_t> make_file(const std::string& meta, const std::vector<std::string>& blobs) {
    std::vector<std::uint8_t> f{'Q', 'V', 'R', '1', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto put = [&](std::uint32_t v) {
        std::uint8_t b[4];
        store_u32_le(b, v);
        f.insert(f.end(), b, b + 4);
    };
    const auto m = zlib(meta);
    store_u32_le(f.data() + 8, std::uint32_t(m.size()));
    store_u32_le(f.data() + 12, std::uint32_t(meta.size()));
    f.insert(f.end(), m.begin(), m.end());
    put(std::uint32_t(blobs.size()));
    for (const auto& b : blobs) {
        const auto z = zlib(b);
        put(std::uint32_t(z.size()));
        put(std::uint32_t(b.size()));
        f.insert(f.end(), z.begin(), z.end());
    }
    return f;
}
// Copies the doubles byte for byte, in the host's byte order, as the raw content of an F64 block
// or an explicit time axis.
std::string f64s(std::initializer_list<double> v) {
    std::string s;
    for (double x : v) s.append(reinterpret_cast<const char*>(&x), 8);
    return s;
}
// Opens the metadata object and leaves it open: each test appends its fields and the closing
// brace. The format 7 and the unknown key do not stop a file from reading, so the version that
// counts is the one in the binary head, and unknown keys are skipped.
const char* kHead = R"({"format":7,"app_version":"0299","unknown":[1,{"x":2}],)";

TEST(QvrReader, HandMadeFiles) {
    struct Case {
        const char* name;
        std::string meta;
        std::vector<std::string> blobs;
        const char* error;  // nullptr: reads
    };
    // With its own times, a channel's block holds the n values followed by the n times: for n = 2
    // in F64, four doubles.
    const std::string chan = R"("channels":[{"name":"v","filter":"None","n":2,"enc":"F64","time":"Array"}]})";
    // In "misaligned" the block gives values 1 and 2 and leaves one time, 0.5, for two values.
    // "short values" holds one double where two are needed. In the case that reads, the odd
    // seventeenth byte of the axis is ignored, and the stored byte 3 becomes 3 × 2.0 + 1.0 = 7.0,
    // from scale 2.0 and offset 1.0. "bad json" lacks its closing brace.
    const Case cases[] = {
        {"shared axis", std::string(kHead) + R"("time":"Shared","channels":[]})", {}, "Dataset time axis marked as “shared”."},
        {"misaligned", std::string(kHead) + R"("time":{"Segments":[]},)" + chan, {f64s({1, 2, 0.5})},
         "Channel v: time and values are misaligned."},
        {"short values", std::string(kHead) + R"("time":{"Segments":[]},)" + chan, {f64s({1})}, "Truncated value blob."},
        {"segments count", std::string(kHead) + R"("time":{"Segments":[]},"channels":[{"name":"s","filter":"None","n":2,"enc":"F64","time":{"Segments":[[0,1,3]]}}]})",
         {f64s({1, 2})}, "Channel s: time and values are misaligned."},
        {"17-byte axis and shared channel of any length",
         std::string(kHead) + R"("time":"Array","channels":[{"name":"c","filter":"None","n":1,"enc":{"U8":[2.0,1.0]},"time":"Shared"}]})",
         {f64s({0.5, 1.5}) + "x", std::string(1, '\x03')}, nullptr},
        {"bad json", std::string(kHead) + R"("time":"Array")", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_qvr_bytes(make_file(c.meta, c.blobs), "x.qvr");
        // Only the prefix is compared for this case, because the rest of the message is the JSON
        // parser's own wording.
        if (std::string(c.name) == "bad json") {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().en.rfind("QVR metadata: ", 0), 0u) << r.error().en;
        } else if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().en, c.error);
        } else {
            ASSERT_TRUE(r) << r.error().en;
            EXPECT_EQ(r->recording.time, (std::vector<double>{0.5, 1.5}));
            EXPECT_EQ(r->recording.channels[0].values, (std::vector<double>{7.0}));
            EXPECT_FALSE(r->recording.channels[0].time);
        }
    }
}

// A layout and a QVR file carry the same alias records and read them with one
// reader: the same entry gives the same aliases, or the same fault, from both.
TEST(QvrReader, AliasesReadAsInALayout) {
    // The first entry mixes the accepted spellings: a candidate as an object, one as an array, a
    // null scale and an unknown key. The others vary the outer shape, the candidate list and the
    // missing target.
    const char* entries[] = {
        R"({"target":"acc_y","candidates":[{"channel":"G"},["H",2],{"channel":"I","scale":null,"offset":-1,"x":[]}]})",
        R"(["gps_lat"])",
        R"({"target":"acc_x","candidates":null})",
        R"({"target":"acc_x","candidates":[[]]})",
        R"({"candidates":[]})",
    };
    // The reader's message without its position, which differs between the two texts.
    auto fault = [](const std::string& text) { return text.substr(0, text.find(" at line")); };
    for (const char* e : entries) {
        SCOPED_TRACE(e);
        auto layout = layout_from_text(fmt::format(R"({{"aliases":[{}]}})", e));
        auto qvr = read_qvr_bytes(
            make_file(std::string(kHead) + R"("time":{"Segments":[]},"channels":[],"aliases":[)" + e + "]}", {}), "x.qvr");
        // The two readers must agree on acceptance before anything else is compared, since the
        // value or the error is then taken from both.
        ASSERT_EQ(layout.ok(), qvr.ok());
        if (!layout.ok()) {
            const std::string want = fault(layout.error().text());
            // Searches instead of comparing for equality, because the QVR reader's message may
            // have words of its own around the shared one.
            EXPECT_NE(fault(qvr.error().en).find(want), std::string::npos) << qvr.error().en << "\nwant: " << want;
            continue;
        }
        ASSERT_EQ(layout.value().aliases.size(), 1u);
        // Both loads put a scale or offset that is not finite back to its default.
        LayoutConfig loaded = std::move(layout).value();
        reset_non_finite_settings(loaded);
        // Comparing the compact JSON covers all the fields it writes at once and prints both sides
        // legibly when they differ.
        EXPECT_EQ(json::to_compact(qvr->aliases), json::to_compact(loaded.aliases));
    }
}

// Puts the u32 `v` at byte `at` of a file made by make_file.
void patch_u32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) { store_u32_le(f.data() + at, v); }
// Offset of the first blob's length words in a file made by make_file.
std::size_t first_blob(const std::vector<std::uint8_t>& f) { return 20 + load_u32_le(f.data() + 8); }

// Sizes read from the file never make the reader allocate what the file
// cannot hold: a segmented axis or a channel declaring billions of samples in
// a few bytes is refused. Well-formed files are not: an axis with no channel,
// and channels sharing the axis with a value more or fewer, read as stored.
TEST(QvrReader, DeclaredCountsAreTiedToTheBlocksPresent) {
    const std::string head = std::string(kHead);
    // `enc` is inserted as raw JSON, so the caller supplies the quotes of a plain name or the
    // braces of a scaled form.
    auto chan = [](const char* n, const char* enc) {
        return fmt::format(R"({{"name":"c","filter":"None","n":{},"enc":{},"time":"Shared"}})", n, enc);
    };
    // This channel does not use the recording's axis. Its block must hold 2n doubles, so n = 5
    // needs ten.
    auto own = [](const char* n) {
        return fmt::format(R"({{"name":"o","filter":"None","n":{},"enc":"F64","time":"Array"}})", n);
    };
    // Even the largest count a u32 can hold is refused when no channel backs it.
    const char* oversized_no_channel = "Oversized QVR time axis: 4294967295 times for at most 0 values per channel.";
    struct Case {
        const char* name;
        std::string meta;
        std::vector<std::string> blobs;
        std::uint32_t patched_d;     // 0: the blob's own raw length
        const char* error;           // nullptr: reads
        std::size_t axis_length = 0; // when it reads: the axis 0, 1, 2, …
    };
    // The second case adds 4294967295 twice and expects 8589934590, so the total must be kept in
    // more than 32 bits. The two patched cases have metadata that agrees with the declared raw
    // length: 500000000 values of one byte, or 500000000 × 8 = 4000000000 bytes. Only the few
    // bytes really present give them away. The second of them has an empty axis, so it is the
    // check on the block size that refuses it, not the one on the axis.
    const Case cases[] = {
        {"2^32 - 1 times, no channel", head + R"("time":{"Segments":[[0,0.01,4294967295]]},"channels":[)" + "]}", {}, 0,
         oversized_no_channel},
        {"segments summing past 2^32", head + R"("time":{"Segments":[[0,1,4294967295],[0,1,4294967295]]},"channels":[)" +
                                           chan("3", R"("F64")") + "]}",
         {f64s({1, 2, 3})}, 0, "Oversized QVR time axis: 8589934590 times for at most 3 values per channel."},
        {"channel whose block cannot hold the axis",
         head + R"("time":{"Segments":[[0,1,500000000]]},"channels":[)" + chan("500000000", R"({"U8":{"scale":1.0,"offset":0.0}})") + "]}",
         {"x"}, 500000000, "Oversized QVR time axis: 500000000 times for at most 0 values per channel."},
        {"block declaring 4 GB from a few bytes", head + R"("time":{"Segments":[]},"channels":[)" + chan("500000000", R"("F64")") + "]}",
         {"x"}, 4000000000u, "Inconsistent QVR blob size."},
        {"no channel, segmented axis", head + R"("time":{"Segments":[[0,1,3]]},"channels":[]})", {}, 0, nullptr, 3},
        {"no channel, empty axis", head + R"("time":{"Segments":[]},"channels":[]})", {}, 0, nullptr, 0},
        {"axis one time longer than its channel", head + R"("time":{"Segments":[[0,1,4]]},"channels":[)" +
                                                     chan("3", R"("F64")") + "]}",
         {f64s({1, 2, 3})}, 0, nullptr, 4},
        {"axis longer than the channel sharing it, another with its own times",
         head + R"("time":{"Segments":[[0,1,4]]},"channels":[)" + chan("3", R"("F64")") + "," + own("5") + "]}",
         {f64s({1, 2, 3}), f64s({1, 2, 3, 4, 5, 0, 1, 2, 3, 4})}, 0, nullptr, 4},
        {"axis one time shorter than its channel", head + R"("time":{"Segments":[[0,1,2]]},"channels":[)" +
                                                      chan("3", R"("F64")") + "]}",
         {f64s({1, 2, 3})}, 0, nullptr, 2},
        {"axis as long as its channel", head + R"("time":{"Segments":[[0,1,3]]},"channels":[)" + chan("3", R"("F64")") +
                                            "]}",
         {f64s({1, 2, 3})}, 0, nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make_file(c.meta, c.blobs);
        // The patch goes four bytes into the blob, past its compressed length and onto its raw
        // length. The compressed data stays valid.
        if (c.patched_d) patch_u32(f, first_blob(f) + 4, c.patched_d);
        auto r = read_qvr_bytes(f, "x.qvr");
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().en, c.error);
        } else {
            ASSERT_TRUE(r) << r.error().en;
            // All the segments that read start at 0 with step 1, so the expected times are simply
            // the indices.
            std::vector<double> axis(c.axis_length);
            for (std::size_t i = 0; i < axis.size(); ++i) axis[i] = double(i);
            EXPECT_EQ(r->recording.time, axis);
            // Shared channels keep every value stored, whatever the axis length.
            for (const Channel& ch : r->recording.channels)
                if (!ch.time) {
                    // Every shared channel in the table holds these three values. The one with its
                    // own times holds five and is skipped by the test above.
                    EXPECT_EQ(ch.values, (std::vector<double>{1, 2, 3}));
                }
        }
    }
}

// Blocks are decoded by several workers at once; the failure reported is
// still the first in file order, whichever worker meets it first.
TEST(QvrReader, FirstFailureInFileOrderWins) {
    std::string meta = std::string(kHead) + R"("time":{"Segments":[]},"channels":[)";
    std::vector<std::string> blobs;
    for (int k = 0; k < 12; ++k) {
        // Channel 3 declares more values than its block holds.
        meta += fmt::format(R"({}{{"name":"c{}","filter":"None","n":{},"enc":"F64","time":"Shared"}})", k ? "," : "", k,
                            k == 3 ? 300 : 200);
        std::vector<double> v(200);
        // The phase shift by `k` gives each channel different samples, so the blocks are not
        // copies of one another.
        for (int i = 0; i < 200; ++i) v[std::size_t(i)] = std::sin(i * 0.1 + k);
        blobs.emplace_back(reinterpret_cast<const char*>(v.data()), v.size() * 8);
    }
    meta += "]}";
    const auto good = make_file(meta, blobs);
    // The compressed bytes of channel `k`, and their length.
    auto blob_at = [&](const std::vector<std::uint8_t>& f, int k) {
        std::size_t p = first_blob(f);
        for (int i = 0; i < k; ++i) p += 8 + load_u32_le(f.data() + p);
        return std::pair{p + 8, std::size_t(load_u32_le(f.data() + p))};
    };
    // One worker gives the sequential answer; with 3 and 8 workers on 12 blocks, a later block can
    // fail before channel 3 has been looked at.
    for (unsigned workers : {1u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        // Channel 3 asks for 300 × 8 = 2400 bytes and its block holds 1600, so even the undamaged
        // file has a fault.
        EXPECT_EQ(read_qvr_bytes(good, "x", workers).error().en, "Truncated value blob.");
        // A stream broken in channel 9 comes after channel 3's fault…
        auto late = good;
        const auto [at9, len9] = blob_at(late, 9);
        late[at9 + len9 / 2] ^= 0x55;
        EXPECT_EQ(read_qvr_bytes(late, "x", workers).error().en, "Truncated value blob.");
        // …one broken in channel 1 comes before it.
        auto early = late;
        // `early` is copied from `late`, so three channels are now faulty, 1, 3 and 9, and channel
        // 1 must win.
        const auto [at1, len1] = blob_at(early, 1);
        early[at1 + len1 - 1] ^= 0x55;  // the Adler-32 trailer
        // The samples themselves inflate correctly; only the checksum at the end of the stream
        // disagrees, so the reader must not stop once it has enough bytes.
        EXPECT_EQ(read_qvr_bytes(early, "x", workers).error().en, "QVR inflate failed: incorrect data check");
        // A file cut inside channel 11's block: channel 3 still fails first.
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(blob_at(good, 11).first + 5));
        EXPECT_EQ(read_qvr_bytes(cut, "x", workers).error().en, "Truncated value blob.");
    }
}

class QvrFileReads : public QvrFile {};

// The file is read block by block from disk; the answers are those of the
// reader given the whole file in memory, whether the cut falls in the head,
// between blocks or inside one, and whatever the corruption.
TEST_F(QvrFileReads, FromDiskAsFromMemory) {
    Dataset ds = qvr_recording();
    for (int k = 0; k < 6; ++k) {
        Channel ch{fmt::format("extra{}", k), Filter::none(), {}, std::nullopt, std::nullopt, std::nullopt, false};
        // Odd channels are rounded to multiples of 0.5 and suit a scaled integer form, while even
        // ones use the full precision of a double, so small blocks of different kinds alternate.
        for (int i = 0; i < 200; ++i) ch.values.push_back(k % 2 ? std::round(std::cos(i * 0.05 * k) * 300) * 0.5 : std::cos(i * 0.3 + k));
        ds.channels.push_back(std::move(ch));
    }
    // Blocks larger than the inflate window and than one read from the file.
    std::uint32_t seed = 777;
    // Keeps the upper 24 bits and divides by 2^24, giving a number from 0 up to but not including
    // 1. It advances the same seed that later picks the corrupted bytes, so adding or removing a
    // call here changes those positions too.
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    Channel wide{"wide", Filter::none(), {}, std::nullopt, std::nullopt, std::nullopt, false};
    Channel steps{"steps", Filter::none(), {}, std::nullopt, std::nullopt, std::nullopt, false};
    // The time vector is empty but present, because the loop pushes into it through the optional.
    Channel singles{"singles", Filter::none(), {}, std::vector<double>{}, std::nullopt, std::nullopt, false};
    for (int i = 0; i < 60000; ++i) {
        wide.values.push_back(std::sin(i * 0.37) * 1e3 + noise());         // F64, about 450 KB compressed
        // There are at most 60000 levels, 0 to 59999, in steps of 0.25. That is too wide for a
        // byte in practice and fits 16 bits.
        steps.values.push_back(std::floor(noise() * 60000) * 0.25 - 10);  // U16
        if (i % 3 == 0) {
            singles.values.push_back(double(float(std::sin(i * 0.01))));  // F32 with its own times
            // The random offset of up to 0.1 ms on a spacing of 3 ms keeps the times increasing
            // but irregular, so they are stored one by one and not as segments.
            singles.time->push_back(i * 1e-3 + noise() * 1e-4);
        }
    }
    ds.channels.push_back(std::move(wide));
    ds.channels.push_back(std::move(steps));
    ds.channels.push_back(std::move(singles));
    const auto full = *build_qvr_bytes(ds, std::nullopt, {}, std::nullopt);
    const std::string p = path("cut.qvr");
    // Writes the bytes over the previous file, reads them from disk and from memory, and requires
    // the same outcome: equal messages in both languages, or channels equal bit for bit. The
    // memory reader runs on one worker to serve as the reference. A failed ASSERT leaves only this
    // lambda, so the remaining cuts and corruptions are still tried.
    auto same = [&](const std::vector<std::uint8_t>& bytes, const std::string& what) {
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto disk = read_qvr_file(p);
        auto mem = read_qvr_bytes(bytes, p, 1);
        ASSERT_EQ(bool(disk), bool(mem)) << what;
        if (!disk) {
            EXPECT_EQ(disk.error().en, mem.error().en) << what;
            EXPECT_EQ(disk.error().fr, mem.error().fr) << what;
            return;
        }
        ASSERT_EQ(disk->recording.channels.size(), mem->recording.channels.size());
        for (std::size_t k = 0; k < disk->recording.channels.size(); ++k)
            EXPECT_TRUE(same_bits(disk->recording.channels[k].values, mem->recording.channels[k].values)) << what;
    };
    // Must come first: it leaves the complete file at `p`, which the metadata and fidelity checks
    // below read before the cuts overwrite it.
    same(full, "whole");
    const std::string meta = *read_qvr_metadata_text(p);
    // Confirms that the large channels were stored in the intended forms. If the encoder chose
    // others, the comparisons would still pass but no longer cover those decoders. The 20000 comes
    // from keeping one sample in three of 60000.
    for (const char* kind : {R"("name":"wide",)", R"("n":60000,"enc":"F64")", R"("n":60000,"enc":{"U16")",
                             R"("n":20000,"enc":"F32","time":"Array")"})
        EXPECT_NE(meta.find(kind), std::string::npos) << kind;
    auto back = read_qvr_file(p);
    ASSERT_TRUE(back);
    EXPECT_TRUE(qvr_fidelity(ds, back->recording).faithful);
    // Cuts are close together over the first 4000 bytes, where the head and metadata begin, then
    // spread out, because each one rewrites and decodes a large file twice.
    for (std::size_t n = 0; n < full.size(); n += n < 4000 ? 13 : 4999)
        same(std::vector<std::uint8_t>(full.begin(), full.begin() + std::ptrdiff_t(n)), fmt::format("cut at {}", n));
    for (int k = 0; k < 60; ++k) {
        seed = seed * 1664525u + 1013904223u;
        auto bad = full;
        bad[(seed >> 8) % bad.size()] ^= static_cast<std::uint8_t>(1 + (seed & 0xFE));
        same(bad, fmt::format("corruption {}", k));
    }
    EXPECT_EQ(read_qvr_file(path("missing.qvr")).error().en, "Cannot open file: No such file or directory");
    // Opening the directory itself must give an error message, not an empty recording.
    EXPECT_EQ(read_qvr_file(dir.string()).error().en, "Cannot open file: Is a directory");
}

// Every single-byte change reads the same, value for value or message for
// message, on one worker and on several.
TEST(QvrReader, WorkersDoNotChangeTheAnswer) {
    auto full = build_qvr_bytes(qvr_recording(), std::nullopt, {}, std::nullopt);
    ASSERT_TRUE(full);
    std::uint32_t seed = 4242;
    for (int k = 0; k < 600; ++k) {
        seed = seed * 1664525u + 1013904223u;
        auto bad = *full;
        bad[(seed >> 8) % bad.size()] ^= static_cast<std::uint8_t>(1 + (seed & 0xFE));
        auto one = read_qvr_bytes(bad, "x", 1);
        auto many = read_qvr_bytes(bad, "x", 4);
        ASSERT_EQ(bool(one), bool(many)) << k;
        if (!one) {
            // The message must match as well as the failure: with several faulty blocks, the
            // worker that finishes first must not decide which fault is reported.
            EXPECT_EQ(one.error().en, many.error().en) << k;
            continue;
        }
        for (std::size_t c = 0; c < one->recording.channels.size(); ++c)
            EXPECT_TRUE(same_bits(one->recording.channels[c].values, many->recording.channels[c].values)) << k;
    }
}

TEST(QvrFidelityCheck, JudgesWhatTheFormatPromises) {
    const Dataset saved = qvr_recording();
    auto file = build_qvr_bytes(saved, std::nullopt, {}, std::nullopt);
    ASSERT_TRUE(file);
    auto read = read_qvr_bytes(*file, "x");
    ASSERT_TRUE(read) << read.error().en;
    // The changes below are applied to the decoded data, not to the original, so each case adds
    // its change to the small error that decoding already leaves.
    const Dataset back = read->recording;
    const QvrFidelity ok = qvr_fidelity(saved, back);
    EXPECT_TRUE(ok.faithful);
    EXPECT_GT(ok.max_rel_err, 0.0);  // the scaled-integer channel is exact only to 1e-9
    EXPECT_LT(ok.max_rel_err, 1e-9);

    struct Case {
        const char* name;
        std::function<void(Dataset&)> change;
        bool faithful;
    };
    // Each case alters one thing. Sample 9 of channel 3 is about -9.17, so the relative limit of
    // 1e-9 allows an error near 9.2e-9: the factor 5e-10 stays inside it and 3e-9 goes beyond. F64
    // values and explicit times allow no change at all, not even one bit, while a NaN may have any
    // bits as long as it is still a NaN.
    const Case cases[] = {
        {"as read", [](Dataset&) {}, true},
        {"float value one bit off", [](Dataset& d) { d.channels[0].values[7] = std::nextafter(d.channels[0].values[7], 1e9); }, false},
        {"NaN for NaN with other bits", [](Dataset& d) { d.channels[1].values[3] = -kNaN; }, true},
        {"NaN for a number", [](Dataset& d) { d.channels[1].values[4] = kNaN; }, false},
        {"scaled integer within 1e-9", [](Dataset& d) { d.channels[3].values[9] *= 1 + 5e-10; }, true},
        {"scaled integer past 1e-9", [](Dataset& d) { d.channels[3].values[9] *= 1 + 3e-9; }, false},
        {"renamed", [](Dataset& d) { d.channels[2].name = "Gear"; }, false},
        {"unit lost", [](Dataset& d) { d.channels[0].cal->unit.clear(); }, false},
        {"own times lost", [](Dataset& d) { d.channels[1].time.reset(); }, false},
        {"channel lost", [](Dataset& d) { d.channels.pop_back(); }, false},
        {"explicit time one bit off", [](Dataset& d) { (*d.channels[2].time)[1] = std::nextafter((*d.channels[2].time)[1], 9.0); }, false},
        {"run time within its tolerance", [](Dataset& d) { d.time[150] += 1e-12; }, true},
        {"run time past its tolerance", [](Dataset& d) { d.time[150] += 1e-6; }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so changes do not add up.
        Dataset d = back;
        c.change(d);
        EXPECT_EQ(qvr_fidelity(saved, d).faithful, c.faithful) << c.name;
    }
}

TEST(QvrReader, StartUtcOfTheFirmwareWriter) {
    struct Case {
        const char* app;
        double epoch;
        std::optional<double> want;
    };
    // For the firmware's name, the 12.5 passed below is taken off the stored epoch: 1700000000
    // becomes 1699999987.5. An epoch of 5e8 from the same writer gives no start time, while the
    // other writer's epochs are returned unchanged, even that small one.
    const Case cases[] = {{"vorn3d-fw", 1.7e9, 1.7e9 - 12.5}, {"0299", 1.7e9, 1.7e9}, {"vorn3d-fw", 5e8, std::nullopt},
                          {"0299", 5e8, 5e8}};
    for (const auto& c : cases) {
        Meta m;
        m.app_version = c.app;
        m.epoch_utc = c.epoch;
        EXPECT_EQ(qvr_start_utc(m, 12.5), c.want) << c.app << " " << c.epoch;
    }
}

TEST(QvrEncoding, ChoosesTheSmallestExactForm) {
    // The index follows the order of the alternatives in the variant, so reordering them would
    // break these numbers.
    auto kind = [](const ValEnc& e) { return e.index(); };  // U8 U16 U32 F32 F64
    // With no values there is nothing to scale, and the choice falls on F32.
    EXPECT_EQ(choose_value_encoding(std::vector<double>{}).index(), 3u);
    const ValEnc c = choose_value_encoding(std::vector<double>(10, 3.7));
    ASSERT_EQ(kind(c), 0u);
    // A constant channel needs no step: the offset carries the value and the scale stays at 1.0,
    // which avoids a scale of zero.
    EXPECT_EQ(std::get<qvr::U8>(c).scale, 1.0);
    EXPECT_EQ(std::get<qvr::U8>(c).offset, 3.7);
    std::vector<double> tenth;
    // 256 values from 0 to 25.5 in steps of 0.1 use the codes 0 to 255, exactly what a byte can
    // hold.
    for (int i = 0; i < 256; ++i) tenth.push_back(i * 0.1);
    EXPECT_EQ(kind(choose_value_encoding(tenth)), 0u);
    EXPECT_NEAR(std::get<qvr::U8>(choose_value_encoding(tenth)).scale, 0.1, 1e-12);
    // The 257th level needs code 256, one more than a byte allows, so the encoder moves up to 16
    // bits.
    tenth.push_back(25.6);
    EXPECT_EQ(kind(choose_value_encoding(tenth)), 1u);
    // One NaN rules out every integer form, however regular the other values are.
    tenth[5] = kNaN;
    EXPECT_GE(kind(choose_value_encoding(tenth)), 3u);
    std::vector<double> singles{double(1.0f), double(1.1f), double(3.1415927f)};
    EXPECT_EQ(kind(choose_value_encoding(singles)), 3u);
    // The double 0.1 is not exactly representable as a float, so this single value moves the whole
    // channel from F32 to F64.
    singles.push_back(0.1);
    EXPECT_EQ(kind(choose_value_encoding(singles)), 4u);
}

TEST(QvrEncoding, TimeAxisSegments) {
    // The times run from 0 to 0.99, then from 5 to 5.99. The jump starts a second segment, and
    // each keeps its own start and its count of 100.
    auto axis = time_ramp(100, 0.0, 0.01);
    auto gap = time_ramp(100, 5.0, 0.01);
    axis.insert(axis.end(), gap.begin(), gap.end());
    const TimeAxis t = segment_time_axis(axis);
    ASSERT_TRUE(std::holds_alternative<qvr::Segments>(t));
    const auto& s = std::get<qvr::Segments>(t).value;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(std::get<0>(s[1]), 5.0);
    EXPECT_EQ(std::get<2>(s[0]), 100u);
    // The steps are 1, 2, 1, 3, 1. Cutting at every change would leave tiny segments, so the times
    // are kept one by one.
    EXPECT_TRUE(std::holds_alternative<qvr::Array>(segment_time_axis(std::vector<double>{0, 1, 3, 4, 7, 8})));
    EXPECT_TRUE(std::get<qvr::Segments>(segment_time_axis(std::vector<double>{})).value.empty());
    auto with_nan = time_ramp(100, 0.0, 0.01);
    // The NaN sits inside an otherwise regular axis, and the whole axis is then stored explicitly
    // instead of being split around it.
    with_nan[50] = kNaN;
    EXPECT_TRUE(std::holds_alternative<qvr::Array>(segment_time_axis(with_nan)));
}

TEST(QvrEncoding, WorkersAndDecoders) {
    // A single block gets one worker even when 16 are offered, and an offer of 0 still gives one,
    // so the work is always done by someone.
    EXPECT_EQ(qvr_worker_count(1, 16), 1u);
    EXPECT_EQ(qvr_worker_count(10, 0), 1u);
    EXPECT_EQ(qvr_worker_count(10, 4), 4u);
    const std::vector<std::uint8_t> nine(9, 0);
    // Only whole groups of eight bytes are decoded: seven bytes give no value and nine give one,
    // the remainder being dropped.
    EXPECT_EQ(qvr_decode_f64_blob(std::span(nine).first(7)).size(), 0u);
    EXPECT_EQ(qvr_decode_f64_blob(nine).size(), 1u);
    const std::vector<double> seven{0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(collect_every_nth_f64(seven, 3), (std::vector<double>{0, 3, 6}));
    // The first number is the starting index and the second the stride: from 1 in steps of 2, this
    // takes 1, 3 and 5.
    EXPECT_EQ(collect_strided_f64(seven, 1, 2), (std::vector<double>{1, 3, 5}));
    // Same bytes whatever the number of workers.
    EXPECT_EQ(*build_qvr_bytes(qvr_recording(), std::nullopt, {}, std::nullopt, 1),
              *build_qvr_bytes(qvr_recording(), std::nullopt, {}, std::nullopt, 3));
}

} // namespace
} // namespace vorn
