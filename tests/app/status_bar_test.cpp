// The status bar: its segments by precedence (split mode, reference picking,
// normal use), the one-line form the developer tool prints, and what the
// application hands it and lets a click dismiss.
#include "app/status.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

#include <functional>

#include "app/app.h"
#include "app/status_fit.h"
#include "app_fixture.h"
#include "framework/palette.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

using Kind = StatusSegment::Kind;
using Click = StatusSegment::Click;

Dataset run_2024() {
    Dataset ds;
    ds.source = "/data/run.2024.csv";
    ds.time = {0, 1, 2, 3};
    ds.channels.push_back(test::chan("v", {1, 2, 3, 4}));
    ds.channels.push_back(test::chan("slow", {1, 2}));
    return ds;
}

// What a reader left out of the data shown stays on the message line: a
// later message replacing the line puts it first and keeps the warning after
// it, with the warning mark; only a click, or another recording, ends it.
TEST(StatusTexts, KeptWarningsOutliveAReplacedMessage) {
    const std::string cut = "Import partiel : dernière ligne coupée (4 valeur(s) sur 33), ignorée — fichier tronqué.";
    StatusTexts s;
    s.keep_only({cut});
    EXPECT_EQ(s.message, cut);
    EXPECT_TRUE(s.message_is_error);
    struct Step {
        const char* what;
        std::function<void(StatusTexts&)> act;
        std::optional<std::string> message;
        bool is_error;
    };
    const Step steps[] = {
        {"a replacing message", [](StatusTexts& t) { t.replace("Disposition chargée : essais.json", false); },
         "Disposition chargée : essais.json · " + cut, true},
        {"an appended one", [](StatusTexts& t) { t.push("Canal ajouté.", false); },
         "Disposition chargée : essais.json · " + cut + " · Canal ajouté.", true},
        {"the same warning kept again", [&](StatusTexts& t) { t.keep(cut); }, "Disposition chargée : essais.json · " + cut + " · Canal ajouté.", true},
        {"a progress line cleared", [](StatusTexts& t) { t.replace(std::nullopt, false); }, cut, true},
        {"a click", [](StatusTexts& t) { t.dismiss_message(); }, std::nullopt, false},
        {"a message after the click", [](StatusTexts& t) { t.replace("Séance fermée.", false); }, "Séance fermée.", false},
        {"a warning kept later", [&](StatusTexts& t) { t.keep(cut); }, "Séance fermée. · " + cut, true},
        {"another recording without warnings", [](StatusTexts& t) { t.keep_only({}); }, std::nullopt, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(s);
        EXPECT_EQ(s.message, step.message);
        EXPECT_EQ(s.message_is_error, step.is_error);
    }
}

TEST(StatusBarSegments, PrecedenceAndContentsAsOneLine) {
    const Dataset ds = run_2024();
    Dataset empty_channels;
    empty_channels.source = "nochan.ld";
    empty_channels.time = {0, 0.5, 1};
    StatusTexts both{"Fichier illisible.", "Séance fermée.", false, {}};
    StatusTexts warning{std::nullopt, "Import partiel.", true, {}};
    StatusTexts none;
    struct Case {
        const char* what;
        StatusBarState state;
        std::uint8_t lang;
        const char* line;
    };
    const Case cases[] = {
        {"split mode, no pending cut: scissors, title and the three keys only",
         {true, 0, true, &ds, 1.0, &both, "100 %"}, 0,
         "<scissors> Mode découpe [L] marquer une coupe [Entrée] valider [Échap] quitter"},
        {"split mode with marks, English; split mode wins over picking",
         {true, 2, true, &ds, 1.0, &both, "100%"}, 1,
         "<scissors> Split mode [L] mark a cut [Enter] confirm [Esc] quit | 2 pending"},
        {"reference picking hides the summary, the time and both lines",
         {false, 3, true, &ds, 1.0, &both, "100 %"}, 0,
         "<crosshair> Temps de référence cliquez dans le graphe pour poser la référence [Échap] annuler"},
        {"reference picking, English", {false, 0, true, nullptr, 0.0, &none, "100%"}, 1,
         "<crosshair> Reference time click in the graph to set the reference [Esc] cancel"},
        {"normal: name without its last extension, summary, time, both lines, right group",
         {false, 0, false, &ds, -1.5, &both, "100 %"}, 0,
         "● run.2024 · 4 échantillons · 2 canaux | t = −1,500 s | <triangle-alert> Fichier illisible. | "
         "<info> Séance fermée. | VornViewer · v0299 | − 100 % +"},
        {"normal, English: true minus sign, decimal point; a warning message",
         {false, 0, false, &ds, -1.5, &warning, "125%"}, 1,
         "● run.2024 · 4 samples · 2 channels | t = −1.500 s | <triangle-alert> Import partiel. | "
         "VornViewer · v0299 | − 125% +"},
        {"no recording: the prompt, the lines and the right group still shown",
         {false, 0, false, nullptr, 0.0, &both, "100 %"}, 0,
         "Aucune donnée — Fichier → Ouvrir fichier… | <triangle-alert> Fichier illisible. | <info> Séance fermée. | "
         "VornViewer · v0299 | − 100 % +"},
        {"no channels: the time axis length as the sample count",
         {false, 0, false, &empty_channels, 0.0, &none, "100 %"}, 0,
         "● nochan · 3 échantillons · 0 canaux | t = 0,000 s | VornViewer · v0299 | − 100 % +"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(status_bar_line(status_bar_segments(c.state)), c.line) << c.what;
    }
    set_language(0);
}

TEST(StatusBarText, LongTextIsCutWithAnEllipsisOnACharacterBoundary) {
    // One unit per character, the ellipsis included.
    const auto chars = [](std::string_view t) {
        float n = 0;
        for (unsigned char c : t) n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
        return n;
    };
    struct Case {
        const char* text;
        float room;
        const char* want;
    };
    const Case cases[] = {
        {"Fichier ouvert", 20, "Fichier ouvert"},
        {"Fichier ouvert", 14, "Fichier ouvert"},
        {"Fichier ouvert", 13, "Fichier ouve\u2026"},
        {"Fichier ouvert", 9, "Fichier\u2026"},  // no space left before the ellipsis
        {"\u00e9t\u00e9 \u00e9t\u00e9", 3, "\u00e9t\u2026"},
        {"abc", 0.5f, "\u2026"},
        {"", -5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_status_text(c.text, c.room, chars), c.want) << c.text << " in " << c.room;
}

// The left-hand side of a bar short of room: the summary gives way first,
// then the error and the message share what is left (neither vanishes while
// both can show a few characters), then whole groups go from the end, and
// what stays takes back the room; the recording's name always stays.
TEST(StatusBarFit, SummaryFirstThenErrorAndMessageShareThenGroupsGo) {
    using Give = StatusFitItem::Give;
    // dot, name, summary | time | icon error | icon message
    const std::vector<StatusFitItem> items = {
        {10, Give::None, false},   {50, Give::None, false},  {120, Give::First, false}, {9, Give::None, true},
        {40, Give::None, false},   {9, Give::None, true},    {14, Give::None, false},   {200, Give::Shared, false},
        {9, Give::None, true},     {14, Give::None, false},  {300, Give::Shared, false},
    };
    constexpr float kSpacing = 4, kLeast = 20;
    const std::optional<float> gone;
    using W = std::vector<std::optional<float>>;
    struct Case {
        float room;
        W want;
    };
    const Case cases[] = {
        {815, W{10, 50, 120, 9, 40, 9, 14, 200, 9, 14, 300}},     // exactly the natural widths
        {735, W{10, 50, 40, 9, 40, 9, 14, 200, 9, 14, 300}},      // the summary gives 80
        {600, W{10, 50, gone, 9, 40, 9, 14, 200, 9, 14, 209}},    // the error, shorter than its share, whole
        {400, W{10, 50, gone, 9, 40, 9, 14, 104.5f, 9, 14, 104.5f}},  // an even share
        {300, W{10, 50, gone, 9, 40, 9, 14, 54.5f, 9, 14, 54.5f}},    // both still show a few characters
        {220, W{10, 50, gone, 9, 40, 9, 14, 64, gone, gone, gone}},   // the message's group goes, the error takes its room
        {100, W{10, 50, 32, gone, gone, gone, gone, gone, gone, gone, gone}},  // the summary takes back what is left
        {40, W{10, 50, gone, gone, gone, gone, gone, gone, gone, gone, gone}},  // the name stays, to be cut
    };
    for (const Case& c : cases) {
        const W got = fit_status_items(items, c.room, kSpacing, kLeast);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].has_value(), c.want[i].has_value()) << "room " << c.room << ", item " << i;
            if (got[i]) {
                EXPECT_NEAR(*got[i], *c.want[i], 1e-3) << "room " << c.room << ", item " << i;
            }
        }
    }
    EXPECT_TRUE(fit_status_items({}, 10, kSpacing, kLeast).empty());
}

TEST(StatusBarSegments, ColoursClicksAndRightGroup) {
    const Dataset ds = run_2024();
    StatusTexts both{"Fichier illisible.", "Import partiel.", true, {}};
    const std::vector<StatusSegment> normal = status_bar_segments({false, 0, false, &ds, 2.0, &both, "100 %"});
    struct Expect {
        Kind kind;
        StatusInk ink;
        Click click;
        bool right;
    };
    const Expect expected[] = {
        {Kind::Dot, StatusInk::Accent, Click::None, false},
        {Kind::Text, StatusInk::Body, Click::None, false},            // name
        {Kind::Text, StatusInk::Secondary, Click::None, false},       // summary
        {Kind::Separator, StatusInk::Secondary, Click::None, false},
        {Kind::Text, StatusInk::Cursor, Click::None, false},          // t = …
        {Kind::Separator, StatusInk::Secondary, Click::None, false},
        {Kind::Icon, StatusInk::Danger, Click::None, false},
        {Kind::Text, StatusInk::Danger, Click::DismissError, false},
        {Kind::Separator, StatusInk::Secondary, Click::None, false},
        {Kind::Icon, StatusInk::Warning, Click::None, false},
        {Kind::Text, StatusInk::Warning, Click::DismissMessage, false},
        {Kind::Text, StatusInk::Secondary, Click::None, true},         // VornViewer · v0299
        {Kind::Separator, StatusInk::Secondary, Click::None, true},
        {Kind::Scale, StatusInk::Secondary, Click::None, true},
    };
    ASSERT_EQ(normal.size(), std::size(expected));
    for (std::size_t i = 0; i < normal.size(); ++i) {
        EXPECT_EQ(normal[i].kind, expected[i].kind) << i;
        EXPECT_EQ(normal[i].ink, expected[i].ink) << i;
        EXPECT_EQ(normal[i].click, expected[i].click) << i;
        EXPECT_EQ(normal[i].right, expected[i].right) << i;
    }

    // The modes draw their title strong and in the cursor colour, with an 8 px gap
    // before the keys, and nothing at the right.
    for (const StatusBarState& mode : {StatusBarState{true, 1, false, &ds, 0, &both, ""},
                                       StatusBarState{false, 0, true, &ds, 0, &both, ""}}) {
        const std::vector<StatusSegment> s = status_bar_segments(mode);
        ASSERT_GE(s.size(), 4u);
        EXPECT_EQ(s[0].kind, Kind::Icon);
        EXPECT_EQ(s[0].ink, StatusInk::Cursor);
        EXPECT_EQ(s[1].kind, Kind::Title);
        EXPECT_EQ(s[1].ink, StatusInk::Cursor);
        EXPECT_EQ(s[2].kind, Kind::Gap);
        for (const StatusSegment& x : s) {
            EXPECT_FALSE(x.right);
            EXPECT_EQ(x.click, Click::None);
        }
    }
    const std::vector<StatusSegment> split = status_bar_segments({true, 1, false, &ds, 0, &both, ""});
    EXPECT_EQ(split.back().ink, StatusInk::Cursor) << "the pending count";
    const std::vector<StatusSegment> pick = status_bar_segments({false, 0, true, &ds, 0, &both, ""});
    EXPECT_EQ(pick[3].ink, StatusInk::Body) << "the hint";
}

class StatusBarApp : public test::AppTest {
protected:
    ImDrawData* frame(App& app) { return gui.frame([&] { app.update(); }); }
};

TEST_F(StatusBarApp, ModesFollowTheApplicationAndClicksDismissBothLines) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(run_2024());
    ASSERT_NE(app.open_channel_window(0), nullptr);
    ASSERT_NE(app.open_channel_window(1), nullptr);
    app.status().error = "Erreur A";
    app.status().message = "Message B";

    const std::string normal = status_bar_line(status_bar_segments(app.status_bar_state()));
    EXPECT_NE(normal.find("run.2024"), std::string::npos) << normal;

    // Any window of the tab shown waiting for its reference switches the bar.
    app.workspace().windows[1].datum_pick = true;
    EXPECT_TRUE(app.status_bar_state().picking_reference);
    ImDrawData* d = frame(app);
    EXPECT_TRUE(test::drew_text(d, "Temps de référence"));
    EXPECT_FALSE(test::drew_text(d, "Erreur A"));
    EXPECT_FALSE(test::drew_text(d, "Message B"));

    // Split mode takes over, with the marks as its pending count.
    MenuState& m = app.menu_state();
    m.split_mode = true;
    m.split_marks = {1.0, 2.0};
    const StatusBarState split = app.status_bar_state();
    EXPECT_TRUE(split.split_mode);
    EXPECT_EQ(split.pending_cuts, 2u);
    d = frame(app);
    EXPECT_TRUE(test::drew_text(d, "Mode découpe"));
    EXPECT_TRUE(test::drew_text(d, "2 en attente"));
    EXPECT_FALSE(test::drew_text(d, "Temps de référence"));

    m.split_mode = false;
    m.split_marks.clear();
    app.workspace().windows[1].datum_pick = false;
    d = frame(app);
    ASSERT_TRUE(test::drew_text(d, "VornViewer"));
    // Palette roles by entry: 20 body text, 21 secondary text, 42 the cursor's colour.
    const ui::Palette& p = ui::palette();
    const std::pair<const char*, int> inks[] = {
        {"run.2024", 20}, {"4 échantillons", 21}, {"t = 0,000 s", 42}, {"VornViewer", 21}};
    for (const auto& [text, slot] : inks) {
        const std::optional<test::TextBox> box = test::find_text(d, text);
        ASSERT_TRUE(box) << text;
        EXPECT_EQ(box->col, ui::to_imgui(p.slot(slot))) << text;
    }
    // A click on the error line removes it, then one on the message line.
    for (const char* text : {"Erreur A", "Message B"}) {
        const std::optional<test::TextBox> box = test::find_text(d, text);
        ASSERT_TRUE(box) << text;
        gui.click(box->centre().x, box->centre().y, [&] { frame(app); });
        d = frame(app);
        EXPECT_FALSE(test::drew_text(d, text)) << text;
    }
    EXPECT_FALSE(app.status().error);
    EXPECT_FALSE(app.status().message);
}


// At 150 and 200 % on a 1200 px window, with an error and a long message:
// both lines show (cut), neither they nor their icons reach the version text,
// and the message's tooltip, whole, wraps inside the window.
TEST_F(StatusBarApp, ErrorAndMessageShareTheBarAtLargeScales) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(run_2024());
    std::string longest = "Canal calcul\u00e9 \u00ab vitesse \u00bb : r\u00e9sultat incomplet";
    for (int i = 0; i < 8; ++i) longest += " \u00b7 note " + std::to_string(i) + " sur l'alignement des sources";
    const ui::Palette& p = ui::palette();
    // Every vertex of the bar in `colour`: the icon's quad and the glyphs.
    const auto extent = [&](const ImDrawData* d, ui::Rgba colour) {
        test::TextBox box{ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f), 0};
        int glyphs = 0;
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        for (int l = 0; l < d->CmdListsCount; ++l) {
            if (!d->CmdLists[l]->_OwnerName || std::string(d->CmdLists[l]->_OwnerName) != "vorn_status_bar") continue;
            for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
                if (v.col != ui::to_imgui(colour)) continue;
                box.min = ImVec2(std::min(box.min.x, v.pos.x), std::min(box.min.y, v.pos.y));
                box.max = ImVec2(std::max(box.max.x, v.pos.x), std::max(box.max.y, v.pos.y));
                if (v.uv.x != white.x || v.uv.y != white.y) ++glyphs;
            }
        }
        return std::pair{box, glyphs};
    };
    for (const float scale : {1.5f, 2.0f}) {
        app.prefs().appearance.scale = scale;
        app.status().error = "Lecture impossible : fichier MoTeC tronqu\u00e9 avant ses donn\u00e9es";
        app.status().message = longest;
        ImDrawData* d = nullptr;
        for (int i = 0; i < 3; ++i) d = frame(app);
        const std::optional<test::TextBox> version = test::find_text(d, "VornViewer");
        ASSERT_TRUE(version) << scale;
        for (const ui::Rgba ink : {p.danger, p.accent}) {
            const auto [box, glyphs] = extent(d, ink);
            EXPECT_GT(glyphs, 4 * 5) << "the line shows an icon and some text, at " << scale;
            EXPECT_LT(box.max.x, version->min.x) << "nothing over the version, at " << scale;
        }

        // The message's tooltip, over its text.
        const auto [message, glyphs] = extent(d, p.accent);
        ASSERT_GT(glyphs, 0);
        gui.mouse(message.max.x - 10, (message.min.y + message.max.y) / 2);
        for (int i = 0; i < 3; ++i) frame(app);
        const ImGuiWindow* tip = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) tip = w;
        ASSERT_TRUE(tip) << scale;
        EXPECT_GE(tip->Pos.x, 0.0f) << scale;
        EXPECT_LE(tip->Pos.x + tip->Size.x, 1200.0f) << scale;
        EXPECT_GT(tip->Size.y, 3 * ImGui::GetTextLineHeight()) << "wrapped over several lines, at " << scale;
        gui.mouse(600, 300);
    }
}

// The status bar's 26 points and the list pane's 220 at the scale of the
// preferences, applied while the channel search is being typed into and
// while a menu of the bar is open: nothing typed is lost, nothing breaks.
TEST_F(StatusBarApp, BarAndListPaneFollowTheScaleMidTypingAndWithAMenuOpen) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(run_2024());
    const auto frames = [&](int n) {
        ImDrawData* d = nullptr;
        for (int i = 0; i < n; ++i) d = frame(app);
        return d;
    };
    // The bar's contents, the scale control's "+" last, end inside the bar.
    const auto panels_at = [&](float scale, const ImDrawData* d) {
        const ImGuiWindow* bar = ImGui::FindWindowByName("vorn_status_bar");
        const ImGuiWindow* pane = ImGui::FindWindowByName("vorn_list_pane");
        ASSERT_TRUE(bar && pane);
        EXPECT_FLOAT_EQ(bar->Size.y, 26 * scale) << scale;
        EXPECT_FLOAT_EQ(pane->Size.x, 220 * scale) << scale;
        float right = 0;
        for (int l = 0; l < d->CmdListsCount; ++l)
            if (d->CmdLists[l]->_OwnerName && std::string(d->CmdLists[l]->_OwnerName) == "vorn_status_bar")
                for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) right = std::max(right, v.pos.x);
        EXPECT_LE(right, bar->Pos.x + bar->Size.x + 0.5f) << scale;
    };
    panels_at(1.0f, frames(2));

    // The search field: where the pointer turns into a text cursor, above the rows.
    std::optional<ImVec2> field;
    for (float y = 20; y < 300 && !field; y += 2) {
        gui.mouse(60, y);
        frame(app);
        if (ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput) field = ImVec2(60, y);
    }
    ASSERT_TRUE(field);
    gui.click(field->x, field->y, [&] { frame(app); });
    ImGui::GetIO().AddInputCharactersUTF8("sl");
    frames(1);
    for (const float scale : {2.0f, 1.5f}) {
        app.prefs().appearance.scale = scale;
        panels_at(scale, frames(2));
    }
    ImGui::GetIO().AddInputCharactersUTF8("ow");
    frames(2);
    EXPECT_EQ(app.channel_panel().channel_search, "slow");

    // A menu of the bar held open while the scale changes twice.
    gui.mouse(600, 400);
    const auto title = test::find_text(frames(2), "Affichage");
    ASSERT_TRUE(title);
    gui.click(title->centre().x, title->centre().y, [&] { frame(app); });
    for (const float scale : {1.0f, 2.0f}) {
        app.prefs().appearance.scale = scale;
        panels_at(scale, frames(3));
    }
}

} // namespace
} // namespace vorn
