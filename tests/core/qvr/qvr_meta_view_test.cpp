// The metadata viewer's data: loading a QVR file's metadata (or its error),
// the pretty text, the tree's children, filter and row texts, and the dates
// of "epoch…" keys.
#include "core/qvr/qvr_meta_view.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/qvr/qvr_reader.h"
#include "core/qvr/qvr_writer.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using json::BufferedValue;

// A parse failure is recorded without stopping the test: the caller gets a default value and its
// own checks run on. The error text is only read when the expectation fails, since gtest evaluates
// the streamed message only then.
BufferedValue parse(std::string_view text) {
    auto v = json::value_from_text(text);
    EXPECT_TRUE(v) << v.error().text();
    return v ? std::move(v).value() : BufferedValue{};
}

// Gives each test its own directory, named after the process and the test, so tests run in
// parallel processes do not overwrite each other's files. Language 0 is set first because the
// failure test compares against French text.
class MetaViewFiles : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(0);
        dir_ = fs::temp_directory_path() / fmt::format("vorn_metaview_{}_{}", ::getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A QVR head whose metadata is `text`, whatever it holds.
    fs::path qvr_with_metadata(const std::string& name, const std::string& text) {
        // zlib wants room for the worst case up front. `compress` then overwrites `size` with the
        // length really used, so the header and the append below must come after it.
        uLongf size = compressBound(text.size());
        std::vector<unsigned char> packed(size);
        EXPECT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
        std::string bytes = "QVR1";
        // The three words that follow the magic are the format version, the compressed length and
        // the raw length, lowest byte first: 300 is written 2C 01 00 00. With "QVR1" they make the
        // 16-byte head. No blob count follows, which is enough for reading metadata alone.
        for (std::uint32_t v : {1u, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(text.size())})
            for (int k = 0; k < 4; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
        bytes.append(reinterpret_cast<const char*>(packed.data()), size);
        const fs::path p = dir_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is handed to a reader.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path dir_;
};

TEST_F(MetaViewFiles, LoadsPrettyTextInFileOrderAndASecondLoadReplacesIt) {
    // The keys are out of alphabetical order and "k" comes twice, so a parser that sorted or
    // merged keys would fail the checks on the text and on the child count.
    const fs::path a = qvr_with_metadata("a.qvr", R"({"zeta":1,"alpha":[true,null],"k":{"x":"é"},"k":2})");
    MetaViewer v;
    // Set before the first load and compared after the second: opening a file replaces the path
    // and content but leaves the user's filter.
    v.filter = "kept";
    open_qvr_metadata_viewer(v, a);
    EXPECT_TRUE(v.open);
    EXPECT_EQ(v.path, a);
    const MetaLoaded* got = std::get_if<MetaLoaded>(&v.content);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pretty, "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null\n  ],\n  \"k\": {\n    \"x\": \"é\"\n  },\n"
                           "  \"k\": 2\n}");
    ASSERT_EQ(json_top_children(got->value).size(), 4u) << "repeated keys are kept";

    Dataset ds;
    ds.start_utc = 1.7e9;
    ds.time = {0, 1};
    const fs::path b = dir_ / "b.qvr";
    ASSERT_TRUE(write_qvr_file(b.string(), ds, LapConfig{}, {}, std::nullopt));
    // Cleared so that the check after the second load proves that opening sets it again.
    v.open = false;
    open_qvr_metadata_viewer(v, b);
    EXPECT_TRUE(v.open);
    EXPECT_EQ(v.path, b);
    // The pointer from the first load points into content that has since been replaced, so it must
    // be fetched again.
    got = std::get_if<MetaLoaded>(&v.content);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->pretty.starts_with("{\n  \"format\": 1,\n  \"app_version\": ")) << got->pretty;
    EXPECT_NE(got->pretty.find("\n  \"epoch_utc\": 1700000000.0,"), std::string::npos) << got->pretty;
    EXPECT_EQ(v.filter, "kept");
}

TEST_F(MetaViewFiles, FailuresBecomeTheErrorText) {
    const fs::path csv = dir_ / "run.csv";
    std::ofstream(csv) << "t,v\n0,1\n";
    // Valid JSON, but 300 arrays deep: it is refused for its nesting, not its syntax.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::string huge = "{\"s\":\"" + std::string(1 << 20, 'a') + "\"}";
    struct Case {
        fs::path path;
        std::string error;  // the text expected, or its start
    };
    // For the first two files the viewer's text must begin with its prefix and the metadata
    // reader's own French message. For the JSON faults only the prefix is compared, which leaves
    // the parser's wording free to change.
    const Case cases[] = {
        {csv, "Méta QVR : " + read_qvr_metadata_text(csv.string()).error().fr},
        {dir_ / "missing.qvr", "Méta QVR : " + read_qvr_metadata_text((dir_ / "missing.qvr").string()).error().fr},
        {qvr_with_metadata("text.qvr", "{\"a\":1,}"), "Méta QVR : "},
        {qvr_with_metadata("deep.qvr", deep), "Méta QVR : "},
        {qvr_with_metadata("bad_utf8.qvr", "{\"a\":\"\xff\"}"), "Méta QVR : "},
    };
    for (const Case& c : cases) {
        MetaViewer v;
        open_qvr_metadata_viewer(v, c.path);
        EXPECT_TRUE(v.open) << c.path;
        EXPECT_EQ(v.path, c.path);
        const MetaError* e = std::get_if<MetaError>(&v.content);
        ASSERT_TRUE(e) << c.path;
        EXPECT_TRUE(e->text.starts_with(c.error)) << e->text;
    }
    // A long string is no fault: it is shown.
    MetaViewer v;
    open_qvr_metadata_viewer(v, qvr_with_metadata("huge.qvr", huge));
    EXPECT_TRUE(std::get_if<MetaLoaded>(&v.content));
}

// Empty containers count as leaves and show as [] or {}, while filled ones are branches summarised
// by their size. A float keeps its decimal part, so 2.0 stays distinct from an integer, and
// strings are shown with their quotes and escapes.
TEST(MetaView, LeafTextsAreJsonLiterals) {
    const BufferedValue doc =
        parse(R"({"n":null,"t":true,"f":false,"u":42,"i":-7,"d":1.5,"w":2.0,"s":"a\"b\\c\n","ea":[],"eo":{},"a":[1,2,3],"o":{"p":1}})");
    std::vector<std::string> texts;
    for (const JsonChild& c : json_top_children(doc))
        texts.push_back(json_is_branch(*c.value) ? "branch " + json_branch_summary(*c.value) : json_value_text(*c.value));
    EXPECT_EQ(texts, (std::vector<std::string>{"null", "true", "false", "42", "-7", "1.5", "2.0", R"("a\"b\\c\n")", "[]",
                                               "{}", "branch [3]", "branch {1}"}));
}

TEST(MetaView, ArrayChildrenAreLabelledByIndexAndName) {
    // Only a string "name" is added to the index. Element 2 has a numeric name and element 3 has
    // none, so both keep the bare index, as does the plain number at 1.
    const BufferedValue top = parse(R"([{"name":"gps_lat","n":3},7,{"name":5},{"other":"x"}])");
    std::vector<std::string> keys;
    for (const JsonChild& c : json_top_children(top)) keys.push_back(c.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"0 \u00b7 gps_lat", "1", "2", "3"}));
    EXPECT_TRUE(json_top_children(parse("12")).empty());
    // Below the top level elements are keyed by their index only.
    const BufferedValue nested = parse(R"({"channels":[{"name":"v"}]})");
    EXPECT_EQ(json_children(*nested.find("channels"))[0].key, "0");
}

TEST(MetaView, FilterKeepsMatchingKeysValuesAndAncestors) {
    const BufferedValue doc = parse(R"({"format":1,"epoch_utc":1.7e9,"epoch_hint_utc":null,"source":"Epoch.csv",
        "channels":[{"name":"v","time":"Shared"}],"video":{"file":"x.mp4","epoch_note":1}})");
    // The typed filter is trimmed and lower-cased once, and matching then ignores the case of keys
    // and values: "epoch" finds "Epoch.csv" under "source".
    const std::string filter = meta_filter_key("  EPOCH \t");
    EXPECT_EQ(filter, "epoch");
    std::vector<std::string> shown;
    for (const JsonChild& c : json_top_children(doc))
        if (json_node_matches(c.key, *c.value, filter)) shown.push_back(c.key);
    EXPECT_EQ(shown, (std::vector<std::string>{"epoch_utc", "epoch_hint_utc", "source", "video"}))
        << "a key, a leaf's value, or a descendant's key";
    EXPECT_TRUE(json_node_matches("channels", *doc.find("channels"), "shared")) << "a descendant's value";
    EXPECT_TRUE(json_node_matches("x", *doc.find("format"), "")) << "no filter: everything shows";
}

TEST(MetaView, EpochDates) {
    struct Case {
        const char* key;
        BufferedValue value;
        std::optional<std::string> date;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The key must begin with lower-case "epoch" and the value must be a number. Seconds are
    // rounded to milliseconds, then split downwards for dates before 1970: -86401 is one day and
    // one second before the epoch, hence 23:59:59 on 30 December 1969.
    const Case cases[] = {
        {"epoch_utc", BufferedValue{1700000000.1239}, "2023-11-14 22:13:20.124 UTC"},
        {"epoch_hint_utc", BufferedValue{std::uint64_t{1700000000}}, "2023-11-14 22:13:20.000 UTC"},
        {"epoch", BufferedValue{0.0005}, "1970-01-01 00:00:00.001 UTC"},  // half a millisecond rounds away from zero
        {"epoch", BufferedValue{-0.0005}, "1969-12-31 23:59:59.999 UTC"},
        {"epoch", BufferedValue{std::int64_t{-86401}}, "1969-12-30 23:59:59.000 UTC"},
        {"epoch_far", BufferedValue{8.2e12}, "261817-08-28 09:46:40.000 UTC"},
        {"epoc", BufferedValue{1700000000.0}, std::nullopt},
        {"Epoch_utc", BufferedValue{1700000000.0}, std::nullopt},
        {"my_epoch", BufferedValue{1700000000.0}, std::nullopt},
        {"epoch_utc", BufferedValue{std::string("1700000000")}, std::nullopt},
        {"epoch_utc", BufferedValue{}, std::nullopt},
        {"epoch_utc", BufferedValue{9.3e12}, std::nullopt},  // past the calendar
        {"epoch_utc", BufferedValue{1e300}, std::nullopt},   // its milliseconds would not fit an integer
        {"epoch_utc", BufferedValue{-1e300}, std::nullopt},
        {"epoch_utc", BufferedValue{inf}, std::nullopt},
        {"epoch_utc", BufferedValue{nan}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(epoch_date_text(c.key, c.value), c.date) << c.key << " " << json_value_text(c.value);
}

} // namespace
} // namespace vorn
