/*
 * Pins the exact text the JSON writer produces, first through the free append functions for
 * numbers and strings, then through Writer in its pretty and compact styles. The two helpers each
 * start from an empty string, so a case sees only its own number's text. The layout tests drive
 * one Writer through a whole document, giving a key before each object member and closing
 * containers innermost first, and compare text() once at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/json_writer.h"

namespace vorn::json {
namespace {

std::string f64_text(double v) {
    std::string s;
    append_f64(s, v);
    return s;
}
std::string f32_text(float v) {
    std::string s;
    append_f32(s, v);
    return s;
}

// Plain decimals run from 0.00001 to 1e15 here, while 1e-6 and 1e16 take an exponent. A whole
// value keeps ".0", the sign of zero survives, and NaN and the infinities become null because JSON
// has no number for them.
TEST(JsonWriter, Float64Notation) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {3.0, "3.0"},
        {100.0, "100.0"},
        {123.456, "123.456"},
        {0.5, "0.5"},
        {0.015, "0.015"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.75, "-2.75"},
        {0.1, "0.1"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(f64_text(c.v), c.text) << c.text;
}

// The switch to an exponent comes at other sizes than for double: 1e12 and 0.000001 stay plain,
// 1e13 does not. Widened to double, 0.1f would need the digits 0.10000000149011612.
TEST(JsonWriter, Float32NotationUsesTheShortestDigitsOfTheFloatItself) {
    const struct {
        float v;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {0.000001f, "0.000001"},
        {0.0000001f, "1e-7"},
        {-0.0f, "-0.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(f32_text(c.v), c.text) << c.text;
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlBytes) {
    std::string s;
    // The literal is split after \x1f because a hex escape swallows each hex digit that follows,
    // and the "e" is one.
    append_escaped(s, "a\"b\\c\td\x1f" "e\x7f/\xc3\xa9\n\r\b\f\x01");
    EXPECT_EQ(s, "\"a\\\"b\\\\c\\td\\u001fe\x7f/\xc3\xa9\\n\\r\\b\\f\\u0001\"");
}

TEST(JsonWriter, PrettyLayoutOfNestedContainers) {
    Writer w(Style::Pretty);
    w.begin_object();
    w.key("windows");
    w.begin_array();
    w.end_array();
    w.key("one");
    w.begin_array();
    w.f64(3);
    w.end_array();
    w.key("filter");
    w.begin_object();
    w.key("LowPass");
    w.begin_object();
    w.key("cutoff_hz");
    w.f64(10);
    w.end_object();
    w.end_object();
    w.key("list");
    w.begin_array();
    w.begin_object();
    w.key("a");
    w.null();
    w.end_object();
    // An integer goes out without a fraction, unlike f64(3) above, which gives 3.0.
    w.u64(7);
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"windows\": [],\n"
              "  \"one\": [\n"
              "    3.0\n"
              "  ],\n"
              "  \"filter\": {\n"
              "    \"LowPass\": {\n"
              "      \"cutoff_hz\": 10.0\n"
              "    }\n"
              "  },\n"
              "  \"list\": [\n"
              "    {\n"
              "      \"a\": null\n"
              "    },\n"
              "    7\n"
              "  ]\n"
              "}");
}

TEST(JsonWriter, CompactLayoutHasNoWhitespace) {
    Writer w(Style::Compact);
    w.begin_object();
    w.key("name");
    w.string("Panneau 1");
    w.key("windows");
    w.begin_array();
    w.end_array();
    w.key("map_rect");
    w.begin_array();
    for (float v : {10.f, 20.f, 400.f, 300.f}) w.f32(v);
    w.end_array();
    w.key("n");
    w.i64(-4);
    w.end_object();
    EXPECT_EQ(w.text(), R"({"name":"Panneau 1","windows":[],"map_rect":[10.0,20.0,400.0,300.0],"n":-4})");
}

} // namespace
} // namespace vorn::json
