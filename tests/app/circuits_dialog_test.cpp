// The circuits dialog and the track placement as the application hosts them:
// their bodies' clicks, then what the requests change once, after the window.
#include "app/circuits_dialog.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app_fixture.h"
#include "dialog_script.h"
#include "core/import/file_meta.h"
#include "map/map_state.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using test::chan;
namespace fs = std::filesystem;

// The two gates differ by 0.01 in their first coordinate, so an equality check can tell a finish
// line from a split line, and a test that mixed them up would fail.
const GateConfig kFinish{{47.30, 5.00}, {47.30, 5.01}};
const GateConfig kSplit{{47.31, 5.00}, {47.31, 5.01}};

// The fixed bounds, 47.0 to 47.5 by 4.9 to 5.2, enclose the positions of gps_recording() from its
// second sample on. Installing that recording while such a circuit is in the library therefore
// gets it recognised, which matters to tests that set the gate themselves.
Circuit circuit(std::string name, std::optional<GateConfig> finish, std::vector<GateConfig> splits,
                std::optional<GeoTransform> georef = std::nullopt) {
    return Circuit{std::move(name), {47.0, 47.5, 4.9, 5.2}, finish, std::move(splits), georef};
}

// Has a GPS pair but no pos_x, so a georeference has nothing to place here. The first sample sits
// at (0, 0), far outside the bounds of circuit(), and the recording is still expected to be
// recognised. Tests read channels[0] as gps_lat, so the push order counts.
Dataset gps_recording() {
    Dataset ds;
    ds.source = "/data/dijon.csv";
    ds.time = {0, 1, 2, 3};
    ds.channels.push_back(chan("gps_lat", {0, 47.2, 47.3, 47.4}));
    ds.channels.push_back(chan("gps_lng", {0, 5.0, 5.1, 5.2}));
    return ds;
}

// A 60-sample local track: a 100 × 50-unit rectangle's outline, no GPS.
Dataset local_track() {
    Dataset ds;
    ds.source = "/data/f1.csv";
    // Both channels are filled side by side and moved into the dataset after the loop.
    Channel x = chan("pos_x", {}), y = chan("pos_y", {});
    for (int i = 0; i < 60; ++i) {
        ds.time.push_back(i);
        // The modulo makes two laps of 30 samples, 10 units apart. Dividing by 30.0 rather than 30
        // keeps the fraction; integer division would give 0 for all samples.
        const double s = i % 30 / 30.0 * 300;  // along the outline
        // The outline runs along the bottom to s = 100, up the right side to 150, back along the
        // top to 250 and down the left side to 300. For i = 12, s = 120 gives (100, 20); for i =
        // 20, s = 200 gives (50, 50); for i = 27, s = 270 gives (0, 30).
        x.values.push_back(s < 100 ? s : s < 150 ? 100 : s < 250 ? 250 - s : 0);
        y.values.push_back(s < 100 ? 0 : s < 150 ? s - 100 : s < 250 ? 50 : 300 - s);
    }
    ds.channels.push_back(std::move(x));
    ds.channels.push_back(std::move(y));
    return ds;
}

// One request of the dialog, as a click makes it.
CircuitsDialogResult asking(std::optional<std::size_t> CircuitsDialogResult::*row, std::size_t index) {
    CircuitsDialogResult r;
    // The pointer to member picks which request carries the row, and the others keep their
    // defaults, so one helper serves both apply and remove.
    r.*row = index;
    return r;
}
// The same for requests that are plain flags and carry no row: save, add_split and clear_splits.
CircuitsDialogResult asking(bool CircuitsDialogResult::*flag) {
    CircuitsDialogResult r;
    r.*flag = true;
    return r;
}

// Counts matches instead of stopping at the first one, since a lookup by name would not notice a
// channel added twice.
std::size_t count_named(const Dataset& ds, std::string_view name) {
    return std::size_t(std::count_if(ds.channels.begin(), ds.channels.end(),
                                     [&](const Channel& c) { return c.name == name; }));
}

// Drives a whole App in the fixture's own directory. Most tests hand a finished result to
// apply_circuits_dialog, which skips the widgets and checks only what a request changes; frames()
// is for what happens while the interface is being drawn.
class CircuitsApp : public test::AppTest {
protected:
    fs::path library_file() const { return dir / ".vornviewer" / "circuits.json"; }
    void frames(App& app, int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame([&] { app.update(); });
    }
};

TEST_F(CircuitsApp, WindowsOpenWithTheirSizesAndTheirCloseControlClearsTheFlag) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.menu_state().circuits_window_open = true;
    app.menu_state().track_georef_open = true;
    // ImGui fills WasActive in NewFrame from the frame before, so the two default frames are
    // needed: the first submits the windows, the second makes the flag readable.
    frames(app);
    struct Case {
        const char* window;
        float w, h;
    };
    // ImGui derives the id of the first window from "###circuits" on, so the title in front of it
    // is free to change. The second name has no such marker, so its whole French title is the id
    // and must match exactly.
    for (const Case& c : {Case{"Circuits###circuits", 440, 420}, Case{"Recaler la position sur la carte", 340, 420}}) {
        const ImGuiWindow* w = ImGui::FindWindowByName(c.window);
        ASSERT_NE(w, nullptr) << c.window;
        EXPECT_TRUE(w->WasActive) << c.window;
        EXPECT_EQ(w->Size.x, c.w) << c.window;
        EXPECT_EQ(w->Size.y, c.h) << c.window;
    }
    EXPECT_TRUE(ImGui::FindWindowByName("Recaler la position sur la carte")->Flags & ImGuiWindowFlags_NoResize);
}

TEST_F(CircuitsApp, ApplyPutsTheGeoreferenceFinishAndSplitsInForce) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const GeoTransform placed{47.2, 5.05, 15.0, 0.5};
    app.circuits().circuits = {circuit("Placed", kFinish, {kSplit}, placed), circuit("Bare", std::nullopt, {})};
    // This recording has positions but no GPS pair, so the gps channels found after the apply can
    // only come from the circuit's georeference.
    app.install_recording(local_track());
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::apply, 0));
    EXPECT_EQ(app.track_georef(), placed);
    const Dataset& rec = *app.recording();
    // Asserted rather than expected, because the copy of the latitudes below dereferences what
    // find_channel returns.
    ASSERT_TRUE(rec.find_channel("gps_lat") && rec.find_channel("gps_lng"));
    EXPECT_EQ(app.lap_state().settings.gate, kFinish);
    EXPECT_EQ(app.lap_state().split_lines, std::vector<GateConfig>{kSplit});

    // No finish line: the gate stays; no split: the lines go; no georeference: positions stay.
    const std::vector<double> lat_before = rec.channels[*rec.find_channel("gps_lat")].values;
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::apply, 1));
    EXPECT_EQ(app.lap_state().settings.gate, kFinish);
    EXPECT_TRUE(app.lap_state().split_lines.empty());
    EXPECT_EQ(app.track_georef(), placed);
    EXPECT_EQ(app.recording()->channels[*app.recording()->find_channel("gps_lat")].values, lat_before);

    app.apply_circuits_dialog(asking(&CircuitsDialogResult::apply, 2));  // past the end
    EXPECT_EQ(app.lap_state().settings.gate, kFinish);
}

TEST_F(CircuitsApp, AGeoreferencedCircuitLeavesARecordingWithoutPosXAlone) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // All four values differ from a default transform, so a georeference taken over by mistake
    // would show.
    app.circuits().circuits = {circuit("Placed", kFinish, {}, GeoTransform{1, 2, 3, 4})};
    app.install_recording(gps_recording());  // recognised: applied at once
    EXPECT_EQ(app.track_georef(), GeoTransform{});
    EXPECT_EQ(app.recording()->channels[0].values, gps_recording().channels[0].values);
    // The gate proves that the circuit was applied. Without this check the two above would also
    // pass if nothing had been recognised.
    EXPECT_EQ(app.lap_state().settings.gate, kFinish);
}

TEST_F(CircuitsApp, DeleteRemovesTheRowAndWritesTheFile) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // B is the row that stays, and it has a finish line, so the comparison with the file also
    // covers a gate written and read back.
    app.circuits().circuits = {circuit("A", std::nullopt, {}), circuit("B", kFinish, {})};
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::remove, 0));
    ASSERT_EQ(app.circuits().circuits.size(), 1u);
    EXPECT_EQ(load_circuit_library(library_file()), app.circuits());
    // One row is left, so index 5 is out of range and must be ignored.
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::remove, 5));
    EXPECT_EQ(app.circuits().circuits.size(), 1u);
}

TEST_F(CircuitsApp, SaveStoresTheCurrentSetUpWritesItAndClearsTheAlert) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // Installed while the library is still empty, so no circuit is recognised and the gate and
    // split set next are the ones to be saved.
    app.install_recording(gps_recording());
    app.lap_state().settings.gate = kFinish;
    app.lap_state().split_lines = {kSplit};
    app.status().error = "old";
    app.menu_state().circuit_name_input = "  Dijon  ";
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::save));
    ASSERT_EQ(app.circuits().circuits.size(), 1u);
    const Circuit& c = app.circuits().circuits[0];
    EXPECT_EQ(c.name, "Dijon");
    EXPECT_EQ(c.finish, kFinish);
    EXPECT_EQ(c.splits, std::vector<GateConfig>{kSplit});
    // The recording brought its own GPS and was never placed, so there is no georeference to
    // store.
    EXPECT_FALSE(c.georef);
    EXPECT_FALSE(app.status().error);
    EXPECT_EQ(app.menu_state().circuit_name_input, "  Dijon  ") << "the field stays as typed";
    EXPECT_EQ(load_circuit_library(library_file()), app.circuits());
}

TEST_F(CircuitsApp, SaveWithoutATrackSaysSoAndABlankNameSaysNothing) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // There is no recording here either, yet no error is expected: the blank name has to end the
    // request before the missing track is reported.
    app.menu_state().circuit_name_input = "   ";
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::save));
    EXPECT_FALSE(app.status().error);

    app.menu_state().circuit_name_input = "Dijon";
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::save));  // no recording
    ASSERT_TRUE(app.status().error);
    EXPECT_EQ(*app.status().error, "Pas de trace GPS : recalez d'abord la position sur la carte.");
    app.install_recording(local_track());  // positions, but no GPS pair yet
    // Cleared so that the next check sees an error raised by the second attempt, not the one left
    // from the first.
    app.status().error.reset();
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::save));
    EXPECT_TRUE(app.status().error);
    EXPECT_TRUE(app.circuits().circuits.empty());
    EXPECT_FALSE(fs::exists(library_file()));

    // Once placed, the track saves with its georeference.
    app.track_georef() = GeoTransform{47.2, 5.05, 0, 1};
    // Placing writes the GPS pair that was missing, so the same request, with the name still in
    // the field, now goes through.
    app.apply_track_georef();
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::save));
    ASSERT_EQ(app.circuits().circuits.size(), 1u);
    EXPECT_EQ(app.circuits().circuits[0].georef, app.track_georef());
}

TEST_F(CircuitsApp, AFailedWriteReachesTheErrorLine) {
    // A plain file takes the place of the folder, so the library cannot be written below it. The
    // temporary stream closes at the end of the statement, before the App exists.
    std::ofstream(dir / ".vornviewer") << "a file where the folder should be";
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(gps_recording());
    app.menu_state().circuit_name_input = "Dijon";
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::save));
    EXPECT_EQ(app.circuits().circuits.size(), 1u) << "the session keeps it";
    ASSERT_TRUE(app.status().error);
    // rfind with position 0 only tries the start of the string, so this is a prefix test; the
    // reason that follows the prefix is left open.
    EXPECT_EQ(app.status().error->rfind("Bibliothèque de circuits non enregistrée : ", 0), 0u) << *app.status().error;
}

TEST_F(CircuitsApp, ARejectedLibraryIsSaidAtStartUp) {
    fs::create_directories(dir / ".vornviewer");
    // The entry has a name and nothing else, which is not enough for a circuit. It must be on disk
    // before the App is constructed, since no frame runs before the checks.
    std::ofstream(library_file()) << R"({"circuits": [{"name": "A"}]})";
    App app(test::prefs_hiding_about(), std::nullopt);
    EXPECT_TRUE(app.circuits().circuits.empty());
    ASSERT_TRUE(app.status().message);
    EXPECT_NE(app.status().message->find("circuits.json.bad"), std::string::npos) << *app.status().message;
    EXPECT_TRUE(app.status().message_is_error);
}

TEST_F(CircuitsApp, SplitDrawingNeedsTheMapAndClearingEmptiesTheLines) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(gps_recording());
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::add_split));  // no map: nothing to draw on
    EXPECT_FALSE(app.workspace().tabs[0].map);
    app.menu_state().gps_map_request = true;
    // A single frame is enough to carry out the map request; the assertion after it guards the
    // dereferences that follow.
    frames(app, 1);
    ASSERT_TRUE(app.workspace().tabs[0].map);
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::add_split));
    EXPECT_TRUE(app.workspace().tabs[0].map->placing_split);

    app.lap_state().split_lines = {kSplit, kSplit};
    app.apply_circuits_dialog(asking(&CircuitsDialogResult::clear_splits));
    EXPECT_TRUE(app.lap_state().split_lines.empty());
}

TEST_F(CircuitsApp, PlacementReplacesItsChannelsAndPutsTheTrackOnTheMap) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(local_track());
    EXPECT_FALSE(app.workspace().tabs[0].map);
    app.track_georef() = GeoTransform{45.0, 5.0, 0, 1};
    app.apply_track_georef();
    // Counted after the first placement, so the second one has to replace its channels; appending
    // them again would raise the count.
    const std::size_t channels = app.recording()->channels.size();
    ASSERT_TRUE(app.workspace().tabs[0].map) << "the map opens on the placed track";
    const map::MapState& m = *app.workspace().tabs[0].map;
    EXPECT_EQ(m.lat, "gps_lat");
    ASSERT_FALSE(m.track.points.empty());
    const double lat_min_before = m.track.lat_min;

    // Only the origin moves, from 45 to 46 degrees, with rotation and scale unchanged. All
    // latitudes shift by one degree, so lat_min should grow by 1.0 up to rounding.
    app.track_georef().lat0 = 46.0;
    app.apply_track_georef();
    EXPECT_EQ(app.recording()->channels.size(), channels);
    EXPECT_EQ(count_named(*app.recording(), "gps_lat"), 1u);
    EXPECT_NEAR(app.workspace().tabs[0].map->track.lat_min - lat_min_before, 1.0, 1e-6) << "the map follows";
}

TEST_F(CircuitsApp, ThePlacementWindowAppliesWhatItShowsAndLeavesOtherRecordingsAlone) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(gps_recording());
    const std::vector<Channel> before = app.recording()->channels;
    app.menu_state().track_georef_open = true;
    app.track_georef() = GeoTransform{1, 2, 3, 4};
    frames(app);
    // The extra parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    EXPECT_EQ(app.track_georef(), (GeoTransform{1, 2, 3, 4}));
    EXPECT_EQ(app.recording()->channels.size(), before.size());
    EXPECT_EQ(app.recording()->channels[0].values, before[0].values);
}

TEST_F(CircuitsApp, TheNameFieldIsOfferedTheTrackTheFileNames) {
    const fs::path ld = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(ld);
    const std::string track = detect_file_meta(ld).track;
    // An empty track would let the final comparison pass on a field that nothing had filled.
    ASSERT_FALSE(track.empty()) << "the sample names its venue";
    App app(test::prefs_hiding_about(), std::nullopt);
    app.open_file(ld);
    ASSERT_TRUE(app.recording());
    // Goes through the function instead of setting the open flag, because the name is offered as
    // part of opening.
    open_circuits_window(app);
    EXPECT_EQ(app.menu_state().circuit_name_input, track);
}

// ---- the bodies under a scripted pointer ---------------------------------------

// The centre of the last place `text` was drawn in the frame.
ImVec2 last_place(const ImDrawData* d, std::string_view text) {
    // Searches from the last draw list back to the first, trying the loaded fonts on each, and
    // returns the first hit, so text in a later list wins over the same text in an earlier one.
    for (int l = d->CmdListsCount - 1; l >= 0; --l)
        for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
            if (auto box = test::find_text_with(*d->CmdLists[l], *f, text, true)) return box->centre();
    // ADD_FAILURE records the miss without returning, which a fatal assertion could not do in a
    // function with a return value. The point handed back lies off screen, so a click there hits
    // nothing.
    ADD_FAILURE() << "not drawn: " << text;
    return ImVec2(-100, -100);
}

// Runs the dialog body with plain values for its input and gathers its requests in `got`. It never
// carries them out, so the library and the layout stay as the test set them.
struct CircuitsHarness {
    Library library;
    std::string name;
    std::size_t splits = 0;
    bool map = false;
    CircuitsDialogResult got;
    // The lambda holds `this`, so a harness must not be copied or moved. Being the last member,
    // the script is built after the values it reads and destroyed before them.
    test::DialogScript script{[this] {
        CircuitsDialogResult r;
        circuits_dialog_body({library, splits, map}, name, r);
        // Each frame starts with an empty result, so requests are accumulated; otherwise a later
        // frame would wipe a click. The test is for presence, so row 0 counts as well.
        if (r.apply) got.apply = r.apply;
        if (r.remove) got.remove = r.remove;
        got.save |= r.save;
        got.add_split |= r.add_split;
        got.clear_splits |= r.clear_splits;
    }};
};

TEST(CircuitsDialogBody, AnEmptyLibrarySaysSoAndTheDrawingButtonsWaitForTheirState) {
    set_language(0);
    CircuitsHarness h;
    h.script.frame();
    for (const char* shown : {"Bibliothèque", "(aucun circuit enregistré)", "Enregistrer le circuit courant",
                              "Lignes de split actives : 0", "La ligne d'arrivée se trace via Séance → Laps (porte GPS)."})
        EXPECT_TRUE(h.script.shows(shown)) << shown;
    h.script.click("Ajouter un split (2 clics carte)");
    h.script.click("Effacer les splits");
    EXPECT_FALSE(h.got.add_split || h.got.clear_splits) << "both disabled";

    // The lambda reads these members anew in each frame, so the change takes effect with the next
    // one.
    h.map = true;
    h.splits = 2;
    h.script.frame();
    EXPECT_TRUE(h.script.shows("Lignes de split actives : 2"));
    h.script.click("Ajouter un split (2 clics carte)");
    h.script.click("Effacer les splits");
    EXPECT_TRUE(h.got.add_split && h.got.clear_splits);
}

TEST(CircuitsDialogBody, RowsReportTheirOwnIndex) {
    set_language(1);
    CircuitsHarness h;
    // The second circuit has a default georeference, which still counts as present and must show
    // in its label. Its index 1 is the one clicked, so a body that reported row 0 for all rows
    // would fail.
    h.library.circuits = {circuit("Dijon", kFinish, {kSplit, kSplit, kSplit}),
                          circuit("Paddock", std::nullopt, {}, GeoTransform{})};
    h.script.frame();
    EXPECT_TRUE(h.script.shows("Dijon  (3 split(s) \u00b7 arriv\u00e9e)"));
    EXPECT_TRUE(h.script.shows("Paddock  (0 split(s) \u00b7 recalage)"));
    EXPECT_FALSE(h.script.shows("(no circuit saved yet)"));
    const auto row = h.script.box("Paddock  (0 split(s) \u00b7 recalage)");
    ASSERT_TRUE(row);
    const float y = (row->min.y + row->max.y) / 2;
    // "Apply" stands on both rows, so its x gives the column and the label's middle gives the row.
    h.script.click(ImVec2(h.script.at("Apply").x, y));
    EXPECT_EQ(h.got.apply, 1u);
    // The box found earlier still holds, since the harness applied nothing and the rows have not
    // moved.
    h.script.click(test::DialogScript::button_left_of(*row));
    EXPECT_EQ(h.got.remove, 1u);
    h.script.click(last_place(h.script.drawn(), "Save"));  // the button, after the caption "Save the current circuit"
    EXPECT_TRUE(h.got.save);
    // The language outlives the test, so French is put back for those that follow.
    set_language(0);
}

// Works like CircuitsHarness: `georef` persists between frames as the edited value, while
// `applied` remembers a request from any of them.
struct GeorefHarness {
    bool has_track = true;
    GeoTransform georef;
    bool applied = false;
    test::DialogScript script{[this] {
        TrackGeorefResult r;
        track_georef_body(has_track, georef, r);
        applied |= r.apply;
    }};
};

TEST(TrackGeorefBody, DraggingAValueAppliesItWithinItsRange) {
    set_language(0);
    struct Case {
        const char* label;
        float drag;
        double GeoTransform::*value;
        double expected;
    };
    // A drag of 100 brings the latitude to 0.05, well inside its range. The other two go far
    // beyond theirs and must stop at the lower limits, -360 and 0.001.
    const Case cases[] = {
        {"Latitude origine (°)", 100, &GeoTransform::lat0, 0.05},
        {"Rotation (°)", -100000, &GeoTransform::rot_deg, -360},
        {"Échelle (m/unité)", -1000, &GeoTransform::scale, 0.001},
    };
    for (const Case& c : cases) {
        // A new harness per case brings back the starting scale, whose drawn "0,1" marks the value
        // column, and a cleared `applied`.
        GeorefHarness h;
        h.script.frame();
        const auto label = h.script.box(c.label);
        ASSERT_TRUE(label) << c.label;
        // The value sits in the grid's second column (where the scale shows), on the label's line.
        const ImVec2 at(h.script.at("0,1").x, (label->min.y + label->max.y) / 2);
        h.script.drag(at, c.drag);
        EXPECT_NEAR(h.georef.*c.value, c.expected, 1e-9) << c.label;
        // The button is not clicked here, so the request comes from the drag alone.
        EXPECT_TRUE(h.applied) << c.label;
    }
}

TEST(TrackGeorefBody, WithoutPositionsOnlyTheNoticeShows) {
    set_language(0);
    GeorefHarness h;
    h.has_track = false;
    h.script.frame();
    EXPECT_TRUE(h.script.shows("Le fichier courant n'a pas de canaux pos_x/pos_y."));
    EXPECT_FALSE(h.script.shows("Appliquer / rafraîchir"));

    // The counterpart with positions: the button asks for an apply even though no value was
    // touched, and leaves the transform at its defaults.
    GeorefHarness shown;
    shown.script.click("Appliquer / rafraîchir");
    EXPECT_TRUE(shown.applied);
    EXPECT_EQ(shown.georef, GeoTransform{});
}

} // namespace
} // namespace vorn
