// The reader's syntax rules and positions, through the untyped tree (which
// accepts any value) and through typed values where the rule is theirs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/buffered_value.h"
#include "core/json/json_schema.h"

namespace vorn::json {
namespace {

// Columns count bytes from 1 and mostly name the offending byte: in "{} x" the x is column 4. At
// the end of the input the column is the number of bytes read on that line, so an empty document
// gives 0 and one ending in a newline gives column 0 of the next line. An out-of-range number is
// reported at its first byte.
TEST(JsonReader, SyntaxErrorsWithTheirPositions) {
    const struct {
        std::string json;
        const char* text;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 1"},
        {"\x0c{}", "expected value at line 1 column 1"},
        {"{\x0c\"a\": 1}", "key must be a string at line 1 column 2"},
        {"[\n  1,\n  tru e\n]", "expected ident at line 3 column 6"},
        {"[\n  1\n", "EOF while parsing a list at line 3 column 0"},
    };
    for (const auto& c : cases) {
        auto r = value_from_bytes(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        // Compares the message together with its position, so a change in either breaks the case.
        EXPECT_EQ(r.error().text(), c.text) << c.json;
    }
}

TEST(JsonReader, WhitespaceIsExactlyFourBytes) {
    for (const char* ok : {" \t\r\n{}\n\r\t ", "{ \"a\" :\t[ ]\r\n}"}) EXPECT_TRUE(value_from_text(ok).ok()) << ok;
    // The bytes C2 A0 are a no-break space, which Unicode counts as a space but JSON does not, so
    // the reader takes it for the start of a bad value.
    auto nbsp = value_from_bytes("\xc2\xa0{}");
    ASSERT_FALSE(nbsp.ok());
    EXPECT_EQ(nbsp.error().kind, ErrorKind::ExpectedValue);
}

// Builds depth empty lists inside each other: nested(3) is "[[[]]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// 127 open brackets are accepted and the 128th is refused; the reported column, 128, is that very
// bracket.
TEST(JsonReader, ValuesReadStopAtTheNestingLimit) {
    EXPECT_TRUE(value_from_bytes(nested(127)).ok());
    auto r = value_from_bytes(nested(128));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 128");
    // Typed lists count the same way.
    using Deep = std::vector<std::vector<std::vector<double>>>;
    // Drives the codec directly on a Reader, without the from_text wrapper. Three vector levels
    // match the three brackets, and the integer 1 is accepted as a double.
    Reader reader("[[[1]]]", Input::Text);
    Deep d;
    EXPECT_TRUE(Codec<Deep>::read(reader, d));
}

// Only name is listed in the table below, so other keys such as "deep" and "x" are unknown to it
// and take the skipping path. As name is not required, documents without it still read.
struct Holder {
    int unused = 0;
    std::string name;
};
inline const auto& json_schema(Tag<Holder>) {
    // Built on the first call and returned by reference, so the table must be static to outlive
    // the call.
    static const auto s = record<Holder>("Holder", field("name", &Holder::name));
    return s;
}

// The value of an unknown key is skipped with a stack of its own: depth costs
// memory, never call stack, and is not limited.
TEST(JsonReader, SkippedValuesNestToAnyDepthWithoutRecursion) {
    // A reader that called itself once per level would run out of stack long before a million
    // levels.
    const int depth = 1'000'000;
    std::string doc = "{\"deep\": " + nested(depth) + ", \"name\": \"ok\"}";
    auto r = from_bytes<Holder>(doc);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // name comes after the deep value, so reading it shows that the skip ended at the matching
    // bracket.
    EXPECT_EQ(r.value().name, "ok");

    std::string objects = "{\"deep\": ";
    // Each round opens an object and a list, giving 400,000 levels of alternating kinds; the skip
    // has to remember which closing character each level needs.
    for (int k = 0; k < 200'000; ++k) objects += "{\"a\":[";
    for (int k = 0; k < 200'000; ++k) objects += "]}";
    objects += "}";
    EXPECT_TRUE(from_bytes<Holder>(objects).ok());

    // Cut short, or broken deep inside: an error, not a crash.
    auto open = from_bytes<Holder>("{\"deep\": " + std::string(depth, '['));
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(open.error().kind, ErrorKind::EofList);
    // "2." has no digit after its point. The error shows that numbers are checked even inside a
    // value that is thrown away.
    auto broken = from_bytes<Holder>("{\"deep\": [[[1, 2.]]]}");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, ErrorKind::InvalidNumber);
    // A skipped string is not checked for UTF-8, but its escapes are checked.
    EXPECT_TRUE(from_bytes<Holder>("{\"x\": \"\xff\\u00e9\"}").ok());
    EXPECT_FALSE(from_bytes<Holder>("{\"x\": \"\\q\"}").ok());
}

TEST(JsonReader, StringsDecodeEscapesAndSurrogatePairs) {
    auto r = value_from_bytes(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00z")");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r.value().text(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80z");
}

// After the first escape the string is decoded into a buffer: plain bytes that
// follow a non-ASCII character must still reach it.
TEST(JsonReader, PlainBytesAfterEscapeAndAccentAreKept) {
    // The second literal is split before "C eau" because a hex escape takes as many hex digits as
    // follow, and C is one.
    for (const char* in : {"\"a\\t\xc3\xa9tude\"", "\"\\\"q\\\"\xc2\xb0" "C eau\"", "\"\xc3\xa9x\\ny\xc3\xa9z\""}) {
        auto r = value_from_text(in);
        ASSERT_TRUE(r.ok()) << in;
        auto back = value_from_text(to_compact(r.value()));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back.value().text(), *r.value().text()) << in;
    }
    // The loop above compares two decoded strings, so a byte lost the same way in both reads would
    // go unnoticed; this line checks against the expected bytes.
    EXPECT_EQ(*value_from_text("\"a\\t\xc3\xa9tude\"").value().text(), "a\t\xc3\xa9tude");
}

// Custom codecs call the primitives directly; at the end of the input each
// reports an error instead of reading past it.
TEST(JsonReader, PrimitivesAtTheEndOfTheInputFail) {
    // The lambdas below capture these by reference and write their results here; the test looks
    // only at the success flag and the error.
    Number n;
    bool b;
    std::string_view s;
    bool first = false, more = false;
    // Each lambda has its own type, so std::function is needed to hold them in one array.
    const std::function<bool(Reader&)> calls[] = {
        [&](Reader& r) { return r.read_number(n); }, [&](Reader& r) { return r.read_bool(b); },
        [&](Reader& r) { return r.read_null(); },    [&](Reader& r) { return r.read_string(s); },
        [&](Reader& r) { return r.skip_value(); },   [&](Reader& r) { return r.expect_colon(); },
        [&](Reader& r) { return r.end_array(); },    [&](Reader& r) { return r.next_element(first, more); },
        [&](Reader& r) { return r.next_key(first, more, s); },
    };
    for (const auto& call : calls) {
        // A fresh reader for each call keeps one primitive's error from being taken for another's.
        // A default string_view has a null data pointer, so there is not even a terminating zero
        // to read.
        Reader r(std::string_view(), Input::Bytes);
        EXPECT_FALSE(call(r));
        EXPECT_EQ(r.take_error().column, 0u);
    }
}

} // namespace
} // namespace vorn::json
