// The export's arithmetic without ffmpeg: read-back rows, the encoder's
// rate text, ffmpeg's information lines, timecodes (drop-frame included),
// the creation time and the range.
#include "core/studio/export_plan.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn::studio {
namespace {

TEST(StudioExportPlan, ReadBackRowsArePaddedTo256Bytes) {
    const std::pair<std::uint32_t, std::uint32_t> pitches[] = {{1, 256}, {64, 256}, {65, 512}, {1920, 7680}};
    for (const auto& [w, p] : pitches) EXPECT_EQ(row_pitch(w), p) << w;

    // Two rows of two pixels, each row padded to 256 bytes.
    std::vector<std::uint8_t> padded(512, 0xEE);
    for (std::uint8_t i = 0; i < 8; ++i) {
        padded[i] = i;
        padded[256 + i] = std::uint8_t(100 + i);
    }
    const auto rows = unpad_readback_rows(std::span(padded).first(264), 2, 2, 256);  // the last row unpadded
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[7], 7);
    EXPECT_EQ(rows[8], 100);
    EXPECT_EQ(rows[15], 107);
    const auto short_buffer = unpad_readback_rows(std::span(padded).first(263), 2, 2, 256);
    ASSERT_EQ(short_buffer.size(), 16u);
    EXPECT_EQ(short_buffer[0], 0) << "one byte short of the last row: a failed read-back, zeros";
    EXPECT_EQ(short_buffer[15], 0);
}

TEST(StudioExportPlan, FrameRateTexts) {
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
    EXPECT_FALSE(ffmpeg_info_value(text, "time"));
    EXPECT_FALSE(ffmpeg_info_value("", "timecode"));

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
        const auto there = shift_timecode(label, 30000.0 / 1001, 3600.5);
        ASSERT_TRUE(there);
        EXPECT_EQ(shift_timecode(*there, 30000.0 / 1001, -3600.5), label);
    }
}

TEST(StudioExportPlan, CreationTimeMovesToTheRangeStart) {
    EXPECT_EQ(shift_creation_time("2024-06-01T09:30:00.000000Z", 12.5), "2024-06-01T09:30:12.500000Z");
    EXPECT_EQ(shift_creation_time(" 2024-12-31T23:59:59+00:00 ", 1.25), "2025-01-01T00:00:00.250000Z");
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
            EXPECT_EQ(r.error().en, "Empty range: nothing to export.");
        }
    }
}

} // namespace
} // namespace vorn::studio
