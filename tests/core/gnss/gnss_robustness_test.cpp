// Every truncation and a few thousand byte corruptions of each GNSS text give
// a result or a message, never a crash (the sanitizers watch the reads).
#include <gtest/gtest.h>

#include <random>

#include "support/gzip.h"

#include "core/gnss/archive.h"
#include "core/gnss/crinex.h"
#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_obs.h"
#include "gnss_text.h"

namespace vorn::gnss {
namespace {

using namespace test::gnss;
using test::crx::Epoch;
using test::crx::Sat;

using test::gzip;

// Four epochs of 14 satellites, more than the 12 that one RINEX 2 epoch line holds, with an event
// after the second. Every fourth satellite takes the letter R (s = 4 gives R04) and every third
// lacks its last value, so blank fields occur too.
std::vector<Epoch> small_epochs() {
    std::vector<Epoch> out;
    for (int e = 0; e < 4; ++e) {
        Epoch ep;
        ep.second = 30.0 * e;
        ep.clock = 100 * e;
        for (int s = 1; s <= 14; ++s)
            ep.sats.push_back(Sat{fmt::format("{}{:02}", s % 4 ? 'G' : 'R', s), {20000000000 + s * 97 + e * 31, 5000 + e,
                                                                                   s % 3 ? std::optional<std::int64_t>(21000000000 + e) : std::nullopt}});
        out.push_back(ep);
        if (e == 1) {
            Epoch ev;
            ev.flag = 4;
            ev.records = {test::crx::header_record("x", "COMMENT")};
            out.push_back(ev);
        }
    }
    return out;
}

using Reader = void (*)(const std::string&);

// Feeds `read` every prefix, from the empty text to the whole one, then 3000 copies with one to
// four bytes overwritten. No result is checked: a crash or a sanitizer report is the failure. The
// fixture must not be empty, since positions are drawn modulo its size.
void batter(const std::string& fixture, Reader read) {
    for (std::size_t n = 0; n <= fixture.size(); ++n) read(fixture.substr(0, n));
    static const char kBytes[] = {' ', '\n', '&', '>', '-', '9', '0', 'G', 'D', '.', '\r', '\0', '\xff', '\xc3', 'E'};
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int i = 0; i < 3000; ++i) {
        std::string bad = fixture;
        const int hits = 1 + int(rng() % 4);
        for (int h = 0; h < hits; ++h) {
            const std::size_t at = rng() % bad.size();
            // About one byte in three is arbitrary; the others come from the list above, rich in
            // the separators, signs and digits the parsers act on.
            bad[at] = rng() % 3 == 0 ? char(rng() & 0xff) : kBytes[rng() % sizeof kBytes];
        }
        read(bad);
    }
}

// The window is wide enough to let every epoch through, and an error result is as acceptable as a
// success.
void read_obs(const std::string& t) { (void)parse_rinex_obs(t, -1e300, 1e300); }

TEST(GnssRobustness, DamagedTextsNeverCrash) {
    const std::vector<std::string> types3 = {"C1C", "L1C", "C2W"};
    const std::vector<std::string> types2 = {"C1", "L1", "P2", "L2", "S1", "S2"};
    const auto e3 = test::crx::encode(3, types3, small_epochs(), true);
    const auto e1 = test::crx::encode(1, types2, small_epochs());
    // Decoded text goes on to the observation parser, which thus also meets what the decoder makes
    // of damaged input.
    batter(e3.crx, [](const std::string& t) {
        if (auto r = decode_crinex_v3(t); r.ok()) read_obs(r.value());
    });
    batter(e1.crx, [](const std::string& t) {
        if (auto r = decode_crinex_v1(t); r.ok()) read_obs(r.value());
    });
    batter(e3.rnx, read_obs);
    batter(e1.rnx, read_obs);
    NavRecord glonass = gps_record("R05", 0, 0);
    // Three orbit lines against the GPS records' seven: a record's length depends on its satellite
    // letter, so one damaged letter can shift where the next record seems to start.
    glonass.orbit_lines = 3;
    batter(nav_header() + nav_text(gps_record("G01", 7200, 2295)) + nav_text(glonass) +
               nav_text(gps_record("G02", 7200, 2295)),
           [](const std::string& t) { (void)parse_rinex_nav(t); });
    batter(gzip(e1.crx), [](const std::string& t) {
        if (auto r = gunzip_bytes(t); r.ok()) (void)decode_crinex_v1(r.value());
    });
}

TEST(Gunzip, InflatesAndReportsFaults) {
    set_language(1);
    const std::string text = test::crx::encode(3, {"C1C"}, small_epochs()).crx;
    const std::string gz = gzip(text);
    // Bytes after the first complete stream are ignored, not reported as a fault.
    auto ok = gunzip_bytes(gz + "trailing bytes of another member");
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    EXPECT_EQ(ok.value(), text);

    std::string corrupt = gz;
    corrupt[0] = 'x';
    struct Case {
        std::string bytes;
        const char* en;
    } cases[] = {{corrupt, "gzip: incorrect header check"},
                 {gz.substr(0, gz.size() / 2), "gzip: unexpected end of stream"},
                 {"", "gzip: unexpected end of stream"}};
    for (const Case& c : cases) {
        auto r = gunzip_bytes(c.bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().en, c.en);
        EXPECT_TRUE(r.error().fr.starts_with("gzip : "));
    }
    // The limit holds whatever the trailer claims.
    const std::string big = gzip(std::string((1u << 20) + 1, 'a'));
    // The text inflates to 1,048,577 bytes, one more than this limit.
    auto over = gunzip_bytes(big, 1u << 20);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().en, "gzip: inflated data beyond 1 MiB");
    EXPECT_EQ(over.error().fr, "gzip : données décompressées au-delà de 1 Mio");
    // The limit is inclusive: a text of exactly that size passes.
    EXPECT_TRUE(gunzip_bytes(big, (1u << 20) + 1).ok());
    set_language(0);
}

} // namespace
} // namespace vorn::gnss
