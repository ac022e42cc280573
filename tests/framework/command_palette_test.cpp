// The command palette: query parsing, filtering, highlighting, and the window
// driven with scripted keys and pointer.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "base/i18n.h"
#include "framework/command_palette.h"
#include "framework/framework_harness.h"
#include "framework/key_script.h"
#include "framework/text_case.h"
#include "framework/zoom.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;
using test::press;
using test::release_all;

// Tests the command palette at two levels: query functions called directly on a command list, and
// a palette run through whole frames by PaletteRig. A query is split into an optional prefix and
// the rest, filter_commands turns it into indices into the list, and show reports the chosen
// index. Keys are pressed before a frame and released after it, so results must be read before the
// next frame replaces them. Commands built by the helper here have no group unless a test sets
// one.
Command entry(const char* label, std::optional<char32_t> prefix = std::nullopt, bool search_only = false) {
    Command c = Command::make("", "flag", label);
    c.prefix = prefix;
    c.search_only = search_only;
    return c;
}

// Filters with a fresh palette in which only the query is set, then maps the returned indices back
// to labels. Comparing the result therefore checks the order as well as the selection.
std::vector<std::string> labels_for(const std::string& query, const std::vector<Command>& list) {
    CommandPalette st;
    st.query = query;
    std::vector<std::string> out;
    for (std::size_t i : filter_commands(st, list)) out.push_back(list[i].label);
    return out;
}

TEST(TextCase, FullUnicodeMapping) {
    EXPECT_EQ(to_upper("\xC3\xA9"), "\xC3\x89");  // é → É
    // The literal is split because a hex escape would otherwise take the following "e" as one more
    // digit.
    EXPECT_EQ(to_upper("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(to_lower("\xC3\x89" "CRAN"), "\xC3\xA9" "cran");
    // Two bytes become three: one for "i" and two for the combining dot U+0307.
    EXPECT_EQ(to_lower("\xC4\xB0").size(), 3u) << "İ lowers to i and a combining dot";
    // The no-break space and the em space are not ASCII, so a trim that knows only ASCII spaces
    // would leave them.
    EXPECT_EQ(trim_unicode("\xC2\xA0 x \xE2\x80\x83"), "x");
}

TEST(PaletteQuery, PrefixOnlyWhenSomeEntryCarriesIt) {
    const std::vector<Command> list = {entry("A"), entry("L1 3", U'#', true), entry("L2", U'#', true),
                                       entry("F1 run", U'@', true)};
    // Spaces before the prefix, after it and at the end are all dropped, leaving "3".
    const ParsedQuery q = parse_palette_query("  #  3 ", list);
    ASSERT_TRUE(q.prefix);
    EXPECT_EQ(*q.prefix, U'#');
    EXPECT_EQ(q.rest, "3");
    // No entry carries "x" as its prefix, so the letter stays ordinary query text.
    EXPECT_FALSE(parse_palette_query("x", list).prefix);
    EXPECT_EQ(parse_palette_query(" ZOOM In ", list).rest, "zoom in");

    using L = std::vector<std::string>;
    EXPECT_EQ(labels_for("", list), (L{"A"})) << "search-only entries wait for a query";
    // A prefix with nothing after it lists every entry carrying that prefix.
    EXPECT_EQ(labels_for("#", list), (L{"L1 3", "L2"}));
    EXPECT_EQ(labels_for("@", list), (L{"F1 run"}));
    EXPECT_EQ(labels_for("#3", list), (L{"L1 3"}));
    EXPECT_EQ(labels_for("1", list), (L{"L1 3", "F1 run"})) << "a plain search sees every entry";
}

TEST(PaletteQuery, MatchesLabelOrShortcutWithoutAccentFolding) {
    // The expected labels are English, so the language is chosen before the zoom commands are
    // built.
    set_language(1);
    std::vector<Command> list = zoom_commands("Actions");
    list.push_back(entry("\xC3\x89" "cran"));
    using L = std::vector<std::string>;
    EXPECT_EQ(labels_for("Zoom", list), (L{"Zoom in", "Zoom out"}));
    EXPECT_EQ(labels_for("ZOOM IN", list), (L{"Zoom in"}));
    // None of these labels contains "ctrl"; they are found through their shortcut text.
    EXPECT_EQ(labels_for("ctrl", list), (L{"Zoom in", "Zoom out", "Actual size"}));
    EXPECT_EQ(labels_for("ecran", list), L{});
    EXPECT_EQ(labels_for("\xC3\xA9" "cran", list), (L{"\xC3\x89" "cran"}));
    // The language is shared state, so it is put back for the tests that follow.
    set_language(0);
}

TEST(PaletteQuery, HighlightSplitsOnlyWhereTheLabelMatches) {
    // The match starts at byte 2 and is 4 bytes long, which leaves "Zo" before it and "n" after
    // it.
    auto s = split_highlight("Zoom in", "om i");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "Zo");
    EXPECT_EQ(s->match, "om i");
    EXPECT_EQ(s->after, "n");
    EXPECT_FALSE(split_highlight("Zoom in", "")) << "nothing typed";
    EXPECT_FALSE(split_highlight("Zoom in", "ctrl")) << "matched through the shortcut only";
    // İ lowers to three bytes from two: offsets in the lowered text do not
    // point at the same place in the label.
    EXPECT_FALSE(split_highlight("\xC4\xB0stanbul zoom", "zoom"));
    // In the lowered text "z" is at byte 3, which is already the end of the 3-byte label.
    EXPECT_FALSE(split_highlight("\xC4\xB0z", "z"));
}

TEST(PaletteQuery, PrefixHintsInOrderOfFirstAppearance) {
    std::vector<Command> list = {entry("A"), entry("F", U'@', true), entry("L", U'#', true), entry("F2", U'@', true)};
    // Two entries share "@" with different groups; the first one names the hint, so "Autre" does
    // not appear.
    list[1].group = "Fichiers";
    list[2].group = "Tours";
    list[3].group = "Autre";
    const auto hints = prefix_hints(list);
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0], (std::pair<char32_t, std::string>(U'@', "Fichiers")));
    EXPECT_EQ(hints[1], (std::pair<char32_t, std::string>(U'#', "Tours")));
}

// A palette shown every frame over a list, with keys and pointer scripted.
struct PaletteRig {
    FrameworkImGui gui;
    CommandPalette palette;
    std::vector<Command> list;
    // What show returned on the latest frame; each frame overwrites it.
    std::optional<std::size_t> chosen;

    PaletteRig() { test::map_glfw_keys(); }
    // The shortcut is handled before show, so Ctrl+K can open the palette and draw it in the same
    // frame.
    void frame() {
        gui.frame([&] {
            palette.handle_shortcut();
            chosen = palette.show(list);
        });
    }
    // No frame follows the release, so chosen still holds the answer to this key when the test
    // reads it.
    void key(int k, int mods = 0) {
        press({k}, mods);
        frame();
        release_all();
    }
    // Top of the result list, in pixels.
    ImVec2 list_origin() {
        // ImGui builds a child window's name from its parent's name and its own, hence the search
        // for a part of it.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("vorn_palette_list") != std::string_view::npos) return w->InnerRect.Min;
        return ImVec2(-1, -1);
    }
};

TEST(PaletteWindow, ShortcutOpensEmptyAndTogglesClosed) {
    PaletteRig rig;
    rig.list = {entry("un"), entry("deux")};
    // Leftover text and selection, to show that opening clears both.
    rig.palette.query = "old";
    rig.palette.selected = 1;
    rig.key(GLFW_KEY_K, kModCtrl);
    EXPECT_TRUE(rig.palette.open);
    EXPECT_EQ(rig.palette.query, "");
    EXPECT_EQ(rig.palette.selected, 0u);
    rig.key(GLFW_KEY_K, kModCtrl | kModShift);
    EXPECT_FALSE(rig.palette.open) << "Shift does not matter";
    rig.key(GLFW_KEY_K);
    EXPECT_FALSE(rig.palette.open) << "K alone is typing";
}

TEST(PaletteWindow, ArrowsMoveWithoutWrappingAndEnterChooses) {
    PaletteRig rig;
    rig.list = {entry("a"), entry("b"), entry("c")};
    rig.key(GLFW_KEY_K, kModCtrl);
    rig.frame();
    rig.key(GLFW_KEY_UP);
    EXPECT_EQ(rig.palette.selected, 0u);
    rig.key(GLFW_KEY_DOWN);
    rig.key(GLFW_KEY_DOWN);
    // The third Down has nowhere to go: from 0 the selection reaches 2, the last of three rows,
    // and stays.
    rig.key(GLFW_KEY_DOWN);
    EXPECT_EQ(rig.palette.selected, 2u);
    rig.palette.selected = 1;
    // Both keys arrive in one frame: the selection goes from 1 to 2 and back to 1.
    press({GLFW_KEY_DOWN, GLFW_KEY_UP});
    rig.frame();
    release_all();
    EXPECT_EQ(rig.palette.selected, 1u) << "Down first, then Up";
    rig.key(GLFW_KEY_ENTER);
    ASSERT_TRUE(rig.chosen);
    EXPECT_EQ(*rig.chosen, 1u);
    EXPECT_FALSE(rig.palette.open);
}

TEST(PaletteWindow, SelectionClampsAndEditsGoBackToTheTop) {
    PaletteRig rig;
    for (int i = 0; i < 10; ++i) rig.list.push_back(entry(i < 4 ? "keep" : "drop"));
    rig.key(GLFW_KEY_K, kModCtrl);
    rig.palette.selected = 7;
    rig.frame();
    EXPECT_EQ(rig.palette.selected, 7u);
    // Selection 7 is now past the end of four entries and is pulled back to the last, 3.
    rig.list.resize(4);
    rig.frame();
    EXPECT_EQ(rig.palette.selected, 3u);
    // All four remaining labels contain "k", so the move to 0 comes from the edit and not from a
    // shorter result list.
    ImGui::GetIO().AddInputCharactersUTF8("k");
    rig.frame();
    EXPECT_EQ(rig.palette.query, "k");
    EXPECT_EQ(rig.palette.selected, 0u);
}

TEST(PaletteWindow, CtrlASelectsTheQuerySoTypingReplacesIt) {
    PaletteRig rig;
    rig.list = {entry("un")};
    rig.key(GLFW_KEY_K, kModCtrl);
    // ImGui discards characters typed while no field is active, so frames are run before typing to
    // let the query field take the focus.
    rig.frame();
    rig.frame();
    ImGui::GetIO().AddInputCharactersUTF8("abc");
    rig.frame();
    ASSERT_EQ(rig.palette.query, "abc");
    rig.key(GLFW_KEY_A, kModCtrl);
    rig.frame();
    // Without the selection made by Ctrl+A, the query would become "abcx".
    ImGui::GetIO().AddInputCharactersUTF8("x");
    rig.frame();
    EXPECT_EQ(rig.palette.query, "x");
}

TEST(PaletteWindow, EnterOnNoResultsStaysOpenEscapeCloses) {
    PaletteRig rig;
    rig.list = {entry("a")};
    rig.key(GLFW_KEY_K, kModCtrl);
    // Set after opening, because opening empties the query.
    rig.palette.query = "zzz";
    rig.key(GLFW_KEY_ENTER);
    EXPECT_TRUE(rig.palette.open);
    EXPECT_FALSE(rig.chosen);
    rig.key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(rig.palette.open);
    EXPECT_FALSE(rig.chosen);
}

TEST(PaletteWindow, ClickChoosesTheRowEvenWhenIdsRepeat) {
    PaletteRig rig;
    rig.list = {entry("un"), entry("deux"), entry("trois")};
    rig.key(GLFW_KEY_K, kModCtrl);
    rig.frame();
    const ImVec2 top = rig.list_origin();
    ASSERT_GE(top.y, 0);
    // Must match the palette's own row height: the larger of 14 points and the body text, plus 10
    // points.
    const float row_h = std::max(pt(14), font_px(text_style(TextStyle::Body))) + pt(10);
    // One and a half rows down is the middle of the second row, index 1. Press and release fall on
    // the same point in separate frames.
    rig.gui.mouse(top.x + 100, top.y + row_h * 1.5f, true);
    rig.frame();
    rig.gui.mouse(top.x + 100, top.y + row_h * 1.5f, false);
    rig.frame();
    ASSERT_TRUE(rig.chosen);
    EXPECT_EQ(*rig.chosen, 1u);
    EXPECT_FALSE(rig.palette.open);
}

TEST(PaletteWindow, EntriesOfOneGroupShareAHeadingAcrossUngroupedOnes) {
    // The list is as tall as its contents: one heading (2 points above, 2
    // below) and three rows, when the middle entry has no group.
    // Returns the list's height less that of `rows` rows, in units of the heading's height.
    auto headings = [](std::vector<Command> list) {
        PaletteRig rig;
        rig.list = std::move(list);
        rig.key(GLFW_KEY_K, kModCtrl);
        rig.frame();
        const float row_h = std::max(pt(14), font_px(text_style(TextStyle::Body))) + pt(10);
        const float heading = pt(2) + font_px(mono_font(10.5f)) + pt(2);
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("vorn_palette_list") != std::string_view::npos)
                return (w->Size.y - float(rig.list.size()) * row_h) / heading;
        // Neither 0 nor 1, so a list window that is not found fails both expectations.
        return -1.0f;
    };
    std::vector<Command> split = {entry("a"), entry("b"), entry("c")};
    // The first and last entries share a group around an ungrouped one: a heading repeated for "c"
    // would give 2 instead of 1.
    split[0].group = split[2].group = "Actions";
    EXPECT_FLOAT_EQ(headings({entry("a"), entry("b"), entry("c")}), 0.0f);
    EXPECT_FLOAT_EQ(headings(split), 1.0f);
}

} // namespace
} // namespace vorn::ui
