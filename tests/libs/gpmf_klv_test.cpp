// GPMF items: walking, device container search, value and sample decoding.
#include <gtest/gtest.h>

#include <cmath>

#include "libs/mp4_writer.h"
#include "tesk-gpmf/klv.h"
#include "tesk-gpmf/value.h"

using namespace tesk::gpmf;
using namespace vorn::test;

namespace {

// Feeds hand-built KLV bytes to the GPMF readers in three steps: walking items and finding device
// containers, turning big-endian bytes into numbers or text, and decoding rows of samples with
// layouts and scales. The walking tests build whole items with headers, while the decoding tests
// use this helper to go without one. A repeat of 0 is worked out as payload size over structure
// size, so 8 bytes in structures of 4 give 2; an explicit repeat describes an item of any other
// shape.
KlvItem item(char type, std::uint8_t struct_size, const Buf& payload, std::uint16_t repeat = 0) {
    if (repeat == 0 && struct_size) repeat = std::uint16_t(payload.size() / struct_size);
    return KlvItem{payload, key("TEST"), repeat, std::uint8_t(type), struct_size};
}

} // namespace

TEST(GpmfKlv, WalkStopsAtOverrunAndAcceptsMissingLastPadding) {
    Buf b = cat({klv("AAAA", 'B', 1, 6, Buf{1, 2, 3, 4, 5, 6}), klv("BBBB", 'L', 4, 1, be32s({9}))});
    ASSERT_EQ(b.size(), 16u + 12u);
    KlvCursor cur{b};
    auto first = klv_next(cur);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data.size(), 6u);
    // The cursor also moves past the padding, which the data leaves out: 8 header bytes, 6 of data
    // and 2 of padding make 16.
    EXPECT_EQ(cur.pos, 16u);
    auto second = klv_next(cur);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->key, key("BBBB"));
    EXPECT_FALSE(klv_next(cur));

    Buf unpadded(b.begin(), b.begin() + 14);  // last item's padding cut off
    KlvCursor c2{unpadded};
    ASSERT_TRUE(klv_next(c2));
    // With its padding the item would end at 16, so the cursor must stop at the buffer's own end
    // instead.
    EXPECT_EQ(c2.pos, 14u);
    EXPECT_FALSE(klv_next(c2));

    Buf overrun = cat({klv("GOOD", 'B', 1, 1, Buf{1}), klv("LONG", 'B', 1, 8, Buf(8))});
    overrun.erase(overrun.end() - 4, overrun.end());
    KlvCursor c3{overrun};
    EXPECT_TRUE(klv_next(c3));
    EXPECT_FALSE(klv_next(c3));
    // A refused item leaves the cursor at its start, right after the 8 + 1 + 3 bytes of GOOD.
    EXPECT_EQ(c3.pos, 12u);
}

TEST(GpmfKlv, FindDevcSkipsForeignBytes) {
    Buf devc = klv_nest("DEVC", klv_text("DVNM", "Cam"));
    Buf not_nested = klv("DEVC", 'c', 1, 4, Buf{'a', 'b', 'c', 'd'});
    // Three stray bytes put the containers off any 4-byte boundary, and the DEVC of type 'c' has
    // the right key but is no container.
    Buf b = cat({Buf{0xFF, 0x01, 0x02}, not_nested, devc, devc});
    auto offs = find_devc_offsets(b);
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_EQ(offs[0], 3u + not_nested.size());
    EXPECT_EQ(offs[1], offs[0] + devc.size());
    Buf cut(devc.begin(), devc.end() - 4);
    EXPECT_TRUE(find_devc_offsets(cut).empty());
}

TEST(GpmfKlv, NumbersByType) {
    EXPECT_EQ(number_at('q', Buf{0x00, 0x01, 0x80, 0x00}), 1.5);
    // Signed fixed point with 32 fraction bits: -2^31 / 2^32 = -0.5. The 'q' above has 16 of them,
    // so 0x18000 / 65536 = 1.5.
    EXPECT_EQ(number_at('Q', Buf{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}), -0.5);
    EXPECT_EQ(number_at('b', Buf{0xFE}), -2.0);
    EXPECT_EQ(number_at('S', Buf{0xFF, 0xFE}), 65534.0);
    EXPECT_EQ(number_at('l', Buf{0xFF, 0xFF, 0xFF, 0xFF}), -1.0);
    EXPECT_EQ(number_at('f', Buf{0x3F, 0xC0, 0, 0}), 1.5);
    EXPECT_EQ(number_at('d', Buf{0x40, 0x04, 0, 0, 0, 0, 0, 0}), 2.5);
    EXPECT_FALSE(number_at('l', Buf{1, 2, 3}));
    EXPECT_FALSE(number_at('c', Buf{'a'}));

    EXPECT_TRUE(read_numbers(item('F', 4, Buf{'a', 'b', 'c', 'd'})).empty());
    // Five structures of one byte hold two whole 16-bit values; the odd fifth byte is dropped.
    EXPECT_EQ(read_numbers(item('s', 1, Buf{0, 1, 0, 2, 9}, 5)), (std::vector<double>{1, 2}));
}

TEST(GpmfKlv, Texts) {
    EXPECT_EQ(read_text(item('G', 2, Buf{0x0A, 0xFF})), "0aff");
    EXPECT_EQ(read_text(item('c', 7, Buf{'H', 'E', 'R', 'O', '8', 0, 0})), "HERO8");
    EXPECT_EQ(read_text(item('c', 7, Buf{' ', 'M', 'a', 'x', ' ', 0, 0})), "Max");
    EXPECT_EQ(read_text(item('c', 2, Buf{0xB5, 'm'})), "\xC2\xB5m");  // ISO 8859-1 micro sign
    Buf units{'m', '/', 's', 0xB2, 'r', 'a', 'd', '/'};
    KlvItem u = item('c', 4, units);
    EXPECT_EQ(read_struct_texts(u), (std::vector<std::string>{"m/s\xC2\xB2", "rad/"}));
    EXPECT_FALSE(read_struct_text(u, 2));
}

TEST(GpmfKlv, ComplexLayoutsAndScales) {
    Buf s10 = be32s({0xFFFFFFFF, 7});
    put16(s10, 0xFFFF);
    auto ok = decode_samples(item('?', 10, s10), "lLs", {});
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[0], (std::vector<double>{-1, 7, -1}));
    // The layout needs 4 + 4 + 2 = 10 bytes, so a structure of 9 is refused.
    Buf s9(9, 0);
    EXPECT_FALSE(sample_layout(item('?', 9, s9), "lLs"));
    EXPECT_FALSE(sample_layout(item('?', 10, s10), std::nullopt));
    EXPECT_FALSE(sample_layout(item('?', 10, s10), "l[L]"));

    // A text element inside a structure makes the whole item undecodable.
    EXPECT_FALSE(decode_samples(item('?', 8, Buf{'a', 'b', 'c', 'd', 0, 0, 0, 1}), "Fl", {}));

    // Two rows of two 16-bit values, (100, 5) and (200, 6). Two scales divide column by column, so
    // 200 / 10 = 20; a single scale serves both columns.
    Buf rows;
    for (int v : {100, 5, 200, 6}) put16(rows, std::uint32_t(v));
    auto scaled = decode_samples(item('s', 4, rows), std::nullopt, {10, 0});
    ASSERT_TRUE(scaled);
    EXPECT_EQ((*scaled)[1][0], 20);
    EXPECT_TRUE(std::isnan((*scaled)[1][1])) << "a scale of 0 gives no value, not the raw count";
    auto single = decode_samples(item('s', 4, rows), std::nullopt, {2});
    EXPECT_EQ((*single)[0], (std::vector<double>{50, 2.5}));
    auto zero = decode_samples(item('s', 4, rows), std::nullopt, {0});
    EXPECT_TRUE(std::isnan((*zero)[0][0]) && std::isnan((*zero)[0][1]));

    // Six bytes are not a whole number of 4-byte values.
    EXPECT_FALSE(sample_layout(item('L', 6, Buf(12)), std::nullopt));
    EXPECT_FALSE(decode_samples(item('L', 6, Buf(12)), std::nullopt, {}));
    EXPECT_FALSE(decode_samples(item('c', 4, Buf(4)), std::nullopt, {}));
}
