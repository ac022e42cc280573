/*
 * Tests how formula channels of a Dataset are computed from its other channels. Each test fills a
 * small recording in memory, calls recompute_virtual_channels, which writes the results into the
 * channels and returns indices of formula channels, and then reads the channels back. Channels are
 * addressed by position, so the order in which a test adds them matters. The formula_cycles
 * functions look at the same Dataset for formulas that read themselves and put them into words.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/formula/computed_channels.h"
#include "base/numbers.h"

namespace vorn {
namespace {

std::vector<double> scaled_ramp(std::size_t n, double step, double scale = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) * step * scale;
    return v;
}

// Without `time` the channel lies on the dataset's axis, one value per axis stamp. With it, the
// channel has a time base of its own.
Channel recorded(std::string name, std::vector<double> values, std::optional<std::vector<double>> time = {}) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.time = std::move(time);
    return c;
}

// The channel starts without values or stamps; a test that needs stored ones assigns them
// afterwards.
Channel formula(std::string name, std::string text) {
    Channel c;
    c.name = std::move(name);
    c.formula = std::move(text);
    return c;
}

// A 1 s recording at 10 Hz on the dataset axis.
Dataset axis_recording() {
    Dataset ds;
    // Eleven stamps, since both ends count: 0.0 to 1.0 s. Results on the axis are therefore
    // expected to have 11 values.
    ds.time = scaled_ramp(11, 0.1);
    return ds;
}

TEST(ComputedChannels, NothingToDoWithoutFormulas) {
    Dataset ds = axis_recording();
    ds.channels.push_back(recorded("x", scaled_ramp(11, 1)));
    EXPECT_TRUE(recompute_virtual_channels(ds).empty());
    EXPECT_EQ(ds.channels[0].values, scaled_ramp(11, 1));
}

// With no channel to take a time base from, the result gets one value per axis stamp, even for a
// constant. `time` in a formula is the stamp in seconds, so sample 3 is taken at 0.3 s.
TEST(ComputedChannels, FormulaWithoutChannelsUsesTheRecordingAxis) {
    Dataset ds = axis_recording();
    ds.channels.push_back(formula("k", "2 * pi"));
    ds.channels.push_back(formula("s", "sin(2 * pi * time)"));
    EXPECT_EQ(recompute_virtual_channels(ds), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(ds.channels[0].values, std::vector<double>(11, 2 * M_PI));
    EXPECT_FALSE(ds.channels[0].time.has_value());
    ASSERT_EQ(ds.channels[1].values.size(), 11u);
    EXPECT_NEAR(ds.channels[1].values[3], std::sin(2 * M_PI * 0.3), 1e-12);
}

// The 100 Hz channel gives the base, and the 10 Hz one is interpolated onto it. As a = 10 t and b
// = t, the sum must be 11 t at each of the 101 stamps, also between the samples of a.
TEST(ComputedChannels, MixedRatesUseTheFasterTimeBase) {
    Dataset ds = axis_recording();
    ds.channels.push_back(recorded("a", scaled_ramp(11, 0.1, 10.0), scaled_ramp(11, 0.1)));   // 10 Hz, a = 10 t
    ds.channels.push_back(recorded("b", scaled_ramp(101, 0.01, 1.0), scaled_ramp(101, 0.01))); // 100 Hz, b = t
    ds.channels.push_back(formula("sum", "a + b"));
    recompute_virtual_channels(ds);
    const Channel& sum = ds.channels[2];
    ASSERT_TRUE(sum.time.has_value());
    EXPECT_EQ(*sum.time, *ds.channels[1].time);
    ASSERT_EQ(sum.values.size(), 101u);
    for (std::size_t i = 0; i < 101; ++i) EXPECT_NEAR(sum.values[i], 11.0 * (*sum.time)[i], 1e-9) << i;

    // Equal sample counts: the channel named later in the text gives the base.
    ds.channels.push_back(recorded("c", scaled_ramp(11, 0.1), scaled_ramp(11, 0.1, 0.5))); // 20 Hz over 0.5 s
    // Both channels have 11 samples, a at 10 Hz and c at 20 Hz, so the higher rate does not settle
    // the tie. Swapping the two names is enough to change the time base. With c as the base,
    // sample 10 lies at 0.5 s, where a is 5 and c is 1.
    ds.channels[2].formula = "c + a";
    recompute_virtual_channels(ds);
    EXPECT_EQ(*ds.channels[2].time, *ds.channels[0].time);
    ds.channels[2].formula = "a + c";
    recompute_virtual_channels(ds);
    EXPECT_EQ(*ds.channels[2].time, *ds.channels[3].time);
    // c spans only half a second: a resampled onto it, c read as it is.
    EXPECT_NEAR(ds.channels[2].values[10], 5.0 + 1.0, 1e-9);
}

TEST(ComputedChannels, ReferencesAreReadCalibratedAndFiltered) {
    Dataset ds = axis_recording();
    ds.channels.push_back(recorded("raw", std::vector<double>(11, 2.0)));
    // Calibration multiplies first and then adds: 2 * 3 + 1 = 7.
    ds.channels.back().cal = ChannelCal{3.0, 1.0, "bar"};
    ds.channels.push_back(recorded("noisy", {0, 10, 0, 10, 0, 10, 0, 10, 0, 10, 0}));
    ds.channels.back().filter = Filter::moving_average(200); // ±0.1 s: three samples
    // `0 * noisy` brings in a second, filtered reference without changing the sum.
    ds.channels.push_back(formula("f", "raw + 0 * noisy"));
    ds.channels.push_back(formula("g", "noisy"));
    recompute_virtual_channels(ds);
    EXPECT_EQ(ds.channels[2].values, std::vector<double>(11, 7.0));
    // Sample 1 averages 0, 10 and 0. Sample 0 has no left neighbour and averages only 0 and 10,
    // which gives 5.
    EXPECT_NEAR(ds.channels[3].values[1], 10.0 / 3.0, 1e-12);
    EXPECT_NEAR(ds.channels[3].values[0], 5.0, 1e-12);
    EXPECT_EQ(ds.channels[1].values[1], 10.0); // stored samples stay raw
}

// The first pass leaves 101 values and a time base taken from `fast`. Once that channel is gone,
// both must be replaced, or the old result would pass for a current one. Erasing it also moves the
// formula channel from index 1 to 0, which is the index the second call returns.
TEST(ComputedChannels, FormulaNamingARemovedChannelBecomesNaNOnTheAxis) {
    Dataset ds = axis_recording();
    ds.channels.push_back(recorded("fast", scaled_ramp(101, 0.01), scaled_ramp(101, 0.01)));
    ds.channels.push_back(formula("double", "fast * 2"));
    recompute_virtual_channels(ds);
    ASSERT_EQ(ds.channels[1].values.size(), 101u);
    ds.channels.erase(ds.channels.begin());
    EXPECT_EQ(recompute_virtual_channels(ds), (std::vector<std::size_t>{0}));
    const Channel& ch = ds.channels[0];
    EXPECT_FALSE(ch.time.has_value());
    ASSERT_EQ(ch.values.size(), 11u);
    for (double v : ch.values) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(ch.formula, "fast * 2"); // the channel and its formula stay
}

// c stands before b in the list but reads it, so the returned order is b (1), then c (0). At
// sample 4, x is 4, b is 5 and c is 10; going by list order, c would have been computed before b
// had any values.
TEST(ComputedChannels, DependenciesComeFirst) {
    Dataset ds = axis_recording();
    ds.channels.push_back(formula("c", "b * 2"));
    ds.channels.push_back(formula("b", "x + 1"));
    ds.channels.push_back(recorded("x", scaled_ramp(11, 1)));
    EXPECT_EQ(recompute_virtual_channels(ds), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(ds.channels[0].values[4], 10.0);
    EXPECT_TRUE(formula_cycles(ds).empty());
    EXPECT_FALSE(formula_cycles_note(ds));
}

// Also requires that the channel has no stamps of its own, because a NaN result belongs on the
// dataset's axis.
bool all_nan(const Channel& c, std::size_t n) {
    return c.values.size() == n && !c.time && std::all_of(c.values.begin(), c.values.end(), [](double v) {
               return std::isnan(v);
           });
}

// Formulas that read themselves, directly or through others, would start
// from their last result at every recomputation. They are not recomputed:
// each keeps the values it holds (a file's), however often the recording is
// recomputed, one without values gets NaN on the axis, and the rest is
// computed as usual, reading the ring's values as they stand.
TEST(ComputedChannels, FormulasReadingThemselvesKeepTheirValues) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> formulas; // after "x", a recorded ramp 0, 1, … 10
        std::vector<std::string> rings;                            // as the note names them
        std::vector<std::pair<std::string, double>> at_five;       // channel → value at sample 5 (NaN: none)
    };
    // A ring is written from its first channel in list order, each arrow pointing to the channel
    // that is read, and ends with the name it began with. `out` reads a ring without being part of
    // it, so it is computed from the held value: 7 + 1 = 8. `fine` has nothing to do with the ring
    // and gives 5 * 2 = 10.
    const std::vector<Case> cases = {
        {"two read each other", {{"bcA", "cB + 1"}, {"cB", "bcA * 2"}}, {"bcA \u2192 cB \u2192 bcA"},
         {{"bcA", 7}, {"cB", 7}}},
        {"a formula naming itself", {{"n", "n + 1"}}, {"n \u2192 n"}, {{"n", 7}}},
        {"a cap on itself", {{"v", "min(v, 300)"}}, {"v \u2192 v"}, {{"v", 7}}},
        {"a ring of three and two outside, one reading it",
         {{"p", "q"}, {"q", "r + x"}, {"r", "p"}, {"out", "q + 1"}, {"fine", "x * 2"}},
         {"p \u2192 q \u2192 r \u2192 p"},
         {{"p", 7}, {"q", 7}, {"r", 7}, {"out", 8}, {"fine", 10}}},
        {"two rings", {{"a", "b"}, {"b", "a"}, {"c", "c * 2"}}, {"a \u2192 b \u2192 a", "c \u2192 c"},
         {{"a", 7}, {"b", 7}, {"c", 7}}},
    };
    for (const Case& c : cases) {
        Dataset ds = axis_recording();
        ds.channels.push_back(recorded("x", scaled_ramp(11, 1)));
        for (const auto& [name, text] : c.formulas) {
            ds.channels.push_back(formula(name, text));
            // Eleven values make a full series for this axis. A shorter one would not be kept, as
            // the next test shows.
            ds.channels.back().values.assign(11, 7.0); // what a file stored
        }
        std::vector<std::string> rings;
        // formula_cycles gives each ring in a form that formula_cycle_text turns into names. The
        // comparison covers the order of the rings as well as their text.
        for (const auto& ring : formula_cycles(ds)) rings.push_back(formula_cycle_text(ds, ring));
        EXPECT_EQ(rings, c.rings) << c.what;

        // One pass could hide a slow drift. If `n + 1` were recomputed from its own result, three
        // passes would take it from 7 to 10.
        for (int pass = 0; pass < 3; ++pass) recompute_virtual_channels(ds);
        for (const auto& [name, want] : c.at_five) {
            // The lookup result is used unchecked, so each name in `at_five` must be a channel of
            // its case.
            const Channel& ch = ds.channels[*ds.find_channel(name)];
            ASSERT_EQ(ch.values.size(), 11u) << c.what << ": " << name;
            EXPECT_EQ(ch.values[5], want) << c.what << ": " << name;
            EXPECT_TRUE(ch.formula) << c.what << ": the formula stays for the user to mend";
        }

        const std::optional<Msg> note = formula_cycles_note(ds);
        ASSERT_TRUE(note) << c.what;
        // One note covers all rings of a recording, so each ring is searched for inside the text,
        // in French and in English.
        for (const std::string& ring : c.rings) {
            EXPECT_NE(note->fr.find(ring), std::string::npos) << note->fr;
            EXPECT_NE(note->en.find(ring), std::string::npos) << note->en;
        }
    }
}

// A ring without a full series of its own (a layout's new formula, values
// cut short) has nothing to keep: NaN on the recording's axis, every time.
TEST(ComputedChannels, RingWithoutValuesGetsNaN) {
    for (std::size_t held : {0u, 4u}) {
        Dataset ds = axis_recording();
        ds.channels.push_back(formula("n", "n + 1"));
        ds.channels.back().values.assign(held, 3.0);
        // These two stamps do not fit the axis. They must be dropped along with the values, which
        // all_nan checks.
        ds.channels.back().time = std::vector<double>{0.0, 0.5};
        for (int pass = 0; pass < 2; ++pass) recompute_virtual_channels(ds);
        EXPECT_TRUE(all_nan(ds.channels[0], 11)) << held;
    }
}

// Compares the full sentences, where the test above looks only for the ring inside them. The note
// is built without a recomputation before it, from the formulas alone.
TEST(ComputedChannels, RingNoteInBothLanguages) {
    Dataset ds = axis_recording();
    ds.channels.push_back(formula("bcA", "cB + 1"));
    ds.channels.push_back(formula("cB", "bcA * 2"));
    EXPECT_EQ(formula_cycles_note(ds),
              (Msg{"Formules circulaires non recalcul\u00e9es : bcA \u2192 cB \u2192 bcA.",
                   "Circular formulas not recomputed: bcA \u2192 cB \u2192 bcA."}));
}

// x has 3 values for 11 stamps, and the result still covers the whole axis. Sample 2 is 3 + 1 = 4;
// from sample 3 on x has nothing to read, and its last value is not carried forward.
TEST(ComputedChannels, ShortChannelOnTheAxisIsPaddedWithNaN) {
    Dataset ds = axis_recording();
    ds.channels.push_back(recorded("x", {1, 2, 3}));
    ds.channels.push_back(recorded("y", std::vector<double>(11, 1.0)));
    ds.channels.push_back(formula("f", "x + y"));
    recompute_virtual_channels(ds);
    const auto& v = ds.channels[2].values;
    ASSERT_EQ(v.size(), 11u);
    EXPECT_EQ(v[2], 4.0);
    EXPECT_TRUE(std::isnan(v[3]));
}

} // namespace
} // namespace vorn
