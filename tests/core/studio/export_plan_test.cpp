// The export's arithmetic without ffmpeg: read-back rows, the encoder's
// rate text, ffmpeg's information lines, timecodes (drop-frame included),
// the creation time and the range.
#include "core/studio/export_plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace vorn::studio {
namespace {

TEST(StudioExportPlan, ReadBackRowsArePaddedTo256Bytes) {
    // Four bytes a pixel, rounded up to a multiple of 256: 65 pixels need 260 bytes and take 512,
    // while 1920 need 7680, already 30 × 256.
    const std::pair<std::uint32_t, std::uint32_t> pitches[] = {{1, 256}, {64, 256}, {65, 512}, {1920, 7680}};
    for (const auto& [w, p] : pitches) EXPECT_EQ(row_pitch(w), p) << w;

    // Two rows of two pixels, each row padded to 256 bytes.
    std::vector<std::uint8_t> padded(512, 0xEE);
    for (std::uint8_t i = 0; i < 8; ++i) {
        padded[i] = i;
        padded[256 + i] = std::uint8_t(100 + i);
    }
    // 264 is one whole padded row of 256 bytes plus the 8 pixel bytes of the second. The result is
    // 2 × 8 bytes, so index 7 ends the first row and index 8 starts the second, with none of the
    // 0xEE padding between.
    const auto rows = unpad_readback_rows(std::span(padded).first(264), 2, 2, 256);  // the last row unpadded
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[7], 7);
    EXPECT_EQ(rows[8], 100);
    EXPECT_EQ(rows[15], 107);
    const auto short_buffer = unpad_readback_rows(std::span(padded).first(263), 2, 2, 256);
    ASSERT_EQ(short_buffer.size(), 16u);
    EXPECT_EQ(short_buffer[0], 0) << "one byte short of the last row: a failed read-back, zeros";
    EXPECT_EQ(short_buffer[15], 0);
    // A buffer kept from the last frame: resized to the rows, and a failed
    // read-back leaves none of the last frame's bytes.
    std::vector<std::uint8_t> kept(100, 0x55);
    // The buffer starts at 100 bytes, larger than needed, so equality with rows also proves that
    // it shrinks to 16.
    unpad_readback_rows_into(std::span(padded).first(264), 2, 2, 256, kept);
    EXPECT_EQ(kept, rows);
    unpad_readback_rows_into(std::span(padded).first(263), 2, 2, 256, kept);
    EXPECT_EQ(kept, std::vector<std::uint8_t>(16, 0));
}

// The frames' conversion for the encoder: BT.601 limited range as ffmpeg
// converts untagged RGBA, chroma the mean of each 2 × 2 block.
TEST(StudioExportPlan, FramesBecomeYuv420p) {
    struct Case {
        std::uint8_t r, g, b, y, u, v;
    };
    // ffmpeg's own bytes for these colours.
    const Case colours[] = {{0, 0, 0, 16, 128, 128},      {255, 255, 255, 235, 128, 128}, {255, 0, 0, 81, 90, 240},
                            {0, 255, 0, 145, 54, 34},     {0, 0, 255, 41, 240, 110},      {128, 128, 128, 126, 128, 128},
                            {200, 100, 50, 123, 91, 175}};
    // Starts with the wrong size and stale bytes: the conversion has to resize it to 6, four luma
    // bytes and one of each chroma.
    std::vector<std::uint8_t> out(3, 0x55);
    for (const Case& c : colours) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {c.r, c.g, c.b, 7});  // alpha plays no part
        rgba_to_yuv420p_into(rgba, 2, 2, out);
        EXPECT_EQ(out, (std::vector<std::uint8_t>{c.y, c.y, c.y, c.y, c.u, c.v})) << int(c.r) << "," << int(c.g) << ","
                                                                                   << int(c.b);
    }

    // The planes' layout: 4 × 2 pixels, red on the left half, blue on the
    // right; the top-left pixel white so its block's chroma is a mean.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            if (x == 0 && y == 0) rgba.insert(rgba.end(), {255, 255, 255, 255});
            else if (x < 2) rgba.insert(rgba.end(), {255, 0, 0, 255});
            else rgba.insert(rgba.end(), {0, 0, 255, 255});
        }
    rgba_to_yuv420p_into(rgba, 4, 2, out);
    // Mean of white and three reds: (255, 63.75, 63.75).
    EXPECT_EQ(out, (std::vector<std::uint8_t>{235, 81, 41, 41, 81, 81, 41, 41, 100, 240, 212, 110}));
    ASSERT_EQ(yuv420p_size(4, 2), out.size());

    // Odd sizes round the chroma planes up and repeat the edge pixels.
    rgba.assign(3 * 3 * 4, 0);
    for (std::size_t i = 0; i < 9; ++i) rgba[4 * i] = i % 3 == 2 ? 255 : 0;  // the last column red
    rgba_to_yuv420p_into(rgba, 3, 3, out);
    // Three pixels round up to two chroma columns and two rows, so each chroma plane has 4 bytes.
    // U starts at 9 and V at 9 + 4, which the indexes below rely on.
    ASSERT_EQ(out.size(), 9u + 2 * 4);
    EXPECT_EQ(out[9 + 1], 90) << "the right chroma column: red alone";
    EXPECT_EQ(out[5], 81) << "the luma rows stay three pixels wide";
    EXPECT_EQ(out[9 + 4 + 3], 240) << "the bottom-right block: red alone";
    EXPECT_EQ(out[9 + 0], 128) << "the left blocks: black alone";

    // A picture short of its bytes is black, not the last frame.
    rgba_to_yuv420p_into(std::span(rgba).first(10), 2, 2, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{16, 16, 16, 16, 128, 128}));

    // The accepted widths divide by 8 and the heights by 4. Of the refused ones, 1284 divides by 4
    // but not by 8, 722 by 2 but not by 4, and the last has no width.
    for (const auto& [w, h, on_card] : {std::tuple{1280u, 720u, true}, {1920u, 1080u, true}, {2880u, 1620u, true},
                                        {3840u, 2160u, true}, {1284u, 720u, false}, {1280u, 722u, false},
                                        {0u, 720u, false}})
        EXPECT_EQ(yuv420p_on_card(w, h), on_card) << w << "x" << h;
}

TEST(StudioExportPlan, FrameRateTexts) {
    // Rounded rates such as 29.97 must give the exact fraction over 1001, as 30000/1001 is
    // 29.97003. A whole rate is written bare, and one that is neither, such as 29.5, gets six
    // decimals.
    const std::pair<double, const char*> cases[] = {
        {29.97, "30000/1001"}, {30000.0 / 1001, "30000/1001"}, {25, "25"}, {23.976, "24000/1001"},
        {59.94, "60000/1001"}, {29.5, "29.500000"},            {119.88, "120000/1001"}, {12.5, "12.500000"},
    };
    for (const auto& [f, text] : cases) EXPECT_EQ(export_frame_rate_text(f), text) << f;
}

TEST(StudioExportPlan, FfmpegInformationLines) {
    const std::string text =
        "Input #0, mov,mp4\r\n  Metadata:\r\n    creation_time   : 2024-06-01T09:30:00.000000Z\r\n"
        "    timecode        : 01:00:00:00\r\n    timecode_extra  : no\r\n    timecode : second\n";
    EXPECT_EQ(ffmpeg_info_value(text, "timecode"), "01:00:00:00") << "the first exact key, without the \\r";
    EXPECT_EQ(ffmpeg_info_value(text, "creation_time"), "2024-06-01T09:30:00.000000Z");
    // "time" ends one key and begins another; a partial match must give no value.
    EXPECT_FALSE(ffmpeg_info_value(text, "time"));
    EXPECT_FALSE(ffmpeg_info_value("", "timecode"));

    // Both separators are accepted, as are spaces around a field and a sign before its digits. An
    // empty field, a letter or a sign alone refuses the whole text instead of giving a partial
    // list.
    EXPECT_EQ(parse_timecode_fields("01:+2 ; -3:04"), (std::vector<std::int64_t>{1, 2, -3, 4}));
    EXPECT_FALSE(parse_timecode_fields("01::02"));
    EXPECT_FALSE(parse_timecode_fields("01:a2"));
    EXPECT_FALSE(parse_timecode_fields("+"));
    EXPECT_FALSE(parse_timecode_fields(""));
}

TEST(StudioExportPlan, TimecodesMoveToTheRangeStart) {
    struct Case {
        const char* value;
        double fps, start;
        std::optional<std::string> shifted;
    };
    // The shift is counted in frames: 2 s at 25 is 50 frames, and 1001 / 30000 s is one frame at
    // 29.97. A semicolon marks drop-frame, where the first labels of a minute are skipped except
    // in each tenth minute: two at 29.97, four at 59.94, so 00:00:59;59 is followed by
    // 00:01:00;04.
    const Case cases[] = {
        {"01:00:00:00", 25, 2.0, "01:00:02:00"},
        {"23:59:59:24", 25, 0.04, "00:00:00:00"},          // wraps at midnight
        {"00:00:00:00", 25, -0.04, "23:59:59:24"},         // never negative
        {"00:00:59;29", 30000.0 / 1001, 1001.0 / 30000, "00:01:00;02"},  // ;00 and ;01 do not exist
        {"00:09:59;29", 30000.0 / 1001, 1001.0 / 30000, "00:10:00;00"},  // each tenth minute keeps them
        {"23:59:59;29", 30000.0 / 1001, 1001.0 / 30000, "00:00:00;00"},
        {"00:00:59;59", 60000.0 / 1001, 1001.0 / 60000, "00:01:00;04"},
        {"01:00:00", 25, 0, std::nullopt},                 // three fields
        {"01:00:00:xx", 25, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(shift_timecode(c.value, c.fps, c.start), c.shifted) << c.value;
    // A drop-frame count that moves back and forth comes back to its label.
    for (const char* label : {"00:01:00;02", "00:10:00;00", "12:34:56;07"}) {
        // 3600.5 s is about 107907.09 frames, not a whole number, so the rounding has to be the
        // same in both directions for the label to return.
        const auto there = shift_timecode(label, 30000.0 / 1001, 3600.5);
        ASSERT_TRUE(there);
        EXPECT_EQ(shift_timecode(*there, 30000.0 / 1001, -3600.5), label);
    }
}

TEST(StudioExportPlan, CreationTimeMovesToTheRangeStart) {
    EXPECT_EQ(shift_creation_time("2024-06-01T09:30:00.000000Z", 12.5), "2024-06-01T09:30:12.500000Z");
    // Spaces around the text are ignored, and the carry runs through to the year: 23:59:59 plus
    // 1.25 s is a quarter second into 2025.
    EXPECT_EQ(shift_creation_time(" 2024-12-31T23:59:59+00:00 ", 1.25), "2025-01-01T00:00:00.250000Z");
    // The offset is folded into the time, 11:00 at +02:00 being 09:00 UTC, so the result ends in Z
    // even with no shift.
    EXPECT_EQ(shift_creation_time("2024-06-01T11:00:00+02:00", 0), "2024-06-01T09:00:00.000000Z");
    EXPECT_FALSE(shift_creation_time("yesterday", 1));
}

TEST(StudioExportPlan, TheRangeStartsOnATelemetrySample) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> samples{0.0, 1.001, 2.002, 3.003};
    struct Case {
        double from, to, duration, fps;
        std::vector<double> times;
        std::optional<std::pair<double, double>> range;  // start, length
    };
    // Only the start moves to a sample; the end stays, so the length makes up the difference: from
    // 2.5 to 10 becomes 2.002 and 7.998. A start of 2.0019995 is 0.5 µs short of a sample and goes
    // forward rather than back to 1.001. With no samples the start is kept, and a negative or NaN
    // start counts as 0.
    const Case cases[] = {
        {0, 1e9, 60, 30, {}, std::pair{0.0, 60.0}},                 // the whole video ends at its duration
        {2.5, 10, 60, 30, samples, std::pair{2.002, 10 - 2.002}},   // back to the sample before
        {2.0019995, 10, 60, 30, samples, std::pair{2.002, 10 - 2.002}},  // forward within 1 µs
        {-5, 10, 60, 30, {}, std::pair{0.0, 10.0}},
        {nan, 10, 60, 30, {}, std::pair{0.0, 10.0}},
        {10, 10, 60, 30, {}, std::nullopt},
        {70, 80, 60, 30, {}, std::nullopt},
        {0, 10, 60, 0, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto r = export_range(c.from, c.to, c.duration, c.fps, c.times);
        ASSERT_EQ(r.ok(), c.range.has_value()) << c.from;
        if (r.ok()) {
            EXPECT_DOUBLE_EQ(r->start, c.range->first) << c.from;
            EXPECT_DOUBLE_EQ(r->length, c.range->second) << c.from;
        } else {
            // An empty span, a start past the end and a frame rate of 0 share this message.
            EXPECT_EQ(r.error().en, "Empty range: nothing to export.");
        }
    }
}

// Joins with single spaces so a whole command compares as one string; the borders between
// arguments are lost, and one containing a space would look like two.
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

TEST(StudioExportPlan, TheCopyAndEncodingRuns) {
    const ExportRange range{12.345, 60};
    // The flag adds the sound map and the number picks the data stream to copy. The file: prefix
    // stops ffmpeg from reading a colon in a path as a protocol.
    EXPECT_EQ(joined(copy_run_arguments("/clips/run.mp4", range, true, 3, "/clips/tmp/cut.mov")),
              "-hide_banner -loglevel error -y -i file:/clips/run.mp4 -ss 12.345000 -t 60.000000 -map 0:a -map 0:3 "
              "-c copy -copy_unknown -f mov file:/clips/tmp/cut.mov");
    EXPECT_EQ(joined(copy_run_arguments("/c/v.mp4", range, false, 2, "/t/cut.mov")),
              "-hide_banner -loglevel error -y -i file:/c/v.mp4 -ss 12.345000 -t 60.000000 -map 0:2 "
              "-c copy -copy_unknown -f mov file:/t/cut.mov");

    EncodeRun run;
    run.size = export_size(Definition::Hd);
    run.fps = 29.97;
    run.cut_file = "/clips/tmp/cut.mov";
    run.gpmf_file = "/clips/tmp/gpmf.mp4";
    run.timecode = "01:00:12:10";
    run.creation_time = "2024-06-01T09:30:12.345000Z";
    run.output = "/clips/run_studio.mp4";
    // Input order fixes the map numbers: 0 is the raw frames on the pipe, 1 the cut, 2 the
    // telemetry file. The question mark lets the run go on when the cut has no sound. The peak
    // rate is 1.5 times the target and the buffer twice, here 20, 30 and 40.
    EXPECT_EQ(joined(encode_run_arguments(run)),
              "-hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30000/1001 -i pipe:0 "
              "-i file:/clips/tmp/cut.mov -i file:/clips/tmp/gpmf.mp4 -map 0:v -map 1:a? -c:a copy -map 2:d -c:d copy "
              "-tag:d gpmd -copy_unknown -c:v libx264 -preset medium -pix_fmt yuv420p -b:v 20M -maxrate 30M "
              "-bufsize 40M -timecode 01:00:12:10 -metadata creation_time=2024-06-01T09:30:12.345000Z "
              "-movflags +faststart file:/clips/run_studio.mp4");

    // Telemetry without sound: its cut is still the first extra input.
    run.timecode.reset();
    run.creation_time.reset();
    run.cut_file = "/t/cut.mov";
    run.gpmf_file.reset();
    run.fps = 29.5;
    const std::string no_data = joined(encode_run_arguments(run));
    EXPECT_NE(no_data.find("-r 29.500000 "), std::string::npos);
    // With no telemetry file, the codec options follow the sound directly, with no map of input 2
    // between them.
    EXPECT_NE(no_data.find("-map 1:a? -c:a copy -c:v"), std::string::npos) << no_data;
    // No sound and no telemetry: the frames alone.
    run.cut_file.reset();
    const std::string alone = joined(encode_run_arguments(run));
    EXPECT_EQ(alone.find("1:a?"), std::string::npos) << alone;
    // This one search covers the data map, its codec and its tag, as all three contain ":d".
    EXPECT_EQ(alone.find(":d"), std::string::npos) << alone;

    // A graphics card's encoders.
    run.codec = Codec::Hevc;
    run.encoder = VideoEncoder::Vaapi;
    run.mbps = 8;
    const std::string vaapi = joined(encode_run_arguments(run));
    // Searching backwards from position 0 can match only there, so this tests a prefix: the device
    // has to come before the first input.
    EXPECT_EQ(vaapi.rfind("-hide_banner -loglevel error -y -vaapi_device /dev/dri/renderD128 -f rawvideo", 0), 0u)
        << vaapi;
    // The frames are turned into nv12 and uploaded, since this encoder works on surfaces in the
    // card's memory. The rates keep their proportions: 8, 12 and 16.
    EXPECT_NE(vaapi.find("-c:v hevc_vaapi -vf format=nv12,hwupload -tag:v hvc1 -b:v 8M -maxrate 12M -bufsize 16M"),
              std::string::npos)
        << vaapi;
    EXPECT_EQ(video_encoder_name(Codec::H264, VideoEncoder::Nvenc), "h264_nvenc");
}

TEST(StudioExportPlan, FramesAndDecodedSizes) {
    // 60 s at 30000/1001 is 1798.2 frames, and the part frame is dropped. A negative length or an
    // infinite rate gives 0.
    EXPECT_EQ(export_frame_count(30000.0 / 1001, 60), 1798u);
    EXPECT_EQ(export_frame_count(25, -1), 0u);
    EXPECT_EQ(export_frame_count(std::numeric_limits<double>::infinity(), 1), 0u);
    EXPECT_EQ(export_decode_size(3840, 2160, 1920, false), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    // Half of 1645 is 822.5, which becomes 822; yuv420p chroma halves both sides, so even sizes
    // fit it exactly.
    EXPECT_EQ(export_decode_size(3840, 1645, 1920, false), (std::pair<std::uint32_t, std::uint32_t>{1920, 822}))
        << "the height rounded down to even";
    // A source narrower than the output keeps its own size: decoding never enlarges here.
    EXPECT_EQ(export_decode_size(1280, 720, 3840, false), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_EQ(export_decode_size(4096, 1344, 1920, true), (std::pair<std::uint32_t, std::uint32_t>{4096, 1344}))
        << "a 360 source is decoded whole";
    EXPECT_EQ(export_size(Definition::QuatreK).width, 3840u);
    EXPECT_EQ(export_size(Definition::Hd720).default_mbps, 10u);
}

} // namespace
} // namespace vorn::studio
