/*
 * Checks the decoder that turns Compact RINEX, where lines hold differences from earlier ones,
 * back into plain RINEX. The small tests cover the building blocks: numeric differences, text
 * changed by position and the satellite columns. The larger ones have a test writer encode made-up
 * epochs into a compact text and the plain text it stands for, then require the decoder to give
 * exactly the plain one. As every line depends on those before it, a single line misread would
 * spoil what follows. The rest covers faulty headers, a limit on output and recognising the
 * format.
 */
#include "core/gnss/crinex.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/gnss/rinex_obs.h"
#include "support/crinex_writer.h"

namespace vorn::gnss {
namespace {

using test::crx::Epoch;
using test::crx::Sat;

class Crinex : public ::testing::Test {
protected:
    // Language 1 is on for each test of the fixture and language 0 is put back after it, even when
    // a check fails.
    void SetUp() override { set_language(1); }
    void TearDown() override { set_language(0); }
};

TEST_F(Crinex, NumericFieldsFollowTheirArc) {
    struct Step {
        const char* field;
        std::optional<std::int64_t> want;
        std::int64_t order;  // the state's order after the step
    };
    // In the first case "3&12345" starts an arc of order 3. Then 7 is a first difference, giving
    // 12352. The 2 changes that difference to 9, giving 12361. The 1 changes the second difference
    // to 3 and the first to 12, giving 12373. From there on 0 keeps the second difference at 3, so
    // the first becomes 15 and the value 12388. Orders are held between 1 and 9, so 0 becomes 1
    // and 12 becomes 9; without one the order is 3.
    const std::vector<std::vector<Step>> cases = {
        {{"3&12345", 12345, 3}, {"7", 12352, 3}, {"2", 12361, 3}, {"1", 12373, 3}, {"0", 12388, 3}},
        {{"&12345", 12345, 3}, {" 5 ", 12350, 3}},
        {{"0&5", 5, 1}, {"2", 7, 1}, {"2", 9, 1}},
        {{"12&5", 5, 9}},
        {{"+2&-5", -5, 2}, {"-1", -6, 2}, {"3&", std::nullopt, 2}, {"-1", -8, 2}, {"x", std::nullopt, 2}},
        {{"4", std::nullopt, 0}, {"", std::nullopt, 0}, {"1&x", std::nullopt, 0}},
        {{"99999999999999999999&1", 1, 3}},  // an order past u64: the default
        // Sums past the 64-bit range wrap rather than overflow.
        {{"1&9223372036854775807", std::numeric_limits<std::int64_t>::max(), 1},
         {"1", std::numeric_limits<std::int64_t>::min(), 1}},
    };
    for (const auto& steps : cases) {
        SCOPED_TRACE(steps.front().field);
        // One state serves all the steps of a case and none of the next, as an arc is only
        // meaningful from its own start. A field that cannot be read gives no value and leaves the
        // state alone: in the fifth case "-1" after "3&" still goes on from -6, to -8.
        DiffState state;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.field);
            EXPECT_EQ(crx_numeric_field(state, s.field), s.want);
            EXPECT_EQ(state.order, s.order);
        }
    }
}

TEST_F(Crinex, TextFieldsChangeByPosition) {
    // A space keeps the old character, "&" blanks it and any other replaces it. A change longer
    // than the old text extends it; a shorter one leaves the tail as it was.
    EXPECT_EQ(crx_text_field("ABCDE", "  &9"), "AB 9E");
    EXPECT_EQ(crx_text_field("AB", "  &9"), "AB 9");
    EXPECT_EQ(crx_text_field("ABC", ""), "ABC");
    EXPECT_EQ(crx_text_field("", "&x"), " x");
}

TEST_F(Crinex, EpochSatelliteColumns) {
    // Codes are three characters wide and start after 32 characters in the older generation, 41 in
    // the newer. The cut-off "G1" is not a code, and no more codes are taken than the count asks
    // for.
    const std::string v1 = std::string(32, ' ') + "G01R02G1";
    EXPECT_EQ(crx1_epoch_satellites(v1, 3), (std::vector<std::string>{"G01", "R02"}));
    EXPECT_EQ(crx1_epoch_satellites(v1, 1), (std::vector<std::string>{"G01"}));
    const std::string v3 = std::string(41, ' ') + "E11G05";
    EXPECT_EQ(crx3_epoch_satellites(v3, 2), (std::vector<std::string>{"E11", "G05"}));
    // A line that ends before the satellite columns gives no code, even if four were announced.
    EXPECT_TRUE(crx3_epoch_satellites("> 2024", 4).empty());
}

// Epochs of a few satellites over two systems, with gaps, arc restarts and
// an event in the middle.
std::vector<Epoch> varied_epochs(int sats, int epochs) {
    std::vector<Epoch> out;
    for (int e = 0; e < epochs; ++e) {
        Epoch ep;
        ep.hour = 1;
        ep.minute = e / 2;
        ep.second = 30.0 * (e % 2);
        ep.clock = e % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(123456 + e);
        for (int s = 0; s < sats; ++s) {
            // Leaves out a different satellite as the epochs go by. When one comes back its
            // differences have nothing to build on, so new arcs are needed in mid-file.
            if ((s + e) % 7 == 3) continue;  // a satellite missing this epoch
            Sat sat{fmt::format("{}{:02}", s % 3 == 2 ? 'E' : 'G', s + 1), {}};
            for (int k = 0; k < 5; ++k) {
                if ((s * 5 + k + e) % 11 == 0) {
                    sat.values.push_back(std::nullopt);  // a gap in one type
                    continue;
                }
                const std::int64_t base = 20000000000 + std::int64_t(s) * 123456789 + k * 1000003;
                // The e * e term keeps the second difference constant at 2 * (k - 2), so for all
                // but the middle type a first difference alone would not rebuild the values.
                sat.values.push_back(base + std::int64_t(e) * (7919 + s * 13) + std::int64_t(e) * e * (k - 2));
            }
            if (s == 0 && e == 1) sat.values.resize(2);  // trailing types absent
            ep.sats.push_back(sat);
        }
        out.push_back(ep);
        // Placed between ordinary epochs, the event shows that copied records do not disturb the
        // differences of the epochs around them.
        if (e == 2) {
            Epoch event;
            event.hour = 1;
            event.minute = 1;
            event.flag = 4;
            event.records = {test::crx::header_record("ANTENNA HEIGHT CHANGED", "COMMENT"),
                             test::crx::header_record("        1.5000        0.0000        0.0000", "ANTENNA: DELTA H/E/N")};
            out.push_back(event);
        }
    }
    return out;
}

TEST_F(Crinex, RoundTripsBothGenerations) {
    const std::vector<std::string> types = {"C1C", "L1C", "D1C", "S1C", "C2W"};
    const std::vector<std::string> types_v2 = {"C1", "L1", "D1", "S1", "P2", "L2", "C2"};
    for (bool indicators : {false, true}) {
        SCOPED_TRACE(indicators);
        const auto e3 = test::crx::encode(3, types, varied_epochs(14, 9), indicators);
        CrinexStats stats;
        auto d3 = decode_crinex_v3(e3.crx, &stats);
        ASSERT_TRUE(d3.ok()) << d3.error().text();
        EXPECT_EQ(d3.value(), e3.rnx);
        // The list holds ten items, but the event is not counted as an epoch.
        EXPECT_EQ(stats.epochs, 9u);

        // 25 satellites: the epoch line holds 12 codes, then lines of 12 and 1.
        const auto e1 = test::crx::encode(1, types_v2, varied_epochs(25, 6), indicators);
        auto d1 = decode_crinex_v1(e1.crx, &stats);
        ASSERT_TRUE(d1.ok()) << d1.error().text();
        EXPECT_EQ(d1.value(), e1.rnx);
        // The same stats object is passed again and reads 6, not 15: each decoding starts its
        // count afresh.
        EXPECT_EQ(stats.epochs, 6u);
    }
    Epoch wide;
    // Values are in thousandths, so satellite i carries 20000000 and i thousandths. That tells
    // which satellite a decoded line belongs to.
    for (int i = 1; i <= 25; ++i) wide.sats.push_back(Sat{fmt::format("G{:02}", i), {20000000000 + i}});
    auto d1 = decode_crinex_v1(test::crx::encode(1, {"C1"}, {wide}).crx);
    ASSERT_TRUE(d1.ok());
    // 14 is the length of the searched text with its line end, so body starts at the first epoch.
    const std::string body = d1.value().substr(d1.value().find("END OF HEADER\n") + 14);
    EXPECT_EQ(body.substr(0, body.find('\n')), " 24  1  1  0  0  0.0000000  0 25G01G02G03G04G05G06G07G08G09G10G11G12");
    // Twelve codes fit on the epoch line. The rest go on lines indented by 32 columns to stand
    // under the first ones, and the observations may start only after the last of them.
    EXPECT_NE(body.find("\n" + std::string(32, ' ') + "G13G14G15G16G17G18G19G20G21G22G23G24\n" +
                        std::string(32, ' ') + "G25\n  20000000.001\n"),
              std::string::npos);
}

TEST_F(Crinex, ValuesAreWrittenExactlyInSixteenColumns) {
    Epoch ep;
    ep.sats = {Sat{"G01", {21123456789, std::nullopt, -5, 0}}};
    const auto e = test::crx::encode(3, {"C1C", "L1C", "D1C", "S1C"}, {ep});
    auto d = decode_crinex_v3(e.crx);
    ASSERT_TRUE(d.ok());
    // A value takes 14 columns with three decimals, then two for the indicators. A missing value
    // is 16 blanks, which keeps later ones in their columns, while blanks at the end of the line
    // are cut. That is why the 0 at the end has no padding after it.
    const std::string want = "\nG01" + std::string("  21123456.789  ") + std::string(16, ' ') + "        -0.005  " +
                             "         0.000\n";
    EXPECT_NE(d.value().find(want), std::string::npos);
}

TEST_F(Crinex, FlagsAndEventsPerGeneration) {
    // Generation 1: a blank flag is an event; its records are copied and no
    // clock line is read.
    const std::string head1 = test::crx::encode(1, {"C1"}, {}).crx;
    // The "1" in the first line announces one record, so "a record" is copied as it is. In the
    // second epoch the flag is 0 and the empty line is its clock. Were a clock line read after the
    // event too, the decoder would be one line off from there on.
    auto v1 = decode_crinex_v1(head1 + "&24  1  1  0  0  0.0000000     1\n" + "a record\n" +
                               "&24  1  1  0  0 30.0000000  0  1G01\n\n3&20000000000\n");
    ASSERT_TRUE(v1.ok());
    const std::string b1 = v1.value().substr(v1.value().find("END OF HEADER\n") + 14);
    EXPECT_EQ(b1, " 24  1  1  0  0  0.0000000     1\na record\n 24  1  1  0  0 30.0000000  0  1G01\n  20000000.000\n");

    // Generation 3: a blank flag is an ordinary epoch.
    const std::string head3 = test::crx::encode(3, {"C1C"}, {}).crx;
    // With the same blank flag, the empty line is now the clock and G01 has its observations on
    // the next one.
    auto v3 = decode_crinex_v3(head3 + "> 2024 01 01 00 00  0.0000000     1      G01\n\n3&20000000000\n");
    ASSERT_TRUE(v3.ok());
    const std::string b3 = v3.value().substr(v3.value().find("END OF HEADER\n") + 14);
    EXPECT_EQ(b3, "> 2024 01 01 00 00  0.0000000     1\nG01  20000000.000\n");
}

TEST_F(Crinex, HourlyEventsKeepEveryEpoch) {
    // A day of a CORS-like station: one antenna-height record every hour,
    // right after its epoch line, as in the stations' daily files.
    std::vector<Epoch> epochs;
    // 2880 epochs of 30 seconds make 24 hours, and 120 of them make an hour.
    for (int i = 0; i < 2880; ++i) {
        Epoch ep;
        ep.hour = i / 120;
        ep.minute = (i / 2) % 60;
        ep.second = 30.0 * (i % 2);
        ep.clock = 1000 + i;
        for (int s = 1; s <= 3; ++s)
            ep.sats.push_back(
                Sat{fmt::format("G{:02}", s), {20000000000 + s * 1000 + i * 7, 20000003500 + s * 1000 + i * 7 + i % 5}});
        epochs.push_back(ep);
        // True for the last epoch of each hour, which gives 24 events.
        if (i % 120 == 119) {
            Epoch ev;
            ev.hour = ep.hour;
            ev.minute = ep.minute;
            ev.second = ep.second;
            ev.flag = 3;
            ev.records = {test::crx::header_record("        1.5000        0.0000        0.0000", "ANTENNA: DELTA H/E/N")};
            epochs.push_back(ev);
        }
    }
    const auto e = test::crx::encode(1, {"C1", "P2"}, epochs);
    auto d = decode_crinex_v1(e.crx);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.value(), e.rnx);
    // The time window is wide enough to exclude nothing, so a smaller count would mean that epochs
    // were lost.
    auto obs = parse_rinex_obs(d.value(), -1e300, 1e300);
    ASSERT_TRUE(obs.ok());
    EXPECT_EQ(obs->epochs.size(), 2880u);
}

TEST_F(Crinex, FileStartFaults) {
    const std::string v3 = test::crx::encode(3, {"C1C"}, {}).crx;
    const std::string v1 = test::crx::encode(1, {"C1"}, {}).crx;
    // The line for the observation types has its label but no number of types, and must be treated
    // as if it were missing.
    const std::string no_types =
        test::crx::header_line("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") + "prog\n" +
        test::crx::header_line("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
        test::crx::header_line("          C1", "# / TYPES OF OBSERV") + test::crx::header_line("", "END OF HEADER");
    // gen chooses the decoder, not the format of the text. Giving each decoder the other's file
    // checks that it names both the version found and the one it expects. A version that cannot be
    // read shows as v0, and a file with just a line end is not called empty but of the wrong kind.
    struct Case {
        int gen;
        std::string text;
        const char* fr;
        const char* en;
    } cases[] = {
        {1, "", "CRINEX vide.", "Empty CRINEX."},
        {3, "", "CRINEX vide.", "Empty CRINEX."},
        {3, "\n", "Pas un fichier Compact RINEX.", "Not a Compact RINEX file."},
        {1, v3, "Compact RINEX v3 non géré ici (v1 attendu).", "Compact RINEX v3 unsupported here (v1 expected)."},
        {3, v1, "Compact RINEX v1 non géré (v3 attendu).", "Compact RINEX v1 unsupported (v3 expected)."},
        {3, "x.y COMPACT RINEX\n", "Compact RINEX v0 non géré (v3 attendu).", "Compact RINEX v0 unsupported (v3 expected)."},
        {1, no_types, "En-tête RINEX v2 sans « # / TYPES OF OBSERV ».", "RINEX v2 header without “# / TYPES OF OBSERV”."},
        {1, v1.substr(0, v1.find("     1    C1")), "En-tête RINEX v2 sans « # / TYPES OF OBSERV ».",
         "RINEX v2 header without “# / TYPES OF OBSERV”."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        auto r = c.gen == 1 ? decode_crinex_v1(c.text) : decode_crinex_v3(c.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().fr, c.fr);
        EXPECT_EQ(r.error().en, c.en);
    }
    // A header alone, or lines before the first epoch, decode to the header.
    auto header_only = decode_crinex_v3(v3 + "stray\n");
    // Text before the first epoch line belongs to no epoch and is passed over, so the result is
    // the same as for the header alone.
    ASSERT_TRUE(header_only.ok());
    EXPECT_EQ(header_only.value(), test::crx::encode(3, {"C1C"}, {}).rnx);
}

TEST_F(Crinex, DecodedTextIsBounded) {
    // A million types a satellite and empty lines: each input byte would
    // become tens of kilobytes of blank lines.
    std::string crx = test::crx::header_line("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
                      "prog\n" + test::crx::header_line("999999    C1", "# / TYPES OF OBSERV") +
                      test::crx::header_line("", "END OF HEADER") + "&24  1  1  0  0  0.0000000  0 12";
    for (int s = 1; s <= 12; ++s) crx += fmt::format("G{:02}", s);
    crx += "\n";
    // Empty lines are legal here, since they mean that nothing changed or was observed. The input
    // therefore cannot be refused as malformed, and only a limit on the text produced stops it.
    for (int i = 0; i < 2000; ++i) crx += "\n";
    auto r = decode_crinex_v1(crx);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().fr, "CRINEX : texte décodé trop grand.");
    EXPECT_EQ(r.error().en, "CRINEX: decoded text too large.");
}

TEST_F(Crinex, RecognisedByItsFirstLine) {
    EXPECT_TRUE(is_compact_rinex(test::crx::encode(3, {"C1C"}, {}).crx));
    // The words stand on the second line here, and only the first is looked at.
    EXPECT_FALSE(is_compact_rinex("     3.04           OBSERVATION DATA\nCOMPACT RINEX\n"));
    EXPECT_EQ(crinex_version("1.0  COMPACT RINEX"), 1.0);
    // No version to read gives 0, not a failure.
    EXPECT_EQ(crinex_version(""), 0.0);
}

} // namespace
} // namespace vorn::gnss
