// The close-session dialog's body: what it says goes with the recording, its
// reset option kept between openings, and its two answers carried out.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/session_dialogs.h"
#include "app_fixture.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// Tests the dialog at two levels: body_frame draws the body alone with input made up by the test,
// while the later tests run a whole App and click through its real window.
class CloseSessionBody : public test::AppTest {
protected:
    // One frame of the body alone, in a window wide enough for its lines.
    ImDrawData* body_frame(const CloseSessionInput& in, bool& reset, CloseSessionResult& r) {
        // Position and size hold for the next Begin only, so they are set again in each frame. `r`
        // is passed through without being cleared; a caller that draws several frames has to do
        // that itself.
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 400));
            ImGui::Begin("body");
            close_session_body(in, reset, r);
            ImGui::End();
        });
    }
    // A click on the last place `text` was drawn in the topmost window.
    void click_text(const std::function<ImDrawData*()>& frame, ImDrawData* d, const char* text) {
        // `d` must come from the latest frame, or the box may no longer match the screen. A failed
        // assertion leaves this helper only, and the calling test goes on.
        const std::optional<test::TextBox> box = test::find_last_text_topmost(d, text);
        ASSERT_TRUE(box) << text;
        gui.click(box->centre().x, box->centre().y, [&] { frame(); });
    }
};

TEST_F(CloseSessionBody, SaysWhatGoesOnlyWhenItApplies) {
    struct Case {
        std::uint8_t lang;
        CloseSessionInput input;
        std::vector<const char*> shown, hidden;
    };
    // The cases switch the comparison count and the video separately. The hidden phrases leave out
    // the number, so they would catch the line with any count, including "0 fichier(s) de
    // comparaison".
    const Case cases[] = {
        {0, {"essai.csv", 0, false},
         {"« essai.csv » va être fermé, avec sa découpe de tours et ses canaux calculés.",
          "Réinitialiser aussi la disposition (fenêtres et onglets)",
          "Préférences conservées : thème, langue, alias, glossaire, canaux virtuels, réglages de fusion et de véhicule, "
          "circuits.",
          "Fermer", "Annuler"},
         {"fichier(s) de comparaison", "La vidéo sera fermée."}},
        {0, {"run.ld", 2, true},
         {"« run.ld »", "2 fichier(s) de comparaison seront retirés.", "La vidéo sera fermée."},
         {}},
        {1, {"run.ld", 1, false},
         {"“run.ld” will be closed, along with its lap splitting and its computed channels.",
          "1 comparison file(s) will be removed.", "Also reset the layout (windows and tabs)",
          "Kept: theme, language, aliases, glossary, virtual channels, fusion and vehicle settings, circuits.", "Close",
          "Cancel"},
         {"The video will be closed."}},
        {1, {"run.ld", 0, true}, {"The video will be closed."}, {"comparison file(s)"}},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        bool reset = false;
        CloseSessionResult r;
        ImDrawData* d = body_frame(c.input, reset, r);
        for (const char* t : c.shown) EXPECT_TRUE(test::drew_text(d, t)) << t;
        for (const char* t : c.hidden) EXPECT_FALSE(test::drew_text(d, t)) << t;
        EXPECT_FALSE(r.confirmed || r.cancelled) << "nothing chosen yet";
    }
}

TEST_F(CloseSessionBody, ButtonsSetTheirRequestAndTheOptionItsFlag) {
    const CloseSessionInput in{"essai.csv", 0, false};
    struct Case {
        const char* click;
        bool confirmed, cancelled, reset;
    };
    // The third case clicks the option, which must neither confirm nor cancel; the first two check
    // that the buttons leave the option alone.
    const Case cases[] = {
        {"Fermer", true, false, false},
        {"Annuler", false, true, false},
        {"Réinitialiser aussi la disposition (fenêtres et onglets)", false, false, true},
    };
    for (const Case& c : cases) {
        // Lives outside the frame lambda, as the tick has to carry over from one frame to the
        // next.
        bool reset = false;
        CloseSessionResult r, seen;
        auto frame = [&] {
            // The result is emptied before each frame and collected in `seen`, so an answer given
            // in one frame of the click is not lost in the next.
            r = {};
            ImDrawData* d = body_frame(in, reset, r);
            seen.confirmed |= r.confirmed;
            seen.cancelled |= r.cancelled;
            return d;
        };
        ImDrawData* d = frame();
        click_text(frame, d, c.click);
        EXPECT_EQ(seen.confirmed, c.confirmed) << c.click;
        EXPECT_EQ(seen.cancelled, c.cancelled) << c.click;
        EXPECT_EQ(reset, c.reset) << c.click;
    }
}

// Its one channel, at index 0, is what the tests below open a window on.
Dataset ten_seconds() {
    Dataset ds;
    ds.source = "/data/essai.csv";
    ds.time = {0, 5, 10};
    ds.channels.push_back(test::chan("v", {1, 2, 3}));
    return ds;
}

TEST_F(CloseSessionBody, OptionSurvivesCancelAndPaletteReopeningThenResetsTheLayout) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(ten_seconds());
    // Without an open window, the later check that the layout is empty would pass whether or not
    // it had been reset.
    ASSERT_NE(app.open_channel_window(0), nullptr);
    MenuState& m = app.menu_state();
    auto frame = [&] { return gui.frame([&] { app.update(); }); };

    m.close_session_open = true;
    // The second argument draws a frame before click_text is entered, so the text is looked up in
    // what is on screen now.
    click_text(frame, frame(), "Réinitialiser aussi la disposition (fenêtres et onglets)");
    EXPECT_TRUE(m.close_reset_layout);
    click_text(frame, frame(), "Annuler");
    EXPECT_FALSE(m.close_session_open);
    EXPECT_TRUE(app.recording()) << "cancelling closes nothing";

    // The second opening goes through the action instead of the flag, so both ways in are covered.
    app.carry_out(AppAction::CloseSession);
    ASSERT_TRUE(m.close_session_open);
    // Draws the reopened dialog before the option is read; a dialog that cleared its option on
    // opening would be caught here.
    frame();
    const ImGuiWindow* w = ImGui::FindWindowByName("Fermer la séance###close_session");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m.close_reset_layout) << "still ticked when reopened";

    click_text(frame, frame(), "Fermer");
    EXPECT_FALSE(m.close_session_open);
    EXPECT_FALSE(app.recording());
    // A reset layout still has one tab, not none.
    ASSERT_EQ(app.tabs().size(), 1u);
    EXPECT_TRUE(app.workspace().windows.empty()) << "the layout was reset with the session";
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Séance fermée.");
}

// Same recording and window as the test above, but the option is never touched. The recording goes
// while the window stays, so the reset there is due to the tick and not to closing as such.
TEST_F(CloseSessionBody, UntickedCloseKeepsTheWindows) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(ten_seconds());
    ASSERT_NE(app.open_channel_window(0), nullptr);
    auto frame = [&] { return gui.frame([&] { app.update(); }); };
    app.menu_state().close_session_open = true;
    click_text(frame, frame(), "Fermer");
    EXPECT_FALSE(app.recording());
    EXPECT_EQ(app.workspace().windows.size(), 1u) << "the windows stay and fill up with the next file";
}

} // namespace
} // namespace vorn
