/*
 * Checks the rows a command palette offers and the action behind each one. palette_entries takes
 * an optional recording, its laps and the compared files, and returns two parallel vectors,
 * commands and actions, so a row has the same index in both. Rows come in a fixed order:
 * application actions, zoom entries, laps, the open recording, compared files, then channels, with
 * kFixed marking where the variable part begins. palette_choice turns a picked index back into its
 * action. Tests that compare translated row texts first pin the global language flag through
 * Language.
 */
#include "app/palette_entries.h"

#include <gtest/gtest.h>

#include "base/i18n.h"

namespace vorn {
namespace {

using namespace palette_action;

// Saves the global language flag and restores it on scope exit, even when a failed ASSERT returns
// early, so no test leaks its language into the next. The expectations below pair 0 with French
// and 1 with English.
struct Language {
    explicit Language(std::uint8_t flag) : before(language_flag.load()) { set_language(flag); }
    ~Language() { set_language(before); }
    std::uint8_t before;
};

// The end is a fixed 60 s after the start, whatever the next lap does: lap(1, 0) ends at 60
// although the following one may start at 61.25. Only the start matters to the rows tested here.
Lap lap(std::uint64_t number, double start, bool zero = false) { return {number, start, start + 60, zero}; }

Channel palette_channel(std::string name, std::vector<double> time, std::string unit = "") {
    Channel ch;
    ch.name = std::move(name);
    // Sized before `time` is moved from on the next line; the other way round the size would no
    // longer be reliable.
    ch.values.assign(time.size(), 1.0);
    ch.time = std::move(time);
    // An empty unit leaves the channel with no calibration at all, while a blank one such as " "
    // still creates it. The two cases reach the detail text by different routes.
    if (!unit.empty()) ch.cal = ChannelCal{1.0, 0.0, std::move(unit)};
    return ch;
}

// One channel per kind of row: a plain one sampled every 0.1 s, a virtual one without formula
// every 0.5 s, and a virtual one with a formula.
Dataset recording() {
    Dataset ds;
    ds.source = "/data/séance 3.csv";
    ds.time = {0, 1, 2};
    ds.channels.push_back(palette_channel("speed", {0, 0.1, 0.2, 0.3}, "km/h"));
    Channel v = palette_channel("dist", {0, 0.5, 1.0});
    v.is_virtual = true;
    ds.channels.push_back(std::move(v));
    Channel f = palette_channel("ratio", {0}, " ");  // one sample: no rate, blank unit
    f.is_virtual = true;
    f.formula = "a/b";
    ds.channels.push_back(std::move(f));
    return ds;
}

// Rows after the 26 actions and the 3 zoom entries.
constexpr std::size_t kFixed = kAppActionCount + 3;

TEST(PaletteEntries, WithNothingOpenOnlyActionsZoomAndComparedFiles) {
    const Language fr(0);
    std::vector<CompareFile> files(2);
    files[0].recording.source = "/x/autre.vbo";
    files[1].recording.source = "sans chemin";
    const PaletteEntries e = palette_entries({nullptr, {}, files});
    // These are ASSERTs because the loops below index both vectors up to kFixed + 2; a short
    // vector would be read past its end.
    ASSERT_EQ(e.commands.size(), e.actions.size());
    ASSERT_EQ(e.commands.size(), kFixed + 2);
    for (std::size_t i = 0; i < kAppActionCount; ++i) {
        // An action's row index is its enum value. Other tests rely on this when they cast an
        // AppAction to find its row.
        EXPECT_EQ(e.actions[i], PaletteAction(static_cast<AppAction>(i)));
        EXPECT_EQ(e.commands[i].group, "Actions");
        EXPECT_TRUE(e.commands[i].id.empty());
        EXPECT_FALSE(e.commands[i].search_only);
        EXPECT_FALSE(e.commands[i].prefix);
    }
    EXPECT_EQ(e.actions[kAppActionCount], PaletteAction(Zoom{"vorn.zoom.in"}));
    EXPECT_EQ(e.commands[kAppActionCount + 2].id, "vorn.zoom.reset");
    EXPECT_EQ(e.actions[kAppActionCount + 2], PaletteAction(Zoom{"vorn.zoom.reset"}));
    for (std::size_t i = 0; i < 2; ++i) {
        const ui::Command& c = e.commands[kFixed + i];
        EXPECT_EQ(c.label, i == 0 ? "autre.vbo" : "sans chemin");
        EXPECT_EQ(c.shortcut, "comparaison");
        EXPECT_EQ(c.group, "Fichiers");
        EXPECT_EQ(c.prefix, std::optional<char32_t>(U'@'));
        EXPECT_TRUE(c.search_only);
        EXPECT_EQ(e.actions[kFixed + i], PaletteAction(ShowFile{EntrySource::File, i}));
    }
}

TEST(PaletteEntries, ActionLabelsAndIconsInBothLanguages) {
    struct Case {
        AppAction action;
        const char* fr;
        const char* en;
        const char* icon;
    };
    const Case cases[] = {
        {AppAction::OpenFile, "Ouvrir un fichier…", "Open a file…", "folder-open"},
        {AppAction::GpsMap, "Carte GPS", "GPS map", "map"},
        {AppAction::GpsAccelerations, "Accélérations GPS (repère véhicule)", "GPS accelerations (vehicle frame)", "gauge"},
        {AppAction::EngineSpeedFromSound, "Estimation du régime (son)", "Engine speed from sound", "gauge"},
        {AppAction::DeltaTimeByGps, "Écart de temps (par point GPS)", "Delta-time (by GPS point)", "map-pin"},
        {AppAction::CompareMode, "Mode Comparaison", "Compare mode", "git-compare-arrows"},
        {AppAction::ThemeNight, "Thème Stintbook Nuit", "Stintbook Night theme", "moon"},
        {AppAction::ThemePaper, "Thème Stintbook Papier", "Stintbook Paper theme", "sun"},
        {AppAction::MapTilerKey, "Clé MapTiler…", "MapTiler key…", "key-round"},
        {AppAction::FusionDock, "Fusion (Kalman)…", "Fusion (Kalman)…", "sigma"},
        {AppAction::GpsAlignment, "Recalage GPS (DGNSS)…", "GPS alignment (DGNSS)…", "satellite-dish"},
    };
    for (std::uint8_t lang : {0, 1}) {
        const Language l(lang);
        // Built again on each pass, after the flag is set, because the labels compared below must
        // come out in that pass's language.
        const PaletteEntries e = palette_entries({});
        for (const Case& k : cases) {
            const ui::Command& c = e.commands[static_cast<std::size_t>(k.action)];
            EXPECT_EQ(c.label, lang ? k.en : k.fr);
            // The icon is a C string, so its characters are compared rather than its address.
            EXPECT_STREQ(c.icon, k.icon) << k.en;
            EXPECT_EQ(c.group, "Actions");
        }
    }
}

// The first lap reads "Lap 0" when flagged as lap zero and "OUT" otherwise, and the last one reads
// "IN". Those between show one less than their stored number: lap 2 reads "Lap 1" in both lists.
TEST(PaletteEntries, LapRowsPrefixLapZeroAndNumberedLapsOnly) {
    const std::vector<Lap> laps = {lap(1, 0.0, true), lap(2, 61.25), lap(3, 121.04), lap(4, 190.0)};
    const std::vector<Lap> with_out = {lap(1, 0.0), lap(2, 61.25), lap(3, 121.04)};
    struct Case {
        std::uint8_t lang;
        const std::vector<Lap>* laps;
        std::vector<std::string> labels;
        std::vector<std::string> details;
    };
    // Starts are shown with one decimal, 61.25 as 61.2 and 121.04 as 121.0, with a decimal comma
    // in French.
    const Case cases[] = {
        {0, &laps, {"Tour 0", "Tour 1", "Tour 2", "IN"}, {"t = 0,0 s", "t = 61,2 s", "t = 121,0 s", "t = 190,0 s"}},
        {1, &laps, {"Lap 0", "Lap 1", "Lap 2", "IN"}, {"t = 0.0 s", "t = 61.2 s", "t = 121.0 s", "t = 190.0 s"}},
        {1, &with_out, {"OUT", "Lap 1", "IN"}, {"t = 0.0 s", "t = 61.2 s", "t = 121.0 s"}},
    };
    for (const Case& k : cases) {
        const Language l(k.lang);
        const PaletteEntries e = palette_entries({nullptr, *k.laps, {}});
        ASSERT_EQ(e.commands.size(), kFixed + k.laps->size());
        for (std::size_t i = 0; i < k.laps->size(); ++i) {
            const ui::Command& c = e.commands[kFixed + i];
            EXPECT_EQ(c.label, k.labels[i]);
            EXPECT_EQ(c.shortcut, k.details[i]);
            EXPECT_EQ(c.group, k.lang ? "Laps" : "Tours");
            EXPECT_STREQ(c.icon, "flag");
            EXPECT_EQ(c.prefix, std::optional<char32_t>(U'#'));
            EXPECT_TRUE(c.search_only);
            // The action keeps the exact start, so choosing the row that shows 61.2 moves the
            // cursor to 61.25.
            EXPECT_EQ(e.actions[kFixed + i], PaletteAction(MoveCursor{(*k.laps)[i].start}));
        }
    }
}

TEST(PaletteEntries, OpenRecordingAddsItsFileRowThenChannels) {
    const Language en(1);
    const Dataset ds = recording();
    std::vector<CompareFile> files(1);
    files[0].recording.source = "/x/b.csv";
    const std::vector<Lap> laps = {lap(1, 0)};
    const PaletteEntries e = palette_entries({&ds, laps, files});
    // One lap, two files and three channels follow the fixed rows: the lap at kFixed, the open
    // recording at +1, the compared file at +2 and the channels from +3.
    ASSERT_EQ(e.commands.size(), kFixed + 1 + 2 + 3);
    const ui::Command& current = e.commands[kFixed + 1];
    EXPECT_EQ(current.label, "séance 3.csv");
    EXPECT_EQ(current.shortcut, "current");
    EXPECT_EQ(current.group, "Files");
    EXPECT_EQ(e.actions[kFixed + 1], PaletteAction(ShowFile{EntrySource::Recording, 0}));
    // The index counts within its source. Both file rows carry 0, and only EntrySource tells them
    // apart.
    EXPECT_EQ(e.actions[kFixed + 2], PaletteAction(ShowFile{EntrySource::File, 0}));

    struct Want {
        const char* label;
        const char* icon;
        const char* detail;
    };
    // Steps of 0.1 s give 10 Hz and steps of 0.5 s give 2 Hz. A single sample has no interval to
    // measure, and its blank unit is dropped too, so that detail is empty rather than spaces.
    const Want want[] = {{"speed", "chart-line", "10 Hz  km/h"}, {"dist", "sigma", "2 Hz"}, {"ratio", "square-function", ""}};
    for (std::size_t i = 0; i < 3; ++i) {
        const ui::Command& c = e.commands[kFixed + 3 + i];
        EXPECT_EQ(c.label, want[i].label);
        EXPECT_STREQ(c.icon, want[i].icon);
        EXPECT_EQ(c.shortcut, want[i].detail);
        EXPECT_EQ(c.group, "Channels");
        EXPECT_FALSE(c.prefix);
        EXPECT_TRUE(c.search_only);
        EXPECT_EQ(e.actions[kFixed + 3 + i], PaletteAction(OpenChannel{i}));
    }
}

// The channel panel's rate text, trimmed: an estimate a hair off a round rate
// reads as that rate.
TEST(PaletteEntries, ChannelDetailRateForms) {
    struct Case {
        double rate;
        const char* unit;
        const char* want;
    };
    // A rate of zero or below is left out, leaving the unit alone or nothing. The two-space gap
    // appears only when both parts are present, and 0.5 keeps two decimals where whole rates show
    // none.
    const Case cases[] = {
        {100.0, "km/h", "100 Hz  km/h"}, {5.000000000000284, "", "5 Hz"}, {99.99999, "", "100 Hz"},
        {0.5, "bar", "0.50 Hz  bar"},    {0.0, "m", "m"},                  {-3.0, "", ""},
        {1.0, "", "1 Hz"},
    };
    for (const Case& k : cases) EXPECT_EQ(palette_channel_detail(k.rate, k.unit), k.want) << k.rate;
}

// Row kFixed + 1 is the second lap, hence 61.5. No choice, or an index equal to the row count (the
// first one past the end), gives no action instead of an out-of-range read.
TEST(PaletteEntries, ChoiceReturnsTheActionOfTheChosenRow) {
    const std::vector<Lap> laps = {lap(1, 0), lap(2, 61.5), lap(3, 121)};
    const PaletteEntries e = palette_entries({nullptr, laps, {}});
    EXPECT_EQ(palette_choice(e, static_cast<std::size_t>(AppAction::CompareMode)),
              std::optional<PaletteAction>(AppAction::CompareMode));
    EXPECT_EQ(palette_choice(e, kFixed + 1), std::optional<PaletteAction>(MoveCursor{61.5}));
    EXPECT_FALSE(palette_choice(e, std::nullopt));
    EXPECT_FALSE(palette_choice(e, e.actions.size()));
}

} // namespace
} // namespace vorn
