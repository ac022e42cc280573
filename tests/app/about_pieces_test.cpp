// The about box's pieces: the technical lines for any machine's architecture
// report, the identity header and the user-guide button.
#include "app/about_pieces.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "framework/key_script.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// Checks the about box piece by piece, then as the whole application draws it. Hand-built
// architecture reports go through the text builder and are compared in both languages. The drawing
// tests run headless ImGui frames, look for text in the draw data, and send clicks and keys back
// through the same frame function. Layout and focus settle over several frames, so tests on the
// application run some before they look anything up. The language is a global that has to be
// handed back as French, value 0.
video::ArchReport report(std::optional<std::string> host, bool has_ffmpeg, std::optional<std::string> ffmpeg_arch,
                         std::string program = "ARM64") {
    video::ArchReport r;
    r.host = std::move(host);
    if (has_ffmpeg) r.ffmpeg_path = "/opt/ffmpeg/ffmpeg";
    r.program = std::move(program);
    r.ffmpeg_arch = std::move(ffmpeg_arch);
    return r;
}

// Starts from the report without ffmpeg, so ffmpeg_path stays unset while `refused` carries the
// variable's name, the path it gave and the reason. The expected lines name the variable and the
// reason but not the path.
video::ArchReport refused(video::RefusedFfmpeg::Why why) {
    video::ArchReport r = report({}, false, {});
    r.refused = video::RefusedFfmpeg{"VORN_FFMPEG", "/home/u/ffmpeg", why};
    return r;
}

TEST(AboutInfoLines, ArchitecturesFlagsAndWarning) {
    struct Case {
        const char* what;
        video::ArchReport r;
        std::uint8_t lang;
        const char* app;
        bool app_flag;
        const char* ffmpeg;
        bool ffmpeg_flag;
        // Not the same as a flagged line. With a native program, an unknown ffmpeg architecture
        // warns without a flag, and a missing ffmpeg is flagged without a warning.
        bool warning;
    };
    // An empty host stands for a native program, so ffmpeg is held against the program's own
    // architecture: x64 beside ARM64 gives "x64 — émulé". Once a host is given, ffmpeg is held
    // against that instead, which is why x64 beside an x64 program is still flagged on an ARM64
    // host.
    const Case cases[] = {
        {"native ARM64 with an ARM64 ffmpeg", report({}, true, "ARM64"), 0, "ARM64", false, "ARM64 — natif", false,
         false},
        {"same, English", report({}, true, "ARM64"), 1, "ARM64", false, "ARM64 — native", false, false},
        {"native program, x64 ffmpeg", report({}, true, "x64"), 0, "ARM64", false, "x64 — émulé", true, true},
        {"same, English", report({}, true, "x64"), 1, "ARM64", false, "x64 — emulated", true, true},
        {"no ffmpeg", report({}, false, {}), 0, "ARM64", false, "introuvable — pas de vidéo", true, false},
        {"no ffmpeg, English", report({}, false, {}), 1, "ARM64", false, "not found — no video", true, false},
        {"unreadable ffmpeg header", report({}, true, {}), 0, "ARM64", false, "architecture inconnue", false, true},
        {"another machine type", report({}, true, "?"), 1, "ARM64", false, "? — emulated", true, true},
        {"program emulated: ffmpeg of its own kind is not native either", report("ARM64", true, "x64", "x64"), 0,
         "x64 — émulée sur une machine ARM64", true, "x64 — émulé", true, true},
        {"program emulated, English, no ffmpeg", report("ARM64", false, {}, "x64"), 1,
         "x64 — emulated on a ARM64 machine", true, "not found — no video", true, true},
        // The user's own ffmpeg refused: the line says so and why, never a bare "not found".
        {"refused ffmpeg", refused(video::RefusedFfmpeg::Why::Unsafe), 0, "ARM64", false,
         "refusé — VORN_FFMPEG est modifiable par un autre utilisateur ; pas de vidéo", true, false},
        {"refused ffmpeg, English", refused(video::RefusedFfmpeg::Why::Unsafe), 1, "ARM64", false,
         "refused — VORN_FFMPEG can be changed by another user; no video", true, false},
        {"named ffmpeg missing, English", refused(video::RefusedFfmpeg::Why::Missing), 1, "ARM64", false,
         "not found — VORN_FFMPEG names a missing file; no video", true, false},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        const AboutInfoText t = about_info_lines(c.r);
        // Fatal, because the two lines are indexed just below.
        ASSERT_EQ(t.lines.size(), 2u) << c.what;
        EXPECT_STREQ(tr(t.lines[0].caption_fr, t.lines[0].caption_en), c.lang ? "Application:" : "Application :");
        EXPECT_STREQ(tr(t.lines[1].caption_fr, t.lines[1].caption_en), c.lang ? "ffmpeg:" : "ffmpeg :");
        EXPECT_EQ(t.lines[0].value, c.app) << c.what;
        EXPECT_EQ(t.lines[0].flagged, c.app_flag) << c.what;
        EXPECT_EQ(t.lines[1].value, c.ffmpeg) << c.what;
        EXPECT_EQ(t.lines[1].flagged, c.ffmpeg_flag) << c.what;
        EXPECT_EQ(t.translation_warning, c.warning) << c.what;
    }
    // A plain TEST has no fixture to restore the language, and whatever runs next in the same
    // process shares it.
    set_language(0);
}

class AboutPieces : public test::AppTest {};

TEST_F(AboutPieces, HeaderEndsWithTheFrameworkLineUnlessANoteFollows) {
    for (const std::string note : {"", "Édition d'essai"}) {
        ImRect group;
        ImDrawData* d = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(460, 300));
            ImGui::Begin("about");
            about_header({"1234", "VornViewer", note});
            // Measures the header as one item. ImGui remembers just the last item, so this has to
            // be read before anything else is submitted to the window.
            group = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImGui::End();
        });
        ASSERT_TRUE(test::drew_text(d, "VornViewer")) << note;
        EXPECT_TRUE(test::drew_text(d, "v1234")) << note;
        const auto fw = test::find_text(d, "VornFramework 0.5.0");
        ASSERT_TRUE(fw) << "whatever the application's version";
        if (note.empty()) {
            EXPECT_LE(group.Max.y - fw->max.y, ImGui::GetStyle().ItemSpacing.y + 4) << "nothing under the framework line";
        } else {
            const auto n = test::find_text(d, note);
            ASSERT_TRUE(n);
            EXPECT_GT(n->min.y, fw->max.y + 4) << "4 px of space, then the note";
        }
    }
}

TEST_F(AboutPieces, TechnicalBlockDrawsTheLinesAndReturnsTheGuideClick) {
    // An x64 ffmpeg beside the ARM64 program gives both a flagged value and the translation
    // warning, so one report covers the two.
    const AboutInfoText info = about_info_lines(report({}, true, "x64"));
    bool clicked = false;
    auto frame = [&] {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(460, 400));
            ImGui::Begin("about");
            // The scripted click spans several frames and the button reports it in one of them.
            // Gathering with |= keeps a later false from overwriting that true.
            clicked |= about_technical_block([&] { draw_about_info(info); });
            ImGui::End();
        });
    };
    ImDrawData* d = frame();
    EXPECT_TRUE(test::drew_text(d, "Application :"));
    EXPECT_TRUE(test::drew_text(d, "x64 — émulé"));
    const auto value = test::find_text(d, "x64 — émulé");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->col, ui::to_imgui(ui::palette().slot(47))) << "a flagged value in the palette's last colour";
    EXPECT_TRUE(test::drew_text(d, "Un binaire d'une autre architecture tourne en traduction"));
    const auto guide = test::find_text(d, "Guide d'utilisation");
    ASSERT_TRUE(guide);
    // Drawing alone must not count as a click, or the check after the click would prove nothing.
    EXPECT_FALSE(clicked);
    gui.click(guide->centre().x, guide->centre().y, [&] { frame(); });
    EXPECT_TRUE(clicked);
}

TEST_F(AboutPieces, AboutWindowShowsThePiecesAndTheGuideOpensTheHelp) {
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // Default preferences do not hide the box, so it is open from the start.
    App app(PrefsLoad{}, std::nullopt);
    std::vector<std::string> opened;
    // Takes the place of the system's opener: the address is recorded and success returned, so no
    // browser starts and the status has no failure to report.
    app.set_url_opener([&](const std::string& url) -> Result<void> {
        opened.push_back(url);
        return {};
    });
    ASSERT_TRUE(app.about_open());
    gui.frame([&] { app.update(); });  // an auto-sized window shows from its second frame
    ImDrawData* d = gui.frame([&] { app.update(); });
    EXPECT_TRUE(test::drew_text(d, "VornFramework 0.5.0"));
    EXPECT_TRUE(test::drew_text(d, "v0299"));
    EXPECT_TRUE(test::drew_text(d, "Application :"));
    EXPECT_TRUE(test::drew_text(d, "ffmpeg :"));
    EXPECT_TRUE(test::drew_text(d, "Visualiseur de télémétrie natif"));
    EXPECT_FALSE(test::drew_text(d, "Site web")) << "no address set: no link to a site that does not exist";
    EXPECT_FALSE(test::drew_text(d, "stintbook.example"));
    const auto guide = test::find_text(d, "Guide d'utilisation");
    ASSERT_TRUE(guide);
    gui.click(guide->centre().x, guide->centre().y, [&] { gui.frame([&] { app.update(); }); });
    // A click spread over several frames must open the help once, not once per frame.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/VornViewer/VornViewer_aide_fr.html"), std::string::npos) << opened[0];
    EXPECT_TRUE(app.about_open()) << "the window stays open";
    EXPECT_FALSE(app.status().error);
}

TEST_F(AboutPieces, TabReachesTheCheckBoxAndTheCloseButtonWhichSpaceAndEnterPress) {
    App app(PrefsLoad{}, std::nullopt);
    test::enable_keyboard_navigation();
    ui::install_keyboard_rules();
    const auto frame = [&] { gui.frame([&] { app.update(); }); };
    frame();
    frame();
    ImGuiWindow* about = nullptr;
    // ImGui identifies a window by what follows ###, so the title before it may vary. Child
    // windows carry their parent's name inside a longer one, and matching the end keeps them out.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).ends_with("###vorn_about")) about = w;
    ASSERT_NE(about, nullptr);
    // A click on the box's title gives it the keyboard.
    gui.click(about->Pos.x + 40, about->Pos.y + 8, frame);
    // The id is rebuilt as ImGui hashes it, from the label with the window's id as seed. This
    // holds while the label is the French one and no further id scope surrounds the check box.
    const ImGuiID check = about->GetID("Ne plus afficher au démarrage");
    // "#CLOSE" is the name ImGui itself gives to a title bar's close button.
    const ImGuiID close = about->GetID("#CLOSE");
    const auto tap = [&](int key) { test::tap_key(key, frame); };
    const auto tab_to = [&](ImGuiID id) {
        // At most 12 Tabs, so a control out of reach fails the test instead of looping for ever.
        // Nothing is tapped when the control already has the focus.
        for (int i = 0; i < 12 && GImGui->NavId != id; ++i) tap(GLFW_KEY_TAB);
        return GImGui->NavId == id;
    };
    ASSERT_TRUE(tab_to(check));
    tap(GLFW_KEY_SPACE);
    EXPECT_TRUE(app.prefs().hide_about_on_startup);
    ASSERT_TRUE(tab_to(close));
    EXPECT_TRUE(app.about_open()) << "reaching the close button does not press it";
    tap(GLFW_KEY_ENTER);
    EXPECT_FALSE(app.about_open());
    EXPECT_TRUE(app.prefs().hide_about_on_startup);
    test::release_all();
}

// Whether a focus frame (the navigation highlight's colour) is drawn along
// the edges of `r`: just outside them, or just inside where the control sits
// in the window's corner (the close button).
bool focus_frame_round(const ImDrawData* d, const ImRect& r) {
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    // An inverted rectangle, so the first vertex added sets both corners. If no vertex matches it
    // stays inverted, the comparisons at the end fail and the answer is false.
    ImRect drawn(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.col == col && ImRect(r.Min.x - 8, r.Min.y - 8, r.Max.x + 8, r.Max.y + 8).Contains(v.pos)) drawn.Add(v.pos);
    // For a control from x = 100 to 200, vertices from 92 up to 208 are gathered. Their extent
    // must reach 104 or less on the left and 196 or more on the right, so a frame round a smaller
    // neighbour falls short on one side.
    constexpr float kInside = 4;
    return drawn.Min.x <= r.Min.x + kInside && drawn.Min.y <= r.Min.y + kInside && drawn.Max.x >= r.Max.x - kInside &&
           drawn.Max.y >= r.Max.y - kInside;
}

TEST_F(AboutPieces, TheBoxHasTheKeyboardTabWalksEachControlWithAFocusFrameAndEscapeCloses) {
    const struct {
        const char* what;
        const char* click_on;  // a text in the box's body clicked first, or none
    } cases[] = {{"as it opens", nullptr}, {"after a click in its body", "Visualiseur de télémétrie natif"}};
    for (const auto& c : cases) {
        // A new application for each case, since Escape closes the box at the end of the first.
        App app(PrefsLoad{}, std::nullopt);
        test::enable_keyboard_navigation();
        ui::install_keyboard_rules();
        ImDrawData* d = nullptr;
        const auto frame = [&] { d = gui.frame([&] { app.update(); }); };
        const auto tap = [&](int key) { test::tap_key(key, frame); };
        frame();
        frame();
        ImGuiWindow *about = nullptr, *licences = nullptr;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::string_view(w->Name).ends_with("###vorn_about")) about = w;
            if (std::string_view(w->Name).find("vorn_about_licences") != std::string_view::npos) licences = w;
        }
        ASSERT_TRUE(about && licences) << c.what;
        if (c.click_on) {
            const auto body = test::find_text(d, c.click_on);
            ASSERT_TRUE(body) << c.what;
            gui.click(body->centre().x, body->centre().y, frame);
        }
        const auto guide = test::find_text(d, "Guide d'utilisation");
        ASSERT_TRUE(guide) << c.what;
        const ImGuiID check = about->GetID("Ne plus afficher au démarrage");
        const ImGuiID close = about->GetID("#CLOSE");
        // The focused control's place, as the navigation keeps it.
        const auto focus_rect = [] {
            // The rectangle is kept relative to the window and once per navigation layer. ImGui
            // puts the title bar's close button in another layer than the body, hence the index by
            // NavLayer.
            const ImGuiContext& g = *GImGui;
            return ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
        };
        std::vector<ImGuiID> reached;
        bool guide_reached = false;
        // Four stops are expected: the guide button, the check box, the close button and the
        // licences list. Their order is left open, so the ids are collected here and looked up
        // afterwards.
        for (int i = 0; i < 4; ++i) {
            tap(GLFW_KEY_TAB);
            const ImGuiID id = GImGui->NavId;
            ASSERT_NE(id, 0u) << c.what << ": Tab " << i;
            EXPECT_FALSE(GImGui->NavDisableHighlight) << c.what;
            EXPECT_TRUE(focus_frame_round(d, focus_rect())) << c.what << ": a focus frame on control " << i;
            // The guide button's id is not computed here. It is recognised by the focused
            // rectangle containing the centre of its label.
            guide_reached |= focus_rect().Contains(guide->centre());
            reached.push_back(id);
        }
        EXPECT_TRUE(guide_reached) << c.what << ": the user-guide button";
        // A child window takes the focus in its parent as one item, under its ChildId and not its
        // own window id.
        for (const ImGuiID want : {check, close, licences->ChildId})
            EXPECT_NE(std::find(reached.begin(), reached.end(), want), reached.end()) << c.what << " " << want;
        tap(GLFW_KEY_TAB);
        EXPECT_EQ(GImGui->NavId, reached[0]) << c.what << ": round again";
        EXPECT_TRUE(app.about_open());
        tap(GLFW_KEY_ESCAPE);
        EXPECT_FALSE(app.about_open()) << c.what;
        EXPECT_FALSE(app.prefs().hide_about_on_startup) << c.what << ": closing changes no preference";
    }
}

TEST_F(AboutPieces, InformationAreaIsCappedByTheScreenHeight) {
    // max(screen height - 140, 280): a tall screen lets the whole area show,
    // a short one caps it and the area scrolls.
    struct Case {
        float screen_h;
        float cap;
    };
    // 1400 - 140 is 1260 and 600 - 140 is 460, while 300 - 140 is 160 and is raised to the floor
    // of 280.
    for (const Case c : {Case{1400, 1260}, Case{600, 460}, Case{300, 280}}) {
        ImGui::GetIO().DisplaySize = ImVec2(1200, c.screen_h);
        App app(PrefsLoad{}, std::nullopt);
        for (int f = 0; f < 3; ++f) gui.frame([&] { app.update(); });
        ImGuiWindow* info = nullptr;
        // The context keeps the windows of earlier passes in its list. The Active test leaves out
        // those that the latest frame did not draw.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::string_view(w->Name).find("about_info") != std::string_view::npos &&
                std::string_view(w->Name).find("licences") == std::string_view::npos)
                info = w;  // the area itself, not the licences list inside it
        ASSERT_NE(info, nullptr) << c.screen_h;
        const float content = info->ContentSize.y;
        // Which branch runs depends on how tall the text comes out, so the 600 px case may take
        // either. The two checks at the end of the loop pin the 300 and 1400 px cases, so both
        // branches are sure to be exercised.
        if (content < c.cap) {
            EXPECT_GE(info->Size.y, content) << c.screen_h << ": all of it shows";
            EXPECT_LT(info->Size.y, content + 20) << c.screen_h << ": no empty tail";
            EXPECT_EQ(info->ScrollMax.y, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(info->Size.y, c.cap) << c.screen_h;
            EXPECT_GT(info->ScrollMax.y, 0.0f) << c.screen_h << ": the rest scrolls";
        }
        if (c.screen_h < 400) {
            EXPECT_GT(content, c.cap) << "the short screens do cap the area";
        }
        if (c.screen_h > 1000) {
            EXPECT_LT(content, c.cap) << "the tall screen shows it whole";
        }
    }
}

TEST_F(AboutPieces, AtLargeScalesTheBoxStaysOnAWindowOf1200By800) {
    // The start-up check box at the bottom stays in sight at every scale.
    for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
        PrefsLoad load;
        load.prefs.appearance.scale = scale;
        App app(std::move(load), std::nullopt);
        ImDrawData* d = nullptr;
        for (int f = 0; f < 4; ++f) d = gui.frame([&] { app.update(); });
        // A name starting with ### hashes to the same id as the full title, so no title text is
        // needed.
        const ImGuiWindow* box = ImGui::FindWindowByName("###vorn_about");
        ASSERT_NE(box, nullptr) << scale;
        EXPECT_GE(box->Pos.y, 0.0f) << scale;
        EXPECT_LE(box->Pos.x + box->Size.x, 1200.0f) << scale;
        EXPECT_LE(box->Pos.y + box->Size.y, 800.0f) << scale;
        const auto check = test::find_text(d, "Ne plus afficher au démarrage");
        ASSERT_TRUE(check) << scale;
        // A box held within the window could still cut off its last row, so the label's bottom is
        // compared with the clip rectangle as well.
        EXPECT_LE(check->max.y, box->InnerClipRect.Max.y) << scale << ": not cut by the box's edge";
    }
}

TEST(AboutRows, VersionComponentsAndServices) {
    EXPECT_EQ(about_version(), "0299");
    const std::vector<ui::LicenceEntry> rows = about_component_rows();
    std::vector<std::string> names;
    for (const auto& r : rows) {
        names.emplace_back(r.component);
        EXPECT_EQ(std::string_view(r.licence).find('\\'), std::string_view::npos) << "no Windows path: " << r.licence;
    }
    // Two fixed rows open the list, the core licences follow, and two named rows close it: with 3
    // core licences, at least 7 rows. The check is fatal because it guards the indexing below.
    // Other rows may stand between the core ones and the last two.
    ASSERT_GE(names.size(), 4u + ui::core_licences().size());
    EXPECT_EQ(names[0], "VornViewer");
    EXPECT_EQ(names[1], "VornFramework");
    for (std::size_t i = 0; i < ui::core_licences().size(); ++i)
        EXPECT_EQ(names[2 + i], ui::core_licences()[i].component);
    EXPECT_EQ(names[names.size() - 2], "ffmpeg (exécutable à part, non modifié)");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(names.back().rfind("GStreamer et ses greffons", 0), 0u);
    for (const std::string& n : names) EXPECT_EQ(n.find("598"), std::string::npos) << "no package count";

    const std::pair<const char*, const char*> services[] = {
        {"Fonds de carte OpenStreetMap", "ODbL"},
        {"Tuiles MapTiler", "conditions MapTiler"},
        {"Imagerie Esri / ArcGIS", "conditions Esri"},
        {"Overpass API (données OSM)", "ODbL"},
        {"Télémétrie OpenF1", "données ouvertes"},
        {"Altitudes OpenTopoData", "selon le jeu de données"},
        {"Bases GNSS BKG, NOAA CORS, EPN", "données publiques"},
    };
    const auto& got = about_service_rows();
    ASSERT_EQ(got.size(), std::size(services));
    // Row i is compared with entry i, so the order counts as well as the wording.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_STREQ(got[i].component, services[i].first);
        EXPECT_STREQ(got[i].licence, services[i].second);
    }
}

} // namespace
} // namespace vorn
