// Sample tables flattened to per-sample offsets, sizes, times and sync flags.
#include <gtest/gtest.h>

#include "libs/mp4_writer.h"
#include "tesk-mp4/sample_table.h"

using namespace tesk::mp4;
using namespace vorn::test;

namespace {

// A nonzero first word gives one size for all samples and no list follows the count, so `size`
// must not be 0 here: zero announces the per-sample list that `stsz_list` writes.
Buf stsz_uniform(std::uint32_t size, std::uint32_t n) { return full_box("stsz", 0, be32s({size, n})); }
Buf stsz_list(std::initializer_list<std::uint32_t> sizes) {
    Buf b = be32s({0, std::uint32_t(sizes.size())});
    for (auto s : sizes) put32(b, s);
    return full_box("stsz", 0, b);
}
Buf stco(std::initializer_list<std::uint32_t> offs) {
    Buf b = be32s({std::uint32_t(offs.size())});
    for (auto o : offs) put32(b, o);
    return full_box("stco", 0, b);
}
// Each run is {first chunk, samples per chunk}, with chunks numbered from 1, and holds until the
// next run's first chunk or the end of the chunk list. The constant 1 is the sample description
// index.
Buf stsc(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
    Buf b = be32s({std::uint32_t(runs.size())});
    for (auto [first, per] : runs) append(b, be32s({first, per, 1}));
    return full_box("stsc", 0, b);
}
// Each run is {sample count, duration of each of those samples}.
Buf stts(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
    Buf b = be32s({std::uint32_t(runs.size())});
    for (auto [n, d] : runs) append(b, be32s({n, d}));
    return full_box("stts", 0, b);
}

} // namespace

TEST(Mp4SampleTable, UniformSizesInOneChunk) {
    // Samples in a chunk lie back to back, so offsets step by the size: 5000, 6024, 7048. Decode
    // time sums the durations before a sample, giving 2 × 10 = 20 for the third.
    auto s = parse_sample_table(cat({stsz_uniform(1024, 3), stco({5000}), stsc({{1, 3}}), stts({{3, 10}})}));
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_EQ(s->size(), 3u);
    EXPECT_EQ((*s)[0].offset, 5000u);
    EXPECT_EQ((*s)[1].offset, 6024u);
    EXPECT_EQ((*s)[2].offset, 7048u);
    EXPECT_EQ((*s)[2].size, 1024u);
    EXPECT_EQ((*s)[2].decode_time, 20u);
}

TEST(Mp4SampleTable, ChunkMapRuns) {
    // Chunks 1 and 2 hold two samples each and chunks 3 to 5 one each: 2 + 2 + 1 + 1 + 1 = 7. The
    // second run has no successor, so it reaches the last chunk.
    auto s = parse_sample_table(cat({stsz_uniform(1, 7), stco({100, 200, 300, 400, 500}), stsc({{1, 2}, {3, 1}}),
                                     stts({{7, 1}})}));
    ASSERT_TRUE(s);
    std::vector<std::uint64_t> offs;
    for (auto& x : *s) offs.push_back(x.offset);
    EXPECT_EQ(offs, (std::vector<std::uint64_t>{100, 101, 200, 201, 300, 400, 500}));

    // A map starting at chunk 2 leaves chunk 1 empty.
    auto late = parse_sample_table(cat({stsz_uniform(1, 2), stco({100, 200}), stsc({{2, 2}}), stts({})}));
    ASSERT_TRUE(late);
    ASSERT_EQ(late->size(), 2u);
    EXPECT_EQ((*late)[0].offset, 200u);

    // Fewer chunk slots than samples: the list ends with the last covered one.
    auto few = parse_sample_table(cat({stsz_uniform(1, 5), stco({100}), stsc({{1, 2}}), stts({})}));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->size(), 2u);
}

TEST(Mp4SampleTable, DurationsPaddedAndCut) {
    // The only run covers two of the four samples; the other two repeat its duration, so times go
    // on as 2002 and 3003.
    auto pad = parse_sample_table(cat({stsz_uniform(1, 4), stco({0}), stsc({{1, 4}}), stts({{2, 1001}})}));
    ASSERT_TRUE(pad);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*pad)[i].duration, 1001u);
        EXPECT_EQ((*pad)[i].decode_time, 1001u * i);
    }
    // With no run at all there is no duration to repeat, so both durations and times stay 0.
    auto none = parse_sample_table(cat({stsz_uniform(1, 2), stco({0}), stsc({{1, 2}}), stts({})}));
    ASSERT_TRUE(none);
    EXPECT_EQ((*none)[1].duration, 0u);
    EXPECT_EQ((*none)[1].decode_time, 0u);
    // The runs describe 15 samples but only three exist. The third takes the first slot of the
    // second run, duration 7 at time 5 + 5 = 10, and the surplus is ignored without an error.
    auto over = parse_sample_table(cat({stsz_uniform(1, 3), stco({0}), stsc({{1, 3}}), stts({{2, 5}, {9, 7}, {4, 9}})}));
    ASSERT_TRUE(over);
    EXPECT_EQ((*over)[2].duration, 7u);
    EXPECT_EQ((*over)[2].decode_time, 10u);
}

TEST(Mp4SampleTable, SyncFlagsAndChunkOffsetChoice) {
    // Four entries follow the count: 1, 4, 0 and 9. Sample numbers start at 1, so 1 and 4 mark
    // indexes 0 and 3, while 0 and 9 fall outside the five samples and are skipped.
    Buf stss = full_box("stss", 0, be32s({4, 1, 4, 0, 9}));
    auto s = parse_sample_table(cat({stsz_list({1, 1, 1, 1, 1}), stco({0}), stsc({{1, 5}}), stts({}), stss}));
    ASSERT_TRUE(s);
    std::vector<bool> sync;
    for (auto& x : *s) sync.push_back(x.sync);
    EXPECT_EQ(sync, (std::vector<bool>{true, false, false, true, false}));

    // 1 << 33 does not fit in 32 bits, so reading it back proves that the full 64-bit entry was
    // used.
    Buf co64 = full_box("co64", 0, [] { Buf b = be32s({1}); put64(b, 1ull << 33); return b; }());
    // co64 stands first here, yet stco's 77 is expected: the choice depends on the box type, not
    // on the order.
    auto both = parse_sample_table(cat({stsz_uniform(1, 1), co64, stco({77}), stsc({{1, 1}}), stts({})}));
    ASSERT_TRUE(both);
    EXPECT_EQ((*both)[0].offset, 77u);
    auto wide = parse_sample_table(cat({stsz_uniform(1, 1), co64, stsc({{1, 1}}), stts({})}));
    ASSERT_TRUE(wide);
    EXPECT_EQ((*wide)[0].offset, 1ull << 33);
}

TEST(Mp4SampleTable, InconsistenciesNamed) {
    const Buf rest = cat({stco({0}), stsc({{1, 1}}), stts({})});
    struct Case { Buf stbl; const char* text; };
    // Each table breaks in one place, and the text must name the field where reading stops.
    // `Buf(10)` is ten zero bytes: four of version and flags, four of uniform size, then only two
    // of the count. Six bytes end inside the uniform size and two inside the header. The entry
    // cases declare more entries than their bytes hold.
    const Case cases[] = {
        {cat({stco({0}), stsc({{1, 1}}), stts({})}), "no stsz"},
        {cat({stsz_uniform(1, 1), stco({0}), stsc({{1, 1}})}), "no stts"},
        {cat({box("stsz", Buf(10)), rest}), "stsz count"},
        {cat({box("stsz", Buf(6)), rest}), "stsz uniform"},
        {cat({box("stsz", Buf(2)), rest}), "stsz header"},
        // 1000 sizes declared, two present: refused before anything is sized by the count
        {cat({full_box("stsz", 0, be32s({0, 1000, 5, 5})), rest}), "stsz entry"},
        {cat({stsz_uniform(1, 1), full_box("stco", 0, be32s({0xFFFFFFFF})), stsc({{1, 1}}), stts({})}), "stco entry"},
        {cat({stsz_uniform(1, 1), full_box("stsc", 0, be32s({2, 1, 1, 1, 2})), stco({0}), stts({})}), "stsc entry"},
        {cat({stsz_uniform(1, 1), stco({0}), stsc({{1, 1}}), full_box("stts", 0, be32s({3, 1, 1}))}), "stts entry"},
        {cat({stsz_uniform(1, 1), rest, full_box("stss", 0, be32s({2, 1}))}), "stss entry"},
        {cat({stsz_uniform(1, 1), stsc({{1, 1}}), stts({})}), "no stco or co64"},
    };
    for (const auto& c : cases) {
        auto r = parse_sample_table(c.stbl);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), std::string("inconsistent sample table: ") + c.text);
    }
}

TEST(Mp4SampleTable, UniformCountBoundedByTheFile) {
    // Four billion uniform samples cannot live in a 1 MB file: refused, nothing allocated.
    Buf stbl = cat({stsz_uniform(4, 0xFFFFFFFF), stco({0}), stsc({{1, 0xFFFFFFFF}}), stts({})});
    // The second argument is the file size in bytes. The chunk map claims all the samples for one
    // chunk, so only this bound can refuse the table.
    auto r = parse_sample_table(stbl, 1 << 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "inconsistent sample table: stsz count");
}
