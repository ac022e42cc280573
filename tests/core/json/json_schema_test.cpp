// The record tables at work: a sample record declared once and read back in
// both forms, from text and from bytes, and written pretty and compact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/buffered_value.h"
#include "core/json/json_schema.h"

namespace sample {

using namespace vorn;

// The comparison is exact on doubles, which lets the round-trip tests compare whole records. It
// fails on NaN, so non-finite values need their own checks.
struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};
// The Tag argument carries only the type and selects this overload. The order of the entries is
// also the order of the sequence form: [3, 4] reads as x = 3, y = 4.
inline const auto& json_schema(json::Tag<Point>) {
    static const auto s = json::record<Point>("Point",  //
        json::required("x", &Point::x),
        json::required("y", &Point::y));
    return s;
}

enum class Mode : std::uint8_t { Auto, Manual };
// Names pair with enumerators by position, so "Auto" stands for 0 and "Manual" for 1. Reordering
// one list without the other would silently swap their meaning.
inline const auto& json_schema(json::Tag<Mode>) {
    static const auto s = json::enumeration<Mode>("Mode", "Auto", "Manual");
    return s;
}

// An enumeration with data: a unit variant and two struct variants.
struct NoFilter {
    bool operator==(const NoFilter&) const = default;
};
// This type has a record table of its own and appears as an object under its name,
// {"LowPass":{"cutoff_hz":10.0}}. Custom further down has no table, and its value stands bare:
// {"Custom":2.5}.
struct LowPass {
    double cutoff_hz = 0.0;
    bool operator==(const LowPass&) const = default;
};
struct MovingAverage {
    double window_ms = 0.0;
    bool operator==(const MovingAverage&) const = default;
};
using Filter = std::variant<NoFilter, LowPass, MovingAverage>;
inline const auto& json_schema(json::Tag<LowPass>) {
    static const auto s = json::record<LowPass>("LowPass", json::required("cutoff_hz", &LowPass::cutoff_hz));
    return s;
}
inline const auto& json_schema(json::Tag<MovingAverage>) {
    static const auto s =
        json::record<MovingAverage>("MovingAverage", json::required("window_ms", &MovingAverage::window_ms));
    return s;
}
// Names follow the order of the variant's alternatives and need not match the C++ types: NoFilter
// is "None" in JSON. A default-built variant holds its first alternative, so moving NoFilter would
// also change the default filter.
inline const auto& json_schema(json::Tag<Filter>) {
    static const auto s = json::enumeration<Filter>("Filter", "None", "LowPass", "MovingAverage");
    return s;
}

// A newtype variant: one value under the variant's name.
struct Min {
    bool operator==(const Min&) const = default;
};
struct Custom {
    double value = 0.0;
    bool operator==(const Custom&) const = default;
};
using RefLine = std::variant<Min, Custom>;
// Min carries no data and is written as the plain string "Min"; Custom is written as an object
// with one key.
inline const auto& json_schema(json::Tag<RefLine>) {
    static const auto s = json::enumeration<RefLine>("RefLine", "Min", "Custom");
    return s;
}

// Has one member for each kind of value the tables handle: nested record, list, optional, both
// sorts of enumeration, fixed array, and float and integer widths. The initialisers here serve a
// Track built in code; what a document without a key gets is decided by the table below.
struct Track {
    std::string name;
    Point origin;
    std::vector<Point> points;
    std::optional<double> length_m;
    Mode mode = Mode::Auto;
    Filter filter;
    std::vector<RefLine> ref_lines;
    // Differs from the 1.5 given in the table: Track{} holds 0.0, but a document without g_max
    // reads as 1.5.
    double g_max = 0.0;
    float gain = 1.0f;
    std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
    std::uint32_t laps = 0;
    bool operator==(const Track&) const = default;
};
// The order of the entries fixes both the order of the written keys and the positions in the
// sequence form. Only name and origin must be present. The number of entries shows up in messages
// such as "expected struct Track with 11 elements", so adding a field means updating those tests,
// the expected JSON texts and, unless it goes last, the sequence documents.
inline const auto& json_schema(json::Tag<Track>) {
    static const auto s = json::record<Track>("Track",
        json::required("name", &Track::name),
        json::required("origin", &Track::origin),
        json::field("points", &Track::points),
        json::field("length_m", &Track::length_m),
        json::field("mode", &Track::mode),
        json::field("filter", &Track::filter),
        json::field("ref_lines", &Track::ref_lines),
        json::field("g_max", &Track::g_max, 1.5),
        json::field("gain", &Track::gain),
        json::field("colour", &Track::colour),
        json::field("laps", &Track::laps));
    return s;
}

} // namespace sample

namespace vorn::json {
namespace {

using sample::Track;

Track sample_track() {
    Track t;
    // The quotes have to be escaped on writing, which also gives the whitespace stripper below an
    // escaped quote to get past.
    t.name = "Spa \"Francorchamps\"";
    t.origin = {1.0, 2.5};
    // 1e-7 is expected in exponent form, while -3.25 and 0.0 are written plainly.
    t.points = {{0.0, 0.0}, {-3.25, 1e-7}};
    t.length_m = 7004.0;
    t.mode = sample::Mode::Manual;
    t.filter = sample::LowPass{10.0};
    t.ref_lines = {sample::Min{}, sample::Custom{2.5}};
    t.g_max = 1.5;
    // As a double this would be about 0.100000001; the expected text "0.1" requires the writer to
    // use the shortest form for a 32-bit float.
    t.gain = 0.1f;
    t.colour = {255, 0, 0, 255};
    t.laps = 3;
    return t;
}

// Reduces pretty output to the compact form by dropping spaces and newlines, except inside
// strings, where they are data. Tabs would be kept, as the pretty form uses none. Input must be
// well formed, since the string state depends on every quote being paired.
std::string strip_whitespace_outside_strings(const std::string& s) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (in_string) {
            out += c;
            // Copies the escaped character along with its backslash. In \"Francorchamps the quote
            // therefore never reaches the closing test below, which would otherwise end the string
            // too early.
            if (c == '\\') out += s[++i];
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

// Writes one filled record, pins the compact text, and then reads both forms back through both
// inputs, which makes four reads that must all give the original.
TEST(JsonSchema, SampleRecordRoundTripsInBothFormsAndInputs) {
    const Track t = sample_track();
    const std::string pretty = to_pretty(t);
    const std::string compact = to_compact(t);
    // Whole floats keep their ".0", as in 7004.0, so they can be told apart from integers such as
    // "laps":3.
    EXPECT_EQ(compact,
              R"({"name":"Spa \"Francorchamps\"","origin":{"x":1.0,"y":2.5},"points":[{"x":0.0,"y":0.0},)"
              R"({"x":-3.25,"y":1e-7}],"length_m":7004.0,"mode":"Manual","filter":{"LowPass":{"cutoff_hz":10.0}},)"
              R"("ref_lines":["Min",{"Custom":2.5}],"g_max":1.5,"gain":0.1,"colour":[255,0,0,255],"laps":3})");
    // Shows that the two forms differ in layout alone: same keys, same order, same number text.
    EXPECT_EQ(strip_whitespace_outside_strings(pretty), compact);
    EXPECT_EQ(to_pretty(t), pretty);  // deterministic

    for (const std::string* text : {&pretty, &compact}) {
        auto from_t = from_text<Track>(*text);
        ASSERT_TRUE(from_t.ok()) << from_t.error().text();
        EXPECT_EQ(from_t.value(), t);
        auto from_b = from_bytes<Track>(*text);
        ASSERT_TRUE(from_b.ok()) << from_b.error().text();
        EXPECT_EQ(from_b.value(), t);
    }
}

TEST(JsonSchema, PrettyFormOfTheSampleRecord) {
    Track t;
    t.name = "Spa";
    t.origin = {1.0, 2.5};
    t.filter = sample::LowPass{10.0};
    t.colour = {255, 0, 0, 255};
    // An absent optional is written as null and empty lists as [], so every key of this record
    // appears. g_max is written as 0.0, the value held, because the table's 1.5 plays a part only
    // when reading. The filled colour list takes one line per element, even for short numbers.
    EXPECT_EQ(to_pretty(t),
              "{\n"
              "  \"name\": \"Spa\",\n"
              "  \"origin\": {\n"
              "    \"x\": 1.0,\n"
              "    \"y\": 2.5\n"
              "  },\n"
              "  \"points\": [],\n"
              "  \"length_m\": null,\n"
              "  \"mode\": \"Auto\",\n"
              "  \"filter\": {\n"
              "    \"LowPass\": {\n"
              "      \"cutoff_hz\": 10.0\n"
              "    }\n"
              "  },\n"
              "  \"ref_lines\": [],\n"
              "  \"g_max\": 0.0,\n"
              "  \"gain\": 1.0,\n"
              "  \"colour\": [\n"
              "    255,\n"
              "    0,\n"
              "    0,\n"
              "    255\n"
              "  ],\n"
              "  \"laps\": 0\n"
              "}");
}

TEST(JsonSchema, SequenceFormReadsLikeTheMapForm) {
    // Keys come in any order, both in the record and inside origin, and whole numbers are accepted
    // for doubles. The keys left out are filled from the table.
    auto map = from_text<Track>(R"({"origin": {"y": 2, "x": 1}, "name": "a", "laps": 4, "mode": {"Manual": null}})");
    // Values stand in table order without their names. Those the map form leaves out are spelled
    // out here with their default values, such as 1.5 for g_max and 1.0 for gain, so the
    // comparison below also checks the defaults.
    auto seq = from_text<Track>(R"(["a", [1, 2], [], null, "Manual", "None", [], 1.5, 1.0, [255,255,255,255], 4])");
    ASSERT_TRUE(map.ok()) << map.error().text();
    ASSERT_TRUE(seq.ok()) << seq.error().text();
    EXPECT_EQ(map.value(), seq.value());
    EXPECT_EQ(map.value().origin, (sample::Point{1.0, 2.0}));
    EXPECT_EQ(map.value().g_max, 1.5);  // the table's default, not Track{}'s
}

TEST(JsonSchema, MissingKeysTakeTheirDefaultsInBothForms) {
    // The second text is a sequence that stops after the two required elements; the rest of the
    // list may be missing and is filled like missing keys.
    for (const char* text : {R"({"name": "a", "origin": [0, 0]})", R"(["a", [0, 0]])"}) {
        auto r = from_text<Track>(text);
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(r.value().g_max, 1.5);
        EXPECT_FALSE(r.value().length_m.has_value());
        EXPECT_EQ(r.value().colour, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
        // The filter falls back to the variant's first alternative.
        EXPECT_TRUE(std::holds_alternative<sample::NoFilter>(r.value().filter));
    }
}

// Each document fails with exactly this message (the position is checked elsewhere).
TEST(JsonSchema, RecordErrors) {
    // Some rules the cases pin: keys are case-sensitive, so "Name" is skipped as unknown and
    // `name` is then missing. With several required fields absent, the first in the table is
    // named. A sequence that is too short reports the full 11 elements, although two would be
    // enough. A number of the wrong kind, such as 3.0 for laps, is an invalid type, while one of
    // the right kind that does not fit, such as -1 or 4294967296, is an invalid value.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"origin": [0, 0]})", "missing field `name`"},
        {R"({})", "missing field `name`"},
        {R"({"name": "a", "origin": [0,0], "name": "b"})", "duplicate field `name`"},
        {R"({"Name": "a", "origin": [0,0]})", "missing field `name`"},
        {R"([])", "invalid length 0, expected struct Track with 11 elements"},
        {R"(["a"])", "invalid length 1, expected struct Track with 11 elements"},
        {R"(["a", [0]])", "invalid length 1, expected struct Point with 2 elements"},
        {R"(["a", [0, 0, 0]])", "trailing characters"},
        {R"(["a", [0, 0],])", "trailing comma"},
        {R"({"name": "a", "origin": [0,0],})", "trailing comma"},
        {R"(7)", "invalid type: integer `7`, expected struct Track"},
        {R"("x")", "invalid type: string \"x\", expected struct Track"},
        {R"({"name": null, "origin": [0,0]})", "invalid type: null, expected a string"},
        {R"({"name": "a", "origin": [0,0], "laps": 3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"name": "a", "origin": [0,0], "laps": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"name": "a", "origin": [0,0], "laps": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"name": "a", "origin": [0,0], "colour": [255, 0, 0]})", "invalid length 3, expected an array of length 4"},
        {R"({"name": "a", "origin": [0,0], "colour": [255, 0, 0, 256]})", "invalid value: integer `256`, expected u8"},
        {R"({"name": "a", "origin": [0,0], "colour": [255, 0, 0, 255, 0]})", "trailing characters"},
        {R"({"name": "a", "origin": [0,0], "points": null})", "invalid type: null, expected a sequence"},
        {R"({"name": "a", "origin": [0,0], "points": [[1, 2],]})", "trailing comma"},
        {R"({"name": "a", "origin": [0,0], "points": [[1, 2] [3, 4]]})", "expected `,` or `]`"},
        {R"({"name": "a", "origin": [0,0], "points": [[1, 2], {"x": 1}]})", "missing field `y`"},
        {R"({"name": "a", "origin": [0,0], "g_max": 1e400})", "number out of range"},
        {R"({"name": "a", "origin": [0,0], "length_m": nul})", "expected ident"},
        {R"({"name": "a", "origin": [0,0], "length_m": nu)", "EOF while parsing a value"},
        {R"({"name": "a", "origin": [0,0], "length_m": "1"})", "invalid type: string \"1\", expected f64"},
    };
    for (const auto& c : cases) {
        auto r = from_text<Track>(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        // The message member leaves out the "at line ... column ..." part that text() adds.
        EXPECT_EQ(r.error().message, c.message) << c.json;
    }
}

TEST(JsonSchema, KeysMatchAfterUnescapingAndUnknownKeysAreSkipped) {
    auto r = from_text<Track>(
        R"({"n\u0061me": "a", "x": [1, {"y": [true, null, "s"]}], "x": 2, "origin": {"x": 1, "y": 2, "z": {}}})");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value().name, "a");
    // Skipping a value does not excuse its syntax: 01 has a leading zero and fails although nobody
    // wants the value.
    auto bad = from_text<Track>(R"({"name": "a", "origin": [0,0], "x": [1, 01]})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "invalid number");
}

TEST(JsonSchema, NumbersAcrossKinds) {
    auto r = from_text<Track>(R"({"name": "a", "origin": [7, -0], "gain": 1e39, "g_max": -5})");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value().origin.x, 7.0);
    // An equality test would not do here, because -0.0 == 0.0 is true; only the sign bit shows
    // that the minus survived.
    EXPECT_TRUE(std::signbit(r.value().origin.y));
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it becomes infinity
    // without an error. By contrast 1e400, which does not even fit a double, is refused as out of
    // range.
    EXPECT_TRUE(std::isinf(r.value().gain));  // beyond the 32-bit range
    EXPECT_EQ(r.value().g_max, -5.0);
}

// Non-finite floats are written null; a plain float field reads that null back
// as NaN so the document stays readable, an optional one as absent.
TEST(JsonSchema, NonFiniteFloatsRoundTripAsNull) {
    Track t = sample_track();
    t.g_max = std::numeric_limits<double>::infinity();
    t.gain = std::numeric_limits<float>::quiet_NaN();
    // The sign and the infinity are both lost: null carries neither, so this comes back as a plain
    // NaN, like the other two plain float fields.
    t.origin.x = -std::numeric_limits<double>::infinity();
    t.length_m = std::numeric_limits<double>::quiet_NaN();
    const std::string text = to_compact(t);
    EXPECT_NE(text.find(R"("g_max":null)"), std::string::npos);
    auto r = from_bytes<Track>(text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_TRUE(std::isnan(r.value().g_max));
    EXPECT_TRUE(std::isnan(r.value().gain));
    EXPECT_TRUE(std::isnan(r.value().origin.x));
    // An optional reads null as having no value, so a NaN that was present before writing is
    // absent afterwards.
    EXPECT_FALSE(r.value().length_m.has_value());
}

// A variant without data may be written as its bare name or as an object with that name and null.
// The object must hold exactly one key, so both {} and a second key fail. Spaces are ignored
// between tokens but count inside the name, which is why " Manual" is unknown.
TEST(JsonSchema, UnitEnumerationForms) {
    const struct {
        const char* json;
        const char* error;  // nullptr: reads as Manual
    } cases[] = {
        {R"("Manual")", nullptr},
        {R"({"Manual": null})", nullptr},
        {R"( { "Manual" : null } )", nullptr},
        {R"("manual")", "unknown variant `manual`, expected `Auto` or `Manual`"},
        {R"(" Manual")", "unknown variant ` Manual`, expected `Auto` or `Manual`"},
        {R"({"Manual": 0})", "invalid type: integer `0`, expected unit"},
        {R"({"Manual": null, "Auto": null})", "expected value"},
        {R"({})", "expected value"},
        {R"({"Manual" null})", "expected `:`"},
        {R"({"Xx" null})", "unknown variant `Xx`, expected `Auto` or `Manual`"},
        {R"({1: null})", "key must be a string"},
        {R"(1)", "expected value"},
        {R"({"Manual": null)", "EOF while parsing an object"},
    };
    // In {"Xx" null} both the name and the missing colon are wrong; the expected message shows
    // that the name is checked first, before the colon is looked for.
    for (const auto& c : cases) {
        auto r = from_text<sample::Mode>(c.json);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().text();
            EXPECT_EQ(r.value(), sample::Mode::Manual);
        } else {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_EQ(r.error().message, c.error) << c.json;
        }
    }
}

TEST(JsonSchema, DataCarryingEnumerationForms) {
    using sample::Filter;
    // Uses EXPECT because a fatal ASSERT needs a function that returns void. On failure it returns
    // Filter{}, which equals the "None" result, so for those two cases it is the EXPECT inside
    // that catches a failed read.
    auto ok = [](const char* json) {
        auto r = from_text<Filter>(json);
        EXPECT_TRUE(r.ok()) << json << ": " << (r.ok() ? "" : r.error().text());
        return r.ok() ? r.value() : Filter{};
    };
    EXPECT_EQ(ok(R"("None")"), Filter{sample::NoFilter{}});
    EXPECT_EQ(ok(R"({"None": null})"), Filter{sample::NoFilter{}});
    // The data of a struct variant may take the sequence form too: [2] fills cutoff_hz, the only
    // field.
    EXPECT_EQ(ok(R"({"LowPass": [2]})"), Filter{sample::LowPass{2.0}});
    // Unknown keys are skipped inside a variant's data just as in a record at the top level.
    EXPECT_EQ(ok(R"({"LowPass": {"note": [true], "cutoff_hz": 2}})"), Filter{sample::LowPass{2.0}});
    EXPECT_EQ(ok(R"({"MovingAverage": {"window_ms": 40}})"), Filter{sample::MovingAverage{40.0}});

    const struct {
        const char* json;
        const char* message;
    } errors[] = {
        {R"("LowPass")", "invalid type: unit variant, expected struct variant"},
        {R"({"LowPass": []})", "invalid length 0, expected struct variant Filter::LowPass with 1 element"},
        {R"({"LowPass": [1, 2]})", "trailing characters"},
        {R"({"LowPass": {}})", "missing field `cutoff_hz`"},
        {R"({"LowPass": {"cutoff_hz": 1, "cutoff_hz": 2}})", "duplicate field `cutoff_hz`"},
        {R"({"LowPass": 3})", "invalid type: integer `3`, expected struct variant Filter::LowPass"},
        {R"("Median")", "unknown variant `Median`, expected one of `None`, `LowPass`, `MovingAverage`"},
    };
    // Errors inside a variant name the full path, Filter::LowPass, instead of "struct LowPass".
    // The name alone is not enough for a variant with data. With three variants the message lists
    // them after "expected one of", while the two of Mode are joined by "or".
    for (const auto& c : errors) {
        auto r = from_text<Filter>(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error().message, c.message) << c.json;
    }

    auto newtype = from_text<sample::RefLine>(R"({"Custom": 2.5})");
    ASSERT_TRUE(newtype.ok());
    EXPECT_EQ(newtype.value(), sample::RefLine{sample::Custom{2.5}});
    // Custom needs its number, so the bare name is refused; the message says "newtype variant"
    // where LowPass says "struct variant".
    auto bare = from_text<sample::RefLine>(R"("Custom")");
    ASSERT_FALSE(bare.ok());
    EXPECT_EQ(bare.error().message, "invalid type: unit variant, expected newtype variant");
}

TEST(JsonSchema, ByteInputChecksUtf8OfStringsThatAreRead) {
    // The byte FF cannot occur anywhere in UTF-8, and here it sits in a string that is stored.
    const std::string bad_value = "{\"name\": \"a\xff\", \"origin\": [0, 0]}";
    const std::string bad_skipped = "{\"name\": \"\xc3\xa9\", \"note\": \"\xff\", \"origin\": [0, 0]}";
    auto r = from_bytes<Track>(bad_value);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "invalid unicode code point");
    EXPECT_TRUE(from_text<Track>(bad_value).ok());  // text input is valid UTF-8 by contract
    // Now the FF is in the unknown key "note". That string is thrown away, so its encoding goes
    // unchecked, while the accented name, which is valid UTF-8, is read and kept.
    auto skipped = from_bytes<Track>(bad_skipped);
    ASSERT_TRUE(skipped.ok()) << skipped.error().text();
    EXPECT_EQ(skipped.value().name, "\xc3\xa9");
}

TEST(JsonSchema, ErrorConvertsToABilingualMessage) {
    auto r = from_bytes<Track>(std::string_view(""));
    ASSERT_FALSE(r.ok());
    // The prefixes come from the caller, French first and English second. The reader's own text
    // follows both unchanged, so only the prefix is translated.
    const Msg m = r.error().to_msg("Méta QVR : ", "QVR metadata: ");
    EXPECT_EQ(m.fr, "Méta QVR : EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(m.en, "QVR metadata: EOF while parsing a value at line 1 column 0");
    auto res = from_text<Track>("{}").to_result("Disposition : ", "Layout: ");
    ASSERT_FALSE(res.ok());
    // A missing field is noticed when the object closes, so the position is that of the brace,
    // column 2 of "{}".
    EXPECT_EQ(res.error().en, "Layout: missing field `name` at line 1 column 2");
}

// Elements in a list are appended in document order; the root may be a list.
TEST(JsonSchema, ListOfRecordsAtTheRoot) {
    // The elements mix the map form, the sequence form and a map with its keys swapped; each
    // element is free to choose its own form.
    auto r = from_bytes<std::vector<sample::Point>>(std::string_view(R"( [ {"x": 1, "y": 2}, [3, 4], {"y": 6, "x": 5} ] )"));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value(), (std::vector<sample::Point>{{1, 2}, {3, 4}, {5, 6}}));
    // One bad element fails the whole list: the good ones around it are not returned, and the
    // error is the second element's.
    auto bad = from_bytes<std::vector<sample::Point>>(std::string_view(R"([{"x": 1, "y": 2}, {"x": 3}, {"x": 5, "y": 6}])"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "missing field `y`");
}

// Lives in the same namespace as the reader, so its table can name record and field without a
// prefix.
struct Prefs {
    std::optional<std::string> engine;
    std::vector<float> columns;
    bool dark = false;
    bool operator==(const Prefs&) const = default;
};
// omitted_when_empty is chosen per field. dark does not have it, so it is written even when false.
inline const auto& json_schema(Tag<Prefs>) {
    static const auto s = record<Prefs>("Prefs",
        field("engine", &Prefs::engine).omitted_when_empty(),
        field("columns", &Prefs::columns).omitted_when_empty(),
        field("dark", &Prefs::dark));
    return s;
}

TEST(JsonSchema, KeysOmittedWhenEmptyAreLeftOutOnlyThen) {
    Prefs p;
    // Without that option an absent optional is written as null and an empty list as [], as the
    // pretty form of Track shows.
    EXPECT_EQ(to_compact(p), R"({"dark":false})");
    p.engine = "ffmpeg";
    p.columns = {0.5f};
    EXPECT_EQ(to_compact(p), R"({"engine":"ffmpeg","columns":[0.5],"dark":false})");
    // Reads the filled record back from the pretty form; 0.5 is exact in binary, so comparing the
    // floats for equality is sound.
    auto back = from_text<Prefs>(to_pretty(p));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), p);
}

// Every truncation and a few byte substitutions of a valid document: the read
// either succeeds or reports an error; it never crashes or reads out of bounds.
TEST(JsonSchema, DamagedDocumentsFailCleanly) {
    const std::string good = to_compact(sample_track());
    std::size_t errors = 0;
    // The cut stops one short of the full length, so each prefix lacks at least the closing brace.
    // Every cut adds one error for the typed read and one for the untyped read, which gives the 2
    // * good.size() expected below.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        const std::string doc = good.substr(0, cut);
        // Each cut is its own allocation, so the sanitizer sees reads past it.
        errors += !from_bytes<Track>(doc).ok();
        errors += !value_from_bytes(doc).ok();
    }
    EXPECT_EQ(errors, 2 * good.size());  // no prefix of a document is a document
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Puts each of these characters at each position in turn: ones with a meaning in JSON, a
        // zero byte, and FF, which is not valid UTF-8. A std::string knows its length, so the zero
        // byte does not end the document.
        for (const char c : {'"', '\\', '[', '{', '}', ',', ':', '-', '0', 'n', '\0', '\xff'}) {
            std::string doc = good;
            doc[at] = c;
            auto r = from_bytes<Track>(doc);
            // Success is allowed, because some changes leave a valid document: 7004.0 with its 4
            // replaced by 0 is still a number. What is required of a failure is a message that is
            // not empty.
            if (!r.ok()) {
                EXPECT_FALSE(r.error().message.empty());
            }
            (void)value_from_bytes(doc);
        }
    }
}

} // namespace
} // namespace vorn::json
