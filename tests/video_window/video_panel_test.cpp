// The video view's pane: the film-instant row and its rules, the lanes'
// grid, then the whole panel drawn headless over players fed by hand.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <limits>

#include "base/i18n.h"
#include "framework/keys.h"
#include "support/drawn_text.h"
#include "support/imgui_headless.h"
#include "video_window/video_panel.h"

using namespace vorn;
using namespace vorn::video;

namespace {

struct PanelLang {
    explicit PanelLang(std::uint8_t flag) : was(language_flag.load()) { set_language(flag); }
    ~PanelLang() { set_language(was); }
    std::uint8_t was;
};

// A player whose decoder thread never runs; its frames are set by the test.
std::unique_ptr<VideoPlayer> hand_fed_player(double duration) {
    auto [ftx, frx] = make_bounded_channel<FrameBatch>(8);
    auto [ctx, crx] = make_channel<DecodeCommand>();
    return std::make_unique<VideoPlayer>(std::move(frx), std::move(ctx), std::make_shared<SharedDecodeStatus>(),
                                         duration, 30.0, 1, 0.0, std::chrono::steady_clock::now());
}

// A grey NV12 frame of w × h shown at `t`.
TimedBatch grey_batch(std::uint32_t w, std::uint32_t h, double t) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(std::size_t(w) * h * 3 / 2, 128);
    f.time_s = t;
    return TimedBatch{{f}, t};
}

VideoWindow flat_window() { return VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/a.mp4", 0, false}); }

TransportEnv quiet_env() {
    TransportEnv env;
    env.snapshot = [] { return MonitorSnapshot{}; };
    env.engine = [] { return VideoEngine::Ffmpeg; };
    return env;
}

// ---- the film-instant row's text and rules ----------------------------------------------

TEST(VideoFilmRow, TimeTextInBothLanguages) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::uint8_t lang;
        double instant, length;
        const char* text;
    } cases[] = {
        {1, 65.3, 600.0, "1:05.3 / 10:00.0"},
        {0, 65.3, 600.0, "1:05,3 / 10:00,0"},
        {1, 5.0, inf, "0:05.0 / \u2014"},
        {1, std::nan(""), 10.0, "\u2014 / 0:10.0"},
        {1, -3.0, 59.96, "0:00.0 / 1:00.0"},  // tenths rounded before the minute split
        {1, 3725.0, 3725.0, "62:05.0 / 62:05.0"},
    };
    for (const Case& c : cases) {
        PanelLang lang(c.lang);
        EXPECT_EQ(film_instant_text(c.instant, c.length), c.text) << c.instant << " " << c.length;
    }
}

TEST(VideoFilmRow, LengthInstantAndSeekRules) {
    VideoWindow w = flat_window();
    EXPECT_EQ(film_length(w), 0.0);
    w.duration_s = 42.0;
    EXPECT_EQ(film_length(w), 42.0);
    w.player = hand_fed_player(60.0);
    EXPECT_EQ(film_length(w), 60.0);

    // Video time = data time + offset; the shown instant is clamped to the film.
    const TickRecording rec{std::nullopt, 100.0, 0.0, 100.0 - 1e-9};
    w.offset_s = 2.0;
    EXPECT_DOUBLE_EQ(film_instant(w, rec, 10.0, 60.0), 12.0);
    EXPECT_DOUBLE_EQ(film_instant(w, rec, 90.0, 60.0), 60.0);
    EXPECT_DOUBLE_EQ(film_instant(w, rec, -5.0, 60.0), 0.0);
    w.playing = true;
    w.linked = false;
    w.clock = 33.0;
    EXPECT_DOUBLE_EQ(film_instant(w, rec, 10.0, 60.0), 33.0) << "unlinked playback shows its own clock";

    // "−5 s" at 3 s asks for −2: the film starts at 0 and the cursor follows.
    double cursor = 1.0;
    seek_film(w, rec, cursor, 3.0, 60.0, -2.0);
    EXPECT_EQ(w.clock, 0.0);
    EXPECT_DOUBLE_EQ(cursor, -2.0);
    EXPECT_DOUBLE_EQ(w.last_cursor, -2.0);
    seek_film(w, rec, cursor, 58.0, 60.0, 63.0);
    EXPECT_EQ(w.clock, 60.0);
    EXPECT_DOUBLE_EQ(cursor, 58.0);
    // No move asked: nothing changes.
    w.clock = 7.0;
    seek_film(w, rec, cursor, 20.0, 60.0, 20.0 + 1e-10);
    EXPECT_EQ(w.clock, 7.0);
    EXPECT_DOUBLE_EQ(cursor, 58.0);
}

struct FilmBar {
    test::HeadlessImGui gui;
    FilmBarTrace trace;
    double target = 0;
    ImDrawData* last = nullptr;
    void frame(double instant, double length) {
        trace = {};
        target = instant;
        last = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 100));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            film_instant_bar(1, instant, length, target, &trace);
            ImGui::End();
        });
    }
    double click(const std::optional<PanelItem>& item, double instant, double length) {
        double asked = instant;
        const ImVec2 at = item->centre();
        gui.click(at.x, at.y, [&] {
            frame(instant, length);
            if (target != instant) asked = target;
        });
        return asked;
    }
};

TEST(VideoFilmRow, StepButtonsAtTheEndsAndTheirClicks) {
    PanelLang en(1);
    FilmBar b;
    b.frame(0.0, 20.0);
    ASSERT_TRUE(b.trace.back && b.trace.forward && b.trace.slider && b.trace.text);
    EXPECT_FALSE(b.trace.back->enabled);
    EXPECT_TRUE(b.trace.forward->enabled);
    EXPECT_TRUE(test::drew_text(b.last, "\u22125 s"));
    EXPECT_TRUE(test::drew_text(b.last, "0:00.0 / 0:20.0"));
    // Right to left: the slider, "+5 s", the text at the right end.
    EXPECT_LT(b.trace.back->max.x, b.trace.slider->min.x);
    EXPECT_LT(b.trace.slider->max.x, b.trace.forward->min.x);
    EXPECT_LT(b.trace.forward->max.x, b.trace.text->min.x);
    EXPECT_GT(b.trace.text->max.x, 760.0f);

    b.frame(20.0, 20.0);
    EXPECT_TRUE(b.trace.back->enabled);
    EXPECT_FALSE(b.trace.forward->enabled);
    EXPECT_EQ(b.click(b.trace.forward, 20.0, 20.0), 20.0) << "disabled at the end";

    b.frame(3.0, 20.0);
    EXPECT_DOUBLE_EQ(b.click(b.trace.back, 3.0, 20.0), -2.0);
    EXPECT_DOUBLE_EQ(b.click(b.trace.forward, 3.0, 20.0), 8.0);

    b.frame(3.0, 0.0);
    EXPECT_FALSE(b.trace.back || b.trace.slider) << "no row without a length";
}

// ---- the lanes' grid --------------------------------------------------------------------

TEST(VideoLaneGrid, FiveLanesInAWidePaneAndTheShortLastRowCentred) {
    const float a = 16.0f / 9.0f;
    // 1, 2, 5 columns give smaller pictures; 3 and 4 tie, so the fewer wins.
    const LaneGrid g = lane_grid(5, 1600, 400, a);
    EXPECT_EQ(g.columns, 3u);
    EXPECT_EQ(g.rows, 2u);
    const std::vector<LaneCell> cells = lane_cells(5, ImVec2(0, 0), ImVec2(1600, 400), a, g);
    ASSERT_EQ(cells.size(), 5u);
    const float cw = 1600.0f / 3.0f;
    EXPECT_FLOAT_EQ(cells[2].cell_min.x, 2 * cw);
    EXPECT_FLOAT_EQ(cells[3].cell_min.x, cw / 2) << "two cells of three, centred";
    EXPECT_FLOAT_EQ(cells[4].cell_min.x, cw * 1.5f);
    EXPECT_FLOAT_EQ(cells[3].cell_min.y, 200.0f);
    // The picture sits under the 16-point label band, centred in its cell.
    const ImVec2 pic = lane_picture_size(ImVec2(0, 0), ImVec2(1600, 400), a, g);
    EXPECT_FLOAT_EQ(pic.y, 184.0f);
    EXPECT_NEAR(pic.x, a * 184.0f, 1e-3);
    EXPECT_NEAR((cells[0].picture_min.x + cells[0].picture_max.x) / 2, cw / 2, 1e-3);
    EXPECT_NEAR(cells[0].picture_min.y, 16.0f, 1e-3);

    // A tall pane stacks them; one lane takes one cell.
    EXPECT_EQ(lane_grid(5, 400, 2000, a).columns, 1u);
    EXPECT_EQ(lane_grid(1, 800, 400, a).columns, 1u);
    EXPECT_EQ(lane_grid(0, 800, 400, a).columns, 1u);
}

TEST(VideoLaneGrid, AspectAndLabels) {
    VideoWindow w = flat_window();
    w.lanes.resize(2);
    EXPECT_FLOAT_EQ(lane_aspect(w), 16.0f / 9.0f) << "no frame yet";
    w.lanes[1].player = hand_fed_player(60);
    w.lanes[1].player->current = grey_batch(40, 30, 1.0);
    EXPECT_FLOAT_EQ(lane_aspect(w), 4.0f / 3.0f);
    w.spherical = true;
    EXPECT_FLOAT_EQ(lane_aspect(w), 16.0f / 9.0f);

    VideoLane lane;
    lane.label = "run · Tour 2";
    lane.error = Msg{"Fichier illisible.", "Unreadable file."};
    PanelLang fr(0);
    EXPECT_EQ(lane_label_text(lane, false), "run · Tour 2");
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2 · fin du tour");
    set_language(1);
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2 · end of lap");
    lane.error.reset();
    lane.lap_window = std::pair{10.0, 40.0};
    lane.position = 39.96;
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2 · end of lap");
    lane.position = 30.0;
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2");
}

// ---- the panel ----------------------------------------------------------------------------

struct Panel {
    test::HeadlessImGui gui;
    VideoWindow w = flat_window();
    PanelEnv env{quiet_env()};
    TickRecording rec{std::nullopt, 100.0, 0.0, 100.0 - 1e-9};
    double cursor = 10.0;
    PanelTrace trace;
    ui::VideoPanelAnswer answer = ui::VideoPanelAnswer::Nothing;
    ImDrawData* last = nullptr;
    ImVec2 size{900, 600};
    ImVec2 before_panel, after_panel;

    void frame(std::optional<std::uint64_t> view = std::nullopt) {
        trace = {};
        last = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            before_panel = ImGui::GetCursorScreenPos();
            answer = w.panel_ui(cursor, rec, view.value_or(w.views.front().id), env, &trace);
            after_panel = ImGui::GetCursorScreenPos();
            ImGui::End();
        });
    }
};

TEST(VideoPanel, UploadsAPictureOnlyForANewFrameTime) {
    PanelLang en(1);
    Panel p;
    p.w.player = hand_fed_player(60);
    p.frame();
    EXPECT_EQ(p.trace.state_text, "Decoding…");
    EXPECT_TRUE(test::drew_text(p.last, "Decoding…"));
    EXPECT_EQ(p.trace.pictures, 0u);

    p.w.player->current = grey_batch(64, 36, 1.0);
    p.frame();
    const VideoView& v = p.w.views.front();
    EXPECT_EQ(v.uploads, 1u);
    EXPECT_EQ(v.texture_time, 1.0);
    EXPECT_EQ(p.trace.pictures, 1u);
    ASSERT_TRUE(p.trace.picture);
    EXPECT_FALSE(p.trace.state_text);
    p.frame();
    p.frame();
    EXPECT_EQ(v.uploads, 1u) << "same frame: the picture is drawn again, not sent again";
    p.w.player->current = grey_batch(64, 36, 1.0 + 1e-10);
    p.frame();
    EXPECT_EQ(v.uploads, 1u);
    p.w.player->current = grey_batch(64, 36, 1.04);
    p.frame();
    EXPECT_EQ(v.uploads, 2u);
    // A frame with a zero side keeps the last picture.
    p.w.player->current = grey_batch(0, 36, 2.0);
    p.frame();
    EXPECT_EQ(v.uploads, 2u);
    EXPECT_EQ(v.texture_time, 1.04);

    // The render size follows the pane, never below 16 × 16.
    EXPECT_GT(v.render_width, 800u);
    p.size = ImVec2(20, 20);
    p.frame();
    EXPECT_GE(p.w.views.front().render_width, 16u);
    EXPECT_EQ(p.w.views.front().render_height, 16u) << "the rows took the whole pane";
}

TEST(VideoPanel, AnOpeningErrorReplacesThePictureAndTheRowsStayUsable) {
    PanelLang fr(0);
    Panel p;
    p.w.duration_s = 60.0;
    p.w.error = Msg{"Vidéo illisible.", "Unreadable video."};
    p.frame();
    EXPECT_EQ(p.trace.state_text, "Vidéo illisible.");
    EXPECT_TRUE(test::drew_text(p.last, "Vidéo illisible."));
    EXPECT_EQ(p.trace.pictures, 0u);
    ASSERT_TRUE(p.trace.bar.find("play"));
    ASSERT_TRUE(p.trace.seek.forward);
    // "+5 s" still moves the cursor: 10 → 15.
    const ImVec2 at = p.trace.seek.forward->centre();
    p.gui.click(at.x, at.y, [&] { p.frame(); });
    EXPECT_DOUBLE_EQ(p.cursor, 15.0);
    // And the close button answers.
    const BarControl* close = p.trace.bar.find("close");
    ASSERT_TRUE(close);
    ui::VideoPanelAnswer seen = ui::VideoPanelAnswer::Nothing;
    const ImVec2 c((close->min.x + close->max.x) / 2, (close->min.y + close->max.y) / 2);
    p.gui.click(c.x, c.y, [&] {
        p.frame();
        if (p.answer != ui::VideoPanelAnswer::Nothing) seen = p.answer;
    });
    EXPECT_EQ(seen, ui::VideoPanelAnswer::Close);
}

TEST(VideoPanel, AnUnknownViewDrawsNothing) {
    Panel p;
    p.frame(999);
    EXPECT_EQ(p.answer, ui::VideoPanelAnswer::Nothing);
    EXPECT_TRUE(p.trace.bar.controls.empty());
    EXPECT_EQ(p.after_panel.y, p.before_panel.y) << "no row was laid out";
}

TEST(VideoPanel, SpaceTogglesPlayOnlyOverThePane) {
    Panel p;
    p.w.player = hand_fed_player(60);
    p.size = ImVec2(600, 400);
    auto press_space = [&](float x, float y) {
        p.gui.mouse(x, y);
        p.frame();  // the pointer is seen over the window from the next frame
        ui::clear_key_events();
        ui::push_key_event(GLFW_KEY_SPACE, 0, true);
        p.frame();
        const bool consumed = ui::key_events().front().consumed;
        ui::clear_key_events();
        return consumed;
    };
    EXPECT_TRUE(press_space(300, 300));
    EXPECT_TRUE(p.w.playing);
    EXPECT_TRUE(p.trace.space_toggled);
    EXPECT_TRUE(press_space(300, 300));
    EXPECT_FALSE(p.w.playing);
    EXPECT_FALSE(press_space(700, 300)) << "pointer outside the pane";
    EXPECT_FALSE(p.w.playing);

    // Linked, at the data end: playing starts over from the data start.
    p.cursor = 100.0;
    press_space(300, 300);
    EXPECT_TRUE(p.w.playing);
    EXPECT_EQ(p.cursor, 0.0);
}

TEST(VideoPanel, LanesShowTheirPicturesErrorsAndOpening) {
    PanelLang fr(0);
    Panel p;
    p.size = ImVec2(1200, 500);
    p.w.playing = true;
    p.w.lanes.resize(3);
    p.w.lanes[0].label = "A";
    p.w.lanes[0].player = hand_fed_player(60);
    p.w.lanes[0].player->current = grey_batch(64, 36, 5.0);
    p.w.lanes[1].label = "B";
    p.w.lanes[1].error = Msg{"Fichier absent.", "Missing file."};
    p.w.lanes[2].label = "C";
    p.frame();
    EXPECT_EQ(p.trace.lanes, 3u);
    EXPECT_EQ(p.trace.pictures, 1u);
    EXPECT_EQ(p.w.views.front().lane_textures.size(), 3u);
    EXPECT_EQ(p.w.views.front().uploads, 1u);
    EXPECT_EQ(p.trace.lane_labels, (std::vector<std::string>{"A", "B · fin du tour", "C"}));
    EXPECT_TRUE(test::drew_text(p.last, "Fichier absent."));
    EXPECT_TRUE(test::drew_text(p.last, "Ouverture…"));
    ASSERT_TRUE(p.trace.picture);
    EXPECT_GE(p.w.lane_cell_size[0], 16u);
    p.frame();
    EXPECT_EQ(p.w.views.front().uploads, 1u);

    // A click on a flat video's lane changes nothing.
    const ViewAngles before = p.w.views.front().angles();
    const double cursor = p.cursor;
    const ImVec2 at = p.trace.picture->centre();
    p.gui.click(at.x, at.y, [&] { p.frame(); });
    EXPECT_EQ(p.cursor, cursor);
    EXPECT_EQ(p.w.views.front().angles(), before);
    EXPECT_TRUE(p.w.playing);
}

} // namespace
