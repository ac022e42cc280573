/*
 * Exercises the untyped JSON tree by parsing short documents, looking at the nodes and writing
 * them back. Members stay in a list in document order, duplicates included, which is why compact
 * output can repeat the input exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json/buffered_value.h"
#include "core/json/json_schema.h"

namespace vorn::json {
namespace {

TEST(BufferedValue, KeepsMemberOrderAndDuplicates) {
    auto r = value_from_bytes(R"({"b": 1, "a": [true, null, "x"], "b": {"c": -2}})");
    ASSERT_TRUE(r.ok()) << r.error().text();
    const auto* obj = r.value().object();
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(obj->size(), 3u);
    EXPECT_EQ((*obj)[0].name, "b");
    EXPECT_EQ((*obj)[1].name, "a");
    EXPECT_EQ((*obj)[2].name, "b");
    EXPECT_EQ(r.value().find("b")->number(), 1.0);  // the first of the two
    EXPECT_EQ(to_compact(r.value()), R"({"b":1,"a":[true,null,"x"],"b":{"c":-2}})");
}

TEST(BufferedValue, ClassifiesNumbersAsTheReaderDoes) {
    const struct {
        const char* json;
        std::size_t index;  // 2 unsigned, 3 negative, 4 float
    } cases[] = {
        {"0", 2}, {"18446744073709551615", 2}, {"-1", 3}, {"-9223372036854775808", 3},
        {"1.0", 4}, {"1e3", 4}, {"-0", 4}, {"18446744073709551616", 4}, {"-9223372036854775809", 4},
    };
    // The cases sit on both sides of the 64-bit limits: 18446744073709551615 is 2^64 - 1 and stays
    // unsigned, one more becomes a float, and so does one below -2^63. "-0" is a float because an
    // integer cannot keep its sign.
    for (const auto& c : cases) {
        auto r = value_from_text(c.json);
        ASSERT_TRUE(r.ok()) << c.json;
        EXPECT_EQ(r.value().node.index(), c.index) << c.json;
    }
}

TEST(BufferedValue, PrettyPrintsAsTheWriterDoes) {
    auto r = value_from_bytes(R"({"a":[],"b":[1.5,{"c":null}]})");
    ASSERT_TRUE(r.ok());
    // An empty list stays on one line as [], while filled ones put each element on its own line.
    EXPECT_EQ(to_pretty(r.value()),
              "{\n"
              "  \"a\": [],\n"
              "  \"b\": [\n"
              "    1.5,\n"
              "    {\n"
              "      \"c\": null\n"
              "    }\n"
              "  ]\n"
              "}");
}

} // namespace
} // namespace vorn::json
