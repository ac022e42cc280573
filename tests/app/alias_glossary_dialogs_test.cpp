// The aliases and glossary dialog bodies under a scripted pointer: what each
// row shows, which edits ask for a new resolution, when removals happen, and
// the glossary's list, search and description fields.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/session_dialogs.h"
#include "base/i18n.h"
#include "dialog_script.h"
#include "framework/palette.h"

namespace vorn {
namespace {

using test::DialogScript;

// Runs the two dialog bodies alone, each in a harness whose script draws the body in every frame
// and plays the pointer and keyboard. The bodies edit the aliases or the glossary in place and
// report requests through a result that starts empty each frame. The harness ORs these results, so
// a request made in one frame of a click is still there when the test looks. Recordings hold just
// two samples per channel, since the dialogs are checked on names. Clicks aim at text already
// drawn, so a frame must run before a box is looked up.
Dataset recording_of(std::vector<std::string> names) {
    Dataset ds;
    ds.time = {0, 1};
    for (std::string& n : names) {
        Channel ch;
        ch.name = std::move(n);
        ch.values = {1, 2};
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// The aliases body with the changed flag gathered over every frame since the last look.
struct AliasesHarness {
    std::optional<Dataset> ds;
    std::vector<AliasConfig> aliases;
    bool applied = false;
    // The lambda captures `this`, so a harness must stay where it was built. Being declared last,
    // the script is built after the members it uses and destroyed before them.
    DialogScript script{[this] {
        AliasesDialogResult r;
        aliases_dialog_body(ds ? &*ds : nullptr, aliases, r);
        applied |= r.applied;
    }};
    bool take_applied() { return std::exchange(applied, false); }
};

TEST(AliasesDialogBody, WithoutARecordingOnlyTheNotice) {
    AliasesHarness h;
    h.aliases = {{"gps_lat", {{"Lat", 1, 0}}}};
    h.script.frame();
    EXPECT_TRUE(h.script.shows("Ouvrez d'abord un fichier."));
    EXPECT_FALSE(h.script.shows("gps_lat"));
    EXPECT_FALSE(h.script.shows("+ Ajouter une entr\u00e9e"));
    // The entry is hidden while no recording is open, not dropped.
    EXPECT_EQ(h.aliases.size(), 1u);
    EXPECT_FALSE(h.take_applied());
}

TEST(AliasesDialogBody, RowsSayWhetherTheTargetAndEachCandidateExist) {
    struct Case {
        const char* what;
        std::vector<std::string> channels;
        AliasConfig alias;
        std::uint8_t lang;
        // This text and the next two serve only as yes or no; the words searched for below are
        // chosen by `lang`.
        const char* resolved;    // drawn in the highlight ink, or null
        const char* unresolved;  // drawn in the text ink, or null
        const char* missing;     // the missing candidate's mark, or null
    };
    // Surrounding spaces are ignored and case is not: "  gps_lat " finds gps_lat, while gps_lat
    // does not find GPS_LAT. The mark tells whether the target itself is a channel of the
    // recording, so it stays unresolved even beside a candidate that exists. A blank target gets
    // no mark at all.
    const Case cases[] = {
        {"real channel", {"gps_lat"}, {"gps_lat", {}}, 0, "r\u00e9solu", nullptr, nullptr},
        {"trimmed target", {"gps_lat"}, {"  gps_lat ", {}}, 0, "r\u00e9solu", nullptr, nullptr},
        {"case differs", {"GPS_LAT"}, {"gps_lat", {}}, 0, nullptr, "non r\u00e9solu", nullptr},
        {"missing candidate", {"Lat"}, {"acc_x", {{"latitude", 1, 0}}}, 0, nullptr, "non r\u00e9solu", "(absent)"},
        {"present candidate", {"Lat"}, {"acc_x", {{"Lat", 1, 0}}}, 0, nullptr, "non r\u00e9solu", nullptr},
        {"blank target", {"Lat"}, {"   ", {{"Lat", 1, 0}}}, 0, nullptr, nullptr, nullptr},
        {"English", {"gps_lat"}, {"gps_lat", {}}, 1, "resolved", nullptr, nullptr},
        {"English, missing", {}, {"acc_y", {{"G", 1, 0}}}, 1, nullptr, "unresolved", "(missing)"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        AliasesHarness h;
        h.ds = recording_of(c.channels);
        h.aliases = {c.alias};
        h.script.frame();
        const auto resolved = h.script.box(c.lang ? "resolved" : "r\u00e9solu");
        // "non résolu" contains "résolu", and "unresolved" contains "resolved". A hit on the
        // shorter word therefore proves little by itself, and its absence is asserted only where
        // neither mark is expected.
        const auto unresolved = h.script.box(c.lang ? "unresolved" : "non r\u00e9solu");
        if (c.resolved) {
            ASSERT_TRUE(resolved) << c.what;
            EXPECT_EQ(resolved->col, ui::to_imgui(ui::palette().highlight)) << c.what;
        }
        EXPECT_EQ(unresolved.has_value(), c.unresolved != nullptr) << c.what;
        if (unresolved) {
            EXPECT_EQ(unresolved->col, ui::to_imgui(ui::palette().text)) << c.what;
        }
        if (!c.resolved && !c.unresolved) {
            EXPECT_FALSE(resolved) << c.what;
        }
        EXPECT_EQ(h.script.shows(c.lang ? "(missing)" : "(absent)"), c.missing != nullptr) << c.what;
        EXPECT_FALSE(h.take_applied()) << c.what << ": drawing changes nothing";
    }
    set_language(0);
}

TEST(AliasesDialogBody, AddingEmptyRowsAsksForNoResolutionEditsDo) {
    AliasesHarness h;
    h.ds = recording_of({"Latitude", "G"});
    h.script.frame();
    h.script.click("+ Ajouter une entr\u00e9e");
    h.script.frame();
    ASSERT_EQ(h.aliases.size(), 1u);
    EXPECT_EQ(h.aliases[0], AliasConfig{});
    EXPECT_FALSE(h.take_applied());

    h.script.click("+ canal \u00e9quivalent");
    h.script.frame();
    ASSERT_EQ(h.aliases[0].candidates.size(), 1u);
    // A new candidate starts as the identity, scale 1 and offset 0. It names no channel yet, so it
    // gives no reason to resolve again.
    EXPECT_EQ(h.aliases[0].candidates[0], (AliasCandidate{"", 1.0, 0.0}));
    EXPECT_FALSE(h.take_applied());

    // The target field: the only text field of the dialog.
    const std::optional<ImVec2> field = h.script.field_at_x(ImGui::GetStyle().WindowPadding.x + 60);
    ASSERT_TRUE(field);
    h.script.click(*field);
    h.script.type("gps_lat");
    EXPECT_EQ(h.aliases[0].target, "gps_lat");
    EXPECT_TRUE(h.take_applied());

    // The candidate's menu: the shared picker; a pick stores the exact name.
    h.script.click("(choisir un canal");
    h.script.frame();
    h.script.click(h.script.at("Latitude"));
    EXPECT_EQ(h.aliases[0].candidates[0].channel, "Latitude");
    EXPECT_TRUE(h.take_applied());
    h.script.frame();
    EXPECT_TRUE(h.script.shows("Latitude")) << "the button shows the channel picked";
    EXPECT_FALSE(h.script.shows("(choisir un canal"));

    // Slope: 0.001 per pixel, no bound; the row's "pente" is right of the channel's button.
    const auto channel = h.script.box("Latitude");
    ASSERT_TRUE(channel);
    // The text's right edge plus the frame padding is the button's right edge, and the item
    // spacing then leads to the start of the next control. The drag begins 60 px past that.
    const float x = channel->max.x + ImGui::GetStyle().FramePadding.x + ImGui::GetStyle().ItemSpacing.x;
    // 0.001 times -3000 is -3, so the slope goes from 1 to about -2. Ending below zero shows that
    // no lower bound stops it there.
    h.script.drag(ImVec2(x + 60, (channel->min.y + channel->max.y) / 2), -3000);
    EXPECT_LT(h.aliases[0].candidates[0].scale, 0.0);
    EXPECT_TRUE(h.take_applied());
}

TEST(AliasesDialogBody, RemovalsWaitForTheRowsDrawnInTheSameFrame) {
    AliasesHarness h;
    h.ds = recording_of({"chan_a", "chan_b"});
    h.aliases = {{"first_target", {{"chan_a", 1, 0}, {"chan_b", 2, 0}}}, {"second_target", {}}};
    h.script.frame();

    // The first candidate's "×": the candidate after it is still drawn in that frame.
    const auto first_cand = h.script.box("chan_a");
    ASSERT_TRUE(first_cand);
    h.script.click(DialogScript::button_left_of(*first_cand));
    // No frame is run between the click and this check. Another frame would draw chan_b at its new
    // place, and the check would then pass even if the removing frame had skipped it.
    EXPECT_TRUE(h.script.shows("chan_b")) << "the later candidate is drawn in the removing frame";
    ASSERT_EQ(h.aliases[0].candidates.size(), 1u);
    EXPECT_EQ(h.aliases[0].candidates[0].channel, "chan_b");
    EXPECT_TRUE(h.take_applied());

    // The first entry's "×": the entry after it was drawn in the frame that removed it.
    h.script.frame();
    const auto first_target = h.script.box("first_target");
    ASSERT_TRUE(first_target);
    h.script.click(DialogScript::button_left_of(*first_target));
    EXPECT_TRUE(h.script.shows("second_target")) << "the later entry is drawn in the removing frame";
    ASSERT_EQ(h.aliases.size(), 1u);
    EXPECT_EQ(h.aliases[0].target, "second_target");
    EXPECT_TRUE(h.take_applied());
}

// The glossary body with its state kept between frames and its requests gathered.
struct GlossaryHarness {
    std::optional<Dataset> ds;
    std::map<std::string, std::string> glossary;
    GlossaryDialogState state;
    GlossaryDialogResult asked;
    DialogScript script{[this] {
        GlossaryDialogResult r;
        glossary_dialog_body(ds ? &*ds : nullptr, glossary, state, r);
        asked.export_json |= r.export_json;
        asked.import_json |= r.import_json;
    }};
};

TEST(GlossaryDialogBody, ListsChannelsAndDescribedNamesFilteredBySearch) {
    GlossaryHarness h;
    h.ds = recording_of({"gps_speed_kmh", "fus_speed_kmh", "rpm"});
    // rpm is both a channel and a described name, and old_channel is described only. The list is
    // the union of the two sources.
    h.glossary = {{"old_channel", "Gone from this file"}, {"rpm", "Engine speed"}};
    h.script.frame();
    for (const char* name : {"fus_speed_kmh", "gps_speed_kmh", "old_channel", "rpm"})
        EXPECT_TRUE(h.script.shows(name)) << name;
    EXPECT_TRUE(h.script.shows("Engine speed"));
    // Byte order: "fus…" above "gps…" above "old…" above "rpm".
    EXPECT_LT(h.script.box("fus_speed_kmh")->min.y, h.script.box("gps_speed_kmh")->min.y);
    EXPECT_LT(h.script.box("old_channel")->min.y, h.script.box("rpm")->min.y);

    h.state.search = "SPEED";
    h.script.frame();
    EXPECT_TRUE(h.script.shows("gps_speed_kmh"));
    EXPECT_TRUE(h.script.shows("fus_speed_kmh"));
    EXPECT_FALSE(h.script.shows("old_channel"));
    // The description of rpm, "Engine speed", holds the searched word and yet the row goes: the
    // search looks at names, without regard to case.
    EXPECT_FALSE(h.script.shows("rpm"));

    // Without a recording, only the described names.
    h.state.search.clear();
    h.ds.reset();
    h.script.frame();
    EXPECT_TRUE(h.script.shows("old_channel"));
    EXPECT_TRUE(h.script.shows("rpm"));
    EXPECT_FALSE(h.script.shows("gps_speed_kmh"));
}

TEST(GlossaryDialogBody, ADescriptionTypedIsStoredAndABlankOneRemovesTheName) {
    GlossaryHarness h;
    h.ds = recording_of({"brake"});
    h.glossary = {{"zz_not_a_channel", "x"}};
    h.script.frame();
    const auto brake = h.script.box("brake");
    ASSERT_TRUE(brake);
    // 330 px right of the name's left edge lands in the description field of the same row, and the
    // name's middle gives the height.
    h.script.click(ImVec2(brake->min.x + 330, (brake->min.y + brake->max.y) / 2));
    h.script.type("Pression");
    EXPECT_EQ(h.glossary.at("brake"), "Pression");
    h.script.clear_field();
    // An emptied description erases the key instead of storing an empty text.
    EXPECT_FALSE(h.glossary.contains("brake"));
    h.script.frame();
    EXPECT_TRUE(h.script.shows("brake")) << "a channel of the recording stays listed";

    // Spaces only count as blank; a name that is no channel then leaves the list.
    const auto other = h.script.box("zz_not_a_channel");
    ASSERT_TRUE(other);
    h.script.click(ImVec2(other->min.x + 330, (other->min.y + other->max.y) / 2));
    // The field holds "x". Without the selection the spaces would be added to it, and the
    // description would not be blank.
    h.script.select_all();
    h.script.type("   ");
    EXPECT_FALSE(h.glossary.contains("zz_not_a_channel"));
    h.script.frame();
    EXPECT_FALSE(h.script.shows("zz_not_a_channel"));
}

TEST(GlossaryDialogBody, NamesAndDescriptionsShowAsPlainTextAndOnlyVisibleRowsAreBuilt) {
    GlossaryHarness h;
    // Zero padding makes byte order the same as numeric order. The two odd names added next sort
    // ahead of these, since % and a come before n, so they are among the rows in view.
    for (int i = 0; i < 5000; ++i) h.glossary[fmt::format("n{:04d}", i)] = "d";
    // These would change if they were used as a format string or an ImGui label: % starts a
    // conversion, and ## hides itself and what follows.
    h.glossary["%s%n%d"] = "%s%s%s%n";
    h.glossary["a##b"] = "c###d";
    h.script.frame();
    EXPECT_TRUE(h.script.shows("%s%n%d"));
    EXPECT_TRUE(h.script.shows("%s%s%s%n"));
    EXPECT_TRUE(h.script.shows("a##b"));
    EXPECT_TRUE(h.script.shows("c###d"));
    EXPECT_TRUE(h.script.shows("n0000"));
    EXPECT_FALSE(h.script.shows("n4999")) << "rows out of view are not built";
    const ImDrawData* d = h.script.drawn();
    int vertices = 0;
    for (int l = 0; l < d->CmdListsCount; ++l) vertices += d->CmdLists[l]->VtxBuffer.Size;
    // At four vertices a glyph, 5000 names of five characters would alone take 100000.
    EXPECT_LT(vertices, 20000) << "a few dozen rows, not 5000";
}

TEST(GlossaryDialogBody, ExportAndImportButtonsAskTheApplication) {
    GlossaryHarness h;
    h.script.click("Exporter JSON");
    EXPECT_TRUE(h.asked.export_json);
    // Has to come before the second click, because `asked` is never cleared. No recording is open
    // here, so both buttons must work without one.
    EXPECT_FALSE(h.asked.import_json);
    h.script.click("Importer JSON");
    EXPECT_TRUE(h.asked.import_json);
}

} // namespace
} // namespace vorn
