#include "core/io/zip.h"

#include <gtest/gtest.h>

#include "support/zip_builder.h"
#include "support/language.h"

namespace vorn {
namespace {

using test::build_zip;
using test::ZipMember;

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

using test::English;

TEST(Zip, StoredAndDeflatedMembersExtract) {
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
    auto z = build_zip({{"a.txt", "hello", 0}, {"dir/b.bin", big, 8}, {"wrong-size", big, 8, 10}});
    auto dir = read_zip_directory(z);
    ASSERT_TRUE(dir) << dir.error().en;
    ASSERT_EQ(dir->size(), 3u);
    EXPECT_EQ((*dir)[1].name, "dir/b.bin");
    EXPECT_EQ((*dir)[1].method, 8);

    auto a = read_zip_member(z, "a.txt");
    ASSERT_TRUE(a && a->has_value());
    EXPECT_EQ(as_text(**a), "hello");
    auto b = read_zip_member(z, "dir/b.bin");
    ASSERT_TRUE(b && b->has_value());
    EXPECT_EQ(as_text(**b), big);
    // A wrong declared size does not change what comes out.
    auto w = read_zip_member(z, "wrong-size");
    ASSERT_TRUE(w && w->has_value());
    EXPECT_EQ((*w)->size(), big.size());
}

TEST(Zip, LookupIsExactAndFirstWinsWhileIndexKeepsLast) {
    auto z = build_zip({{"runlapheader.xml", "lower", 0}, {"run/RunLapHeader.xml", "nested", 0},
                        {"dup", "first", 0}, {"dup", "second", 0}});
    auto missing = read_zip_member(z, "RunLapHeader.xml");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    EXPECT_EQ(as_text(**read_zip_member(z, "dup")), "first");
    auto index = index_records_by_name(*read_zip_directory(z));
    auto second = extract_zip_member(z, index.at("dup"));
    EXPECT_EQ(as_text(*second), "second");
}

TEST(Zip, DirectoryEdgeCases) {
    English en;
    std::vector<std::uint8_t> tiny(21, 0);
    EXPECT_EQ(read_zip_directory(tiny).error().en, "File too short to be a zip.");

    auto empty = build_zip({});
    ASSERT_EQ(empty.size(), 22u);
    EXPECT_TRUE(read_zip_directory(empty)->empty());

    auto long_comment = build_zip({{"m", "x", 0}}, std::string(65535, 'c'));
    EXPECT_EQ(read_zip_directory(long_comment)->size(), 1u);

    // Announcing more entries than present lists what is there.
    auto short_dir = build_zip({{"a", "1", 0}, {"b", "2", 0}}, "", 1);
    EXPECT_EQ(read_zip_directory(short_dir)->size(), 2u);

    // A ZIP64 marker offset lists nothing and is no error.
    auto z64 = build_zip({{"a", "1", 0}});
    for (int k = 0; k < 4; ++k) z64[z64.size() - 6 + k] = 0xFF;
    auto l = read_zip_directory(z64);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->empty());

    std::vector<std::uint8_t> none(100, 0);
    EXPECT_EQ(read_zip_directory(none).error().en, "Invalid zip (end of central directory not found).");
}

TEST(Zip, NamesThatAreNotUtf8GetReplacementCharacter) {
    auto z = build_zip({{std::string("caf\xE9.csv"), "x", 0}});
    auto dir = read_zip_directory(z);
    EXPECT_EQ((*dir)[0].name, "caf\xEF\xBF\xBD.csv");
    EXPECT_TRUE(read_zip_member(z, "caf\xEF\xBF\xBD.csv")->has_value());
}

TEST(Zip, MemberErrors) {
    English en;
    auto z = build_zip({{"m.bin", "data", 12}});
    EXPECT_EQ(read_zip_member(z, "m.bin").error().en, "Unsupported zip compression method (12).");

    ZipEntry e{"m.bin", 4, 4, 0, 0};
    auto stored = build_zip({{"m.bin", "data", 0}});
    e.compressed_size = std::uint32_t(stored.size());  // runs past the end
    EXPECT_EQ(extract_zip_member(stored, e).error().en, "Truncated zip (\u201cm.bin\u201d).");
    e.local_header_offset = 3;
    EXPECT_EQ(extract_zip_member(stored, e).error().en, "Corrupt zip (local header of \u201cm.bin\u201d).");
    e.local_header_offset = 0xFFFFFFF0u;
    EXPECT_FALSE(extract_zip_member(stored, e));

    auto bad = build_zip({{"d", std::string(1000, 'q'), 8}});
    bad[30 + 1] = 0xFF;  // first deflate byte: a block of the reserved type
    auto r = read_zip_member(bad, "d");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en, "Failed to inflate \u201cd\u201d: invalid block type");
}

// A prefix that lost the end record gives a message; one that keeps it (only
// the archive comment is cut) lists both members, which extract whole.
TEST(Zip, EveryTruncationGivesAMessageOrAListing) {
    English en;
    const std::string a(3000, 'a');
    const std::string comment = "comment";
    auto z = build_zip({{"a.csv", a, 8}, {"b.csv", "bbb", 0}}, comment);
    const size_t end_record = z.size() - comment.size() - 22;
    for (size_t n = 0; n < z.size(); ++n) {
        std::vector<std::uint8_t> cut(z.begin(), z.begin() + std::ptrdiff_t(n));
        auto dir = read_zip_directory(cut);
        if (n < 22) {
            ASSERT_FALSE(dir) << n;
            EXPECT_EQ(dir.error().en, "File too short to be a zip.") << n;
        } else if (n < end_record + 22) {
            ASSERT_FALSE(dir) << n;
            EXPECT_EQ(dir.error().en, "Invalid zip (end of central directory not found).") << n;
        } else {
            ASSERT_TRUE(dir) << n << ": " << dir.error().en;
            ASSERT_EQ(dir->size(), 2u) << n;
            EXPECT_EQ(as_text(*extract_zip_member(cut, (*dir)[0])), a) << n;
            EXPECT_EQ(as_text(*extract_zip_member(cut, (*dir)[1])), "bbb") << n;
        }
    }
}

// Members cut short by a truncation: a message naming the member, never
// a short member passed off as whole.
TEST(Zip, MembersCutShortGiveAMessage) {
    English en;
    const std::string a(3000, 'a');
    auto z = build_zip({{"a.csv", a, 8}, {"b.csv", "bbb", 0}});
    auto dir = read_zip_directory(z);
    ASSERT_TRUE(dir);
    for (size_t n = 0; n < z.size(); ++n) {
        std::vector<std::uint8_t> cut(z.begin(), z.begin() + std::ptrdiff_t(n));
        for (const ZipEntry& e : *dir) {
            auto data = extract_zip_member(cut, e);
            if (data) {
                EXPECT_EQ(as_text(*data), e.name == "a.csv" ? a : "bbb") << n << " " << e.name;
                continue;
            }
            const std::string& msg = data.error().en;
            EXPECT_TRUE(msg == "Truncated zip (\u201c" + e.name + "\u201d)." ||
                        msg == "Corrupt zip (local header of \u201c" + e.name + "\u201d).")
                << n << ": " << msg;
        }
    }
}

TEST(Zip, CorruptStreamCannotBalloon) {
    // A valid stream of 50 MB of zeros compresses to ~50 KB; declaring a small
    // size must not stop it, and the cap must not trigger on a real stream.
    std::string zeros(50u << 20, '\0');
    auto z = build_zip({{"z", zeros, 8, 1}});
    auto r = read_zip_member(z, "z");
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ((*r)->size(), zeros.size());
}

} // namespace
} // namespace vorn
