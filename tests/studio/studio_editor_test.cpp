// The studio's side panel drawn headless under a scripted pointer and
// keyboard: named layouts, the export range and its lap ticks, the element
// list and the selected element's properties.
#include "studio/studio_editor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/dialog_script.h"
#include "core/text_case.h"
#include "framework/palette.h"
#include "support/language.h"
#include "support/scratch_home.h"

namespace vorn::studio {
namespace {

namespace fs = std::filesystem;

// These tests work the panel as a user would: they fill a StudioState, draw frames, click or type
// at places found by looking up drawn text, then read the state back. The builders below make
// dials, layouts and a small recording whose names tell which item ended up where. Editor ties the
// state, the optional recording and the laps to one scripted window, and its callback reads those
// fields afresh when it draws, so a change made between two frames shows in the next one. Lookups
// go by visible words, so the language is fixed before words are searched.
Compteur editor_dial(std::string canal, StyleCompteur style = StyleCompteur::Analogique) {
    Compteur c;
    c.canal = std::move(canal);
    c.style = style;
    return c;
}

// Element i gets the channel "c" + i and the same frame as its neighbours, so after a move the
// channel name tells which element landed at an index. The count also serves as a mark: layouts of
// different sizes can be told apart by elements.size() alone.
MiseEnPage editor_layout(std::string nom, std::size_t elements) {
    MiseEnPage m{std::move(nom), {}};
    for (std::size_t i = 0; i < elements; ++i)
        m.elements.push_back(Element{{0.1f, 0.1f, 0.2f, 0.2f}, editor_dial("c" + std::to_string(i))});
    return m;
}

// Names come back in stored order, unsorted, so comparing the result checks the order of the list
// as well as its content.
std::vector<std::string> editor_saved_names(const Bibliotheque& b) {
    std::vector<std::string> names;
    for (const MiseEnPage& m : b.enregistrees) names.push_back(m.nom);
    return names;
}

// Two times and two values per channel, so the lengths agree. The order of the names matters:
// "speed" must stay first, because a new digits element is expected to take the first channel.
Dataset editor_recording() {
    Dataset d;
    d.source = "run.csv";
    d.time = {0.0, 1.0};
    for (const char* name : {"speed", "rpm", "GPS:lat"}) {
        Channel c;
        c.name = name;
        c.values = {1, 2};
        d.channels.push_back(std::move(c));
    }
    return d;
}

// The editor in a window of its own, tall enough for every section (the
// display is made as tall as it).
struct Editor {
    // Members are initialised in declaration order, so the state, recording, flag and laps must
    // stay above script, whose callback reads them.
    StudioState s;
    // Not owned: the test that sets it keeps the Dataset alive longer than the Editor. Null stands
    // for no recording.
    const Dataset* rec = nullptr;
    bool is_360 = false;
    StudioLaps laps;
    // The callback holds this, so an Editor must stay where it was built; a copy or a move would
    // leave the script drawing the old object.
    test::DialogScript script{[this] {
        ImGui::GetIO().DisplaySize = ImVec2(1200, 1600);
        // Position and size are set before Begin on each frame, and NoSavedSettings keeps ImGui
        // from restoring a stored place, so the controls sit at the same spots on each run.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 1600));
        ImGui::Begin("studio_panneau_test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        studio_editor_ui(s, rec, is_360, laps);
        ImGui::End();
    }};
    // Writes the selection straight into the state instead of clicking a row, then draws, so the
    // lookups that follow read a picture made with the new selection. The index is not checked
    // here; it must be below current.elements.size().
    void select(std::size_t i) {
        s.selection = i;
        script.frame();
        script.frame();
    }
    // The colour of the label drawn for `text` (a greyed item's is faded).
    ImU32 colour_of(std::string_view text) const {
        const auto box = test::find_text_topmost(script.drawn(), text);
        // EXPECT and not ASSERT, since ASSERT can only return from a void function. A missing text
        // fails the test here, and the 0 returned below avoids reading an empty optional.
        EXPECT_TRUE(box) << text;
        return box ? box->col : 0;
    }
    // The centre of the last place `text` was drawn (a control drawn after a
    // list entry or button holding the same words).
    ImVec2 last(std::string_view text) const {
        const auto box = test::find_last_text_topmost(script.drawn(), text);
        EXPECT_TRUE(box) << text;
        // The window starts at (0, 0), so (-100, -100) lies outside it and a click meant for a
        // missing text lands on no control.
        return box ? box->centre() : ImVec2(-100, -100);
    }
    // Just right of a row's label: its control.
    ImVec2 right_of(std::string_view label) const {
        const auto box = script.box(label);
        EXPECT_TRUE(box) << label;
        // Takes the label's right edge, one item spacing, then 20 pixels to get inside the
        // control. With a spacing of 8, a label ending at x = 100 gives x = 128, at the label's
        // mid height.
        return box ? ImVec2(box->max.x + ImGui::GetStyle().ItemSpacing.x + 20, box->centre().y) : ImVec2(-100, -100);
    }
};

// A scratch home for the library file, so the save buttons never touch the user's.
class StudioEditorFiles : public ::testing::Test {
protected:
    fs::path file() const { return home_.studio_file(); }
    // GoogleTest builds a new fixture object for each test, so one test's library file is not seen
    // by the next.
    test::ScratchHome home_{"vorn_studio_editor_"};
};

// The list starts out of order on purpose: an accepted save leaves it ordered, a refused one
// leaves it as it was, so the order alone tells the two apart. "  PISTE  " is trimmed, matches
// "piste" and takes its place, so the count stays at four. The accented names sort after "zone",
// and only ASCII letters count as the same in either case, which is why the two accented spellings
// live side by side.
TEST(StudioNamedLayouts, SaveReplacesIgnoringCaseAndKeepsTheListOrdered) {
    struct Case {
        const char* name;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"  PISTE  ", {"Avant", "PISTE", "zone", "\u00c9t\u00e9"}},  // replaces "piste", takes the new case
        {"Bravo", {"Avant", "Bravo", "piste", "zone", "\u00c9t\u00e9"}},
        {"\u00e9t\u00e9", {"Avant", "piste", "zone", "\u00c9t\u00e9", "\u00e9t\u00e9"}},  // not an ASCII case pair
        // A blank name saves nothing: the list stays as it was.
        {"   ", {"zone", "piste", "\u00c9t\u00e9", "Avant"}},
        {"", {"zone", "piste", "\u00c9t\u00e9", "Avant"}},
    };
    // The library is rebuilt for each case, so one save cannot change what the next one starts
    // from.
    for (const Case& c : cases) {
        Bibliotheque b;
        for (const char* n : {"zone", "piste", "\u00c9t\u00e9", "Avant"}) b.enregistrees.push_back(editor_layout(n, 1));
        const MiseEnPage current = editor_layout("courante", 3);
        const bool saved = save_named_layout(b, current, c.name);
        EXPECT_EQ(editor_saved_names(b), c.after) << c.name;
        // The expected result comes from the name itself: true as soon as it holds one character
        // that is not a space. Both "   " and "" give npos, hence false.
        EXPECT_EQ(saved, std::string_view(c.name).find_first_not_of(' ') != std::string_view::npos) << c.name;
        for (const MiseEnPage& m : b.enregistrees) {
            // The seeded layouts have one element and current has three, so a size of 3 proves the
            // content was copied and not just the name. For a blank name no entry matches and this
            // check does not run.
            if (m.nom == trim_unicode(c.name)) {
                EXPECT_EQ(m.elements.size(), 3u) << "the copy of current";
            }
        }
    }
}

// The two spellings of the same name are pushed straight into the list, since saving the second
// would have replaced the first. The lookups show that a prefix ("pist") is no match, that a blank
// name matches nothing and that outer spaces are ignored. The second delete returns false because
// nothing is left to remove.
TEST(StudioNamedLayouts, DeleteRemovesEveryMatchWhateverTheCase) {
    Bibliotheque b;
    for (const char* n : {"Piste", "PISTE", "route"}) b.enregistrees.push_back(editor_layout(n, 1));
    EXPECT_FALSE(has_named_layout(b, "pist"));
    EXPECT_FALSE(has_named_layout(b, "   "));
    EXPECT_TRUE(has_named_layout(b, " piste "));
    EXPECT_TRUE(delete_named_layout(b, "pIsTe"));
    EXPECT_EQ(editor_saved_names(b), std::vector<std::string>{"route"});
    EXPECT_FALSE(delete_named_layout(b, "piste"));
}

TEST_F(StudioEditorFiles, SaveAndDeleteButtonsWriteTheLibraryAtOnce) {
    // Index 0 is French and 1 is English. The guard must come before the first lookup, as the
    // buttons are found by their French words.
    test::LangGuard fr(0);
    Editor e;
    e.s.current = editor_layout("", 2);
    e.s.library.enregistrees.push_back(editor_layout("Piste", 1));

    // A name of spaces: neither button does anything.
    e.s.name_edit = "   ";
    e.script.frame();
    e.script.click("Enregistrer");
    EXPECT_EQ(editor_saved_names(e.s.library), std::vector<std::string>{"Piste"});
    EXPECT_FALSE(fs::exists(file()));

    // The other case and the trailing space check trimming and replacement in one click: still one
    // entry, now spelled "PISTE", with the two elements of current in place of its single one.
    e.s.name_edit = "PISTE ";
    e.script.frame();
    e.script.click("Enregistrer");
    // ASSERT, because the next line indexes entry 0 and must not run on an empty list.
    ASSERT_EQ(editor_saved_names(e.s.library), std::vector<std::string>{"PISTE"});
    EXPECT_EQ(e.s.library.enregistrees[0].elements.size(), 2u);
    EXPECT_EQ(e.s.current.nom, "") << "current keeps its own name";
    ASSERT_TRUE(fs::exists(file()));
    // Reading the library back from disk shows that the click itself wrote it; the test makes no
    // save call of its own.
    EXPECT_EQ(load_studio_library().library.enregistrees.size(), 1u);

    // The first "Supprimer" is the layout row's (no element is selected).
    e.s.name_edit = "piste";
    e.script.frame();
    e.script.click("Supprimer");
    EXPECT_TRUE(e.s.library.enregistrees.empty());
    EXPECT_TRUE(load_studio_library().library.enregistrees.empty()) << "written at once";
}

// The layouts have 1, 4 and 2 elements, so the size tells which one is now current. Selection 1
// would still be a valid index among Rally's four elements, yet loading must drop it, since it
// pointed into the old layout.
TEST(StudioEditor, LoadAndDefaultReplaceTheWorkingLayout) {
    test::LangGuard en(1);
    Editor e;
    e.s.library.enregistrees = {editor_layout("Night", 1), editor_layout("Rally", 4)};
    e.s.current = editor_layout("", 2);
    e.s.selection = 1;
    e.s.name_edit = "typed";
    e.script.frame();
    e.script.open_list(e.script.at("Load\u2026"));
    e.script.click("Rally");
    EXPECT_EQ(e.s.current.elements.size(), 4u);
    EXPECT_EQ(e.s.name_edit, "Rally");
    EXPECT_FALSE(e.s.selection);

    // Loading cleared the selection, so one is set again to show that "Default" clears it too.
    e.s.selection = 0;
    e.script.frame();
    e.script.click("Default");
    // The expected layout is built with nullptr because this Editor has no recording either.
    EXPECT_EQ(e.s.current.elements.size(), default_studio_layout(nullptr).elements.size());
    EXPECT_EQ(e.s.name_edit, "Rally") << "the name is kept";
    EXPECT_FALSE(e.s.selection);

    e.s.library.enregistrees.clear();
    e.script.frame();
    e.script.open_list(e.script.at("Load\u2026"));
    EXPECT_TRUE(e.script.shows("No saved layout"));
}

TEST(StudioEditor, NewElementsAndChannelFieldsWithAndWithoutARecording) {
    test::LangGuard fr(0);
    {
        Editor e;
        e.script.frame();
        e.script.click("+ Cadran");
        ASSERT_EQ(e.s.current.elements.size(), 1u);
        // The selection is an optional, so an empty one does not pass for index 0.
        EXPECT_EQ(e.s.selection, 0u);
        const auto& dial = std::get<Compteur>(e.s.current.elements[0].contenu);
        EXPECT_EQ(dial.canal, "");
        EXPECT_EQ(dial.style, StyleCompteur::Analogique);
        EXPECT_FALSE(dial.min || dial.max);
        // The sides make a square on a 16:9 picture: 0.2 × 1920 = 384 and 0.3555556 × 1080 = 384.
        // Across, 0.4 + 0.2 / 2 = 0.5 puts it in the middle.
        EXPECT_EQ(e.s.current.elements[0].cadre, (Frame{0.4f, 0.32f, 0.2f, 0.3555556f}));

        // Without a recording the channel is typed freely.
        e.script.frame();
        e.script.click(e.right_of("Canal"));
        e.script.type("rpm");
        EXPECT_EQ(std::get<Compteur>(e.s.current.elements[0].contenu).canal, "rpm");
    }
    // Declared before the Editor that points at it, so it is destroyed after it.
    Dataset rec = editor_recording();
    Editor e;
    e.rec = &rec;
    e.script.frame();
    struct Case {
        const char* button;
        std::size_t kinds;  // the variant's index
    };
    // New elements go to the end, so back() is the one just added and the selection must be its
    // index. "+ Cadran" is left out: it makes a Compteur like "+ Chiffres", and was tried above.
    for (const Case& c : {Case{"+ Vue", 0}, Case{"+ Chiffres", 1}, Case{"+ G-G", 2}, Case{"+ Plan", 3}}) {
        e.script.click(c.button);
        EXPECT_EQ(e.s.current.elements.back().contenu.index(), c.kinds) << c.button;
        EXPECT_EQ(e.s.selection, e.s.current.elements.size() - 1) << c.button;
    }
    const auto& view = std::get<Video>(e.s.current.elements[0].contenu);
    EXPECT_EQ((std::array{view.lacet, view.tangage, view.champ}), (std::array{180.0f, 0.0f, 90.0f}));
    EXPECT_EQ(std::get<Compteur>(e.s.current.elements[1].contenu).canal, "speed") << "the first channel";
    EXPECT_EQ(std::get<Gg>(e.s.current.elements[2].contenu).g_max, 1.5);
    EXPECT_TRUE(e.script.shows("Vue vid\u00e9o (180\u00b0)"));
    EXPECT_TRUE(e.script.shows("Chiffres \u00b7 speed"));

    // With a recording the channel is chosen from its list.
    e.select(1);
    e.script.open_list(e.right_of("Canal"));
    e.script.click("GPS:lat");
    EXPECT_EQ(std::get<Compteur>(e.s.current.elements[1].contenu).canal, "GPS:lat");
}

TEST(StudioEditor, OrderButtonsStopAtTheEndsAndDeletingTheLastLeavesAnEmptyLayout) {
    test::LangGuard en(1);
    Editor e;
    e.s.current = editor_layout("", 3);
    // Read after the Editor is built, since GetColorU32 needs a live ImGui context, and outside a
    // disabled block, so it is the full text colour.
    const ImU32 enabled = ImGui::GetColorU32(ImGuiCol_Text);
    struct Case {
        std::size_t selected;
        bool front, back;
    };
    // The end of the list is the front. With three elements, index 0 can only go forward, index 2
    // only back, and index 1 both ways.
    for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{2, false, true}}) {
        e.select(c.selected);
        EXPECT_EQ(e.colour_of("Front") == enabled, c.front) << c.selected;
        EXPECT_EQ(e.colour_of("Back") == enabled, c.back) << c.selected;
    }
    // At the end nothing moves; from the start the element goes up, the selection with it.
    e.select(2);
    e.script.click("Front");
    EXPECT_EQ(std::get<Compteur>(e.s.current.elements[2].contenu).canal, "c2");
    // "c0" goes from 0 to 1 and the selection follows it, so the "Back" click needs no new
    // selection to bring the same element home.
    e.select(0);
    e.script.click("Front");
    EXPECT_EQ(std::get<Compteur>(e.s.current.elements[1].contenu).canal, "c0");
    EXPECT_EQ(e.s.selection, 1u);
    e.script.click("Back");
    EXPECT_EQ(std::get<Compteur>(e.s.current.elements[0].contenu).canal, "c0");
    EXPECT_EQ(e.s.selection, 0u);

    e.s.current = editor_layout("", 1);
    e.select(0);
    // The layout row's "Delete" comes first, greyed (no saved layout matches).
    e.script.click(e.last("Delete"));
    EXPECT_TRUE(e.s.current.elements.empty());
    EXPECT_FALSE(e.s.selection);
    e.script.frame();
    EXPECT_TRUE(e.script.shows("Pick an element, here or on the picture."));
}

// The dial starts with a minimum of 20 and no maximum, so the first click on "Minimum" unticks it
// while the first click on "Maximum" ticks it.
TEST(StudioEditor, DialBoundsGoBackToAutoAndRestartAtZero) {
    test::LangGuard fr(0);
    Editor e;
    e.s.current.elements.push_back(Element{{0.4f, 0.3f, 0.2f, 0.3f}, Compteur{"speed", StyleCompteur::Analogique, {}, 20.0, {}, 0}});
    e.select(0);
    // This reference points into the elements vector. It stays valid because the test adds and
    // removes no element after this line.
    auto& dial = std::get<Compteur>(e.s.current.elements[0].contenu);
    e.script.click("Minimum");
    EXPECT_FALSE(dial.min) << "unticked: automatic";
    EXPECT_TRUE(e.script.shows("auto"));
    e.script.click("Minimum");
    EXPECT_EQ(dial.min, 0.0) << "ticked again: from 0, not the old 20";
    e.script.click("Maximum");
    EXPECT_EQ(dial.max, 0.0);

    // Digits have no bounds to set.
    e.script.click(e.last("Chiffres"));
    EXPECT_EQ(dial.style, StyleCompteur::Numerique);
    EXPECT_FALSE(e.script.shows("Minimum"));
}

TEST(StudioEditor, ExportRangeWithAndWithoutLaps) {
    test::LangGuard fr(0);
    Editor e;
    // Set by hand, so that a refused click on the laps choice can be told from an accepted one.
    e.s.library.export_.plage = Plage::Film;
    e.script.frame();
    // No laps: the laps choice is greyed and cannot be picked.
    const ImU32 enabled = ImGui::GetColorU32(ImGuiCol_Text);
    EXPECT_NE(e.colour_of("Tours (la s\u00e9ance n'en a pas)"), enabled);
    e.script.click("Tours (la s\u00e9ance n'en a pas)");
    EXPECT_EQ(e.s.library.export_.plage, Plage::Film);
    EXPECT_FALSE(e.script.shows("Tous"));

    // Laps, range on the whole video: the ticks are greyed and kept.
    e.laps.laps = {{"T1", 61.5}, {"T2", 60.25}, {"T3", 62.0}};
    // The set holds zero-based indexes of the laps left out: here T2 is unticked, T1 and T3 are
    // ticked.
    e.s.excluded_laps = {1};
    e.script.frame();
    EXPECT_TRUE(e.script.shows("Tours coch\u00e9s (aucun)"));
    EXPECT_NE(e.colour_of("T1"), enabled);
    e.script.click("T1");
    e.script.click("Aucun");
    EXPECT_EQ(e.s.excluded_laps, (std::set<std::size_t>{1}));

    // Picking laps makes them editable in the frame that picks them.
    e.script.click("Tours coch\u00e9s (aucun)");
    EXPECT_EQ(e.s.library.export_.plage, Plage::Tours);
    EXPECT_EQ(e.colour_of("T1"), enabled);
    e.script.click("T1");
    EXPECT_EQ(e.s.excluded_laps, (std::set<std::size_t>{0, 1}));

    // The pair is shown as given, not worked out from the ticks, which leave only T3 at this
    // point. 183.75 is 61.5 + 60.25 + 62.0, the span from first lap to last, and reads as 3 × 60 +
    // 3.75, so 3:03,750 with the French comma.
    e.laps.ticked = std::pair<std::size_t, double>{2, 183.75};
    e.script.frame();
    EXPECT_TRUE(e.script.shows("Tours coch\u00e9s (2), du premier au dernier : 3:03,750"));
    e.script.click("Film entier");
    EXPECT_EQ(e.s.library.export_.plage, Plage::Film);
}

TEST(StudioLapTicks, TogglesAndAllNone) {
    test::LangGuard en(1);
    StudioLaps laps;
    std::set<std::size_t> excluded;
    // Captured by reference, so laps and excluded can be changed between frames; both must outlive
    // the script.
    test::DialogScript script([&] { studio_lap_ticks_ui(true, laps, excluded); });

    // No laps: "All" leaves nothing ticked and no stale index behind.
    excluded = {4};
    script.frame();
    script.click("All");
    EXPECT_TRUE(excluded.empty());

    laps.laps = {{"L1", 61.5}, {"L2", 60.25}, {"L3", 62.0}};
    excluded = {1};
    script.frame();
    script.click("L2");
    script.click("L2");
    EXPECT_EQ(excluded, (std::set<std::size_t>{1})) << "ticked then unticked";
    script.click("None");
    EXPECT_EQ(excluded, (std::set<std::size_t>{0, 1, 2}));
    script.click("L3");
    EXPECT_EQ(excluded, (std::set<std::size_t>{0, 1}));
    script.click("All");
    EXPECT_TRUE(excluded.empty());

    // Hovering a lap shows its time.
    const ImVec2 l1 = script.at("L1");
    for (int i = 0; i < 2; ++i) {
        ImGui::GetIO().MousePos = l1;
        script.frame();
    }
    // 61.5 s is one minute and 1.5 s, written with a point in English.
    EXPECT_TRUE(script.shows("1:01.500"));

    // Greyed: nothing changes.
    test::DialogScript greyed([&] { studio_lap_ticks_ui(false, laps, excluded); });
    greyed.click("L1");
    greyed.click("None");
    EXPECT_TRUE(excluded.empty());
}

TEST(StudioAim, PresetsLevelThePitchAndKeepTheField) {
    test::LangGuard fr(0);
    float lacet = 33, tangage = 12, champ = 75;
    bool enabled = true;
    test::DialogScript script([&] { studio_aim_ui(enabled, lacet, tangage, champ); });
    struct Case {
        const char* button;
        float yaw;
    };
    for (const Case& c : {Case{"Gauche", -90}, Case{"Avant", 0}, Case{"Droite", 90}, Case{"Arri\u00e8re", 180}}) {
        // Put back before each preset: the one before left the pitch at 0, and the check would
        // then pass even if the button did not touch it.
        tangage = 12;
        script.click(c.button);
        EXPECT_EQ(lacet, c.yaw) << c.button;
        EXPECT_EQ(tangage, 0.0f) << c.button;
        EXPECT_EQ(champ, 75.0f) << c.button;
    }
    script.frame();
    EXPECT_TRUE(script.shows("Champ"));
    EXPECT_TRUE(script.shows("180\u00b0"));

    // The yaw is still 180 from the last preset, so a click that got through would show as -90.
    enabled = false;
    script.frame();
    script.click("Gauche");
    EXPECT_EQ(lacet, 180.0f) << "greyed for a flat video";
}

// None of 45, 10 and 80 is a value the "Left" preset sets, so the checks can tell an untouched
// view from one that was aimed.
TEST(StudioEditor, ViewPropertiesFollowTheVideoKind) {
    test::LangGuard en(1);
    const char* note = "Flat video: the whole picture, cropped to the frame.";
    for (const bool is_360 : {false, true}) {
        Editor e;
        e.is_360 = is_360;
        e.s.current.elements.push_back(Element{{0.1f, 0.1f, 0.3f, 0.3f}, Video{45, 10, 80}});
        e.select(0);
        EXPECT_EQ(e.script.shows(note), !is_360);
        EXPECT_TRUE(e.script.shows("Field of view")) << "the grid is there either way";
        EXPECT_EQ(e.colour_of("Yaw") == ImGui::GetColorU32(ImGuiCol_Text), is_360);
        e.script.click("Left");
        const auto& v = std::get<Video>(e.s.current.elements[0].contenu);
        EXPECT_EQ(v.lacet, is_360 ? -90.0f : 45.0f);
        EXPECT_EQ(v.tangage, is_360 ? 0.0f : 10.0f);
        EXPECT_EQ(v.champ, 80.0f);
    }
}

TEST(StudioEditor, ElementTextsInBothLanguages) {
    struct Case {
        Contenu c;
        const char* fr;
        const char* en;
    };
    // The French text writes the negative angle with the real minus sign (U+2212), the English one
    // with a plain hyphen; the two look alike but do not compare equal.
    const Case cases[] = {
        {Video{-90, 0, 90}, "Vue vid\u00e9o (\u221290\u00b0)", "Video view (-90\u00b0)"},
        {editor_dial("speed"), "Cadran \u00b7 speed", "Dial \u00b7 speed"},
        {editor_dial("rpm", StyleCompteur::Numerique), "Chiffres \u00b7 rpm", "Digits \u00b7 rpm"},
        {Gg{}, "Diagramme G-G", "G-G diagram"},
        {Plan{}, "Plan du circuit", "Track map"},
    };
    for (const Case& c : cases) {
        const Element el{{0, 0, 1, 1}, c.c};
        {
            // The inner block ends the French guard before the English one starts, so the two do
            // not overlap.
            test::LangGuard fr(0);
            EXPECT_EQ(studio_element_text(el), c.fr);
        }
        test::LangGuard en(1);
        EXPECT_EQ(studio_element_text(el), c.en);
    }
}

TEST(StudioEditor, GpmfSectionCountsTheChosenChannels) {
    test::LangGuard fr(0);
    Editor e;
    e.s.library.canaux_gpmf = {"speed", "rpm"};
    e.script.frame();
    // The header must be found with its count: two channel names in the library give "(2)". The
    // click opens the section, which then says that no session is open.
    e.script.click("Donn\u00e9es Vorn3D ajout\u00e9es \u00e0 la t\u00e9l\u00e9m\u00e9trie (2)");
    EXPECT_TRUE(e.script.shows("Pas de s\u00e9ance ouverte."));
}

TEST(StudioEditor, AHugeLayoutDrawsAndStaysUsable) {
    test::LangGuard en(1);
    Editor e;
    e.s.current = editor_layout("", 10000);
    e.script.frame();
    EXPECT_TRUE(e.script.shows("Dial \u00b7 c0"));
    EXPECT_FALSE(e.script.shows("Dial \u00b7 c9999")) << "rows out of view are not made";
    e.script.click("Dial \u00b7 c3");
    EXPECT_EQ(e.s.selection, 3u);
    // The properties sit under the ten thousand rows.
    e.s.selection = 9999;
    e.script.wheel(ImVec2(200, 400), -100000);
    e.script.frame();
    e.script.click("Back");
    // One step back from 9999 puts "c9999" at 9998, which shows that the button under the list
    // acts on the selected element.
    EXPECT_EQ(std::get<Compteur>(e.s.current.elements[9998].contenu).canal, "c9999");
}

} // namespace
} // namespace vorn::studio
