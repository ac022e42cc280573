/*
 * Checks the values a lap card shows, the choice of the reference lap, and the drawn card's size
 * and clicks. Many cases go through card(), which passes a fixed five-lap session, its sectors and
 * its top speeds to lap_times_summary, along with the best sectors from best_over_full_laps. Laps
 * are named by their index in the list: 0 is the OUT lap, 4 the IN lap, and only the three between
 * them are timed and compared. Language 0 is French, with a decimal comma, and 1 is English.
 */
#include "app/lap_cards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text_format.h"
#include "support/imgui_headless.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// The typographic minus, U+2212; an ASCII hyphen in an expected text would not match.
const std::string kMinus = "\u2212";

// Passes on the end, not the duration, so a duration taken back as end minus start can differ from
// the given one in its last bits.
Lap lap(std::uint64_t number, double start, double duration, bool zero = false) {
    return {number, start, start + duration, zero};
}

// OUT 60 s, laps 1..3 of 70, 70.3 and 69.7 s, IN 50 s.
std::vector<Lap> session() {
    // Each lap starts where the one before it ends: 60 + 70 = 130, then + 70.3 = 200.3, then +
    // 69.7 = 270.
    return {lap(1, 0, 60), lap(2, 60, 70), lap(3, 130, 70.3), lap(4, 200.3, 69.7), lap(5, 270, 50)};
}
// One list per lap, adding up to its duration: 25.5 + 20 + 24.2 = 69.7. The OUT lap's 20 s sectors
// would lower the best first and third sectors if that lap were counted.
std::vector<std::vector<double>> sector_lists() {
    return {{20, 20, 20}, {25, 20, 25}, {24, 21.3, 25}, {25.5, 20, 24.2}, {20, 30}};
}

// Builds the card of one lap of the fixed session. The speeds stop after four laps, so index 4 has
// none.
LapCard card(std::size_t index, std::size_t reference, std::uint8_t lang = 1, bool cumulative = false) {
    const auto laps = session();
    const auto sectors = sector_lists();
    return lap_times_summary(index, laps, sectors, {180.4, 201.6, std::nan(""), -1.0}, reference,
                             best_over_full_laps(laps, sectors), cumulative, lang);
}

TEST(LapCards, DeltaKindTextAndPace) {
    struct Case {
        const char* name;
        std::size_t index, reference;
        std::uint8_t lang;
        LapDelta::Kind kind;
        std::string text;
        Pace pace;
    };
    // A delta is the lap minus the reference: 70.3 - 70 gives +0.30, and against the 60 s OUT lap
    // +10.30. The OUT and IN laps get a kind and no figure. Index 9 is past the five laps: the
    // kind stays Text but the text is empty.
    const Case cases[] = {
        {"reference", 1, 1, 1, LapDelta::Reference, "", Pace::Equal},
        {"out lap", 0, 1, 1, LapDelta::Out, "", Pace::Equal},
        {"in lap", 4, 1, 1, LapDelta::In, "", Pace::Equal},
        {"0.3 s slower, English", 2, 1, 1, LapDelta::Text, "+0.30", Pace::Slower},
        {"0.3 s slower, French", 2, 1, 0, LapDelta::Text, "+0,30", Pace::Slower},
        {"0.3 s faster", 3, 1, 1, LapDelta::Text, kMinus + "0.30", Pace::Faster},
        {"against a partial reference", 2, 0, 1, LapDelta::Text, "+10.30", Pace::Slower},
        {"reference outside the list", 2, 9, 1, LapDelta::Text, "", Pace::Equal},
    };
    for (const Case& k : cases) {
        const LapCard c = card(k.index, k.reference, k.lang);
        EXPECT_EQ(c.delta.kind, k.kind) << k.name;
        EXPECT_EQ(c.delta.text, k.text) << k.name;
        EXPECT_EQ(c.pace, k.pace) << k.name;
    }
    auto laps = session();
    laps[0].is_lap_zero = true;  // a standing start wins over the out lap
    const LapCard c = lap_times_summary(0, laps, {}, {}, 1, {}, false, 1);
    EXPECT_EQ(c.delta.kind, LapDelta::StandingStart);
    EXPECT_EQ(c.label, "0");
    // Lap zero has a number to show, yet it is not a timed lap.
    EXPECT_TRUE(c.numbered);
    EXPECT_FALSE(c.timed);
}

// Two laps as long as each other to the hundredth: no minus sign on a zero,
// whichever way the subtraction rounds, in the delta and in the sectors.
TEST(LapCards, ZeroDeltasAndSectorsReadWithoutAMinusSign) {
    // Lap 3 is 0.001 s shorter than lap 2, so its delta of -0.001 rounds to zero at two decimals
    // and would keep its sign if nothing removed it.
    const std::vector<Lap> laps = {lap(1, 0, 60), lap(2, 60, 70.1), lap(3, 130.1, 70.1 - 0.001), lap(4, 200.2, 50)};
    const std::vector<std::vector<double>> sectors = {{}, {30, 40.1}, {30, 40.099}, {}};
    const LapCard c = lap_times_summary(2, laps, sectors, {}, 1, {}, false, 0);
    ASSERT_EQ(c.delta.kind, LapDelta::Text);
    EXPECT_EQ(c.delta.text, "+0,00");
    // Here the sector time itself is slightly negative. It reads "0,00" without a plus, because
    // the cells show times and not deltas.
    const LapCard minus_zero = lap_times_summary(2, laps, {{}, {30, 40.1}, {-0.001, 40.1}, {}}, {}, 1, {}, false, 0);
    ASSERT_EQ(minus_zero.sectors.size(), 2u);
    EXPECT_EQ(minus_zero.sectors[0].text, "0,00");
}

TEST(LapCards, SectorPaceBestAndBounds) {
    const LapCard ref = card(1, 1);
    ASSERT_EQ(ref.sectors.size(), 3u);
    for (const SectorCell& s : ref.sectors) EXPECT_EQ(s.pace, Pace::Equal);

    const LapCard c = card(3, 1);  // 25.5, 20, 24.2 against 25, 20, 25
    ASSERT_EQ(c.sectors.size(), 3u);
    EXPECT_EQ(c.sectors[0].pace, Pace::Slower);
    EXPECT_EQ(c.sectors[1].pace, Pace::Equal);
    EXPECT_EQ(c.sectors[2].pace, Pace::Faster);
    // Best sectors over laps 1..3: 24, 20, 24.2.
    EXPECT_EQ((std::vector<bool>{c.sectors[0].best, c.sectors[1].best, c.sectors[2].best}),
              (std::vector<bool>{false, true, true}));
    EXPECT_EQ(c.sectors[1].text, "20.00");
    EXPECT_EQ(c.sectors[0].number, 1u);
    EXPECT_EQ(c.sectors[2].number, 3u);
    // A sector starts at the lap's start plus the sectors before it: 200.3 + 25.5 = 225.8, and it
    // ends 20 s later, at 245.8.
    EXPECT_DOUBLE_EQ(c.sectors[1].start, 200.3 + 25.5);
    EXPECT_DOUBLE_EQ(c.sectors[1].end, 200.3 + 45.5);

    // The out lap has sectors equal to the best ones but is compared to nothing.
    const LapCard out = card(0, 1);
    ASSERT_EQ(out.sectors.size(), 3u);
    for (const SectorCell& s : out.sectors) {
        EXPECT_EQ(s.pace, Pace::Equal);
        EXPECT_FALSE(s.best);
    }
    // A partial reference: no sector pace on timed laps either.
    for (const SectorCell& s : card(3, 0).sectors) EXPECT_EQ(s.pace, Pace::Equal);
    // A timed reference with another sector count: no sector pace.
    auto sectors = sector_lists();
    // The reference now has two sectors against three, so equal positions no longer cover the same
    // stretch of the lap.
    sectors[1] = {35, 35};
    for (const SectorCell& s : lap_times_summary(3, session(), sectors, {}, 1, {}, false, 1).sectors)
        EXPECT_EQ(s.pace, Pace::Equal);
}

TEST(LapCards, CumulativeShowsRunningTotalsButComparesDurations) {
    const LapCard c = card(3, 1, 0, true);
    ASSERT_EQ(c.sectors.size(), 3u);
    EXPECT_EQ(c.sectors[0].text, "25,50");
    EXPECT_EQ(c.sectors[1].text, "45,50");
    EXPECT_EQ(c.sectors[2].text, "69,70");
    // The totals at this point are 45.5 against 45, which would read as slower; the sector's own
    // 20 against 20 is equal, and it is also the best.
    EXPECT_EQ(c.sectors[1].pace, Pace::Equal);
    EXPECT_TRUE(c.sectors[1].best);
    EXPECT_EQ(cumulative_times({1.5, 2, 0.25}), (std::vector<double>{1.5, 3.5, 3.75}));
    EXPECT_TRUE(cumulative_times({}).empty());
}

TEST(LapCards, LabelTimeSpeedAndBestLap) {
    const LapCard fastest = card(3, 1);
    EXPECT_EQ(fastest.label, "3");
    EXPECT_EQ(fastest.time_text, lap_time_text(1, 69.7));
    EXPECT_EQ(fastest.time_text, "1:09.700");
    EXPECT_EQ(card(3, 1, 0).time_text, "1:09,700");
    EXPECT_TRUE(fastest.best);
    EXPECT_TRUE(fastest.timed);
    EXPECT_FALSE(card(1, 1).best);
    EXPECT_FALSE(card(4, 1).best) << "the in lap is shorter but not timed";
    EXPECT_EQ(card(4, 1).label, "IN");

    // Speeds are rounded to the nearest whole number: 180.4 gives 180 and 201.6 gives 202.
    EXPECT_EQ(card(0, 1).speed_text, std::optional<std::string>("180 km/h"));
    EXPECT_EQ(card(1, 1).speed_text, std::optional<std::string>("202 km/h"));
    EXPECT_FALSE(card(2, 1).speed_text) << "NaN";
    EXPECT_FALSE(card(4, 1).speed_text) << "no value";

    // Two timed laps of equal duration: only the earlier is best.
    const std::vector<Lap> tie = {lap(1, 0, 50), lap(2, 50, 70), lap(3, 120, 70), lap(4, 190, 40)};
    EXPECT_TRUE(lap_times_summary(1, tie, {}, {}, 1, {}, false, 1).best);
    EXPECT_FALSE(lap_times_summary(2, tie, {}, {}, 1, {}, false, 1).best);

    EXPECT_TRUE(lap_times_summary(1, tie, {{}, {30}}, {}, 1, {}, false, 1).sectors.empty()) << "one sector";
}

TEST(LapCards, BestOverFullLaps) {
    const std::vector<Lap> laps = session();  // OUT, three complete laps, IN
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<std::vector<double>> sectors;
        std::vector<double> want;
    };
    // In the second case {10, 10} would win the first position if it counted; without it the
    // minimum is 25. The middle position has only NaN and becomes infinity, which compares equal
    // to itself in the check below, as a NaN would not.
    const Case cases[] = {
        {"out and in laps ignored", sector_lists(), {24, 20, 24.2}},
        {"counts 3, 3, 2: the lap with two is left out; an all-NaN position is +inf",
         {{1, 1, 1}, {25, nan, 30}, {10, 10}, {26, nan, 29}, {1, 1, 1}},
         {25, kInf, 29}},
        {"the partial laps' longer series set no count", {{1, 1, 1, 1}, {25, 20}, {24, 21}, {26, 19}, {1, 1, 1, 1, 1}},
         {24, 19}},
        {"below two sectors: none", {{1, 1}, {30}, {31}, {29}, {1, 1}}, {}},
        {"no sectors", {}, {}},
    };
    for (const Case& k : cases) EXPECT_EQ(best_over_full_laps(laps, k.sectors), k.want) << k.name;
}

TEST(LapCards, LapBarReference) {
    auto zero = session();
    zero[0].is_lap_zero = true;  // 60 s from a standing start: faster, but not a complete lap
    const std::vector<Lap> tie = {lap(1, 0, 50), lap(2, 50, 70), lap(3, 120, 70), lap(4, 190, 40)};
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::optional<std::size_t> chosen, want;
    };
    // A valid choice is kept even for a partial lap, while index 9 falls back to the fastest
    // complete lap. That is index 3 at 69.7 s, although the IN lap lasts only 50 s. Partial laps
    // compete only when there is no complete one.
    const Case cases[] = {
        {"fastest complete lap", session(), std::nullopt, 3},
        {"the chosen lap", session(), 2, 2},
        {"a chosen partial lap", session(), 4, 4},
        {"a chosen index past the laps", session(), 9, 3},
        {"lap zero is not complete", zero, std::nullopt, 3},
        {"equal durations: the earlier", tie, std::nullopt, 1},
        {"only OUT and IN: the faster of them", {lap(1, 0, 50), lap(2, 50, 40)}, std::nullopt, 1},
        {"only OUT and IN of one length: the earlier", {lap(1, 0, 40), lap(2, 40, 40)}, std::nullopt, 0},
        {"one lap only", {lap(1, 0, 90)}, std::nullopt, 0},
        {"a NaN partial lap is never chosen", {lap(1, 0, NAN), lap(2, 50, 40)}, std::nullopt, 1},
        {"no laps", {}, std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(lap_bar_reference(k.laps, k.chosen), k.want) << k.name;
}

TEST(LapCards, CardWidth) {
    struct Case {
        std::vector<float> cells;
        float scale;
        float want;
    };
    // Narrow cells, or none, get the least width: 150, or 300 at scale 2. Widening one cell from
    // 60 to 60.2 takes the width from 197 to 198, since it stays a whole number.
    const Case cases[] = {
        {{40, 38, 41}, 1, 150}, {{60, 55, 58}, 1, 197}, {{}, 1, 150}, {{60.2f, 55, 58}, 1, 198}, {{60, 55, 58}, 2, 300},
    };
    for (const Case& k : cases) EXPECT_EQ(lap_card_width(k.cells, k.scale), k.want);
}

TEST(LapCards, FormatLapTime) {
    struct Case {
        double seconds;
        const char* en;
        const char* fr;
    };
    // Below a minute there is no minutes part; above it the seconds take two digits, so 65.1234
    // becomes 1:05.123. NaN gives a dash in both languages.
    const Case cases[] = {
        {45.1234, "45.123", "45,123"}, {65.1234, "1:05.123", "1:05,123"}, {600, "10:00.000", "10:00,000"},
        {std::nan(""), "—", "—"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(format_lap_time(k.seconds), k.en);
        EXPECT_EQ(lap_time_text(0, k.seconds), k.fr);
    }
}

TEST(LapCards, CardFrameWidthAndClicks) {
    test::HeadlessImGui gui;
    LapCard plain = card(1, 1);
    // Without sectors this card has no table, but the last argument of lap_card below still makes
    // it keep the room for one.
    plain.sectors.clear();
    const LapCard sectors = card(3, 1);
    ImVec2 lo[2], hi[2];
    LapCardResponse r[2];
    // Run once per frame, it overwrites the responses and rectangles. ImGui reports the rectangle
    // of the last item only, so each one is read right after its card.
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 300));
        ImGui::Begin("bar");
        r[0] = lap_card(1, plain, true, std::nullopt, true);
        lo[0] = ImGui::GetItemRectMin();
        hi[0] = ImGui::GetItemRectMax();
        ImGui::SameLine();
        r[1] = lap_card(3, sectors, false, ui::Rgba{255, 0, 0, 255}, true);
        lo[1] = ImGui::GetItemRectMin();
        hi[1] = ImGui::GetItemRectMax();
        ImGui::End();
    };
    gui.frame(draw);
    EXPECT_FLOAT_EQ(lap_card_size(plain, true).content_width, 150.0f);
    EXPECT_FLOAT_EQ(hi[0].x - lo[0].x, 150.0f + 12 + 10) << "the contents and the margins";
    EXPECT_GE(hi[1].x - lo[1].x, 172.0f);
    EXPECT_EQ(hi[1].x - lo[1].x, std::ceil(hi[1].x - lo[1].x));
    EXPECT_FLOAT_EQ(hi[1].y - lo[1].y, hi[0].y - lo[0].y) << "a card without a table keeps its room";
    EXPECT_GT(lap_card_size(plain, true).height, lap_card_size(plain, false).height);

    // Ten pixels below the top edge, on the card but off its sector cells, so the click must
    // report no sector.
    const ImVec2 mid((lo[1].x + hi[1].x) / 2, lo[1].y + 10);
    gui.mouse(mid.x, mid.y);
    gui.frame(draw);
    EXPECT_TRUE(r[1].hovered);
    EXPECT_FALSE(r[0].hovered);
    // The press and the release need a frame each. The responses are read right after the release
    // frame, before another draw replaces them.
    gui.mouse(mid.x, mid.y, true);
    gui.frame(draw);
    gui.mouse(mid.x, mid.y, false);
    gui.frame(draw);
    EXPECT_TRUE(r[1].clicked);
    EXPECT_FALSE(r[1].sector);
    EXPECT_FALSE(r[0].clicked);
}

} // namespace
} // namespace vorn
