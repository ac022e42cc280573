// The OpenF1 and elevation answers: every record in both forms, the defaults
// of missing keys, null where it is and is not allowed, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/docs/elevation_doc.h"
#include "core/docs/openf1_doc.h"

namespace {

using namespace vorn;

// One malformed answer and the error it must give. The error is matched as a prefix, so a case may
// leave out the tail that varies, such as the position or the exact way a number is printed.
struct AnswerErrCase {
    const char* text;
    const char* error;  // the start of the error text
};

// Runs one parser over a table of bad answers. The ASSERT leaves only this helper, so an answer
// that parses when it should fail skips the rest of its table, while the calling test goes on to
// its next statement.
template <class Parse>
void expect_errors(Parse parse, std::initializer_list<AnswerErrCase> cases) {
    for (const AnswerErrCase& c : cases) {
        auto got = parse(c.text);
        ASSERT_FALSE(got.ok()) << c.text;
        // With a start position of 0, rfind can match only at index 0, which makes this a test for
        // a prefix and not for a substring.
        EXPECT_EQ(got.error().text().rfind(c.error, 0), 0u) << c.text << ": " << got.error().text();
        // The position is required of each failure, including those on empty text, but its numbers
        // are not checked.
        EXPECT_NE(got.error().text().find(" at line "), std::string::npos) << got.error().text();
    }
}

// A record may come as an object or as an array whose elements fill the fields in declared order.
// Keys the struct does not know are skipped whole, however deeply nested: here `year` and the
// `extra` object, which holds a list, a null and another object.
TEST(OpenF1Answers, Meetings) {
    auto m = openf1::deserialize_openf1_meetings(R"([{"meeting_key": 1219}, [1219, "Grand Prix"],
        {"meeting_key": -4, "meeting_name": "Monaco", "circuit_short_name": "Monte Carlo", "country_name": "Monaco",
         "date_start": "2023-05-26T11:30:00+00:00", "year": 2023, "extra": {"a": [1, null, {"b": true}]}}])");
    ASSERT_TRUE(m.ok()) << m.error().text();
    ASSERT_EQ(m.value().size(), 3u);
    const auto& a = m.value()[0];
    EXPECT_EQ(a.meeting_key, 1219);
    EXPECT_TRUE(a.meeting_name.empty() && a.circuit_short_name.empty() && a.country_name.empty() && a.date_start.empty());
    // The short array `[1219, "Grand Prix"]` fills the key and the name. The three text fields it
    // does not reach stay empty, just as keys missing from an object do.
    EXPECT_EQ(m.value()[1].meeting_name, "Grand Prix");
    EXPECT_TRUE(m.value()[1].country_name.empty());
    EXPECT_EQ(m.value()[2].meeting_key, -4);
    EXPECT_EQ(m.value()[2].date_start, "2023-05-26T11:30:00+00:00");
    EXPECT_EQ(m.value()[2].circuit_short_name, "Monte Carlo");

    // Blanks around and inside the brackets are allowed, and a list without records is a success
    // with an empty result.
    auto empty = openf1::deserialize_openf1_meetings(" [ ] ");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());

    // `meeting_key` is required and must be written as an integer: 1219.0 and 12e2 are whole
    // numbers but still refused, and 9223372036854775808 is 2^63, one more than an i64 can hold. A
    // missing name becomes empty, yet an explicit null is an error. A positional record may be
    // short but not empty, and a sixth element is reported as trailing characters. One bad record
    // fails the whole answer, as the `{}` after two good ones shows.
    expect_errors(openf1::deserialize_openf1_meetings, {
        {R"({"meeting_key": 1219})", "invalid type: map, expected a sequence"},
        {R"({})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {R"("x")", "invalid type: string \"x\", expected a sequence"},
        {R"([{"meeting_name": "X"}])", "missing field `meeting_key`"},
        {R"([{"meeting_key": 1219.0}])", "invalid type: floating point `1219.0`, expected i64"},
        {R"([{"meeting_key": 12e2}])", "invalid type: floating point"},
        {R"([{"meeting_key": "1219"}])", "invalid type: string \"1219\", expected i64"},
        {R"([{"meeting_key": null}])", "invalid type: null, expected i64"},
        {R"([{"meeting_key": 9223372036854775808}])", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"([{"meeting_key": 1, "meeting_name": null}])", "invalid type: null, expected a string"},
        {R"([{"meeting_key": 1, "meeting_key": 2}])", "duplicate field `meeting_key`"},
        {"[[]]", "invalid length 0, expected struct Meeting with 5 elements"},
        {R"([[1219, "a", "b", "c", "d", "e"]])", "trailing characters"},
        {"[1219]", "invalid type: integer `1219`, expected struct Meeting"},
        {"[x]", "expected value"},
        {"", "EOF while parsing a value"},
        {R"([{"meeting_key": 1},])", "trailing comma"},
        {R"([{"meeting_key": 1} {"meeting_key": 2}])", "expected `,` or `]`"},
        {R"([{"meeting_key": 1})", "EOF while parsing a list"},
        {R"([{"meeting_key": 1}, {"meeting_key": 2}, {}])", "missing field `meeting_key`"},
        {R"([] x)", "trailing characters"},
    });
}

// Only the key is needed in a session given as an object. A missing `year` reads as 0, so callers
// cannot tell it from a year sent as 0. In the positional form the country is the fifth element
// and the year the seventh.
TEST(OpenF1Answers, SessionsAndDrivers) {
    auto s = openf1::deserialize_openf1_sessions(R"([{"session_key": 9158, "year": 2023}, {"session_key": 1},
        [7, "Race", "Race", "Sakhir", "Bahrain", "2023-03-05", 2023]])");
    ASSERT_TRUE(s.ok()) << s.error().text();
    ASSERT_EQ(s.value().size(), 3u);
    EXPECT_EQ(s.value()[0].session_key, 9158);
    EXPECT_EQ(s.value()[0].year, 2023);
    EXPECT_TRUE(s.value()[0].session_name.empty() && s.value()[0].date_start.empty());
    EXPECT_EQ(s.value()[1].year, 0);
    EXPECT_EQ(s.value()[2].country_name, "Bahrain");
    EXPECT_EQ(s.value()[2].year, 2023);

    auto d = openf1::deserialize_openf1_drivers(
        R"([{"driver_number": 1, "full_name": "Max \u00c9", "name_acronym": "VER", "team_colour": "3671C6"}])");
    ASSERT_TRUE(d.ok()) << d.error().text();
    EXPECT_EQ(d.value()[0].full_name, "Max \xc3\x89");
    EXPECT_EQ(d.value()[0].team_colour, "3671C6");
    EXPECT_TRUE(d.value()[0].team_name.empty());

    // `year` may be missing, but when it is present it must be an integer: 2023.5 is an error and
    // is not rounded.
    expect_errors(openf1::deserialize_openf1_sessions, {
        {R"([{"year": 2023}])", "missing field `session_key`"},
        {"[[]]", "invalid length 0, expected struct Session with 7 elements"},
        {R"([{"session_key": 1, "year": 2023.5}])", "invalid type: floating point"},
    });
    // `driver_number` plays the part the keys play in the other records: without it the record
    // fails, even if a name is given.
    expect_errors(openf1::deserialize_openf1_drivers, {
        {R"([{"full_name": "X"}])", "missing field `driver_number`"},
        {"[[]]", "invalid length 0, expected struct Driver with 5 elements"},
    });
}

// Only `date` is required here. The measured values are optional numbers, so integers and
// exponents are accepted where the i64 fields above refuse them: 312 reads as 312.0 and 2e1 as
// 20.0.
TEST(OpenF1Answers, CarDataAndLocations) {
    auto c = openf1::deserialize_openf1_car_data(R"([{"date": "2023-09-16T13:03:35.200000+00:00", "speed": 312,
        "n_gear": 8, "drs": null, "session_key": 9159, "meeting_key": {"k": [1, 2]}}, ["d", 1.5, 2e1]])");
    ASSERT_TRUE(c.ok()) << c.error().text();
    ASSERT_EQ(c.value().size(), 2u);
    const auto& a = c.value()[0];
    EXPECT_EQ(a.date, "2023-09-16T13:03:35.200000+00:00");
    EXPECT_EQ(a.speed, 312.0);
    EXPECT_EQ(a.n_gear, 8.0);
    // A null `drs` and the absent `throttle`, `brake` and `rpm` all come out without a value. None
    // of them becomes 0, which would look like a real reading.
    EXPECT_FALSE(a.drs || a.throttle || a.brake || a.rpm);
    // The positional order is date, speed, throttle, so 1.5 is the speed and 2e1 the throttle. The
    // elements after them are not given and stay without a value.
    EXPECT_EQ(c.value()[1].speed, 1.5);
    EXPECT_EQ(c.value()[1].throttle, 20.0);
    EXPECT_FALSE(c.value()[1].rpm);

    // An axis may be null on its own: `z` has no value while `x` and `y` of the same record keep
    // theirs.
    auto l = openf1::deserialize_openf1_locations(R"([{"date": "d", "x": -120, "y": 4.25, "z": null}])");
    ASSERT_TRUE(l.ok()) << l.error().text();
    EXPECT_EQ(l.value()[0].x, -120.0);
    EXPECT_EQ(l.value()[0].y, 4.25);
    EXPECT_FALSE(l.value()[0].z);

    // Null is allowed for the measured values but not for `date`, and a number in quotes is not
    // converted.
    expect_errors(openf1::deserialize_openf1_car_data, {
        {R"([{"speed": 312}])", "missing field `date`"},
        {R"([{"date": null}])", "invalid type: null, expected a string"},
        {R"([{"date": "d", "rpm": "9000"}])", "invalid type: string \"9000\", expected f64"},
        {"[[]]", "invalid length 0, expected struct CarData with 7 elements"},
    });
    // Keys are case-sensitive. `X` is skipped as an unknown key, so the `x` after it counts as the
    // first one and fails for its type, not as a duplicate.
    expect_errors(openf1::deserialize_openf1_locations, {
        {R"([{"date": "d", "x": 1, "x": 2}])", "duplicate field `x`"},
        {"[[]]", "invalid length 0, expected struct LocRow with 4 elements"},
        {R"([{"date": "d", "X": 1, "x": true}])", "invalid type: boolean `true`, expected f64"},
    });
}

// All three fields of a lap are optional, so `{}` and even `[]` are valid records. The other
// OpenF1 lists in these tests refuse an empty array with "invalid length 0".
TEST(OpenF1Answers, Laps) {
    auto l = openf1::deserialize_openf1_laps(R"([{"lap_number": 3, "lap_duration": null}, {}, [], [4, 91.25, "t"]])");
    ASSERT_TRUE(l.ok()) << l.error().text();
    ASSERT_EQ(l.value().size(), 4u);
    EXPECT_EQ(l.value()[0].lap_number, 3);
    EXPECT_FALSE(l.value()[0].lap_duration || l.value()[0].date_start);
    // Records 1 and 2 are the `{}` and the `[]`. They must keep their places in the list, or the
    // positional lap would not be found at index 3.
    for (int k : {1, 2}) EXPECT_FALSE(l.value()[k].lap_number || l.value()[k].lap_duration || l.value()[k].date_start);
    EXPECT_EQ(l.value()[3].lap_duration, 91.25);
    EXPECT_EQ(l.value()[3].date_start, "t");

    // Optional does not mean loosely typed: 3.5 is no lap number and 5 is no date. In the last
    // case the null in third place is fine, and the fourth element is the error, since a lap has
    // three fields.
    expect_errors(openf1::deserialize_openf1_laps, {
        {R"([{"lap_number": 3.5}])", "invalid type: floating point `3.5`, expected i64"},
        {R"([{"date_start": 5}])", "invalid type: integer `5`, expected a string"},
        {R"({"lap_number": 3})", "invalid type: map, expected a sequence"},
        {"[[1, 2, null, 4]]", "trailing characters"},
    });
}

// `elevation` is required and holds plain numbers, integers included. An empty list is valid, but
// a missing key is not.
TEST(ElevationAnswers, OpenMeteo) {
    auto a = elevation::deserialize_OpenMeteoResp_slice(R"({"latitude": 45, "elevation": [38.0, 39.5, -2]})");
    ASSERT_TRUE(a.ok()) << a.error().text();
    EXPECT_EQ(a.value().elevation, (std::vector<double>{38.0, 39.5, -2.0}));
    auto e = elevation::deserialize_OpenMeteoResp_slice(R"({"elevation": []})");
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(e.value().elevation.empty());
    // The outer brackets are the response in positional form and the inner ones its single field,
    // so `[[7]]` means an elevation list holding 7.
    auto arr = elevation::deserialize_OpenMeteoResp_slice("[[7]]");
    ASSERT_TRUE(arr.ok()) << arr.error().text();
    EXPECT_EQ(arr.value().elevation, (std::vector<double>{7.0}));

    // A null inside the list is an error here, so one point without a height fails the whole
    // answer. The OpenTopoData answer below accepts null for a point.
    expect_errors(elevation::deserialize_OpenMeteoResp_slice, {
        {R"({"elevation": [38.0, null]})", "invalid type: null, expected f64"},
        {R"({"elevation": ["38"]})", "invalid type: string \"38\", expected f64"},
        {R"({"elevation": null})", "invalid type: null, expected a sequence"},
        {"{}", "missing field `elevation`"},
        {"[]", "invalid length 0, expected struct OpenMeteoResp with 1 element"},
        {R"({"elevation": [1,]})", "trailing comma"},
        {R"({"elevation": [1], "elevation": [2]})", "duplicate field `elevation`"},
        {"5", "invalid type: integer `5`, expected struct OpenMeteoResp"},
        {"", "EOF while parsing a value"},
    });
}

// Each result keeps its slot even when its elevation is null or missing. Three results in the text
// give three entries, the last two without a value, so the index of an entry still matches its
// place in the answer.
TEST(ElevationAnswers, OpenTopoData) {
    auto a = elevation::deserialize_TopoResp_slice(
        R"({"results": [{"elevation": 512.3, "location": {"lat": 1, "lng": 2}}, {"elevation": null}, {}], "status": "OK"})");
    ASSERT_TRUE(a.ok()) << a.error().text();
    ASSERT_EQ(a.value().results.size(), 3u);
    EXPECT_EQ(a.value().results[0].elevation, 512.3);
    EXPECT_FALSE(a.value().results[1].elevation || a.value().results[2].elevation);
    EXPECT_EQ(a.value().status, "OK");

    // A missing `status` and a null one read the same: no value, and no error.
    for (const char* text : {R"({"results": []})", R"({"results": [], "status": null})"}) {
        auto r = elevation::deserialize_TopoResp_slice(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_TRUE(r.value().results.empty());
        EXPECT_FALSE(r.value().status) << text;
    }
    // Three levels of brackets: the response, its `results` list, and a record. The list mixes an
    // object with the positional `[6]`, and `status`, the second element of the response, is left
    // out.
    auto arr = elevation::deserialize_TopoResp_slice(R"([[{"elevation": 5}, [6]]])");
    ASSERT_TRUE(arr.ok()) << arr.error().text();
    ASSERT_EQ(arr.value().results.size(), 2u);
    EXPECT_EQ(arr.value().results[0].elevation, 5.0);
    EXPECT_EQ(arr.value().results[1].elevation, 6.0);
    EXPECT_FALSE(arr.value().status);

    // An empty array is refused as a result although `{}` is accepted, so for this type the two
    // forms differ, unlike for laps. In the last case a second JSON value after a complete answer
    // is an error too.
    expect_errors(elevation::deserialize_TopoResp_slice, {
        {R"({"status": "OK"})", "missing field `results`"},
        {R"({"results": [], "status": 3})", "invalid type: integer `3`, expected a string"},
        {"[]", "invalid length 0, expected struct TopoResp with 2 elements"},
        {R"({"results": [[]]})", "invalid length 0, expected struct TopoResult with 1 element"},
        {R"({"results": [{"elevation": "512"}]})", "invalid type: string \"512\", expected f64"},
        {R"({"results": [5]})", "invalid type: integer `5`, expected struct TopoResult"},
        {R"({"results": [{"elevation": 1, "elevation": 2}]})", "duplicate field `elevation`"},
        {R"({"results": []} [])", "trailing characters"},
    });
}

} // namespace
