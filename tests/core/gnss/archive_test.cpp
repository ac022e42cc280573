/*
 * Checks the text side of fetching station data: building addresses and file names, picking a
 * station's file out of a directory listing, telling whether a day is over, and reading a
 * coordinate file. No request is made; inputs and results are literals, so a changed digit or
 * letter case shows up directly. The names matter together: the suffix built for a day is the one
 * searched for in the listing.
 */
#include "core/gnss/archive.h"

#include <gtest/gtest.h>

#include "core/gnss/coords.h"

namespace vorn::gnss {
namespace {

// These hosts only serve as prefixes and are never contacted.
const GnssHosts kHosts{"https://euref.test", "https://cors.test", "https://coords.test"};

TEST(GnssArchive, AddressesAndFileNames) {
    // Days are days of the year padded to three digits: 1 becomes 001 and 45 becomes 045. The
    // hourly folder has no year in its path, so its function takes only the day and the hour.
    EXPECT_EQ(euref_daily_dir(kHosts, 2024, 1), "https://euref.test/root_ftp/EUREF/obs/2024/001/");
    EXPECT_EQ(euref_hourly_dir(kHosts, 45, 7), "https://euref.test/root_ftp/EUREF/nrt/045/07/");
    EXPECT_EQ(euref_daily_suffix(2024, 1), "_20240010000_01D_30S_MO.crx.gz");
    EXPECT_EQ(euref_hourly_suffix(2024, 45, 7), "_20240450700_01H_30S_MO.crx.gz");
    EXPECT_EQ(brdc_url(kHosts, 2024, 45, brdc_file_name("BRDC00IGS_R", 2024, 45)),
              "https://euref.test/root_ftp/IGS/BRDC/2024/045/BRDC00IGS_R_20240450000_01D_MN.rnx.gz");
    // The station is put in small letters, then come the day 045, a 0 and the last two digits of
    // the year: 2005 gives "05".
    EXPECT_EQ(cors_file_name("ABCD", 2005, 45, 'o'), "abcd0450.05o.gz");
    EXPECT_EQ(cors_url(kHosts, "ABCD", 2024, 45, cors_file_name("ABCD", 2024, 45, 'd')),
              "https://cors.test/rinex/2024/045/abcd/abcd0450.24d.gz");
    EXPECT_EQ(coords_url(kHosts, "ABCD"), "https://coords.test/corsdata/coord/coord_14/abcd_14.coord.txt");
    EXPECT_TRUE(default_gnss_hosts().euref.starts_with("https://"));
}

TEST(GnssArchive, StationFileInAListing) {
    const std::string suffix = euref_daily_suffix(2024, 1);
    // The first name has the right station but an X where R or S is wanted, so the search must go
    // on to the third. That one is in small letters and comes back as the listing spells it, since
    // it will be part of an address.
    const std::string listing = "<a href=\"ABCD00FRA_X_20240010000_01D_30S_MO.crx.gz\">x</a>\n"
                                "<a href=\"AB-D00FRA_R_20240010000_01D_30S_MO.crx.gz\">x</a>\n"
                                "<a href=\"abcd00fra_R_20240010000_01D_30S_MO.crx.gz\">x</a>\n"
                                "<a href=\"ABCE00FRA_S_20240010000_01D_30S_MO.crx.gz\">x</a>\n";
    // Case does not matter in the id, and either its first four characters or the full nine are
    // accepted. Ten match nothing.
    struct Case {
        const char* id;
        std::optional<std::string> want;
    } cases[] = {{"ABCD", "abcd00fra_R" + suffix}, {"abcd", "abcd00fra_R" + suffix}, {"ABCE", "ABCE00FRA_S" + suffix},
                 {"ABCD00FRA", "abcd00fra_R" + suffix}, {"ABCD00FRA0", std::nullopt}, {"WXYZ", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(find_listing_file_name(listing, c.id, suffix), c.want);
    }
    // Only eight characters stand before the suffix, where a full name such as "ABCD00FRA_R" has
    // eleven. The search must not step back past the start of the text.
    EXPECT_EQ(find_listing_file_name("D00FRA_R" + suffix, "D", suffix), std::nullopt);  // too close to the start
}

TEST(GnssArchive, DayOverOnceTheNextUtcDayBegan) {
    const double jan2 = 1704153600.0;  // 2024-01-02 00:00:00
    EXPECT_FALSE(is_day_over(2024, 1, jan2 - 1));
    // Midnight itself does not count yet; the comparison is strict.
    EXPECT_FALSE(is_day_over(2024, 1, jan2));
    EXPECT_TRUE(is_day_over(2024, 1, jan2 + 1));
    EXPECT_TRUE(is_day_over(2024, 366, 1735776000.0));  // 2025-01-02: the leap year's last day is over
    EXPECT_TRUE(is_day_over(2000, 1));
}

TEST(OfficialCoords, ReadsPositionEpochAndVelocity) {
    // Each line has a second number on its right, such as the latitude, so a value must be taken
    // just after its own label.
    const std::string file =
        "ABCD  STATION COORDINATES\n"
        " ITRF2014 POSITION (EPOCH 2010.0)\n"
        " Computed in Jan 2016 using data through gpswk 1876.\n"
        "     X =  -2486178.413 m     latitude    =  34 11 01.12345 N\n"
        "     Y =  -4653627.024 m     longitude   = 241 53 41.12345 E\n"
        "     Z =   3564232.198 m     ellipsoid height =  -11.123   m\n"
        " ITRF2014 VELOCITY\n"
        "     VX = -0.0156 m/yr     northward =  0.0021 m/yr\n"
        "     VY =  0.0241 m/yr     eastward  = -0.0281 m/yr\n"
        "     VZ =  0.0062 m/yr     upward    = -0.0012 m/yr\n";
    auto c = read_official_coordinates(file);
    ASSERT_TRUE(c.ok()) << c.error().en;
    EXPECT_EQ(c->x, -2486178.413);
    EXPECT_EQ(c->y, -4653627.024);
    EXPECT_EQ(c->z, 3564232.198);
    EXPECT_EQ(c->vx, -0.0156);
    EXPECT_EQ(c->vz, 0.0062);
    EXPECT_EQ(c->epoch, 2010.0);

    // The first file's epoch equals the default of 2010.0, so only a different one proves that the
    // epoch is read. Without any epoch the default applies.
    std::string later = file;
    later.replace(later.find("2010.0"), 6, "2015.5");
    EXPECT_EQ(read_official_coordinates(later)->epoch, 2015.5);
    std::string no_epoch = file;
    no_epoch.replace(no_epoch.find("(EPOCH 2010.0)"), 14, "");
    EXPECT_EQ(read_official_coordinates(no_epoch)->epoch, 2010.0);
    // A file cut before the velocity section is still valid, and the station is taken as not
    // moving.
    auto still = read_official_coordinates(file.substr(0, file.find(" ITRF2014 VELOCITY")));
    ASSERT_TRUE(still.ok());
    EXPECT_EQ(still->vx, 0.0);
    EXPECT_EQ(still->vy, 0.0);
}

TEST(OfficialCoords, Faults) {
    // The first missing coordinate is the one named: in the third case Y and Z are missing too,
    // but the message is about X. A label with no number after it counts as absent.
    struct Case {
        std::string text;
        const char* fr;
        const char* en;
    } cases[] = {{"nothing here", "section ITRF2014 absente", "ITRF2014 section missing"},
                 {"ITRF2014 POSITION\n X = 1 m\n Z = 3 m\n", "Y absent", "Y absent"},
                 {"ITRF2014 POSITION\n X = one m\n", "X absent", "X absent"},
                 {"ITRF2014 POSITION\n X = 1 m\n Y = 2 m\n Z =", "Z absent", "Z absent"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        auto r = read_official_coordinates(c.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().fr, c.fr);
        EXPECT_EQ(r.error().en, c.en);
    }
    // Any white space may follow the equals sign, even a line end, but the sign itself is
    // required.
    EXPECT_EQ(parse_coord_value("X =\t\n -2486178.413 m", "X "), -2486178.413);
    EXPECT_EQ(parse_coord_value("X  2", "X "), std::nullopt);
}

} // namespace
} // namespace vorn::gnss
