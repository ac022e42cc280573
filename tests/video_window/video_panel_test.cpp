// The video view's pane: the film-instant row and its rules, the lanes'
// grid, then the whole panel drawn headless over players fed by hand.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <limits>

#include "base/i18n.h"
#include "core/video360/synthetic.h"
#include "framework/keys.h"
#include "support/drawn_text.h"
#include "support/imgui_headless.h"
#include "support/video_fakes.h"
#include "video_window/video_gpu.h"
#include "video_window/video_panel.h"
#include "video_window/video_view360.h"

using namespace vorn;
using namespace vorn::video;

namespace {

// Sets the language for one scope. The flag is global, so the previous value is saved before the
// change and put back on leaving, even when a failed ASSERT returns early. In these tests 0 gives
// French and 1 English.
struct PanelLang {
    explicit PanelLang(std::uint8_t flag) : was(language_flag.load()) { set_language(flag); }
    ~PanelLang() { set_language(was); }
    std::uint8_t was;
};

using test::hand_fed_player;

// A grey NV12 frame of w × h shown at `t`.
TimedBatch grey_batch(std::uint32_t w, std::uint32_t h, double t) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    // NV12 holds one brightness byte per pixel, then half as many bytes of colour, hence 3/2: 64 ×
    // 36 takes 3456 bytes. The value 128 is mid grey in the first part and no colour in the
    // second. A zero side gives an empty buffer, which some tests ask for on purpose.
    f.data.assign(std::size_t(w) * h * 3 / 2, 128);
    f.time_s = t;
    return TimedBatch{{f}, t};
}

// Nothing is opened here: the window starts without a player, and the tests put one in by hand.
VideoWindow flat_window() { return VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/a.mp4", 0, false}); }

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
    // An instant or a length that is not finite shows as a dash, a negative instant as zero.
    // Minutes are not split into hours: 3725 s is 62 × 60 + 5, so 62:05.0.
    for (const Case& c : cases) {
        PanelLang lang(c.lang);
        EXPECT_EQ(film_instant_text(c.instant, c.length), c.text) << c.instant << " " << c.length;
    }
}

TEST(VideoFilmRow, LengthInstantAndSeekRules) {
    VideoWindow w = flat_window();
    EXPECT_EQ(film_length(w), 0.0);
    // Without a player the length comes from the window's own duration; once a player is there,
    // its 60 s wins over the 42.
    w.duration_s = 42.0;
    EXPECT_EQ(film_length(w), 42.0);
    w.player = hand_fed_player(60.0);
    EXPECT_EQ(film_length(w), 60.0);

    // Video time = data time + offset; the shown instant is clamped to the film.
    const TickRecording rec{std::nullopt, 100.0, 0.0, 100.0 - 1e-9};
    // With an offset of 2 s, data time 10 shows 12; 90 gives 92, held at the film's 60; −5 gives
    // −3, held at 0.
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
    // The asked instant is clamped first and the cursor derived from the result: 0 − 2 = −2.
    // Deriving it from the raw −2 would put the cursor at −4, out of step with the film.
    seek_film(w, rec, cursor, 3.0, 60.0, -2.0);
    EXPECT_EQ(w.clock, 0.0);
    EXPECT_DOUBLE_EQ(cursor, -2.0);
    EXPECT_DOUBLE_EQ(w.last_cursor, -2.0);
    // The same at the far end: 63 is held at 60, and the cursor lands on 60 − 2 = 58.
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
        // Trace and target start afresh each frame, so what they hold afterwards comes from that
        // frame alone.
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
    // Clicks the middle of an item and returns the instant the bar asked for, or the given instant
    // if it asked for none. The item must have been laid out by an earlier frame, as it is read
    // without a check.
    double click(const std::optional<PanelItem>& item, double instant, double length) {
        double asked = instant;
        // Copied before any frame is drawn: the item is a reference into the trace, which frame()
        // empties.
        const ImVec2 at = item->centre();
        gui.click(at.x, at.y, [&] {
            frame(instant, length);
            // The request lasts one frame, because the next one resets the target, so it is kept
            // here as it passes.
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
    // The pane is 800 wide, so the text must end within 40 points of its right edge.
    EXPECT_GT(b.trace.text->max.x, 760.0f);

    b.frame(20.0, 20.0);
    EXPECT_TRUE(b.trace.back->enabled);
    EXPECT_FALSE(b.trace.forward->enabled);
    EXPECT_EQ(b.click(b.trace.forward, 20.0, 20.0), 20.0) << "disabled at the end";

    b.frame(3.0, 20.0);
    // The bar does not clamp: 3 − 5 is passed on as −2, and holding it to the film is left to
    // seek_film.
    EXPECT_DOUBLE_EQ(b.click(b.trace.back, 3.0, 20.0), -2.0);
    EXPECT_DOUBLE_EQ(b.click(b.trace.forward, 3.0, 20.0), 8.0);

    // With a length of zero there is nothing to seek in, and the items of the trace stay empty.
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
    // The last row holds two cells of the possible three, so it starts half a cell in: at 266.7
    // and then 800, while the full row above has its third cell at 1066.7.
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
    // No lanes at all still gives one column and not zero.
    EXPECT_EQ(lane_grid(0, 800, 400, a).columns, 1u);
}

TEST(VideoLaneGrid, AspectAndLabels) {
    VideoWindow w = flat_window();
    w.lanes.resize(2);
    EXPECT_FLOAT_EQ(lane_aspect(w), 16.0f / 9.0f) << "no frame yet";
    w.lanes[1].player = hand_fed_player(60);
    // The first lane has no player, so the shape must come from the first lane that does hold a
    // frame: 40 × 30 gives 4/3.
    w.lanes[1].player->current = grey_batch(40, 30, 1.0);
    EXPECT_FLOAT_EQ(lane_aspect(w), 4.0f / 3.0f);
    // For a 360 video the stored frame's shape says nothing about the rendered view, so 16:9 is
    // used even with a 40 × 30 frame at hand.
    w.spherical = true;
    EXPECT_FLOAT_EQ(lane_aspect(w), 16.0f / 9.0f);

    VideoLane lane;
    lane.label = "run · Tour 2";
    // This lane has an error and no lap window. The end-of-lap note then depends on the second
    // argument alone: absent for false, added for true.
    lane.error = Msg{"Fichier illisible.", "Unreadable file."};
    PanelLang fr(0);
    EXPECT_EQ(lane_label_text(lane, false), "run · Tour 2");
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2 · fin du tour");
    set_language(1);
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2 · end of lap");
    lane.error.reset();
    lane.lap_window = std::pair{10.0, 40.0};
    // 39.96 lies 0.04 s short of the lap's end at 40 and already counts as reached, whereas 30
    // does not. An exact comparison would miss a last frame shown just before the end.
    lane.position = 39.96;
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2 · end of lap");
    lane.position = 30.0;
    EXPECT_EQ(lane_label_text(lane, true), "run · Tour 2");
}

// ---- the panel ----------------------------------------------------------------------------

struct Panel {
    test::HeadlessImGui gui;
    VideoWindow w = flat_window();
    PanelEnv env{test::quiet_transport_env()};
    TickRecording rec{std::nullopt, 100.0, 0.0, 100.0 - 1e-9};
    // Read and written by the panel, as the application's cursor would be, so the tests can follow
    // a seek or a restart through it.
    double cursor = 10.0;
    PanelTrace trace;
    ui::VideoPanelAnswer answer = ui::VideoPanelAnswer::Nothing;
    ImDrawData* last = nullptr;
    ImVec2 size{900, 600};
    // Where the next item would go, taken on both sides of the panel's call. Equal heights mean
    // that the panel laid out nothing.
    ImVec2 before_panel, after_panel;

    // Draws one frame of the panel, by default for the window's first view. Trace and answer hold
    // the result of that frame alone, so anything that lasts a single frame must be read inside
    // the callback of a click.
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
    // A difference of 1e-10 s is taken as the same frame; the 0.04 s step further down is a new
    // one.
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
    // The time is still that of the last frame sent. Had it moved to 2.0, the stored time would no
    // longer describe the picture on screen.
    EXPECT_EQ(v.texture_time, 1.04);

    // The render size follows the pane, never below 16 × 16.
    EXPECT_GT(v.render_width, 800u);
    // At 20 × 20 the rows leave no room for the picture, and the lower bound keeps the texture
    // from being made with a zero or negative side.
    p.size = ImVec2(20, 20);
    p.frame();
    EXPECT_GE(p.w.views.front().render_width, 16u);
    EXPECT_EQ(p.w.views.front().render_height, 16u) << "the rows took the whole pane";
}

TEST(VideoPanel, AnOpeningErrorReplacesThePictureAndTheRowsStayUsable) {
    PanelLang fr(0);
    Panel p;
    // There is no player, so the length has to come from here; without one the film row would not
    // be drawn and there would be no "+5 s" to click.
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
    // Worked out before the click, because the control lives in the trace and the first frame of
    // the click clears it.
    const ImVec2 c((close->min.x + close->max.x) / 2, (close->min.y + close->max.y) / 2);
    p.gui.click(c.x, c.y, [&] {
        p.frame();
        // The answer is overwritten on each frame, so the one that matters is kept as soon as it
        // shows up.
        if (p.answer != ui::VideoPanelAnswer::Nothing) seen = p.answer;
    });
    EXPECT_EQ(seen, ui::VideoPanelAnswer::Close);
}

TEST(VideoPanel, AnUnknownViewDrawsNothing) {
    Panel p;
    // An id that belongs to no view, as may happen when a view is closed while its pane is still
    // being drawn.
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
        // Emptied first, so that the event read back below is this key press and no earlier one.
        ui::clear_key_events();
        ui::push_key_event(GLFW_KEY_SPACE, 0, true);
        p.frame();
        // Read after the frame, which is where the panel may mark the event as its own, and before
        // the queue is emptied.
        const bool consumed = ui::key_events().front().consumed;
        ui::clear_key_events();
        return consumed;
    };
    EXPECT_TRUE(press_space(300, 300));
    EXPECT_TRUE(p.w.playing);
    EXPECT_TRUE(p.trace.space_toggled);
    EXPECT_TRUE(press_space(300, 300));
    EXPECT_FALSE(p.w.playing);
    // The pane is 600 wide, so x = 700 lies beside it. The key must be left unconsumed for others
    // to use.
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
    // One lane for each state: a frame to show, an error, and neither player nor error, which is
    // shown as still opening.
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
    // The lane in error gets the end-of-lap note because the window is playing. The other two have
    // neither an error nor a lap window and keep their plain labels.
    EXPECT_EQ(p.trace.lane_labels, (std::vector<std::string>{"A", "B · fin du tour", "C"}));
    EXPECT_TRUE(test::drew_text(p.last, "Fichier absent."));
    EXPECT_TRUE(test::drew_text(p.last, "Ouverture…"));
    ASSERT_TRUE(p.trace.picture);
    EXPECT_GE(p.w.lane_cell_size[0], 16u);
    p.frame();
    // Drawing the lanes again costs no upload, since the first lane's frame time has not changed.
    EXPECT_EQ(p.w.views.front().uploads, 1u);

    // A click on a flat video's lane changes nothing.
    const ViewAngles before = p.w.views.front().angles();
    const double cursor = p.cursor;
    const ImVec2 at = p.trace.picture->centre();
    p.gui.click(at.x, at.y, [&] { p.frame(); });
    EXPECT_EQ(p.cursor, cursor);
    EXPECT_EQ(p.w.views.front().angles(), before);
    // The click must not act as a pause button either.
    EXPECT_TRUE(p.w.playing);
}

// ---- 360 views -----------------------------------------------------------------------------

const tesk::proj::EacLayout kLayout = video360::testing::gopro_layout(64);

// An EAC pair shown at `t`.
TimedBatch eac_batch(double t, const tesk::proj::EacLayout& layout = kLayout) {
    // The two pictures of the pair form one batch, so each frame gets the batch's own time.
    std::vector<DecodedFrame> frames = video360::testing::textured_pair(layout);
    for (DecodedFrame& f : frames) f.time_s = t;
    return TimedBatch{std::move(frames), t};
}

std::unique_ptr<VideoPlayer> eac_player(double t) {
    auto player = hand_fed_player(60);
    // The hand-fed player is given a layout here, as the 360 drawing needs to know where the cube
    // faces lie in the two pictures.
    player->layout = kLayout;
    player->current = eac_batch(t);
    return player;
}

VideoWindow sphere_window() {
    return VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/GS010001.360", 0, true});
}

// A single 360 view of an EAC frame shown at 1 s, drawn once.
void open_sphere(Panel& p) {
    // This replaces the whole window, so a reference to one of its views must be taken after the
    // call. The frame at the end leaves a first render and a filled trace for the test to start
    // from.
    p.w = sphere_window();
    p.w.player = eac_player(1.0);
    p.frame();
}

// The left button pressed at `from`, moved by (dx, dy) and released, a frame each.
void drag_panel(Panel& p, ImVec2 from, float dx, float dy) {
    // One frame with the button up comes first, so that the picture is already under the pointer
    // when the press arrives. Press, move and release then each get their own frame, as the
    // interface sees one mouse state per frame.
    p.gui.mouse(from.x, from.y);
    p.frame();
    p.gui.mouse(from.x, from.y, true);
    p.frame();
    p.gui.mouse(from.x + dx, from.y + dy, true);
    p.frame();
    p.gui.mouse(from.x + dx, from.y + dy, false);
    p.frame();
}

TEST(VideoPanel360, AViewIsRenderedAgainOnlyWhenItTurnsPastAThousandthOfADegree) {
    PanelLang en(1);
    Panel p;
    open_sphere(p);
    EXPECT_FALSE(p.w.gpu_ready) << "no GL context: the processor draws";
    EXPECT_EQ(p.trace.processor_renders, 1u);
    EXPECT_EQ(p.trace.gpu_pictures, 0u);
    VideoView& v = p.w.views.front();
    // The angle of the last render is stored beside the view's current one; the comparison of the
    // two decides whether to render again.
    EXPECT_EQ(v.shown_yaw, v.yaw);
    const float yaw0 = v.yaw;
    struct Case {
        float turn;
        std::size_t renders;
    };
    // Each turn is counted from yaw0 and not from the case before. Up to 0.0008 the view stays
    // within a thousandth of the rendered angle and the old picture is kept; 0.002 is past it. The
    // count starts from zero each frame, so 1 means a render in this very frame.
    for (const Case c : {Case{0.0f, 0}, Case{0.0005f, 0}, Case{0.0008f, 0}, Case{0.002f, 1}}) {
        v.yaw = yaw0 + c.turn;
        p.frame();
        EXPECT_EQ(p.trace.processor_renders, c.renders) << c.turn;
    }
    v.fov += 0.002f;
    p.frame();
    EXPECT_EQ(p.trace.processor_renders, 1u) << "the field of view counts too";
    p.w.player->current = eac_batch(1.04);
    p.frame();
    EXPECT_EQ(p.trace.processor_renders, 1u) << "a new frame";
}

TEST(VideoPanel360, DraggingTheSinglePictureTurnsTheView) {
    PanelLang en(1);
    Panel p;
    open_sphere(p);
    ASSERT_TRUE(p.trace.picture);
    const float yaw = p.w.views.front().yaw;
    // The centre is passed by value, so it outlives the trace that each frame of the drag clears.
    drag_panel(p, p.trace.picture->centre(), 40, 0);
    EXPECT_NE(p.w.views.front().yaw, yaw) << "a drag to the right turns the view left";
    EXPECT_EQ(p.w.views.front().shown_yaw, p.w.views.front().yaw) << "and the picture follows";
}

TEST(VideoPanel360, LanesOfA360VideoRenderTheSharedViewAtTheCellSize) {
    PanelLang en(1);
    Panel p;
    p.w = sphere_window();
    p.size = ImVec2(1000, 500);
    p.w.lanes.resize(2);
    for (VideoLane& lane : p.w.lanes) {
        // Each lane has its own player and texture, but the angles come from the one view of the
        // window.
        lane.spherical = true;
        lane.player = eac_player(2.0);
    }
    p.frame();
    const VideoView& v = p.w.views.front();
    ASSERT_EQ(v.lane_textures.size(), 2u);
    for (const auto& [texture, time] : v.lane_textures) {
        EXPECT_TRUE(texture);
        EXPECT_EQ(time, 2.0);
    }
    // The count belongs to the view and adds up over its lanes: two for the first frame, two more
    // when the turn makes both render again.
    EXPECT_EQ(v.uploads, 2u);
    p.frame();
    EXPECT_EQ(v.uploads, 2u) << "same frame, same angles";
    p.w.views.front().yaw += 10;
    p.frame();
    EXPECT_EQ(v.uploads, 4u) << "a turn renders every lane again";
    EXPECT_EQ(v.shown_yaw, v.yaw);
    p.frame();
    EXPECT_EQ(v.uploads, 4u);

    // A drag on any lane steers the one view they share.
    ASSERT_EQ(p.trace.lane_pictures.size(), 2u);
    const float yaw = v.yaw;
    drag_panel(p, p.trace.lane_pictures[1].centre(), 0, 30);
    // A purely vertical drag leaves the yaw exactly as it was, so the two axes do not mix.
    EXPECT_EQ(v.yaw, yaw);
    EXPECT_GT(v.pitch, 0.0f) << "dragged down: the picture follows the pointer";
}

TEST(Video360Window, TheCorrectionOfTheViews) {
    const float s = std::sqrt(0.5f);
    VideoWindow flat = flat_window();
    // A mounting angle is set, yet a flat picture has no sphere to turn and the rotation stays the
    // identity.
    flat.mount_deg = 90;
    EXPECT_EQ(flat.view_rotation(), (tesk::proj::Quat{1, 0, 0, 0})) << "a flat video";

    VideoWindow w = sphere_window();
    EXPECT_EQ(w.view_rotation(), (tesk::proj::Quat{1, 0, 0, 0})) << "nothing to correct";
    w.mount_deg = 90;
    const tesk::proj::Quat quarter = w.view_rotation();
    // A turn of 90° has cos 45° = sin 45° = √½ ≈ 0.707 for its scalar part and its axis part.
    // Absolute values are compared because a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::fabs(quarter[0]), s, 1e-5f);
    EXPECT_NEAR(std::fabs(quarter[3]), s, 1e-5f) << "a quarter turn about the forward axis";
    EXPECT_NEAR(quarter[1], 0.0f, 1e-6f);
    EXPECT_NEAR(quarter[2], 0.0f, 1e-6f);

    // The measured gravity counts only while levelling with a player open.
    w.mount_deg = 0;
    w.player = hand_fed_player(10);
    // Mostly along the second axis but leaning off it, so levelling has something to correct and
    // the result differs from the identity.
    w.player->gravity.mean = std::array<float, 3>{0.2f, 0.97f, 0.1f};
    w.level = true;
    EXPECT_NE(w.view_rotation(), (tesk::proj::Quat{1, 0, 0, 0}));
    w.level = false;
    EXPECT_EQ(w.view_rotation(), (tesk::proj::Quat{1, 0, 0, 0}));
    w.level = true;
    // The measurement goes away with the player, so levelling on its own falls back to no
    // correction.
    w.player.reset();
    EXPECT_EQ(w.view_rotation(), (tesk::proj::Quat{1, 0, 0, 0}));
}

TEST(Video360Window, TheSeamEstimateTriesTwentyFramesWithTelemetryAndStopsAtAResult) {
    VideoWindow w = sphere_window();
    w.player = eac_player(1.0);
    // The player has a frame but no telemetry. Such calls are not counted, otherwise the tries
    // would be used up before the data is there.
    for (int i = 0; i < 5; ++i) estimate_window_seam(w);
    EXPECT_EQ(w.seam_attempts, 0u) << "no seam widths at the frame time: no try counted";

    w.player->gpmf_payloads.push_back(tesk::gpmf::TimedPayload{{50}, 0.0});
    // Thirty calls but twenty tries: the limit stops a film whose seam cannot be found from being
    // searched on each new frame.
    for (int i = 0; i < 30; ++i) estimate_window_seam(w);
    EXPECT_EQ(w.seam_attempts, 20u) << "textured faces without a doubled band";
    EXPECT_FALSE(has_nonzero_region(w.seam_offsets));

    // A random texture whose seam faces carry the doubled band: found on the first try.
    VideoWindow found = sphere_window();
    found.player = hand_fed_player(60);
    const tesk::proj::EacLayout big = video360::testing::gopro_layout(1344, 32);
    found.player->layout = big;
    std::uint32_t state = 12345;
    // A small generator with a fixed start, so each run paints the same texture. Its state is
    // captured by reference and runs on from one track to the next, which gives the two pictures
    // different noise.
    const auto noise = [&](std::uint32_t, std::uint32_t) {
        state = state * 1664525u + 1013904223u;
        return std::uint8_t(state >> 24);
    };
    // Neutral colour, so that brightness alone carries the pattern.
    const auto grey = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; };
    TimedBatch batch{{}, 1.0};
    for (std::uint32_t track = 0; track < 2; ++track) {
        DecodedFrame f = video360::testing::nv12(big.strip_width, big.strip_height, noise, grey);
        for (const auto& face : big.faces) {
            // Paints only faces stored in this track, and passes over 1 and 4, which get no
            // doubled band.
            if (face.track != track || face.number == 1 || face.number == 4) continue;
            const std::uint32_t left = big.face_x0 + big.face_pitch * face.column;
            for (std::uint32_t y = 0; y < f.height; ++y) {
                // The brightness plane comes first in the buffer, one byte per pixel, so row y
                // starts at y × width. The loop stops at the picture's height and leaves the
                // colour plane alone.
                std::uint8_t* row = f.data.data() + std::size_t(y) * f.width;
                // Copies columns 600–679 of the face 50 to the right. The loop runs upwards and
                // reads what it has just written: column 650 receives 600, then 700 receives 650,
                // which is 600 again. Columns 600–729 therefore repeat with a period of 50, and
                // copying downwards would give another pattern.
                for (std::uint32_t x = left + 600; x < left + 680; ++x) row[x + 50] = row[x];
            }
        }
        batch.frames.push_back(std::move(f));
    }
    found.player->current = std::move(batch);
    // The telemetry is needed here too; without it the call below would not count as a try.
    found.player->gpmf_payloads.push_back(tesk::gpmf::TimedPayload{{50}, 0.0});
    estimate_window_seam(found);
    EXPECT_EQ(found.seam_attempts, 1u);
    ASSERT_TRUE(has_nonzero_region(found.seam_offsets));
    const video360::SeamPositions p = seam_positions(found.seam_offsets);
    ASSERT_TRUE(p[2]);
    EXPECT_NEAR(*p[2], 680.0f, 2.0f);
    estimate_window_seam(found);
    EXPECT_EQ(found.seam_attempts, 1u) << "stops at the first result";
    // Turning the positions back into words gives the stored offsets exactly, so nothing is lost
    // on the way there and back.
    EXPECT_EQ(seam_words(p), found.seam_offsets);

    // The stitch goes with the widths at the frame time only.
    EXPECT_TRUE(view_stitch(*found.player, 1.0, found.seam_offsets));
    // Both parts are needed: here the offsets are missing, and below the telemetry that gives the
    // widths is.
    EXPECT_FALSE(view_stitch(*found.player, 1.0, {}));
    found.player->gpmf_payloads.clear();
    EXPECT_FALSE(view_stitch(*found.player, 1.0, found.seam_offsets));
}

TEST(Video360Window, WithoutAUsableGlContextTheGraphicsCardIsNotAsked) {
    VideoWindow w = sphere_window();
    EXPECT_FALSE(w.prepare_gpu_frame()) << "no context";
    int not_a_context = 0;
    // Any address that is not null gets past the first check, which lets the next reason for
    // refusing be tested.
    w.gpu_context = &not_a_context;
    EXPECT_FALSE(w.prepare_gpu_frame()) << "no player";
    w.player = eac_player(1.0);
    // No GL entry points here: the pipeline cannot be made and is not tried again.
    EXPECT_FALSE(w.prepare_gpu_frame());
    // The refusal is remembered in the window, so later frames go to the processor without another
    // attempt at building the pipeline.
    EXPECT_TRUE(w.gpu_refused);
    EXPECT_FALSE(w.gpu_state);
}

// ---- the studio's video element ----------------------------------------------------------------

TEST(StudioVideoElement, TheFlatPictureFillsTheRectangleCroppedEqually) {
    struct Case {
        float tw, th, rw, rh;
        ImVec2 uv0, uv1;
    };
    // The picture is scaled until it covers the rectangle and the excess is cut evenly. A 200 ×
    // 100 picture over 400 × 100 is doubled to 400 × 200; half of the height shows, from 0.25 to
    // 0.75. Over 100 × 100 it keeps its size and half of the width shows.
    const Case cases[] = {
        {200, 100, 400, 100, ImVec2(0, 0.25f), ImVec2(1, 0.75f)},  // wider rectangle: top and bottom go
        {200, 100, 100, 100, ImVec2(0.25f, 0), ImVec2(0.75f, 1)},  // narrower: left and right go
        {160, 90, 320, 180, ImVec2(0, 0), ImVec2(1, 1)},            // same shape: all of it
    };
    for (const Case& c : cases) {
        const TextureSpan s = studio_fill_span(c.tw, c.th, c.rw, c.rh);
        EXPECT_NEAR(s.uv0.x, c.uv0.x, 1e-6f) << c.rw << "x" << c.rh;
        EXPECT_NEAR(s.uv0.y, c.uv0.y, 1e-6f) << c.rw << "x" << c.rh;
        EXPECT_NEAR(s.uv1.x, c.uv1.x, 1e-6f) << c.rw << "x" << c.rh;
        EXPECT_NEAR(s.uv1.y, c.uv1.y, 1e-6f) << c.rw << "x" << c.rh;
    }
    // The slot counts down from 15 as the argument rises and stays at 0 from 15 on, so 40 does not
    // wrap round to a huge unsigned number.
    EXPECT_EQ(studio_element_slot(0), 15u);
    EXPECT_EQ(studio_element_slot(14), 1u);
    EXPECT_EQ(studio_element_slot(15), 0u);
    EXPECT_EQ(studio_element_slot(40), 0u);
}

TEST(StudioVideoElement, AFlatElementConvertsOnlyANewFrameAndA360OneWaitsForTheGraphicsCard) {
    test::HeadlessImGui gui;
    VideoWindow w = flat_window();
    // Starts as true, so that the first false must have come from the call itself.
    bool drawn = true;
    const auto element = [&](VideoWindow& win) {
        gui.frame([&] {
            drawn = studio_video_element_ui(win, ImGui::GetBackgroundDrawList(), ImVec2(10, 10), ImVec2(330, 190),
                                            ViewAngles{0, 0, 90}, 0);
        });
    };
    element(w);
    EXPECT_FALSE(drawn) << "no player";
    w.player = hand_fed_player(60);
    element(w);
    EXPECT_FALSE(drawn) << "no frame yet";
    // A frame with an empty side has no pixels to convert and is treated as no frame at all.
    w.player->current = grey_batch(0, 36, 1.0);
    element(w);
    EXPECT_FALSE(drawn) << "a frame with a zero side";
    w.player->current = grey_batch(64, 36, 1.0);
    element(w);
    element(w);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(w.extra_uploads, 1u) << "the same frame twice";
    w.player->current = grey_batch(64, 36, 1.5);
    element(w);
    EXPECT_EQ(w.extra_uploads, 2u);

    VideoWindow sphere = sphere_window();
    element(sphere);
    EXPECT_FALSE(drawn) << "a 360 element while the player opens";
    // Read after the frame has ended: the list keeps its vertices until the next frame begins.
    ImDrawList* background = ImGui::GetBackgroundDrawList();
    ASSERT_FALSE(background->VtxBuffer.empty()) << "the black rectangle is still drawn";
    EXPECT_EQ(background->VtxBuffer[0].col, IM_COL32(0, 0, 0, 255));
}

} // namespace
