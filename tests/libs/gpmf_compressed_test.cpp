// Compressed GPMF samples: token table, lane decoding, DISP collection.
#include <gtest/gtest.h>

// g++ 12 at -O2 reports the case tables' temporary strings as maybe
// uninitialised and a byte copy of the test writer as overflowing; both are
// known false positives of that compiler on inlined std::string code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wstringop-overflow"

#include <string>

#include "libs/mp4_writer.h"
#include "tesk-gpmf/compressed.h"
#include "tesk-gpmf/series.h"
#include "tesk-gpmf/value.h"

using namespace tesk::gpmf;
using namespace vorn::test;

namespace {

const std::string kEnd = "1110001111000101";
const std::string kEscape = "1110001111000100";

struct Lane {
    std::uint32_t quantiser;
    std::string bits;  // '0'/'1', most significant first
};

// Writes a compressed payload the way the decoder reads it: per lane the
// quantiser, then the bit stream from the next even offset in 16-bit words.
Buf compress(char type, std::uint8_t struct_size, std::uint16_t repeat, const Buf& first, const std::vector<Lane>& lanes) {
    const std::size_t w = (type == 'b' || type == 'B') ? 1 : 2;
    Buf body = first;  // offsets count from the first sample
    for (const Lane& l : lanes) {
        if (w == 1) put8(body, l.quantiser);
        else put16(body, l.quantiser);
        if (body.size() % 2) body.push_back(0);
        std::string bits = l.bits;
        while (bits.size() % 16) bits += '0';
        for (std::size_t i = 0; i < bits.size(); i += 16) put16(body, std::stoul(bits.substr(i, 16), nullptr, 2));
    }
    Buf p{std::uint8_t(type), struct_size};
    put16(p, repeat);
    append(p, body);
    return p;
}

std::vector<int> lane_values(const DecompressedItem& d) {
    std::vector<int> out;
    for (std::size_t i = 0; i < d.bytes.size(); ++i) out.push_back(d.bytes[i]);
    return out;
}

} // namespace

TEST(GpmfCompressed, TokenTable) {
    EXPECT_EQ(token_for(0xE3C5).kind, 1);
    EXPECT_EQ(token_for(0xE3C4).kind, 2);
    const Token& plus1 = token_for(0b1000000000000000);  // "10" + sign 0
    EXPECT_EQ(plus1.kind, 0);
    EXPECT_EQ(plus1.bits, 3);
    EXPECT_EQ(plus1.value, 1);
    const Token& run16 = token_for(0b1111110'101'000000);  // 16 zero deltas, then -1
    EXPECT_EQ(run16.run, 16);
    EXPECT_EQ(run16.has_value, 1);
    EXPECT_EQ(run16.value, -1);
    EXPECT_EQ(token_for(0).run, 16);
    EXPECT_EQ(token_for(0).bits, 16);
    EXPECT_EQ(token_for(0xFFFF).run, 64);  // the 64-run prefix, then nothing that fits
    // The code is complete: every window starts with something decodable.
    for (unsigned w = 0; w < 65536; ++w) ASSERT_NE(token_for(std::uint16_t(w)).kind, 3) << w;
}


TEST(GpmfCompressed, LaneDecoding) {
    struct Case {
        const char* name;
        std::uint16_t repeat;
        std::uint8_t first;
        Lane lane;
        std::vector<int> expect;  // empty: the payload gives none
    };
    const Case cases[] = {
        {"end code alone repeats the first value", 4, 7, {1, kEnd}, {7, 7, 7, 7}},
        {"+1 at q=2 then end", 4, 100, {2, "100" + kEnd}, {100, 102, 102, 102}},
        {"8-bit lane wraps", 2, 250, {10, "100" + kEnd}, {250, 4}},
        {"escape takes a raw signed byte", 3, 10, {1, kEscape + "11111101" + kEnd}, {10, 7, 7}},
        // zero-delta samples come first in the stream, so they keep the old value
        {"run then value in one token", 5, 50, {3, "00" + std::string("100") + kEnd}, {50, 50, 50, 53, 53}},
        {"too many samples without end code", 3, 1, {1, "0" "0" "0"}, {}},
    };
    for (const auto& c : cases) {
        auto d = decompress_samples(compress('B', 1, c.repeat, Buf{c.first}, {c.lane}));
        if (c.expect.empty()) {
            EXPECT_FALSE(d) << c.name;
            continue;
        }
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(lane_values(*d), c.expect) << c.name;
    }
}

TEST(GpmfCompressed, SixteenBitLanesAndRejectedPayloads) {
    // Two 16-bit lanes: lane 0 goes 1000, 1000-3·5, …; lane 1 stays at -2.
    Buf first;
    put16(first, 1000);
    put16(first, 0xFFFE);
    auto d = decompress_samples(compress('s', 4, 3, first, {{5, "11011" "1" + kEnd}, {9, kEnd}}));
    ASSERT_TRUE(d);
    KlvItem it = d->as_item(key("ACCL"));
    auto rows = decode_samples(it, std::nullopt, {});
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0], (std::vector<double>{1000, -2}));
    EXPECT_EQ((*rows)[1], (std::vector<double>{985, -2}));
    EXPECT_EQ((*rows)[2], (std::vector<double>{985, -2}));

    EXPECT_FALSE(decompress_samples(compress('f', 4, 2, Buf(4), {{1, kEnd}})));
    EXPECT_FALSE(decompress_samples(Buf{'B', 1, 0, 2, 5, 1, 0}));        // 7 bytes
    EXPECT_FALSE(decompress_samples(Buf{'s', 4, 0, 2, 0, 0, 0, 0x01})); // first sample cut short
    Buf no_quantiser{'B', 1, 0, 2, 9, 0, 0, 0};
    no_quantiser.resize(5);
    EXPECT_FALSE(decompress_samples(no_quantiser));
}

TEST(GpmfCompressed, CompressedStreamMatchesPlainOne) {
    auto devc_with = [](const Buf& data) {
        Buf b = klv_nest("DEVC", klv_nest("STRM", data));
        KlvCursor cur{b};
        return parse_devc(*klv_next(cur));
    };
    Buf payload = compress('s', 2, 4, Buf{0x01, 0x00}, {{1, "100" "0" "11001" + kEnd}});
    auto packed = devc_with(klv("GYRO", '#', 1, std::uint16_t(payload.size()), payload));
    auto plain = devc_with(klv_s16("GYRO", {{256}, {257}, {257}, {255}}));
    ASSERT_TRUE(packed && plain);
    ASSERT_EQ(packed->streams.size(), 1u);
    EXPECT_EQ(packed->streams[0].samples, plain->streams[0].samples);
}

TEST(GpmfCompressed, DispPayloadsTimedAndLookedUp) {
    Buf disp = compress('B', 1, 2, Buf{4}, {{1, kEnd}});
    Buf d = klv("DISP", '#', 1, std::uint16_t(disp.size()), disp);
    Buf devc = klv_nest("DEVC", cat({klv_nest("STRM", cat({d, d})), klv_nest("STRM", d)}));
    KlvCursor cur{devc};
    std::vector<TimedPayload> out;
    collect_disp_samples(*klv_next(cur), 10.0, 1.0, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].time, 10.0);
    EXPECT_EQ(out[1].time, 10.5);
    EXPECT_EQ(out[2].time, 10.0);
    EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{4, 4}));

    std::vector<TimedPayload> at{{{1}, 1.0}, {{2}, 2.0}};
    EXPECT_EQ((*gpmf_sample_at(at, 1.5))[0], 1);
    EXPECT_EQ((*gpmf_sample_at(at, 2.0))[0], 2);
    EXPECT_EQ((*gpmf_sample_at(at, 0.5))[0], 1);
    EXPECT_FALSE(gpmf_sample_at({}, 1.0));
}
