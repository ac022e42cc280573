/*
 * Checks how RINEX 3 navigation text becomes GPS ephemerides grouped by satellite number. Records
 * start as structs from the gnss_text.h helpers, have a property or two altered, are turned into
 * text behind a header and go through parse_rinex_nav. The result is then looked up by satellite
 * number, or its error compared. rinex_nav_field and next_token_i64 are also called directly on
 * raw strings. The message language is shared state, which the fixture sets before a test and puts
 * back afterwards.
 */
#include "core/gnss/rinex_nav.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gnss_text.h"

namespace vorn::gnss {
namespace {

using namespace test::gnss;

// The language outlives a test, and some tests change it partway. googletest runs TearDown even
// after a failed ASSERT, so the next test still starts from a known setting.
class RinexNav : public ::testing::Test {
protected:
    void SetUp() override { set_language(1); }
    void TearDown() override { set_language(0); }
};

TEST_F(RinexNav, VersionBelowThreeIsRefusedInFrenchWhateverTheLanguage) {
    const std::string body = nav_text(gps_record("G01", 7200, 2295));
    struct Case {
        const char* version;
        const char* error;  // empty: read
    } cases[] = {{"2.11", "Navigation RINEX v2.11 (v3 attendue)."},
                 {"2", "Navigation RINEX v2 (v3 attendue)."},
                 {"x.yz", "Navigation RINEX v0 (v3 attendue)."},
                 {"3.04", ""},
                 {"4.00", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Both settings must give the same French text. The unreadable "x.yz" counts as version 0
        // and so meets the same refusal as 2.11, while 4.00 is read like 3.04.
        for (std::uint8_t lang : {0, 1}) {
            set_language(lang);
            auto r = parse_rinex_nav(nav_header(c.version) + body);
            if (*c.error) {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error().text(), c.error);
            } else {
                ASSERT_TRUE(r.ok()) << r.error().text();
                EXPECT_EQ(r->at(1).size(), 1u);
            }
        }
    }
}

TEST_F(RinexNav, RecordFieldsLandInTheirPlaces) {
    NavRecord rec = gps_record("G07", 180000, 2295);
    rec.date = {2024, 1, 2, 2, 0, 0};
    // Each free field holds its own index times 1e-3, so a value taken from a wrong position shows
    // at once: crs must be 5e-3 because it is f[5]. The four left out keep the builder's values:
    // sqrt_a (11), toe (12), week (22) and health (25), since a zero sqrt_a or a non-zero health
    // would drop the record.
    for (std::size_t i = 4; i < 32; ++i)
        if (i != 11 && i != 12 && i != 22 && i != 25) rec.f[i] = double(i) * 1e-3;
    rec.d = true;  // exponents written with D, as many files do
    auto r = parse_rinex_nav(nav_header() + nav_text(rec));
    ASSERT_TRUE(r.ok()) << r.error().text();
    const GpsEphemeris& e = r->at(7).at(0);
    EXPECT_EQ(e.toc, 1704160800.0);  // 2024-01-02 02:00:00
    EXPECT_DOUBLE_EQ(e.af0, 1.5e-4);
    EXPECT_DOUBLE_EQ(e.af1, -2.0e-12);
    EXPECT_EQ(e.af2, 0.0);
    EXPECT_DOUBLE_EQ(e.crs, 5e-3);
    EXPECT_DOUBLE_EQ(e.delta_n, 6e-3);
    EXPECT_DOUBLE_EQ(e.m0, 7e-3);
    EXPECT_DOUBLE_EQ(e.cuc, 8e-3);
    EXPECT_DOUBLE_EQ(e.ecc, 9e-3);
    EXPECT_DOUBLE_EQ(e.cus, 10e-3);
    EXPECT_DOUBLE_EQ(e.sqrt_a, 5153.7);
    // Toe is stored as seconds of a GPS week and comes back on the 1970 scale: 315964800 is
    // 1980-01-06, week 2295 adds 1388016000 and the seconds 180000, giving 1704160800, the same
    // instant as toc above.
    EXPECT_EQ(e.toe, 180000 + 315964800.0 + 604800.0 * 2295);
    EXPECT_DOUBLE_EQ(e.cic, 13e-3);
    EXPECT_DOUBLE_EQ(e.omega0, 14e-3);
    EXPECT_DOUBLE_EQ(e.cis, 15e-3);
    EXPECT_DOUBLE_EQ(e.i0, 16e-3);
    EXPECT_DOUBLE_EQ(e.crc, 17e-3);
    EXPECT_DOUBLE_EQ(e.omega, 18e-3);
    EXPECT_DOUBLE_EQ(e.omega_dot, 19e-3);
    EXPECT_DOUBLE_EQ(e.idot, 20e-3);
    EXPECT_EQ(e.health, 0.0);
}

TEST_F(RinexNav, FieldColumnsAndExponents) {
    // Fields are 19 columns wide, field 1 starting at column 23, so they must be cut by position:
    // the first two touch with no blank between them. Field 3 is cut short by the end of the line
    // yet still reads as 250. Field 0 covers the date, which is no number.
    const std::string line = "G01 2024 01 01 02 00 00 1.230000000000D-04-1.5d+01              +2.5E2";
    struct Case {
        std::size_t k;
        double want;  // NaN: none
    } cases[] = {{1, 1.23e-4}, {2, -15.0}, {3, 250.0}, {4, NAN}, {0, NAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const double got = rinex_nav_field(line, c.k);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_DOUBLE_EQ(got, c.want);
    }
    EXPECT_TRUE(std::isnan(rinex_nav_field("G01", 1)));
}

TEST_F(RinexNav, OtherConstellationsAreSkippedByTheirLineCounts) {
    NavRecord glonass = gps_record("R05", 0, 0);
    glonass.orbit_lines = 3;
    NavRecord galileo = gps_record("E11", 7200, 2295);
    // A GPS-looking first field on the Galileo record's orbit lines must not
    // start a record of its own.
    NavRecord sbas = gps_record("S20", 0, 0);
    sbas.orbit_lines = 3;
    // The G02 record comes last on purpose: a skip one line too long over any record before it
    // would swallow its first line, and the map would end up empty.
    const std::string text = nav_header() + nav_text(glonass) + nav_text(galileo) + nav_text(sbas) +
                             nav_text(gps_record("G02", 7200, 2295));
    auto r = parse_rinex_nav(text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->count(2), 1u);
}

TEST_F(RinexNav, UnhealthyOrOrbitlessRecordsAreDropped) {
    NavRecord sick = gps_record("G03", 7200, 2295);
    // f[25] is the health value, where anything but 0 marks the satellite unusable; f[11] below is
    // sqrt_a, and an orbit of size zero can't be propagated.
    sick.f[25] = 1;
    NavRecord flat = gps_record("G04", 7200, 2295);
    flat.f[11] = 0;
    NavRecord noweek = gps_record("G05", 7200, 2295);
    noweek.orbit_lines = 5;  // the week's line is missing: the next record's lines are taken instead

    auto mixed = parse_rinex_nav(nav_header() + nav_text(sick) + nav_text(flat) + nav_text(gps_record("G06", 0, 2295)));
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(mixed->size(), 1u);
    EXPECT_EQ(mixed->count(6), 1u);

    // With nothing usable left, the parser returns an error instead of an empty map, so a caller
    // holding a result has at least one ephemeris.
    for (const NavRecord& only : {sick, flat}) {
        set_language(0);
        auto r = parse_rinex_nav(nav_header() + nav_text(only));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().fr, "Aucune éphéméride GPS saine dans le fichier de navigation.");
        EXPECT_EQ(r.error().en, "No sane GPS ephemeris in the navigation file.");
    }
    // A truncated last record is not read.
    EXPECT_FALSE(parse_rinex_nav(nav_header() + nav_text(noweek)).ok());
}

TEST_F(RinexNav, HeaderWithoutEndHasNoBody) {
    // The version line alone is enough to pass the version check. Without the end-of-header line
    // the record after it counts as header, which leads to the same error as a file with no usable
    // record.
    const std::string header = header_line("     3.04           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE");
    auto r = parse_rinex_nav(header + nav_text(gps_record("G01", 7200, 2295)));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "No sane GPS ephemeris in the navigation file.");
}

TEST_F(RinexNav, EphemeridesComeBackSortedByToe) {
    NavRecord late = gps_record("G09", 14400, 2295);
    late.date[3] = 4;
    NavRecord early = gps_record("G09", 7200, 2295);
    NavRecord next_week = gps_record("G09", 0, 2296);
    // Written in the order last, middle, first. The record with toe 0 belongs to week 2296, so
    // sorting on the seconds of the week alone would wrongly put it ahead of 7200 and 14400.
    auto r = parse_rinex_nav(nav_header() + nav_text(next_week) + nav_text(late) + nav_text(early));
    ASSERT_TRUE(r.ok());
    const auto& list = r->at(9);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_LT(list[0].toe, list[1].toe);
    EXPECT_LT(list[1].toe, list[2].toe);
    EXPECT_EQ(list[2].toe, 315964800.0 + 604800.0 * 2296);
}

TEST_F(RinexNav, BadSatelliteNumbersAndDatesIgnoreTheRecord) {
    // The bad record is the only one in the file, so ignoring it shows up as a failed parse. A
    // blank in place of the leading zero is accepted further down: "G 5" is satellite 5.
    for (const char* sat : {"G00", "G  ", "Gx1"}) {
        SCOPED_TRACE(sat);
        EXPECT_FALSE(parse_rinex_nav(nav_header() + nav_text(gps_record(sat, 7200, 2295))).ok());
    }
    NavRecord feb30 = gps_record("G01", 7200, 2295);
    feb30.date = {2024, 2, 30, 0, 0, 0};
    EXPECT_FALSE(parse_rinex_nav(nav_header() + nav_text(feb30)).ok());
    NavRecord g5 = gps_record("G 5", 7200, 2295);
    auto r = parse_rinex_nav(nav_header() + nav_text(g5));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->count(5), 1u);
}

TEST_F(RinexNav, NextTokenReadsSignedIntegers) {
    // The view is passed by reference and moves past what was read, so repeated calls walk along
    // the text. An empty result stands for an unreadable token as well as for the end; callers
    // can't tell them apart by it.
    std::string_view text = " 12 -7\t+3 99999999999999999999 1x";
    EXPECT_EQ(next_token_i64(text), 12);
    EXPECT_EQ(next_token_i64(text), -7);
    EXPECT_EQ(next_token_i64(text), 3);
    EXPECT_EQ(next_token_i64(text), std::nullopt);  // overflow
    EXPECT_EQ(next_token_i64(text), std::nullopt);
    EXPECT_EQ(next_token_i64(text), std::nullopt);  // the end
}

} // namespace
} // namespace vorn::gnss
