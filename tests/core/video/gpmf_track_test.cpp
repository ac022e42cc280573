// GPMF written by the program: channel sampling, device containers, the data
// track's samples, and the shift of a camera's stamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/video/gpmf_track.h"
#include "libs/mp4_writer.h"
#include "tesk-gpmf/gopro.h"
#include "tesk-gpmf/klv.h"

using namespace vorn;
using namespace vorn::video;
using vorn::test::Buf;
using vorn::test::klv;

namespace {

namespace g = tesk::gpmf;

// Checks the GPMF encoder against hand-built bytes, then by decoding its output again with
// streams_of(). Tracks go through encode_gpmf_devc for one time window, or build_gpmf_samples for
// a row of one-second windows, and a counters vector carries each track's running total from call
// to call. Later tests cover how a recording is sampled onto the export clock and how the stamps
// of existing camera bytes are shifted. Unless values are given, track() numbers them 0, 1, 2...,
// so a decoded value tells which sample it was.
GpmfChannelTrack track(std::string name, std::string unit, std::vector<double> times, std::vector<float> values = {}) {
    if (values.empty())
        for (std::size_t i = 0; i < times.size(); ++i) values.push_back(float(i));
    return {std::move(name), std::move(unit), std::move(times), std::move(values)};
}

std::vector<double> evenly(std::size_t n, double rate_hz, double t0 = 0) {
    std::vector<double> t(n);
    // Each time is computed from its index and not by adding steps, so rounding errors do not
    // build up over 140000 samples.
    for (std::size_t i = 0; i < n; ++i) t[i] = t0 + double(i) / rate_hz;
    return t;
}

Buf container(std::string_view key, const Buf& children) {
    // A container has type 0 and counts its content in 4-byte units, so the children must already
    // be padded to a multiple of 4. The count has 16 bits: 65535 × 4 = 262140 bytes is the most it
    // can describe.
    return klv(key, 0, 4, std::uint16_t(children.size() / 4), children);
}

// Every stream of every device container in `bytes`, checking on the way
// that each container's declared length is exactly what it holds.
struct Stream {
    // Time of the stream's first value, in microseconds.
    std::uint64_t stmp = 0;
    // Samples of the channel written so far, those of this stream included.
    std::uint32_t tsmp = 0;
    std::string name, unit;
    std::uint32_t key = 0;
    std::vector<float> values;
};

std::vector<Stream> streams_of(const Buf& bytes) {
    std::vector<Stream> out;
    // Three cursors are nested: device containers, the items of each, then the items of each
    // stream. Every level remembers where its last item ended, to compare with the length its
    // container declares.
    g::KlvCursor top{bytes};
    while (auto devc = g::klv_next(top)) {
        EXPECT_EQ(devc->key, g::key("DEVC"));
        EXPECT_EQ(devc->data.size() % 4, 0u);
        g::KlvCursor in{devc->data};
        std::size_t used = 0;
        while (auto it = g::klv_next(in)) {
            used = in.pos;
            // Passes over the items that describe the device, such as DVID and DVNM; they still
            // count in `used`.
            if (it->key != g::key("STRM")) continue;
            Stream s;
            g::KlvCursor st{it->data};
            std::size_t strm_used = 0;
            while (auto x = g::klv_next(st)) {
                strm_used = st.pos;
                const auto* p = x->data.data();
                if (x->key == g::key("STMP")) s.stmp = tesk::be64(p);
                else if (x->key == g::key("TSMP")) s.tsmp = tesk::be32(p);
                else if (x->key == g::key("STNM")) s.name.assign(reinterpret_cast<const char*>(p), x->data.size());
                else if (x->key == g::key("SIUN")) s.unit.assign(reinterpret_cast<const char*>(p), x->data.size());
                else {
                    // Whatever is not one of the four known items is taken as the values, and its
                    // key is kept because it carries the channel's number.
                    s.key = x->key;
                    EXPECT_EQ(x->type_char, 'f');
                    for (std::size_t i = 0; i + 4 <= x->data.size(); i += 4) {
                        // The float is stored big-endian: its 32 bits are put in order as an
                        // integer, then copied over unchanged.
                        const std::uint32_t u = tesk::be32(p + i);
                        float f;
                        std::memcpy(&f, &u, 4);
                        s.values.push_back(f);
                    }
                }
            }
            EXPECT_EQ(strm_used, it->data.size());
            out.push_back(std::move(s));
        }
        EXPECT_EQ(used, devc->data.size());
    }
    // The walk must reach the very end; stopping earlier means that a header declared the wrong
    // length.
    EXPECT_EQ(top.pos, bytes.size());
    return out;
}

// Three channels, each for one case: one on the shared time with a calibration and a filter, one
// with its own times, and one without values.
Dataset recording() {
    Dataset ds;
    ds.time = {0.0, 0.5, 1.0, 1.5, 2.0};
    Channel speed;
    speed.name = "Source:Speed";
    speed.values = {10, 20, 30, 40, 50};
    // Calibrated, the values are 2 × raw + 1: 21, 41, 61, 81, 101. The filter would change these
    // numbers, so exact results show that it is not applied.
    speed.cal = ChannelCal{2.0, 1.0, "km/h"};
    speed.filter = Filter::low_pass(1.0);
    ds.channels.push_back(speed);
    Channel rpm;
    rpm.name = "rpm";
    rpm.values = {1000, 2000, 3000};
    rpm.time = std::vector<double>{0.25, 0.75, 1.25, 1.75};  // one more time than values
    ds.channels.push_back(rpm);
    Channel empty;
    empty.name = "empty";
    ds.channels.push_back(empty);
    return ds;
}

} // namespace

TEST(GpmfTrack, WorkedExampleIsExactlyItsBytes) {
    std::vector<std::uint32_t> counters{0};
    const auto devc = encode_gpmf_devc({track("Speed", "km/h", {0.0, 0.5}, {10.0f, 20.0f})}, 0, counters, 0, 1);
    ASSERT_TRUE(devc);
    const Buf strm = vorn::test::cat({klv("STMP", 'J', 8, 1, Buf(8, 0)), klv("TSMP", 'L', 4, 1, Buf{0, 0, 0, 2}),
                                      klv("STNM", 'c', 5, 1, Buf{'S', 'p', 'e', 'e', 'd'}),
                                      klv("SIUN", 'c', 4, 1, Buf{'k', 'm', '/', 'h'}),
                                      klv("QV00", 'f', 4, 2, Buf{0x41, 0x20, 0, 0, 0x41, 0xA0, 0, 0})});
    const Buf expect = container(
        "DEVC", vorn::test::cat({klv("DVID", 'L', 4, 1, Buf{'Q', 'V', 'R', 0}),
                                 klv("DVNM", 'c', 6, 1, Buf{'V', 'o', 'r', 'n', '3', 'D'}), container("STRM", strm)}));
    // The stream's items take 16 + 12 + 16 + 12 + 16 = 72 bytes, 80 with the STRM header. DVID
    // adds 12, DVNM 16 and the DEVC header 8, which makes 116.
    ASSERT_EQ(expect.size(), 116u);
    EXPECT_EQ(*devc, expect);
    // The low byte of the container's count: (116 - 8) / 4 = 27.
    EXPECT_EQ((*devc)[7], 27);
    // The total goes from 0 to 2, the same number as in TSMP.
    EXPECT_EQ(counters[0], 2u);
}

TEST(GpmfTrack, KlvPiecesPadAndEncodeBigEndian) {
    // The zero byte pads the item to a multiple of 4, while the header keeps the real size of 3.
    EXPECT_EQ(gpmf_klv("ABCD", 'c', 3, 1, Buf{'x', 'y', 'z'}), (Buf{'A', 'B', 'C', 'D', 'c', 3, 0, 1, 'x', 'y', 'z', 0}));
    EXPECT_EQ(gpmf_klv("DEVC", 0, 4, 0, {}), (Buf{'D', 'E', 'V', 'C', 0, 4, 0, 0}));
    // 0x41200000 is the float 10.0, as in the worked example above.
    EXPECT_EQ(encode_klv_u32_be({0x01020304, 0x41200000}), (Buf{1, 2, 3, 4, 0x41, 0x20, 0, 0}));
}

TEST(GpmfTrack, TextFieldsKeepPrintableAsciiOnly) {
    // The limit applies to the resulting characters, not to the UTF-8 bytes: "éé" with a limit of
    // 1 gives one whole underscore.
    struct Case {
        std::string text;
        std::size_t max;
        std::string expect;
    } cases[] = {
        {"Vitesse moteur", 255, "Vitesse moteur"},
        {"Température", 255, "Temp_rature"},
        {"°C", 255, "_C"},
        {"a\tb\x7f", 255, "a_b_"},
        {"€uro", 255, "_uro"},  // three bytes, one character
        {"abcdef", 4, "abcd"},
        {"éé", 1, "_"},
        {"", 255, ""},
    };
    for (const Case& c : cases) {
        const auto got = gpmf_ascii_field(c.text, c.max);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.expect) << c.text;
    }

    // The counters may start empty; the encoder makes room for its tracks.
    std::vector<std::uint32_t> counters;
    const auto devc = encode_gpmf_devc({track("Vitesse moteur", "°C", {0.1})}, 0, counters, 0, 1);
    ASSERT_TRUE(devc);
    // "STNM" 'c' 14 1, the 14 characters and 2 zero bytes.
    const Buf stnm = klv("STNM", 'c', 14, 1, Buf{'V', 'i', 't', 'e', 's', 's', 'e', ' ', 'm', 'o', 't', 'e', 'u', 'r'});
    // 8 bytes of header, 14 characters and 2 of padding. The text is one element of 14 bytes, so
    // its length sits in the header's one-byte size field, which can hold 255 at most.
    ASSERT_EQ(stnm.size(), 24u);
    EXPECT_NE(std::search(devc->begin(), devc->end(), stnm.begin(), stnm.end()), devc->end());
    const auto s = streams_of(*devc);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].unit, "_C");
}

TEST(GpmfTrack, EmptyNameIsOneZeroByteAndEmptyUnitIsLeftOut) {
    std::vector<std::uint32_t> counters;
    const auto devc = encode_gpmf_devc({track("", "", {0.0})}, 0, counters, 0, 1);
    ASSERT_TRUE(devc);
    // The item keeps a size of 1, so the name is present but empty.
    const Buf stnm = klv("STNM", 'c', 1, 1, Buf{0});
    EXPECT_NE(std::search(devc->begin(), devc->end(), stnm.begin(), stnm.end()), devc->end());
    const Buf siun{'S', 'I', 'U', 'N'};
    EXPECT_EQ(std::search(devc->begin(), devc->end(), siun.begin(), siun.end()), devc->end());
    // Called for the checks it makes on the way; the result is not needed.
    streams_of(*devc);  // every header exact
}

TEST(GpmfTrack, WindowsTakeTheirStartAndLeaveTheirEnd) {
    // 1000 Hz over 3 s: 1000 values per one-second window, running totals.
    std::vector<std::uint32_t> counters;
    const auto samples = build_gpmf_samples({track("a", "", evenly(3000, 1000))}, counters, 0, 3);
    ASSERT_EQ(samples.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(samples[k].duration, 1000u);
        const auto s = streams_of(samples[k].bytes);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].values.size(), 1000u);
        // The total runs on across windows: 1000, 2000, 3000.
        EXPECT_EQ(s[0].tsmp, 1000u * (k + 1));
        // Each window is stamped with the time of its first sample, a whole second later each
        // time.
        EXPECT_EQ(s[0].stmp, 1000000u * k);
        EXPECT_EQ(s[0].values.front(), float(1000 * k));
    }

    // A sample exactly at t1 belongs to the next window; one at t0 to this one.
    counters.clear();
    const auto edge = build_gpmf_samples({track("b", "", {0.0, 1.0}, {7, 8})}, counters, 0, 3);
    ASSERT_EQ(edge.size(), 3u);
    EXPECT_EQ(streams_of(edge[0].bytes).at(0).values, std::vector<float>{7});
    EXPECT_EQ(streams_of(edge[1].bytes).at(0).values, std::vector<float>{8});
    // A window without samples: the empty 8-byte container.
    EXPECT_EQ(edge[2].bytes, (Buf{'D', 'E', 'V', 'C', 0, 4, 0, 0}));
    // The encoder itself returns nothing for an empty window. build_gpmf_samples puts the 8-byte
    // container in its place, which keeps one sample for each second.
    EXPECT_FALSE(encode_gpmf_devc({track("b", "", {0.0, 1.0})}, 0, counters, 2, 3));
}

TEST(GpmfTrack, StampsAddTheBaseAndHoldAtZero) {
    std::vector<std::uint32_t> counters;
    const auto tracks = std::vector{track("a", "", {0.25})};
    // 0.25 s is 250000 µs, plus the base of 1000.
    EXPECT_EQ(streams_of(*encode_gpmf_devc(tracks, 1000, counters, 0, 1)).at(0).stmp, 251000u);
    // 250000 - 1000000 is negative and would become a huge number in an unsigned field, so it is
    // held at 0.
    EXPECT_EQ(streams_of(*encode_gpmf_devc(tracks, -1000000, counters, 0, 1)).at(0).stmp, 0u);
}

TEST(GpmfTrack, ValueKeysCountEveryTrackModuloAHundred) {
    // The 98 tracks left without samples write no stream but still use up a number: index 7 gives
    // QV07, and index 100 comes round to QV00 again.
    std::vector<GpmfChannelTrack> tracks(101);
    tracks[0] = track("first", "", {0.5});
    tracks[7] = track("seventh", "", {0.5});
    tracks[100] = track("hundredth", "", {0.5});
    std::vector<std::uint32_t> counters;
    const auto s = streams_of(*encode_gpmf_devc(tracks, 0, counters, 0, 1));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].key, g::key("QV00"));
    EXPECT_EQ(s[1].key, g::key("QV07"));
    EXPECT_EQ(s[2].key, g::key("QV00"));
    EXPECT_EQ(s[2].name, "hundredth");
    // One counter for each track, empty ones included, so a track's position stays its index in
    // later windows.
    EXPECT_EQ(counters.size(), 101u);
}

TEST(GpmfTrack, LargeWindowsSplitWithoutLosingAValue) {
    // 140 000 values of one channel and 60 000 of four others in one window:
    // more than one stream item and one container can describe.
    std::vector<GpmfChannelTrack> tracks{track("big", "u", evenly(140000, 140000))};
    for (int i = 0; i < 4; ++i) tracks.push_back(track("c" + std::to_string(i), "", evenly(60000, 60000)));
    std::vector<std::uint32_t> counters;
    const auto devc = encode_gpmf_devc(tracks, 0, counters, 0, 1);
    ASSERT_TRUE(devc);
    const auto s = streams_of(*devc);  // checks every header
    // The big channel needs 65000 + 65000 + 10000 values, so 3 streams; the other four fit in one
    // each. A run of 65000 floats takes 260000 bytes, which leaves room for the other items under
    // the 262140 a container can hold.
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0].values.size(), 65000u);
    EXPECT_EQ(s[1].values.size(), 65000u);
    EXPECT_EQ(s[2].values.size(), 10000u);
    EXPECT_EQ(s[0].tsmp, 65000u);
    EXPECT_EQ(s[1].tsmp, 130000u);
    EXPECT_EQ(s[2].tsmp, 140000u);
    // A split stream is stamped with its own first value: 65000 / 140000 s, rounded to 464286 µs.
    EXPECT_EQ(s[1].stmp, std::uint64_t(std::llround(65000.0 / 140000 * 1e6)));
    EXPECT_EQ(s[1].values.front(), 65000.0f);
    EXPECT_EQ(s[2].values.back(), 139999.0f);
    // Splitting does not disturb the totals: each counter ends at the full number of values of its
    // channel.
    EXPECT_EQ(counters, (std::vector<std::uint32_t>{140000, 60000, 60000, 60000, 60000}));
    // The result is several DEVC containers in a row, all within one sample of the track.
    EXPECT_GT(tesk::gpmf::find_devc_offsets(*devc).size(), 1u);

    // Our GoPro reader gets every value back, under each channel's key.
    std::vector<g::PayloadRecord> records;
    g::GpmfTelemetry tel;
    g::append_payload({*devc, 0.0, 1.0}, records, tel);
    const auto series = g::build_series(records);
    std::size_t values = 0;
    for (const auto& ser : series) values += ser.values.size();
    // 140000 + 4 × 60000.
    EXPECT_EQ(values, 380000u);
}

TEST(GpmfTrack, ChannelSamplingFollowsTheExportClock) {
    const Dataset ds = recording();
    GpmfExportContext ctx;
    ctx.recording = &ds;
    ctx.start_s = 0.5;
    ctx.length_s = 1.0;

    // Found by suffix, calibrated (2 × raw + 1), not filtered; [0.5, 1.5) of data time.
    auto speed = collect_gpmf_channel_samples(ctx, "Speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->name, "Source:Speed");
    EXPECT_EQ(speed->unit, "km/h");
    // The data times 0.5 and 1.0 are given relative to the start of the export.
    EXPECT_EQ(speed->times, (std::vector<double>{0.0, 0.5}));
    // Raw 20 and 30, calibrated. The sample at 1.5 is left out, as the end of the window is not
    // included.
    EXPECT_EQ(speed->values, (std::vector<float>{41, 61}));

    // Its own time base, no more samples than values; no calibration, no unit.
    auto rpm = collect_gpmf_channel_samples(ctx, "rpm");
    ASSERT_TRUE(rpm);
    EXPECT_EQ(rpm->unit, "");
    // Of the four times only three have a value. 0.75 and 1.25 fall in the window and become 0.25
    // and 0.75 after the start is taken off.
    EXPECT_EQ(rpm->times, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(rpm->values, (std::vector<float>{2000, 3000}));

    // Video offset and the UTC starts' difference move the data onto the video's clock.
    GpmfExportContext shifted = ctx;
    shifted.video_offset_s = 0.5;
    shifted.recording_utc_start = 1700000010.0;
    shifted.video_utc_start = 1700000011.0;  // the video started 1 s after the data
    // The start on the data's clock is 0.5 - 0.5 + 1 = 1.0, so the samples at 1.0 and 1.5 are
    // taken: raw 30 and 40.
    EXPECT_EQ(collect_gpmf_channel_samples(shifted, "Speed")->values, (std::vector<float>{61, 81}));
    shifted.video_utc_start.reset();  // both are needed for the UTC difference
    // Without the UTC difference the start is 0.5 - 0.5 = 0, which gives raw 10 and 20.
    EXPECT_EQ(collect_gpmf_channel_samples(shifted, "Speed")->values, (std::vector<float>{21, 41}));

    EXPECT_FALSE(collect_gpmf_channel_samples(ctx, "missing"));
    EXPECT_FALSE(collect_gpmf_channel_samples(ctx, "empty"));
    ctx.start_s = 10;
    // The window lies past the end of the data; a channel with no sample in it gives no track.
    EXPECT_FALSE(collect_gpmf_channel_samples(ctx, "Speed"));
    ctx.start_s = 0.5;

    const auto tracks = build_export_tracks({"missing", "rpm", "empty", "Speed"}, ctx);
    // Names that give no track are dropped and the others keep the order asked for, not the order
    // of the recording.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "rpm");
    EXPECT_EQ(tracks[1].name, "Source:Speed");
    // A context without a recording gives an empty list.
    EXPECT_TRUE(build_export_tracks({"Speed"}, GpmfExportContext{}).empty());
}

TEST(GpmfTrack, CameraStampsShiftAndTheFirstIsFound) {
    using vorn::test::klv_u64;
    const Buf stream = container("STRM", vorn::test::cat({klv_u64("STMP", 5000000), klv("ACCL", 's', 2, 1, Buf{0, 1})}));
    const Buf early = container("STRM", klv_u64("STMP", 100));
    // A stamp item with a repeat of 2, placed first to show that the two functions treat it
    // differently: the search for the first stamp accepts it, the shift passes over it.
    const Buf repeated = klv("STMP", 'J', 8, 2, Buf(16, 1));
    Buf bytes = container("DEVC", vorn::test::cat({repeated, stream, early}));

    EXPECT_EQ(first_gpmf_timestamp(bytes), 0x0101010101010101u);  // the repeat count does not matter here
    // Counts both stamps it rewrote, the one held at 0 included.
    EXPECT_EQ(shift_gpmf_timestamps(bytes, 1000000), 2u);
    const auto at = [&](const Buf& b, std::size_t off) { return tesk::be64(b.data() + off); };
    EXPECT_EQ(at(bytes, 8 + 8), 0x0101010101010101u);  // repeat 2: left alone
    // Past the DEVC header (8) and the repeated item (24), then the headers of STRM and STMP (8
    // each): 5000000 - 1000000.
    EXPECT_EQ(at(bytes, 8 + 24 + 8 + 8), 4000000u);
    EXPECT_EQ(at(bytes, 8 + 24 + stream.size() + 8 + 8), 0u);  // below the offset

    // A zero key ends the walk.
    Buf stopped = vorn::test::cat({Buf(8, 0), klv_u64("STMP", 9)});
    // The valid stamp after the zero key is not reached.
    EXPECT_EQ(shift_gpmf_timestamps(stopped, 1), 0u);
    EXPECT_FALSE(first_gpmf_timestamp(stopped));
    // A truncated header ends it quietly.
    Buf truncated = vorn::test::cat({klv_u64("STMP", 9), Buf{'S', 'T', 'M'}});
    // Three bytes are too few for an 8-byte header; the stamp before them was still shifted.
    EXPECT_EQ(shift_gpmf_timestamps(truncated, 1), 1u);
    // A container claiming more than the buffer is cut at its end, its items still walked.
    Buf cut = container("DEVC", klv_u64("STMP", 9));
    // The low byte of the count now claims 200 × 4 = 800 bytes where 16 follow.
    cut[7] = 200;
    EXPECT_EQ(shift_gpmf_timestamps(cut, 2), 1u);
    EXPECT_EQ(at(cut, 16), 7u);
    // A stamp without its eight bytes is not read.
    Buf short_stamp = klv_u64("STMP", 9);
    // Leaves the 8-byte header and only half of the stamp.
    short_stamp.resize(12);
    EXPECT_FALSE(first_gpmf_timestamp(short_stamp));
    EXPECT_EQ(shift_gpmf_timestamps(short_stamp, 1), 0u);
    // Deep nesting in a damaged file stays bounded.
    Buf deep = klv_u64("STMP", 3);
    for (int i = 0; i < 2000; ++i) deep = container("DEVC", deep);
    // The stamp lies under 2000 containers, deeper than the walk goes, so it is not found. The
    // depth limit keeps such nesting from exhausting the stack.
    EXPECT_FALSE(first_gpmf_timestamp(deep));
}
