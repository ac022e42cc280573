// The model georeference sidecar: both record forms, its defaults and errors.
#include <gtest/gtest.h>

#include <string>

#include "core/docs/georef_doc.h"

namespace {

using namespace vorn;

TEST(GeorefDoc, ReadsBothFormsWithDefaults) {
    // The last two values, false and 0, are in neither text, so they must come from the reader's
    // defaults. The object form also carries an unknown "tool" key, which has to be skipped.
    const GeoRef want{45.2, 5.7, 210.0, 0.0, 0.0, 0.0, 1.0, false, 0};
    for (const char* text : {R"({"lat": 45.2, "lon": 5.7, "alt": 210, "yaw_deg": 0, "pitch_deg": 0, "roll_deg": 0, "scale": 1, "tool": {"v": 2}})",
                             "[45.2, 5.7, 210, 0, 0, 0, 1]"}) {
        auto g = georef_from_bytes(text);
        ASSERT_TRUE(g.ok()) << text << ": " << g.error().text();
        EXPECT_EQ(g.value(), want) << text;
    }
    // Both optional fields get values other than their defaults, so a writer that dropped one
    // would show up as a difference.
    GeoRef g = want;
    g.z_up = true;
    g.axes = 2;
    auto back = georef_from_bytes(georef_to_text(g));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), g);
}

TEST(GeorefDoc, Errors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Seven values are required. Six in array form give a length error, while eight get as far as
    // the type check of the eighth.
    const Case cases[] = {
        {R"({"lat":1,"lon":1,"alt":1,"yaw_deg":0,"pitch_deg":0,"roll_deg":0})", "missing field `scale`"},
        {R"({"lon":1,"alt":1,"yaw_deg":0,"pitch_deg":0,"roll_deg":0})", "missing field `lat`"},
        {"[45.2, 5.7, 210, 0, 0, 0]", "invalid length 6, expected struct GeoRef with 9 elements"},
        {R"([1,1,1,0,0,0,1,1])", "invalid type: integer `1`, expected a boolean"},
        {R"([1,1,1,0,0,0,1,false,256])", "invalid value: integer `256`, expected u8"},
        {R"([1,1,1,0,0,0,1,false,2.0])", "invalid type: floating point `2.0`, expected u8"},
    };
    for (const Case& c : cases) {
        auto g = georef_from_bytes(c.text);
        ASSERT_FALSE(g.ok()) << c.text;
        // Finding the text at position 0 means it is a prefix. What follows it in the message is
        // left unchecked.
        EXPECT_EQ(g.error().text().rfind(c.error, 0), 0u) << c.text << ": " << g.error().text();
    }
}

} // namespace
