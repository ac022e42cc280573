// What the application does with the glossary dialog's files and the vehicle
// profile's request: exports and imports reach the glossary or the error line,
// never half; the profile's figures stay within their ranges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/session_dialogs.h"
#include "app_fixture.h"
#include "core/io/atomic_file.h"
#include "dialog_script.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Adds nothing to the shared fixture but a suite name of its own; `dir`, where the tests put their
// files, comes from that fixture.
class AppDialogFiles : public test::AppTest {};

TEST_F(AppDialogFiles, ExportWritesTheGlossaryAndImportMergesAFile) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // Held by reference, so the checks after the import read the live glossary and not a copy
    // taken before it.
    auto& glossary = app.channel_panel().glossary;
    glossary = {{"rpm", "R\u00e9gime"}, {"brake", "Frein"}};
    const fs::path out = dir / "glossaire.json";
    app.take_chooser_answer(ChooserFor::ExportGlossary, out);
    EXPECT_FALSE(app.status().error);
    // The whole text is compared: the entries come out in key order, brake before rpm although rpm
    // was given first, and no newline ends the file.
    EXPECT_EQ(read_file_text(out).value(),
              "[\n  {\n    \"channel\": \"brake\",\n    \"description\": \"Frein\"\n  },\n"
              "  {\n    \"channel\": \"rpm\",\n    \"description\": \"R\u00e9gime\"\n  }\n]");

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // import reads it.
    std::ofstream(dir / "in.json") << R"([{"channel": "rpm", "description": "a"}, {"channel": "tps", "description": "b"},
                                          {"channel": "rpm", "description": "c"}])";
    app.take_chooser_answer(ChooserFor::ImportGlossary, dir / "in.json");
    EXPECT_FALSE(app.status().error);
    // brake is absent from the file and stays, tps is added, and rpm, listed twice, takes its last
    // description, "c".
    EXPECT_EQ(glossary, (std::map<std::string, std::string>{{"brake", "Frein"}, {"rpm", "c"}, {"tps", "b"}}));

    // Cancelled choosers change nothing.
    app.take_chooser_answer(ChooserFor::ImportGlossary, std::nullopt);
    app.take_chooser_answer(ChooserFor::ExportGlossary, std::nullopt);
    EXPECT_EQ(glossary.size(), 3u);
}

TEST_F(AppDialogFiles, FailuresAreSaidOnTheErrorLineAndChangeNothing) {
    struct Case {
        const char* what;
        ChooserFor purpose;
        fs::path path;
        const char* content;  // written first when not null
        const char* said;     // part of the French error
    };
    // The cut file holds one whole entry before the break, so an import that applied entries as it
    // read them would turn rpm into "new". The object is valid JSON but not a list of entries.
    const Case cases[] = {
        {"export into a missing folder", ChooserFor::ExportGlossary, dir / "missing" / "g.json", nullptr,
         "Export du glossaire impossible"},
        {"import of a missing file", ChooserFor::ImportGlossary, dir / "absent.json", nullptr,
         "Import du glossaire impossible"},
        {"import cut short after a good entry", ChooserFor::ImportGlossary, dir / "cut.json",
         R"([{"channel": "rpm", "description": "new"}, {"channel": "x")", "Fichier glossaire \u00ab cut.json \u00bb"},
        {"import of an object", ChooserFor::ImportGlossary, dir / "obj.json", R"({"channel": "rpm"})",
         "Fichier glossaire \u00ab obj.json \u00bb"},
    };
    for (const Case& c : cases) {
        // A new application for each case, so an error left by one case cannot satisfy the next.
        App app(test::prefs_hiding_about(), std::nullopt);
        app.channel_panel().glossary = {{"rpm", "old"}};
        if (c.content) std::ofstream(c.path) << c.content;
        app.take_chooser_answer(c.purpose, c.path);
        ASSERT_TRUE(app.status().error) << c.what;
        EXPECT_NE(app.status().error->find(c.said), std::string::npos) << c.what << ": " << *app.status().error;
        // The file's name must be in the message too; the expected texts of the first two cases do
        // not include it.
        EXPECT_NE(app.status().error->find(c.path.filename().string()), std::string::npos) << *app.status().error;
        EXPECT_EQ(app.channel_panel().glossary, (std::map<std::string, std::string>{{"rpm", "old"}})) << c.what;
    }
}

// The vehicle body with the compute request gathered over the frames.
struct VehicleHarness {
    VehicleConfig vehicle;
    // Each frame fills a fresh result, so the request is OR-ed in: one raised during a click is
    // still seen after the frames that follow.
    bool compute = false;
    test::DialogScript script{[this] {
        VehicleDialogResult r;
        vehicle_dialog_body(vehicle, r);
        compute |= r.compute;
    }};
};

TEST(VehicleDialogBody, ShowsTheDefaultsAndTheNote) {
    set_language(0);
    VehicleHarness h;
    h.script.frame();
    for (const char* shown : {"1300 kg", "2,6 m", "1,55 m", "0,5 m", "52 %", "1,2 g", "Masse en ordre de marche",
                              "Adh\u00e9rence de r\u00e9f\u00e9rence", "Calculer les canaux"})
        EXPECT_TRUE(h.script.shows(shown)) << shown;
    EXPECT_TRUE(h.script.shows("grip_use (%), load_fl/fr/rl/rr (kg), load_front (%), et dbeta_dt"));
    EXPECT_EQ(h.vehicle, VehicleConfig{});
    EXPECT_FALSE(h.compute);
}

TEST(VehicleDialogBody, DraggedAndTypedFiguresStayInTheirRanges) {
    set_language(0);
    struct Case {
        const char* shown;  // the value's text before the edit
        float drag;         // pixels; 0: typed instead
        const char* typed;
        double VehicleConfig::*figure;
        double expected;
    };
    // All but one edit aim past a limit and must stop on it: typing 5 for the 52 % gives 20, and
    // 0,1 g gives 0.3. The 0,75 m lies within its range and is kept as typed.
    const Case cases[] = {
        {"1300 kg", 2000, nullptr, &VehicleConfig::mass_kg, 5000},
        {"1300 kg", -2000, nullptr, &VehicleConfig::mass_kg, 100},
        {"52 %", -2000, nullptr, &VehicleConfig::front_mass_pct, 20},
        {"52 %", 0, "5", &VehicleConfig::front_mass_pct, 20},
        {"1300 kg", 0, "9000", &VehicleConfig::mass_kg, 5000},
        {"1,2 g", 0, "0,1", &VehicleConfig::grip_g, 0.3},
        {"0,5 m", 0, "0,75", &VehicleConfig::cg_height_m, 0.75},
        {"2,6 m", 1000, nullptr, &VehicleConfig::wheelbase_m, 5},
        {"1,55 m", -1000, nullptr, &VehicleConfig::track_m, 0.8},
    };
    for (const Case& c : cases) {
        // `shown` is the default's text and serves to find the field, so each case needs an
        // untouched profile.
        VehicleHarness h;
        h.script.frame();
        const ImVec2 at = h.script.at(c.shown);
        if (c.typed) h.script.type_value(at, c.typed);
        else h.script.drag(at, c.drag);
        EXPECT_DOUBLE_EQ(h.vehicle.*c.figure, c.expected) << c.shown << " " << (c.typed ? c.typed : "dragged");
        EXPECT_FALSE(h.compute) << "edits compute nothing";
    }
}

TEST(VehicleDialogBody, TheButtonAsksForTheComputation) {
    VehicleHarness h;
    h.script.click("Calculer les canaux");
    EXPECT_TRUE(h.compute);
    EXPECT_EQ(h.vehicle, VehicleConfig{});
}

TEST_F(AppDialogFiles, ComputingWithoutARecordingChangesNothing) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // The request is handed over directly, without drawing the dialog. No recording was installed,
    // so there is nothing to compute from.
    app.apply_vehicle_dialog({true});
    EXPECT_FALSE(app.recording());
    EXPECT_FALSE(app.status().error);
}

} // namespace
} // namespace vorn
