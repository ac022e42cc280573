/*
 * Builds small recordings in memory, merges them with summarize_merge and checks the resulting
 * channel names, time axes, notes and errors, plus the cleaning of source names. Each source goes
 * in as a MergeSource made by source(); what comes back is either a merged dataset with its notes
 * and source names, or an error. The language is state shared between tests: those that compare
 * English text declare an English object first, while the last test declares none and needs French
 * to be in force when it starts.
 */
#include "core/import/merge.h"
#include "support/language.h"
#include "support/channels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn {
namespace {

using test::English;

using test::channel;

// The default axis has three points to match the three-sample channels used in most tests. A
// channel given no times of its own is placed on this axis, so a channel of another length needs
// its own times or a different axis here.
MergeSource source(const std::string& name, std::optional<double> start_utc, std::vector<Channel> channels,
                   double offset_s = 0, std::vector<double> axis = {0, 1, 2}) {
    MergeSource s;
    s.name = name;
    s.offset_s = offset_s;
    s.dataset.start_utc = start_utc;
    s.dataset.time = std::move(axis);
    s.dataset.channels = std::move(channels);
    return s;
}

TEST(SanitizeSourceName, Cases) {
    EXPECT_EQ(sanitize_source_name(" lap:1 "), "lap_1");
    // These bytes are a no-break space, a tab and an ideographic space in UTF-8: trimming covers
    // Unicode blanks, and a name left with nothing falls back to "source".
    EXPECT_EQ(sanitize_source_name("\xC2\xA0\t\xE3\x80\x80"), "source");
    // Each colon becomes its own underscore, since the colon separates source from channel in
    // merged names.
    EXPECT_EQ(sanitize_source_name("a::b"), "a__b");
    EXPECT_EQ(sanitize_source_name(""), "source");
}

TEST(SummarizeMerge, OneSourceWithUtc) {
    English en;
    auto r = summarize_merge({source("run", 1000.0, {channel("speed", {1, 2, 3})})});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dataset.source, "run + 0 source(s)");
    EXPECT_EQ(r->dataset.start_utc, 1000.0);
    // 1000 s after the Unix epoch is 16 min 40 s, hence 00:16:40.
    EXPECT_EQ(r->notes, std::vector<std::string>{"Common origin (earliest UTC): 1970-01-01 00:16:40 UTC."});
    const Channel& ch = r->dataset.channels[0];
    EXPECT_EQ(ch.name, "run:speed");
    EXPECT_EQ(*ch.time, (std::vector<double>{0, 1, 2}));
    // The merged dataset's own axis holds just the first and last times; the full times live on
    // each channel.
    EXPECT_EQ(r->dataset.time, (std::vector<double>{0, 2}));
    EXPECT_TRUE(r->dataset.warnings.empty());
}

TEST(SummarizeMerge, UtcAlignmentAndASourceWithoutClock) {
    English en;
    auto r = summarize_merge({source("a", 1000.0, {channel("x", {1, 2, 3})}),
                              source("b", 1012.5, {channel("y", {1, 2}, std::vector<double>{0, 0.5})}),
                              source("name", std::nullopt, {channel("z", {1})}, 3.0, {0})});
    ASSERT_TRUE(r);
    // Source b starts 1012.5 - 1000 = 12.5 s after the origin, so its own times 0 and 0.5 become
    // 12.5 and 13.0.
    EXPECT_EQ(*r->dataset.channels[1].time, (std::vector<double>{12.5, 13.0}));
    // Without a clock, the manual offset counts from the common origin: 0 + 3.0.
    EXPECT_EQ(*r->dataset.channels[2].time, std::vector<double>{3.0});
    EXPECT_EQ(r->notes, (std::vector<std::string>{
                            "\u201Cname\u201D has no UTC clock: placed at +3.000 s from the start (adjustable).",
                            "Common origin (earliest UTC): 1970-01-01 00:16:40 UTC."}));
    // The bounds run across the sources: 0 comes from a, 13 from the last sample of b.
    EXPECT_EQ(r->dataset.time, (std::vector<double>{0, 13}));
    EXPECT_EQ(r->dataset.source, "a + 2 source(s)");
}

TEST(SummarizeMerge, NoUtcUsesManualOffsets) {
    English en;
    auto r = summarize_merge({source("a", std::nullopt, {channel("x", {1, 2, 3})}, -0.25),
                              source("b", std::nullopt, {channel("y", {1, 2, 3})}, 2)});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->dataset.start_utc);
    // A negative offset is kept as given, so merged times may start below zero.
    EXPECT_EQ(*r->dataset.channels[0].time, (std::vector<double>{-0.25, 0.75, 1.75}));
    EXPECT_EQ(*r->dataset.channels[1].time, (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(r->notes,
              std::vector<std::string>{"No common UTC clock: files aligned at the start (manual offsets)."});
}

// Mended fault: a NaN start time made the shift NaN and so every time of
// that source NaN. A NaN start now counts as no clock.
TEST(SummarizeMerge, NanStartIsNoClock) {
    English en;
    auto r = summarize_merge({source("a", 1000.0, {channel("x", {1, 2, 3})}),
                              source("b", NAN, {channel("y", {1, 2, 3})}, 1.5)});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->dataset.channels[1].time, (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(r->dataset.start_utc, 1000.0);
    EXPECT_EQ(r->notes.size(), 2u);
    auto only_nan = summarize_merge({source("b", NAN, {channel("y", {1, 2, 3})}, 1.5)});
    ASSERT_TRUE(only_nan);
    // With no other clock to lean on, a NaN start must leave the merged start unset, and the
    // manual offset alone places the samples.
    EXPECT_FALSE(only_nan->dataset.start_utc);
    EXPECT_EQ(*only_nan->dataset.channels[0].time, (std::vector<double>{1.5, 2.5, 3.5}));
}

TEST(SummarizeMerge, RepeatedNamesAndPrefixes) {
    // The first name equals the others only once cleaned, so duplicates have to be numbered after
    // sanitizing.
    auto r = summarize_merge({source(" lap:1 ", std::nullopt, {channel("speed", {1, 2, 3})}),
                              source("lap_1", std::nullopt, {channel("speed", {1, 2, 3})}),
                              source("lap_1", std::nullopt, {channel("a:speed", {1, 2, 3})})});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dataset.channels[0].name, "lap_1:speed");
    EXPECT_EQ(r->dataset.channels[1].name, "lap_1 (2):speed");
    // The prefix is put in front of a channel name that already holds a colon, which stays as it
    // is.
    EXPECT_EQ(r->dataset.channels[2].name, "lap_1 (3):a:speed");
    EXPECT_EQ(r->source_names, (std::vector<std::string>{"lap_1", "lap_1 (2)", "lap_1 (3)"}));
}

TEST(SummarizeMerge, MismatchedAndEmptyChannels) {
    auto r = summarize_merge({source("s", std::nullopt, {channel("odd", {1, 2, 3, 4, 5}, std::vector<double>{0, 1, 2, 3}),
                                                          channel("empty", {})},
                                     2)});
    ASSERT_TRUE(r);
    // Five values against four times: the result still has one time per value, 0 to 4 in steps of
    // 1 s, plus the offset of 2.
    EXPECT_EQ(*r->dataset.channels[0].time, (std::vector<double>{2, 3, 4, 5, 6}));
    // A channel without samples still gets a time axis, an empty one, so the pointer can be
    // dereferenced.
    EXPECT_TRUE(r->dataset.channels[1].time->empty());
    EXPECT_EQ(r->dataset.time, (std::vector<double>{2, 6}));

    auto hollow = summarize_merge({source("s", std::nullopt, {channel("empty", {})})});
    ASSERT_TRUE(hollow);
    // When no channel has a sample, the axis still spans a tiny positive length rather than
    // collapsing to one point.
    EXPECT_EQ(hollow->dataset.time, (std::vector<double>{0, 1e-6}));
}

TEST(SummarizeMerge, ComputedChannelsArriveAsPlainCopies) {
    Channel v = channel("speed2", {1, 2, 3});
    v.formula = "speed*2";
    v.is_virtual = true;
    v.cal = ChannelCal{2, 1, "km/h"};
    v.filter = Filter::low_pass(5);
    auto r = summarize_merge({source("s", std::nullopt, {v})});
    ASSERT_TRUE(r);
    const Channel& m = r->dataset.channels[0];
    // The formula refers to "speed", but merged channels carry a source prefix, so the copy keeps
    // the computed values and drops the formula.
    EXPECT_FALSE(m.formula);
    EXPECT_FALSE(m.is_virtual);
    // Calibration and filter travel as settings beside the values, which stay unchanged; baking
    // them in as well would apply them twice.
    EXPECT_EQ(m.cal, v.cal);
    EXPECT_EQ(m.filter, v.filter);
    EXPECT_EQ(m.values, v.values);
}

// The note names the formula channels of the sources, which now hold fixed
// values; recorded channels and the ones the program adds on opening
// (distance, GPS accelerations: computed, but from no formula) are not
// named, and a long list is cut.
TEST(SummarizeMerge, NoteNamesTheFormulaChannelsKeptAsValues) {
    English en;
    // Makes the two kinds of computed channel the note must tell apart: one with a formula, or one
    // merely flagged virtual.
    const auto computed = [](const char* name, bool with_formula) {
        Channel c = channel(name, {1, 2, 3});
        if (with_formula) c.formula = "speed / 3.6";
        else c.is_virtual = true;
        return c;
    };
    auto r = summarize_merge({source("base", std::nullopt, {channel("speed", {1, 2, 3})}),
                              source("step2", std::nullopt,
                                     {channel("speed", {1, 2, 3}), computed("speed_ms", true),
                                      computed("gps_a_lat", false), computed("distance", false)})});
    ASSERT_TRUE(r);
    // Three channels of step2 are computed, yet the count is 1 because only speed_ms has a
    // formula.
    EXPECT_EQ(r->notes.back(), "1 computed channel(s) kept as values, without their formula: step2:speed_ms.");

    std::vector<Channel> many;
    for (int i = 0; i < 8; ++i) many.push_back(computed(("f" + std::to_string(i)).c_str(), true));
    r = summarize_merge({source("s", std::nullopt, many)});
    ASSERT_TRUE(r);
    // The count gives all 8, while the list stops after six names and an ellipsis; the final full
    // stop ends the sentence.
    EXPECT_EQ(r->notes.back(), "8 computed channel(s) kept as values, without their formula: s:f0, s:f1, s:f2, "
                               "s:f3, s:f4, s:f5, \u2026.");

    for (const Channel& only : {channel("speed", {1}), computed("gps_a_long", false)}) {
        r = summarize_merge({source("s", std::nullopt, {only})});
        ASSERT_TRUE(r);
        for (const std::string& note : r->notes) EXPECT_EQ(note.find("computed"), std::string::npos) << note;
    }

    set_language(0);
    r = summarize_merge({source("s", std::nullopt, {computed("v", true)})});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes.back(), "1 canal(aux) calcul\u00e9(s) gard\u00e9(s) en valeurs, sans leur formule : s:v.");
}

TEST(SummarizeMerge, Failures) {
    English en;
    EXPECT_EQ(summarize_merge({}).error().en, "No source to merge.");
    // A source with no channel is refused, unlike one whose only channel is empty, which merges.
    EXPECT_EQ(summarize_merge({source("a", 5.0, {})}).error().en, "The sources contain no channel.");
    // The en field was read directly above; text() follows the current language, so the switch
    // must come before it.
    set_language(0);
    EXPECT_EQ(summarize_merge({}).error().text(), "Aucune source à fusionner.");
}

TEST(SummarizeMerge, FrenchNotesAndUnrepresentableOrigin) {
    // A start of 1e300 s is finite, so it counts as a clock, but no calendar date can express it:
    // the merge succeeds and the origin note has an empty date.
    auto r = summarize_merge({source("a", 1e300, {channel("x", {1})}, 0, {0}),
                              source("b", std::nullopt, {channel("y", {1})}, -0.25, {0})});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes, (std::vector<std::string>{
                            "\u00AB b \u00BB n'a pas d'horloge UTC : placée à -0.250 s du début (réglable).",
                            "Origine commune (UTC la plus ancienne) : ."}));
}

} // namespace
} // namespace vorn
