// The studio's export settings, frame fields and bottom export row, drawn
// headless under a scripted pointer and keyboard.
#include "studio/studio_export_panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/dialog_script.h"
#include "framework/palette.h"
#include "support/language.h"

namespace vorn::studio {
namespace {

// The tests draw one piece of the export panel at a time, or call its text functions directly,
// then compare the stored values and the visible words. Settings and frame fields are edited in
// place through a reference, so the result can be read right after a click or a typed value.
// ExportRow draws the whole bottom row, where a click raises either the start flag or the shared
// cancel flag. No export runs here: a test fills in the running state by hand. The ticked pair is
// passed apart from the lap list, so a case can combine the two freely.
StudioLaps export_laps(std::size_t count, std::optional<std::pair<std::size_t, double>> ticked, bool video = true) {
    StudioLaps l;
    for (std::size_t i = 0; i < count; ++i) l.laps.push_back({"T" + std::to_string(i + 1), 60.0 + double(i)});
    l.ticked = ticked;
    l.has_video = video;
    return l;
}

// A stored rate of 0 means "follow the definition": 4K shows 50 Mb/s while debit_mbps stays 0.
// Once 35 is typed it wins over the default, even after the switch to 720p, whose own default is
// 10.
TEST(StudioExportSettings, BitRateFollowsTheDefinitionUntilTheUserSetsIt) {
    test::LangGuard fr(0);
    ReglagesExport r;
    r.definition = Definition::QuatreK;
    test::DialogScript script([&] { studio_export_settings_ui(r); });
    EXPECT_TRUE(script.shows("50 Mb/s"));
    EXPECT_EQ(export_bitrate_mbps(r), 50u);
    EXPECT_EQ(r.debit_mbps, 0u) << "drawing stores nothing";

    // The position is kept because the text it was found by changes with the first edit, while the
    // field stays in place.
    const ImVec2 field = script.at("50 Mb/s");
    script.type_value(field, "35");
    EXPECT_EQ(r.debit_mbps, 35u);

    // Another definition keeps the bit rate the user chose.
    script.open_list(script.at("4K (3840\u00d72160)"));
    script.click("720p (1280\u00d7720)");
    EXPECT_EQ(r.definition, Definition::Hd720);
    EXPECT_EQ(r.debit_mbps, 35u);
    EXPECT_TRUE(script.shows("35 Mb/s"));

    // Typed or dragged, the stored value stays within 2 … 200.
    struct Case {
        const char* typed;
        std::uint32_t stored;
    };
    // Typing 0 stores 2, so the field cannot bring back the 0 that means "follow the definition".
    for (const Case& c : {Case{"500", 200}, Case{"1", 2}, Case{"0", 2}, Case{"120", 120}}) {
        script.type_value(field, c.typed);
        EXPECT_EQ(r.debit_mbps, c.stored) << c.typed;
    }
    // The drags are long enough to run past both ends: up from the 120 typed last to 200, then
    // down to 2.
    script.drag(field, 4000);
    EXPECT_EQ(r.debit_mbps, 200u);
    script.drag(field, -4000);
    EXPECT_EQ(r.debit_mbps, 2u);
}

// The settings are left at their defaults, so the lists are opened by the default labels. Changing
// the codec and the encoder must leave the rate at 0, still following the definition.
TEST(StudioExportSettings, ChoicesAreStoredAtOnceInEitherLanguage) {
    test::LangGuard en(1);
    ReglagesExport r;
    test::DialogScript script([&] { studio_export_settings_ui(r); });
    EXPECT_TRUE(script.shows("Resolution"));
    EXPECT_TRUE(script.shows("20 Mb/s")) << "HD's default";
    script.open_list(script.at("H.264"));
    script.click("HEVC (H.265)");
    EXPECT_EQ(r.codec, Codec::Hevc);
    script.open_list(script.at("Graphics card"));
    script.click("Processor");
    EXPECT_EQ(r.encodeur, Encodeur::Processeur);
    EXPECT_EQ(r.debit_mbps, 0u);
}

TEST(StudioExportSettings, DefinitionLabelsAndDefaultRates) {
    struct Case {
        Definition d;
        const char* label;
        std::uint32_t mbps;
    };
    for (const Case& c : {Case{Definition::Hd720, "720p (1280\u00d7720)", 10}, Case{Definition::Hd, "HD (1920\u00d71080)", 20},
                          Case{Definition::TroisK, "3K (2880\u00d71620)", 35},
                          Case{Definition::QuatreK, "4K (3840\u00d72160)", 50}}) {
        EXPECT_EQ(definition_label(c.d), c.label);
        EXPECT_EQ(export_bitrate_mbps(ReglagesExport{.definition = c.d}), c.mbps) << c.label;
        // 7 is no definition's default, so getting it back proves that the stored rate was used.
        // The line above leaves debit_mbps at its default of 0 and gets the definition's rate.
        EXPECT_EQ(export_bitrate_mbps(ReglagesExport{.definition = c.d, .debit_mbps = 7}), 7u) << c.label;
    }
}

TEST(StudioFrameFields, ShowPercentagesAndStoreFractionsWithinThePicture) {
    // The four sides differ, so each field can be found by its own percentage: a fraction of 0.125
    // shows as 12.5 %.
    Frame cadre{0.125f, 0.5f, 0.25f, 0.3555556f};
    {
        test::LangGuard fr(0);
        test::DialogScript script([&] { element_frame_fields_ui(cadre); });
        EXPECT_TRUE(script.shows("12,5 %"));
        EXPECT_TRUE(script.shows("largeur"));
        EXPECT_TRUE(script.shows("35,5556 %")) << "no float noise in the field";
    }
    test::LangGuard en(1);
    test::DialogScript script([&] { element_frame_fields_ui(cadre); });
    EXPECT_TRUE(script.shows("12.5 %"));
    EXPECT_TRUE(script.shows("height"));
    // Typed values are percentages cut to 0 … 100 before they are stored: 120 becomes 1.0 and -5
    // becomes 0.0. This edit also takes "12.5 %" off the first field before the same number is
    // typed into another.
    script.type_value(script.at("12.5 %"), "120");
    EXPECT_FLOAT_EQ(cadre[0], 1.0f);
    script.type_value(script.at("25 %"), "-5");
    EXPECT_FLOAT_EQ(cadre[2], 0.0f);
    script.type_value(script.at("50 %"), "12.5");
    EXPECT_FLOAT_EQ(cadre[1], 0.125f);
    // Storing the shown 35.5556 % again would give 0.355556, about 4e-7 away, and EXPECT_FLOAT_EQ
    // allows only about 1.2e-7 here, so a rewrite would fail.
    EXPECT_FLOAT_EQ(cadre[3], 0.3555556f) << "an untouched side is not rewritten";
}

TEST(StudioExportSummary, RangeReadsLapsOnlyWhenTheSessionHasThem) {
    struct Case {
        Plage plage;
        std::size_t laps;
        std::optional<std::pair<std::size_t, double>> ticked;
        const char* fr;
        const char* en;
    };
    // The whole-video range ignores the ticked pair. A laps range without laps reads as the whole
    // video, while laps with none ticked get a text of their own. 125.5 s is 2 × 60 + 5.5, hence
    // 2:05.5.
    const Case cases[] = {
        {Plage::Film, 3, std::pair<std::size_t, double>{2, 125.5}, "film entier", "whole video"},
        {Plage::Tours, 0, std::nullopt, "film entier", "whole video"},
        {Plage::Tours, 3, std::pair<std::size_t, double>{2, 125.5}, "2 tour(s), 2:05,500", "2 lap(s), 2:05.500"},
        {Plage::Tours, 3, std::nullopt, "aucun tour coch\u00e9", "no lap ticked"},
    };
    for (const Case& c : cases) {
        const ReglagesExport r{.plage = c.plage};
        const StudioLaps laps = export_laps(c.laps, c.ticked);
        {
            test::LangGuard fr(0);
            EXPECT_EQ(studio_export_summary(r, laps),
                      std::string("HD (1920\u00d71080) \u00b7 H.264 \u00b7 Carte graphique \u00b7 ") + c.fr);
        }
        test::LangGuard en(1);
        EXPECT_EQ(studio_export_summary(r, laps),
                  std::string("HD (1920\u00d71080) \u00b7 H.264 \u00b7 Graphics card \u00b7 ") + c.en);
    }
}

TEST(StudioExportProgress, RateAndTimeLeft) {
    struct Case {
        std::uint64_t done, total;
        double elapsed;
        const char* fr;
        const char* en;
    };
    // The rate is done / elapsed and the time left is the remaining frames over that rate: 50 / 4
    // = 12.5, then 250 / 12.5 = 20 s. A rate of 0 gives 0 left instead of a division by zero, and
    // a negative elapsed time counts as no rate. With 320 of 300 done, an unsigned 300 - 320 would
    // wrap to a huge number, so the excess must be caught first.
    const Case cases[] = {
        // The first moment: no time passed yet, nothing to divide by.
        {0, 300, 0.0, "Export : 0 / 300 images \u00b7 0,0 i/s \u00b7 reste 0,000",
         "Export: 0 / 300 frames \u00b7 0.0 fps \u00b7 0.000 left"},
        {0, 300, 2.0, "Export : 0 / 300 images \u00b7 0,0 i/s \u00b7 reste 0,000",
         "Export: 0 / 300 frames \u00b7 0.0 fps \u00b7 0.000 left"},
        {50, 300, 4.0, "Export : 50 / 300 images \u00b7 12,5 i/s \u00b7 reste 20,000",
         "Export: 50 / 300 frames \u00b7 12.5 fps \u00b7 20.000 left"},
        // More frames than planned: nothing left, never a negative time.
        {320, 300, 10.0, "Export : 320 / 300 images \u00b7 32,0 i/s \u00b7 reste 0,000",
         "Export: 320 / 300 frames \u00b7 32.0 fps \u00b7 0.000 left"},
        {10, 0, -1.0, "Export : 10 / 0 images \u00b7 0,0 i/s \u00b7 reste 0,000",
         "Export: 10 / 0 frames \u00b7 0.0 fps \u00b7 0.000 left"},
    };
    for (const Case& c : cases) {
        {
            test::LangGuard fr(0);
            EXPECT_EQ(studio_export_progress_text(c.done, c.total, c.elapsed), c.fr);
        }
        test::LangGuard en(1);
        EXPECT_EQ(studio_export_progress_text(c.done, c.total, c.elapsed), c.en);
    }
}

// The callback holds this and reads the members above it, so they must stay declared before script
// and the row must not be moved.
struct ExportRow {
    StudioState s;
    StudioLaps laps = export_laps(0, std::nullopt);
    // The panel raises it on a click and nothing in this struct lowers it again.
    bool start_requested = false;
    // As wide as the studio window's bottom row.
    test::DialogScript script{[this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1180, 80));
        ImGui::Begin("studio_bas_test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        studio_export_panel_ui(s, laps, start_requested);
        ImGui::End();
    }};
};

TEST(StudioExportPanel, IdleRowStartsOnlyWithAVideo) {
    test::LangGuard fr(0);
    ExportRow row;
    row.laps.has_video = false;
    row.script.frame();
    EXPECT_TRUE(row.script.shows("HD (1920\u00d71080) \u00b7 H.264 \u00b7 Carte graphique \u00b7 film entier"));
    EXPECT_FALSE(row.script.shows("Annuler"));
    row.script.click("Exporter\u2026");
    EXPECT_FALSE(row.start_requested) << "no video: the button is disabled";
    // One more frame after the click, so the reason can appear before it is looked for.
    row.script.frame();
    EXPECT_TRUE(row.script.shows("Pas de vid\u00e9o dans la s\u00e9ance.")) << "the disabled button says why";

    row.laps.has_video = true;
    row.script.frame();
    // Filled from the right edge: the button there, the summary left of it.
    const auto button = row.script.box("Exporter\u2026");
    const auto summary = row.script.box("HD (1920\u00d71080)");
    ASSERT_TRUE(button && summary);
    // The window is 1180 wide, so the button's right edge must lie in its last 200 pixels, past x
    // = 980.
    EXPECT_GT(button->max.x, 1180 - 200);
    EXPECT_LT(summary->max.x, button->min.x);
    row.script.click("Exporter\u2026");
    EXPECT_TRUE(row.start_requested);
    // The cancel pointer is null while no export runs, so a null here means the click started
    // nothing itself.
    EXPECT_FALSE(row.s.export_cancel) << "a click only raises the flag";
}

TEST(StudioExportPanel, RunningRowShowsProgressAndCancels) {
    test::LangGuard en(1);
    ExportRow row;
    row.laps.has_video = true;
    // A non-null cancel flag is what puts the row in its running state. It is shared and atomic,
    // so another thread could read it while the panel sets it.
    row.s.export_cancel = std::make_shared<std::atomic<bool>>(false);
    row.s.export_started = std::chrono::steady_clock::now();
    row.s.export_total = 300;
    row.s.export_status = StudioState::ExportStatus{Msg{"Export\u00e9 : a.mp4", "Exported: a.mp4"}, false};
    row.script.frame();
    EXPECT_FALSE(row.script.shows("Export\u2026"));
    // With 0 frames done the rate is 0 however long the test takes, so this text does not depend
    // on the clock.
    EXPECT_TRUE(row.script.shows("Export: 0 / 300 frames \u00b7 0.0 fps \u00b7 0.000 left"));
    EXPECT_TRUE(row.script.shows("Exported: a.mp4")) << "the previous outcome stays until replaced";
    row.script.click("Cancel");
    EXPECT_TRUE(row.s.export_cancel->load());
    EXPECT_FALSE(row.start_requested);
}

// The message is the same in both passes, so the colour can differ only because of the error flag.
// The cancel pointer stays null, which is why the export button is there again.
TEST(StudioExportPanel, StatusLineInTheErrorColourOnlyForAnError) {
    for (const bool error : {false, true}) {
        test::LangGuard fr(0);
        ExportRow row;
        row.s.export_status = StudioState::ExportStatus{Msg{"Disque plein.", "Disk full."}, error};
        row.script.frame();
        const std::optional<test::TextBox> box = row.script.box("Disque plein.");
        ASSERT_TRUE(box);
        const ui::Palette& p = ui::palette();
        EXPECT_EQ(box->col, ui::to_imgui(error ? p.danger : p.text)) << error;
        EXPECT_TRUE(row.script.shows("Exporter\u2026")) << "idle again after the export";
    }
}

} // namespace
} // namespace vorn::studio
