/*
 * Checks how RINEX 2 and 3 observation text becomes a list of epochs holding GPS satellites with a
 * first pseudorange p1 and an optional second one p2. Helpers write headers, epoch lines and value
 * lines, and the tests join them into files, often with wrong counts, events or blank values in
 * between. The text goes through parse_rinex_obs with a time window, or through
 * parse_rinex_obs_files, which appends several files to one list. Broken headers and epoch dates
 * must end in an error, while epochs shorter than announced are kept and tallied in ObsDamage.
 */
#include "core/gnss/rinex_obs.h"

#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "gnss_text.h"
#include "base/numbers.h"

namespace vorn::gnss {
namespace {

using namespace test::gnss;
// 2024-03-10 12:00:00 in seconds since 1970.
constexpr double kNoon = 1710072000.0;

// Shares the language set-up and the read helper, which is for texts expected to parse. On an
// error it records a failure and hands back an empty RinexObs, so the calling test goes on and has
// to check sizes with ASSERT before indexing.
class RinexObsTest : public ::testing::Test {
protected:
    void SetUp() override { set_language(1); }
    void TearDown() override { set_language(0); }
    static RinexObs read(const std::string& text, double from = -kInf, double to = kInf) {
        auto r = parse_rinex_obs(text, from, to);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
        return r.ok() ? std::move(r).value() : RinexObs{};
    }
};

TEST_F(RinexObsTest, Version3PicksCodesByPriority) {
    // Types C1C L1C S1C C2W L2W: p1 from position 0, p2 from position 3; a
    // blank or zero C1C gives way to C1W; a satellite without L1 code is left out.
    const std::string text = obs3_header({"C1C", "L1C", "S1C", "C2W", "L2W", "C1W"}) + obs3_epoch(0, 0, 0, 5) +
                             obs_values("G05", {21000000.125, 110000000.5, 45, 21000003.25, 85000000.75}) +
                             obs_values("G12", {std::nullopt, 1, 2, std::nullopt, 3, 22000000.5}) +
                             obs_values("G13", {0.0, 1, 2, 3, 4, 22500000.0}) +
                             obs_values("E05", {23000000, 1, 2, 3, 4}) +
                             obs_values("G14", {std::nullopt, 1, 2, 23000000});
    const RinexObs obs = read(text);
    ASSERT_TRUE(obs.approx);
    EXPECT_EQ((*obs.approx)[0], 4027881.8478);
    EXPECT_EQ((*obs.approx)[2], 4919498.9914);
    ASSERT_EQ(obs.epochs.size(), 1u);
    EXPECT_EQ(obs.epochs[0].t, kNoon);
    const auto& s = obs.epochs[0].sats;
    // Three of the five remain: E05 isn't a GPS satellite, and G14 has just an L2 code, its value
    // list ending before C1W.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].prn, 5);
    EXPECT_EQ(s[0].p1, 21000000.125);
    EXPECT_EQ(s[0].p2, 21000003.25);
    EXPECT_EQ(s[1].prn, 12);
    EXPECT_EQ(s[1].p1, 22000000.5);
    // A blank C2W leaves p2 empty but keeps the satellite; p1 alone is enough.
    EXPECT_EQ(s[1].p2, std::nullopt);
    EXPECT_EQ(s[2].p1, 22500000.0);
}

TEST_F(RinexObsTest, TypePositionsFollowThePriorityList) {
    // The wanted codes come first and the header's types second. Results are header positions in
    // order of preference, not of column: C1C sits at 2 and C1W at 1, hence {2, 1}. Codes the
    // header lacks are left out, as P1 is in the next case.
    EXPECT_EQ(rinex_type_positions({"C1C", "C1W"}, {"L1C", "C1W", "C1C"}), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(rinex_type_positions({"P1", "C1"}, {"C1", "L1", "P2"}), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(rinex_type_positions({"C2W"}, {}).empty());
}

TEST_F(RinexObsTest, FixedColumns) {
    // The range is half open, so 1 to 3 on " 98  3" covers "98". Blanks inside it are dropped,
    // which makes " 1 2" read as 12. A line that ends before the range does, like " 9" for 0 to 3,
    // gives nothing even though a digit is there.
    struct Case {
        const char* line;
        std::size_t a, b;
        std::optional<std::int64_t> want;
    } cases[] = {{" 98  3", 1, 3, 98}, {" 05", 1, 3, 5}, {"  -4", 1, 4, -4}, {" 1 2", 0, 4, 12},
                 {"   ", 0, 3, std::nullopt}, {" 9", 0, 3, std::nullopt}, {" x1", 0, 3, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_fixed_column_i64(c.line, c.a, c.b), c.want);
    }
}

TEST_F(RinexObsTest, Version3EventsWindowAndCounts) {
    const std::vector<std::string> types = {"C1C", "C2W"};
    const std::string text =
        obs3_header(types) + obs3_epoch(0, 0, 0, 1) + obs_values("G01", {20000000, 20000001}) +
        obs3_epoch(0, 10, 4, 3) + "> 2024 03 10 12 00  0.0000000  0  1\n" + header_line("a comment", "COMMENT") +
        obs_values("G09", {1, 2}) +  // the event's three records, one looking like an epoch
        ">                              4  1\n" + header_line("event without a date", "COMMENT") +
        obs3_epoch(0, 30, 0, 1) + obs_values("G02", {20000002, 20000003}) +  // at win_end: kept
        obs3_epoch(0, 31, 0, 1) + obs_values("G03", {20000004, 20000005}) +  // past it: read over
        obs3_epoch(0, 32, 0, -4) + "> 2024 03 10 12 00 33.0000000  0  2\n" + obs_values("G04", {20000006, 20000007}) +
        obs_values("G05", {20000008, 20000009}) + obs3_epoch(0, 34, 0, 5) + obs_values("G06", {20000010, 20000011});
    // Both ends of the window belong to it: the epochs at 0 s and 30 s stay, the one at 31 s goes.
    const RinexObs obs = read(text, kNoon, kNoon + 30);
    ASSERT_EQ(obs.epochs.size(), 2u);
    EXPECT_EQ(obs.epochs[0].sats[0].prn, 1);
    EXPECT_EQ(obs.epochs[1].t, kNoon + 30);
    EXPECT_EQ(obs.epochs[1].sats[0].prn, 2);

    // A negative count reads as none; a count past the end stops there.
    const RinexObs all = read(text);
    // Those kept are at 0, 30, 31, 33 and 34 s. The event lines add none, and neither does the
    // epoch at 32 s, whose count of -4 leaves it without satellites; that is why index 3 is the
    // one at 33 s.
    ASSERT_EQ(all.epochs.size(), 5u);
    EXPECT_EQ(all.epochs[3].t, kNoon + 33);
    EXPECT_EQ(all.epochs[3].sats.size(), 2u);
    EXPECT_EQ(all.epochs[4].sats.size(), 1u);
}

// An epoch that lists fewer satellites than its ">" line announces keeps
// those it lists and never swallows the next epoch's ">" line, whether the
// epoch is read or passed over outside the window; the short epochs inside
// the window are counted for a note.
TEST_F(RinexObsTest, Version3ShortEpochNeverSwallowsTheNext) {
    const std::string head = obs3_header({"C1C", "C2W"});
    // Satellite numbers encode the epoch: second e lists e+1 and e+10. The loop below can thus
    // derive the expected time and second satellite from the first, and values mixed between
    // epochs would break the relation.
    const auto sat = [](int prn) { return obs_values(fmt::format("G{:02}", prn), {20000000.0 + prn, 20000100.0 + prn}); };
    std::string text = head;
    for (int e = 0; e < 6; ++e) {
        // From the third epoch on, three satellites announced, two listed.
        text += obs3_epoch(0, e, 0, e < 2 ? 2 : 3) + sat(e + 1) + sat(e + 10);
    }
    struct Case {
        const char* what;
        double from, to;
        std::size_t epochs;
        std::size_t short_epochs;
    };
    // Epochs 2 to 5 are the short ones, four in all. The second window starts at 4 s, so the short
    // epochs at 2 and 3 s are passed over without being counted, yet reading must still stop at
    // their successors' ">" lines to find the two wanted.
    for (const Case& c : {Case{"all", -kInf, kInf, 6, 4}, Case{"the last two", kNoon + 4, kNoon + 5, 2, 2},
                          Case{"after the first short one", kNoon + 3, kNoon + 3, 1, 1}}) {
        SCOPED_TRACE(c.what);
        const RinexObs obs = read(text, c.from, c.to);
        ASSERT_EQ(obs.epochs.size(), c.epochs);
        EXPECT_EQ(obs.damage.short_epochs, c.short_epochs);
        EXPECT_EQ(obs.damage.stray_lines, 0u);
        for (const ObsEpoch& e : obs.epochs) {
            ASSERT_EQ(e.sats.size(), 2u);
            EXPECT_EQ(e.sats[1].prn, e.sats[0].prn + 9);
            EXPECT_EQ(e.t, kNoon + e.sats[0].prn - 1);
        }
    }
    // An event announcing more records than it holds ends at the next ">" too.
    const RinexObs event = read(head + obs3_epoch(0, 0, 4, 5) + header_line("one comment", "COMMENT") +
                                obs3_epoch(0, 1, 0, 1) + sat(7));
    // The event announces five records and holds one. Going by the count alone would eat the epoch
    // at 1 s together with G07.
    ASSERT_EQ(event.epochs.size(), 1u);
    EXPECT_EQ(event.epochs[0].sats[0].prn, 7);

    std::vector<ObsEpoch> epochs;
    std::optional<std::array<double, 3>> approx;
    ObsDamage damage;
    // Damage adds up over the files: the same text given twice makes 4 + 4 = 8 short epochs.
    ASSERT_TRUE(parse_rinex_obs_files({text, text}, -kInf, kInf, epochs, approx, &damage).ok());
    EXPECT_EQ(damage.short_epochs, 8u);
    EXPECT_FALSE(obs_damage_note(ObsDamage{}));
    const auto note = obs_damage_note(damage);
    ASSERT_TRUE(note);
    // The third epoch's ">" line, after a header of five lines.
    EXPECT_EQ(note->en,
              "Partial read: RINEX damaged from line 12 — 8 epoch(s) shorter than announced (the satellites listed kept).");
    EXPECT_EQ(note->fr, "Lecture partielle : RINEX abîmé à partir de la ligne 12 — 8 époque(s) plus courte(s) "
                        "qu'annoncé (satellites listés gardés).");
}

TEST_F(RinexObsTest, Version3EpochFaultsEndTheReading) {
    // The fields are read from left to right and the first one that can't be read names the error.
    // February 30 and hour 24 are readable numbers, so they get as far as the check of the date as
    // a whole. Any of these ends the parse with an error, unlike a short epoch.
    const std::string head = obs3_header({"C1C"});
    struct Case {
        const char* line;
        const char* fr;
        const char* en;
    } cases[] = {{"> x", "époque : année", "epoch: year"},
                 {"> 2024 3.0", "époque : mois", "epoch: month"},
                 {"> 2024 03", "époque : jour", "epoch: day"},
                 {"> 2024 03 10 z", "époque : heure", "epoch: hour"},
                 {"> 2024 03 10 12", "époque : minute", "epoch: minute"},
                 {"> 2024 03 10 12 00 s", "époque : seconde", "epoch: second"},
                 {"> 2024 02 30 12 00  0.0000000  0  1", "époque : date invalide", "epoch: invalid date"},
                 {"> 2024 03 10 24 00  0.0000000  0  1", "époque : date invalide", "epoch: invalid date"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = parse_rinex_obs(head + c.line + "\n" + obs_values("G01", {20000000}), -kInf, kInf);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().fr, c.fr);
        EXPECT_EQ(r.error().en, c.en);
    }
}

TEST_F(RinexObsTest, HeaderFaults) {
    // These texts are headers without epochs, so the errors come from the header alone. The file
    // type is the character at column 20: the second case stops before it, and the padding blank
    // is quoted as the type. A null fr means the French text isn't compared.
    struct Case {
        std::string text;
        const char* en;
        const char* fr;
    } cases[] = {
        {header_line("     3.04           N: GNSS NAV DATA    M", "RINEX VERSION / TYPE"),
         "RINEX file of type “N” (observations expected).", "Fichier RINEX de type « N » (observations attendues)."},
        {header_line("     3.04", "RINEX VERSION / TYPE"), "RINEX file of type “ ” (observations expected).", nullptr},
        {obs3_header({"L1C", "C2W"}), "No GPS C1 code in the RINEX header.", "Aucun code C1 GPS dans l'en-tête RINEX."},
        {obs2_header({"L1", "P2"}), "No C1/P1 code in the RINEX v2 header.", "Aucun code C1/P1 dans l'en-tête RINEX v2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        auto r = parse_rinex_obs(c.text, -kInf, kInf);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().en, c.en);
        if (c.fr) {
            EXPECT_EQ(r.error().fr, c.fr);
        }
    }
}

TEST_F(RinexObsTest, ApproxNeedsThreeReadableValues) {
    // The position is optional: an unreadable or missing third value drops it whole while the file
    // still parses. Text after the third value is ignored.
    EXPECT_FALSE(read(obs3_header({"C1C"}, "  4027881.8478   306998.2610  49194x8.9914")).approx);
    EXPECT_FALSE(read(obs3_header({"C1C"}, "  4027881.8478   306998.2610")).approx);
    EXPECT_TRUE(read(obs3_header({"C1C"}, "  4027881.8478   306998.2610  4919498.9914  junk")).approx);
}

TEST_F(RinexObsTest, Version2PrefersP1ThenC1) {
    // A blank system letter, as in " 02", means GPS. R03 is left out but its value line must still
    // be consumed, or G04 would take it for its own. G04 has P2 alone and is dropped for want of a
    // first code.
    const std::string text = obs2_header({"C1", "P1", "P2"}) + obs2_epoch(24, 0, 0, 0, {"G01", " 02", "R03", "G04"}) +
                             obs2_values({21000000.5, 21000000.25, 21000004.0}) +
                             obs2_values({22000000.5, std::nullopt, 0.0}) +
                             obs2_values({23000000, 23000000, 23000000}) +
                             obs2_values({std::nullopt, std::nullopt, 24000000});
    const RinexObs obs = read(text);
    ASSERT_EQ(obs.epochs.size(), 1u);
    const auto& s = obs.epochs[0].sats;
    // G01 takes P1 although C1 stands in an earlier column; satellite 2 has no P1 and falls back
    // to C1. Its P2 of 0.0 counts as missing, just like a blank.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].prn, 1);
    EXPECT_EQ(s[0].p1, 21000000.25);
    EXPECT_EQ(s[0].p2, 21000004.0);
    EXPECT_EQ(s[1].prn, 2);
    EXPECT_EQ(s[1].p1, 22000000.5);
    EXPECT_EQ(s[1].p2, std::nullopt);
}

TEST_F(RinexObsTest, Version2LongEpochsEventsAndYears) {
    // Seven types: two observation lines a satellite.
    const std::vector<std::string> types = {"L1", "L2", "C1", "P2", "S1", "S2", "D1"};
    // RINEX 2 puts up to 12 satellites on an epoch line and five values on an observation line.
    // Fourteen satellites therefore need a continuation line, followed by 14 x 2 = 28 value lines.
    std::vector<std::string> sats;
    std::string values;
    for (int i = 1; i <= 14; ++i) {
        sats.push_back(fmt::format("G{:02}", i));
        values += obs2_values({1, 2, 20000000.0 + i, std::nullopt, 5, 6, 7});
    }
    const std::string text = obs2_header(types) + obs2_epoch(98, 0, 0, 0, sats) + values +
                             obs2_epoch(98, 0, 30, 4, {}, 3) + header_line("x", "COMMENT") +
                             " 98  3 10 12  0 30.0000000  0  1G05\n" + header_line("y", "COMMENT") +
                             obs2_epoch(5, 1, 0, 0, {"G07"}) + obs2_values({1, 2, 21000000, 21000001, 5, 6, 7}) +
                             " 05  3 10 12  1 30.0000000  0 -4G08\n" +  // an unreadable count: the line is skipped
                             // A satellite's second line, all blank, stands empty.
                             obs2_epoch(5, 2, 0, 0, {"G09"}) +
                             obs2_values({1, 2, 22000000, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    const RinexObs obs = read(text);
    // Three epochs come out: the epoch-like line with G05 is one of the three lines the event
    // announces, and G08 hangs on the skipped line. Two-digit years split between centuries, 98
    // giving 1998 and 05 giving 2005.
    ASSERT_EQ(obs.epochs.size(), 3u);
    EXPECT_EQ(obs.epochs[0].t, 889531200.0);  // 1998-03-10 12:00:00
    ASSERT_EQ(obs.epochs[0].sats.size(), 14u);
    EXPECT_EQ(obs.epochs[0].sats[13].prn, 14);
    // The last satellite's value proves that names and value lines stayed in step through the
    // continuation and all the two-line groups before it.
    EXPECT_EQ(obs.epochs[0].sats[13].p1, 20000014.0);
    EXPECT_EQ(obs.epochs[1].t, 1110456060.0);  // 2005-03-10 12:01:00
    EXPECT_EQ(obs.epochs[1].sats[0].p2, 21000001.0);
    EXPECT_EQ(obs.epochs[2].sats[0].prn, 9);
}

TEST_F(RinexObsTest, Version2WindowReadsPastEpochsOutside) {
    const std::string text = obs2_header({"C1"}) + obs2_epoch(24, 0, 0, 0, {"G01"}) + obs2_values({20000000}) +
                             obs2_epoch(24, 0, 1, 0, {"G02"}) + obs2_values({20000001}) +
                             obs2_epoch(24, 0, 2, 0, {"G03"}) + obs2_values({20000002});
    // A window of zero width still holds an epoch exactly on it. The value line of G01 must be
    // passed over along with its epoch, or it would be met where an epoch line is due.
    const RinexObs obs = read(text, kNoon + 1, kNoon + 1);
    ASSERT_EQ(obs.epochs.size(), 1u);
    EXPECT_EQ(obs.epochs[0].sats[0].prn, 2);
}

TEST_F(RinexObsTest, FilesAppendAndKeepTheFirstPosition) {
    const std::string a = obs2_header({"C1"}) + obs2_epoch(24, 0, 0, 0, {"G01"}) + obs2_values({20000000});
    std::string b = obs3_header({"C1C"}, "  1.0 2.0 3.0") + obs3_epoch(0, 30, 0, 1) + obs_values("G02", {20000000});
    std::string no_pos = obs3_header({"C1C"}, "") + obs3_epoch(1, 0, 0, 1) + obs_values("G03", {20000000});
    std::vector<ObsEpoch> epochs;
    std::optional<std::array<double, 3>> approx;
    // Files are taken in the order given and the epochs aren't sorted by time: 12:01:00 comes
    // first and 12:00:00 last. The first file has no position, so the one from b is kept.
    ASSERT_TRUE(parse_rinex_obs_files({no_pos, b, a}, -kInf, kInf, epochs, approx).ok());
    ASSERT_EQ(epochs.size(), 3u);
    EXPECT_EQ(epochs[0].sats[0].prn, 3);
    EXPECT_EQ(epochs[2].sats[0].prn, 1);
    ASSERT_TRUE(approx);
    EXPECT_EQ((*approx)[0], 1.0);

    epochs.clear();
    // An error stops at the second file, so b is never read, but the epoch already appended from a
    // stays. A caller that gets an error must not take the list as untouched.
    auto r = parse_rinex_obs_files({a, obs2_header({"L1"}), b}, -kInf, kInf, epochs, approx);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "No C1/P1 code in the RINEX v2 header.");
    EXPECT_EQ(epochs.size(), 1u);
}

} // namespace
} // namespace vorn::gnss
