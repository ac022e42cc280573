// The video transport bar: the rules behind its controls, then the bar and
// its two menus drawn headless with scripted clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "base/i18n.h"
#include "support/drawn_text.h"
#include "support/imgui_headless.h"
#include "support/video_clips.h"
#include "video_window/video_transport.h"
#include "support/language.h"

using namespace vorn;
using namespace vorn::video;

namespace {

using vorn::test::LangGuard;

// A player whose decoder thread never runs.
std::unique_ptr<VideoPlayer> idle_player(double duration, std::size_t streams = 1) {
    // Only frx and ctx move into the player. The other two ends, ftx and crx, are destroyed when
    // this function returns, so no frame can ever arrive and no command is ever taken.
    auto [ftx, frx] = make_bounded_channel<FrameBatch>(8);
    auto [ctx, crx] = make_channel<DecodeCommand>();
    return std::make_unique<VideoPlayer>(std::move(frx), std::move(ctx), std::make_shared<SharedDecodeStatus>(),
                                         duration, 30.0, streams, 0.0, std::chrono::steady_clock::now());
}

// create() accepts a path with no file behind it, so the rule tests need nothing on disk.
// from_config(), by contrast, gives no window for a missing file.
VideoWindow window_on(const char* path, bool spherical) {
    return VideoWindow::create(VideoSource{std::nullopt, path, 0, spherical});
}

// ---- rules --------------------------------------------------------------------------

TEST(VideoTransportRules, PlayStartsOverAtTheEndAndPauseKeepsThePlace) {
    // The recording starts at 10 and its last sample lies a billionth before 50, so a cursor at 50
    // counts as at the end and one at 30 as inside.
    TickRecording rec{std::nullopt, 50.0, 10.0, 50.0 - 1e-9};
    // The cursor runs on the recording and the clock on the video. Linked, the end is judged on
    // the cursor: 50 goes back to 10 and the clock stays at 50. Unlinked, it is judged on the
    // clock against the player's duration: 60 of 60 sends both the clock and the cursor to 0, not
    // to the recording's 10.
    struct Case {
        bool linked, playing;
        double cursor, clock, duration;
        double cursor_after, clock_after;
    } cases[] = {
        {true, false, 50.0, 50.0, 60.0, 10.0, 50.0},   // on the last sample: from the first
        {true, false, 30.0, 30.0, 60.0, 30.0, 30.0},   // inside: from there
        {false, false, 5.0, 60.0, 60.0, 0.0, 0.0},     // unlinked at the video end: rewound
        {false, false, 5.0, 20.0, 60.0, 5.0, 20.0},    // unlinked inside: unchanged
        {false, true, 5.0, 60.0, 60.0, 5.0, 60.0},     // pausing never rewinds
    };
    for (const Case& c : cases) {
        VideoWindow w = window_on("/nonexistent/a.mp4", false);
        w.linked = c.linked;
        w.playing = c.playing;
        w.clock = c.clock;
        w.player = idle_player(c.duration);
        // Set beforehand so that the check below shows toggle_play clearing it, both when starting
        // and when pausing.
        w.last_play_tick = std::chrono::steady_clock::now();
        double cursor = c.cursor;
        toggle_play(w, rec, cursor);
        EXPECT_EQ(w.playing, !c.playing);
        EXPECT_FALSE(w.last_play_tick);
        EXPECT_DOUBLE_EQ(cursor, c.cursor_after) << c.linked << c.playing << c.clock;
        EXPECT_DOUBLE_EQ(w.clock, c.clock_after);
    }
    // An empty recording's span is [0, 1).
    VideoWindow w = window_on("/nonexistent/a.mp4", false);
    // This lies half a billionth under 1, still inside the span but close enough to its end to
    // start over. The window has no player here, so toggle_play must also work with a null one.
    double cursor = 0.9999999995;
    toggle_play(w, TickRecording{}, cursor);
    EXPECT_EQ(cursor, 0.0);
}

// Linking sets the cursor to the clock minus the offset, here 42 - 2 = 40, without waiting for a
// frame to be drawn. Unlinking leaves the cursor where it is.
TEST(VideoTransportRules, RelinkingMovesTheCursorToTheVideoAtOnce) {
    VideoWindow w = window_on("/nonexistent/a.mp4", false);
    w.offset_s = 2.0;
    w.linked = false;
    w.clock = 42.0;
    double cursor = 3.0;
    toggle_link(w, TickRecording{std::nullopt, 100.0}, cursor);
    EXPECT_TRUE(w.linked);
    EXPECT_DOUBLE_EQ(cursor, 40.0);
    toggle_link(w, TickRecording{std::nullopt, 100.0}, cursor);
    EXPECT_FALSE(w.linked);
    EXPECT_DOUBLE_EQ(cursor, 40.0);
}

// A NaN texture_time and an empty lane_textures mark a view as needing a new picture. The choice
// is compared with a tolerance: 90.0005 against 90 is no change, so the pictures stay.
TEST(VideoTransportRules, MountCopyAppliesOnlyARealChangeAndRendersEveryViewAgain) {
    struct Case {
        float mount, copy;
        bool applied;
    } cases[] = {{0.0f, 90.0f, true}, {90.0f, 90.0f, false}, {90.0f, 90.0005f, false}, {45.0f, 180.0f, true}};
    for (const Case& c : cases) {
        VideoWindow w = window_on("/nonexistent/a.360", true);
        // With a second view, a change that invalidated only the first one would fail the loop
        // below.
        w.add_view();
        w.mount_deg = c.mount;
        for (VideoView& v : w.views) {
            v.texture_time = 3.0;
            v.lane_textures.resize(2);
        }
        EXPECT_EQ(apply_mount_choice(w, c.mount, c.copy), c.applied) << c.copy;
        // EXPECT_FLOAT_EQ allows four float steps, about 0.00003 at 90, so a mount wrongly set to
        // 90.0005 would still be caught.
        EXPECT_FLOAT_EQ(w.mount_deg, c.applied ? c.copy : c.mount);
        for (const VideoView& v : w.views) {
            EXPECT_EQ(std::isnan(v.texture_time), c.applied);
            EXPECT_EQ(v.lane_textures.empty(), c.applied);
        }
    }
}

// level_kept records that the user asked for levelling, by switching it on or by releasing the
// lock. Switching it off or locking does not set it. lighten_360 reads the flag before it locks
// the angles.
TEST(VideoTransportRules, LevelOnAndLockReleasedKeepLevellingFromTheAutomaticLightening) {
    VideoWindow w = window_on("/nonexistent/a.360", true);
    w.views[0].texture_time = 1.0;
    toggle_level(w);  // off: levelling not kept
    EXPECT_FALSE(w.level);
    EXPECT_FALSE(w.level_kept);
    // Levelling turns the picture, so switching it makes the drawn one stale.
    EXPECT_TRUE(std::isnan(w.views[0].texture_time));
    toggle_level(w);
    EXPECT_TRUE(w.level_kept);

    VideoWindow l = window_on("/nonexistent/a.360", true);
    toggle_angle_lock(l);
    EXPECT_TRUE(l.angle_locked);
    EXPECT_FALSE(l.level_kept);
    toggle_angle_lock(l);
    EXPECT_FALSE(l.angle_locked);
    EXPECT_TRUE(l.level_kept);
    // On a spherical window without lanes this would lock the angles and drop levelling if
    // level_kept were false.
    l.lighten_360();
    EXPECT_FALSE(l.angle_locked) << "kept by the user";
}

// At Auto the light files are in use from two spherical lanes up. Light and Full decide alone,
// whatever the lane count: Light holds with 0 lanes, Full with 3. The click picks the explicit
// opposite of what is in use, so Auto with one lane becomes Light and Auto with two becomes Full.
TEST(VideoTransportRules, LrvSelectionAndItsClick) {
    struct Case {
        LaneDetail detail;
        int spherical_lanes;
        bool in_use;
        LaneDetail after;
    } cases[] = {
        {LaneDetail::Auto, 1, false, LaneDetail::Light}, {LaneDetail::Auto, 2, true, LaneDetail::Full},
        {LaneDetail::Light, 0, true, LaneDetail::Full},  {LaneDetail::Full, 3, false, LaneDetail::Light},
    };
    for (const Case& c : cases) {
        VideoWindow w = window_on("/nonexistent/a.360", true);
        w.lane_detail = c.detail;
        // The extra last lane stays non-spherical. If it were counted, the first case would reach
        // two lanes and wrongly report the light files in use.
        w.lanes.resize(std::size_t(c.spherical_lanes) + 1);
        for (int i = 0; i < c.spherical_lanes; ++i) w.lanes[std::size_t(i)].spherical = true;
        EXPECT_EQ(lrv_in_use(w), c.in_use);
        toggle_lrv(w);
        EXPECT_EQ(w.lane_detail, c.after);
    }
}

// The first engine argument is the one in force and the second the one chosen. Players are
// dropped, not changed in place, because a new limit or engine needs a new decoder; a null player
// is what these checks take as reopened.
TEST(VideoTransportRules, ANewQualityOrEngineReopensEverythingAndClearsTheEasing) {
    VideoWindow w = window_on("/nonexistent/a.360", true);
    w.decode_cap = 1024;
    w.eased = true;
    w.ease_count = 2;
    w.ease_since = std::chrono::steady_clock::now();
    w.player = idle_player(10);
    w.lanes.resize(1);
    w.lanes[0].player = idle_player(10);
    // Left empty unless the callback runs, which tells "not called" apart from "called with the
    // same engine".
    std::optional<VideoEngine> set;
    const auto set_engine = [&](VideoEngine e) { set = e; };

    apply_decoding_choices(w, VideoQuality::Auto, LaneDetail::Auto, VideoEngine::Ffmpeg, VideoEngine::Ffmpeg,
                           set_engine);
    EXPECT_TRUE(w.player) << "nothing changed";
    EXPECT_TRUE(w.eased);

    apply_decoding_choices(w, VideoQuality::Balanced, LaneDetail::Light, VideoEngine::Ffmpeg, VideoEngine::Ffmpeg,
                           set_engine);
    // The limit comes from the new quality, 2048 for Balanced, and replaces the eased 1024.
    EXPECT_EQ(w.decode_cap, 2048u);
    EXPECT_FALSE(w.eased);
    EXPECT_EQ(w.ease_count, 0u);
    EXPECT_FALSE(w.ease_since);
    EXPECT_FALSE(w.player);
    EXPECT_FALSE(w.lanes[0].player);
    EXPECT_EQ(w.lane_detail, LaneDetail::Light);
    // The quality and lane detail changed but the engine did not, so the setter must not be
    // called.
    EXPECT_FALSE(set);

    w.player = idle_player(10);
    // Only the engine differs now. That alone drops the player, while the limit stays at the 2048
    // of the unchanged quality.
    apply_decoding_choices(w, VideoQuality::Balanced, LaneDetail::Light, VideoEngine::Ffmpeg, VideoEngine::GStreamer,
                           set_engine);
    EXPECT_EQ(set, VideoEngine::GStreamer);
    EXPECT_FALSE(w.player);
    EXPECT_EQ(w.decode_cap, 2048u);
}

// ---- the badge ----------------------------------------------------------------------

TEST(VideoTransportBadge, TellsTheAdapterTheAttemptTheLimitAndTheDroppedFrames) {
    // With no adapters the badge has no card name to put before the attempt.
    MonitorSnapshot none;
    MonitorSnapshot cards;
    cards.adapters = {{"nvidia 0000:01:00.0", 0x10DE}};
    MonitorSnapshot soft;
    soft.adapters = {{"warp", 0x1414}};
    MonitorSnapshot odd;
    odd.adapters = {{"x", 0x1234}};
    // Parts are joined by " · " and left out when they have nothing to tell: no attempt also hides
    // the adapter, and zero or absent skipped frames add nothing. The "processeur" attempt stands
    // without a card name even when one is known. One skipped frame takes the singular "sautée",
    // three or four the plural.
    struct Case {
        std::optional<std::string> attempt;
        const MonitorSnapshot* snap;
        std::uint32_t cap;
        std::optional<std::uint64_t> skipped;
        bool emulated;
        const char *fr, *en;
    } cases[] = {
        {"processeur", &cards, 4096, 0, false, "processeur · 4096 px", "processeur · 4096 px"},
        {"NVDEC", &cards, 2048, 0, false, "NVIDIA · NVDEC · 2048 px", "NVIDIA · NVDEC · 2048 px"},
        {"processeur", &none, 4096, 1, false, "processeur · 4096 px · 1 sautée", "processeur · 4096 px · 1 sautée"},
        {"processeur", &none, 4096, 4, false, "processeur · 4096 px · 4 sautées", "processeur · 4096 px · 4 sautées"},
        {"Direct3D 11", &soft, 1024, 0, false, "logiciel · Direct3D 11 · 1024 px", "logiciel · Direct3D 11 · 1024 px"},
        {"Direct3D 11", &odd, 1024, 0, false, "carte inconnue · Direct3D 11 · 1024 px",
         "carte inconnue · Direct3D 11 · 1024 px"},
        {std::nullopt, &cards, 4096, std::nullopt, false, "4096 px", "4096 px"},
        {std::nullopt, &none, 2048, 3, true, "2048 px · 3 sautées · émulé", "2048 px · 3 sautées · emulated"},
    };
    for (const Case& c : cases) {
        LangGuard fr(0);
        EXPECT_EQ(decoding_badge_text(c.attempt, *c.snap, c.cap, c.skipped, c.emulated), c.fr);
        // Declared in the same scope as fr, so both guards are alive here and the later one sets
        // the language for the second check.
        LangGuard en(1);
        EXPECT_EQ(decoding_badge_text(c.attempt, *c.snap, c.cap, c.skipped, c.emulated), c.en);
    }
}

// ---- the bar, drawn -----------------------------------------------------------------

struct Bar {
    test::HeadlessImGui gui;
    VideoWindow w;
    double cursor = 0.0;
    // The last sample is just under 100, so a cursor set to 100 counts as at the end and play
    // sends it back to 0.
    TickRecording rec{std::nullopt, 100.0, 0.0, 100.0 - 1e-9};
    TransportInputs in;
    TransportEnv env;
    TransportTrace trace;
    // Points at ImGui's own draw data, which the next frame replaces. Read it before drawing again
    // and never keep it across frames.
    ImDrawData* last = nullptr;
    std::optional<VideoEngine> engine_set;
    int reports = 0;
    std::string clipboard;

    // The callbacks set below capture this, so a Bar must stay where it was built: a copied or
    // moved one would still write into the old object.
    explicit Bar(VideoWindow window) : w(std::move(window)) {
        in.spherical = w.spherical;
        in.direction_label = "Avant";
        in.angle_text = "0° / 0° · 100°";
        env.snapshot = [] { return MonitorSnapshot{}; };
        env.engine = [] { return VideoEngine::Ffmpeg; };
        env.set_engine = [this](VideoEngine e) { engine_set = e; };
        env.report = [this](const VideoWindow&) {
            ++reports;
            return std::string("le relevé\n");
        };
        env.set_clipboard = [this](const std::string& s) { clipboard = s; };
    }
    void frame() {
        // Cleared first so that controls and menu rows drawn in an earlier frame can't pass for
        // this frame's.
        trace = {};
        last = gui.frame([&] {
            // The fixed place and size keep a control's rectangle the same from the frame that
            // measures it to the frames that click it.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 300));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            // Taken before the bar runs, since a click inside it can change w.playing during this
            // same frame.
            in.was_playing = w.playing;
            ui::VideoPanelAnswer action = ui::VideoPanelAnswer::Nothing;
            video_transport_bar_ui(w, cursor, rec, in, action, env, &trace);
            EXPECT_EQ(action, ui::VideoPanelAnswer::Nothing);
            ImGui::End();
        });
    }
    // Draws once to get the control's current rectangle, then clicks its centre. The click draws
    // its own frames through the callback, so trace and last are up to date afterwards.
    void click_control(const char* name) {
        frame();
        const BarControl* c = trace.find(name);
        // A failed ASSERT leaves only this helper. The calling test goes on, so its later checks
        // may fail as well.
        ASSERT_TRUE(c) << name;
        const ImVec2 at((c->min.x + c->max.x) / 2, (c->min.y + c->max.y) / 2);
        gui.click(at.x, at.y, [&] { frame(); });
    }
    // Clicks a text drawn in the topmost window (an open menu).
    void click_text(std::string_view text) {
        frame();  // a popup opened last frame shows from this one
        // Searching only the topmost window keeps the same text in the bar underneath from taking
        // the click.
        const auto box = test::find_text_topmost(last, text);
        ASSERT_TRUE(box) << text;
        gui.click(box->centre().x, box->centre().y, [&] { frame(); });
    }
    // Keeps the recorded order, so comparing the whole list checks the order of the controls as
    // well as their presence.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const BarControl& c : trace.controls) out.push_back(c.name);
        return out;
    }
};

TEST(VideoTransportBar, AFlatVideoShowsNoneOfThe360Controls) {
    LangGuard fr(0);
    Bar b(window_on("/nonexistent/a.mp4", false));
    // Shown with two decimals and the French decimal comma, as 12,34.
    b.in.texture_time = 12.3401;
    b.frame();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"play", "pause", "link", "sound", "speed", "time", "badge", "close"}));
    EXPECT_TRUE(test::drew_text(b.last, "12,34 s"));
    EXPECT_TRUE(test::drew_text(b.last, "×1"));
    EXPECT_TRUE(b.trace.find("play")->enabled);
    EXPECT_FALSE(b.trace.find("pause")->enabled);
    EXPECT_EQ(b.trace.badge, "4096 px");
}

// The level button needs gravity samples and the lrv button a .LRV file next to the video. Both
// conditions are missing at first, then met together.
TEST(VideoTransportBar, A360ShowsItsControlsAndLevelOnlyWithGravity) {
    test::ScratchDir dir("vorn_bar_lrv");
    const auto video = dir.path / "GS010001.360";
    std::ofstream(video) << "x";
    Bar b(window_on(video.c_str(), true));
    b.w.player = idle_player(10, 2);
    b.frame();
    EXPECT_EQ(b.names(),
              (std::vector<std::string>{"play", "pause", "link", "rotate", "sound", "lock", "speed", "labels", "badge",
                                        "add", "close"}));
    EXPECT_TRUE(b.w.lrv_proxy.searched);
    EXPECT_TRUE(test::drew_text(b.last, "Avant"));

    // The file arrives after the first search, whose empty result is remembered. The button
    // appears only once lrv_proxy is reset below.
    std::ofstream(dir.path / "GS010001.LRV") << "x";
    b.frame();
    EXPECT_FALSE(b.trace.find("lrv")) << "searched once";
    b.w.lrv_proxy = {};
    // One time with one vector is enough for the level button to show.
    b.w.player->gravity.times = {0.0};
    b.w.player->gravity.vectors = {{0.0f, 1.0f, 0.0f}};
    b.frame();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"play", "pause", "link", "rotate", "sound", "level", "lock", "lrv",
                                                   "speed", "labels", "badge", "add", "close"}));
    EXPECT_TRUE(b.trace.find("level")->selected);
    EXPECT_FALSE(b.trace.find("lrv")->selected);
    // At Auto with no lanes the light files are not in use, so the click chooses Light.
    b.click_control("lrv");
    EXPECT_EQ(b.w.lane_detail, LaneDetail::Light);
    b.click_control("level");
    EXPECT_FALSE(b.w.level);
    b.click_control("level");
    EXPECT_TRUE(b.w.level_kept);
}

TEST(VideoTransportBar, PlayPauseLinkAndSoundClicks) {
    LangGuard en(1);
    Bar b(window_on("/nonexistent/a.mp4", false));
    b.cursor = 100.0;  // the last sample
    b.click_control("play");
    EXPECT_TRUE(b.w.playing);
    EXPECT_EQ(b.cursor, 0.0);
    b.frame();
    EXPECT_FALSE(b.trace.find("play")->enabled);
    // The same click on a live button would go through toggle_play and pause, so still playing
    // proves that the disabled state blocks it.
    b.click_control("play");  // disabled while playing
    EXPECT_TRUE(b.w.playing);
    b.click_control("pause");
    EXPECT_FALSE(b.w.playing);

    b.click_control("link");
    EXPECT_FALSE(b.w.linked);

    // The error shows in the tooltip only while sound is on. Clicking switches sound off and
    // clears the error, and the tooltip returns to the plain text.
    b.w.sound_on = true;
    b.w.sound_error = Msg{"pas de piste", "no track"};
    b.frame();
    EXPECT_EQ(b.trace.find("sound")->tooltip, "Sound unavailable: no track");
    b.click_control("sound");
    EXPECT_FALSE(b.w.sound_on);
    EXPECT_FALSE(b.w.sound_error);
    b.frame();
    EXPECT_EQ(b.trace.find("sound")->tooltip, "Sound off. Click to hear the video during playback.");
}

TEST(VideoTransportBar, SpeedComboSetsTheFactor) {
    Bar b(window_on("/nonexistent/a.mp4", false));
    b.click_control("speed");
    b.click_text("×2");
    EXPECT_EQ(b.w.speed, 2.0);
    EXPECT_TRUE(test::drew_text(b.last, "×2"));
}

TEST(VideoTransportBar, MountMenuRowsAndItsChoice) {
    for (const std::uint8_t lang : {std::uint8_t(0), std::uint8_t(1)}) {
        LangGuard l(lang);
        Bar b(window_on("/nonexistent/a.360", true));
        // An angle outside the menu's choices is still written on the button, but no row is marked
        // as selected.
        b.w.mount_deg = 45.0f;  // none of the four
        b.w.views[0].texture_time = 2.0;
        b.frame();
        EXPECT_TRUE(test::drew_text(b.last, "45°"));
        b.click_control("rotate");
        ASSERT_EQ(b.trace.menu_rows.size(), 4u);
        for (const MenuRow& r : b.trace.menu_rows) EXPECT_FALSE(r.selected) << r.label;
        const char* quarter = lang ? "Quarter turn right — 90°" : "Quart de tour à droite — 90°";
        EXPECT_EQ(b.trace.menu_rows[1].label, quarter);
        b.click_text(quarter);
        EXPECT_EQ(b.w.mount_deg, 90.0f);
        EXPECT_TRUE(std::isnan(b.w.views[0].texture_time));
        b.frame();
        EXPECT_TRUE(test::drew_text(b.last, "90°"));

        // The rotation in force again: nothing changes, nothing is rendered again.
        b.w.views[0].texture_time = 5.0;
        // The menu stayed open after the first choice, so the row can be clicked again without
        // reopening it. The 5.0 set above would turn to NaN if the same angle were applied twice.
        b.click_text(quarter);
        EXPECT_EQ(b.w.mount_deg, 90.0f);
        EXPECT_EQ(b.w.views[0].texture_time, 5.0);
    }
}

TEST(VideoTransportBar, DecodingMenuRowsNotesAndChoices) {
    LangGuard fr(0);
    Bar b(window_on("/nonexistent/a.mp4", false));
    MonitorSnapshot snap;
    snap.adapters = {{"warp", 0x1414}};
    // Replaces the empty snapshot from the constructor. Capturing by value keeps the callback
    // independent of the local variable.
    b.env.snapshot = [snap] { return snap; };
    b.in.attempt = "Direct3D 11";
    b.w.eased = true;
    // Rounded to the nearest whole number for display, so 29.6 reads as 30.
    b.w.shown_fps = 29.6f;
    b.click_control("badge");
    b.frame();
    EXPECT_EQ(b.trace.badge, "logiciel · Direct3D 11 · 4096 px");
    std::vector<std::string> rows;
    for (const MenuRow& r : b.trace.menu_rows) rows.push_back(r.label + (r.selected ? " sel" : ""));
    // Three groups follow one another: engine, quality and lane detail. Each has exactly one
    // selected row.
    EXPECT_EQ(rows, (std::vector<std::string>{"ffmpeg sel", "GStreamer", "Automatique sel", "Maximale — 4096 px",
                                              "Équilibrée — 2048 px", "Fluide — 1024 px",
                                              "Automatique : légère dès deux tours sel", "Pleine définition",
                                              "Légère (.LRV)"}));
    EXPECT_TRUE(test::drew_text(b.last, "Décodé par warp"));
    EXPECT_TRUE(test::drew_text(b.last, "Vue calculée sur le processeur — la carte n'a pas pris la main"));
    EXPECT_TRUE(test::drew_text(b.last, "30 images par seconde à l'écran"));
    EXPECT_FALSE(test::drew_text(b.last, "En ce moment"));
    EXPECT_TRUE(b.trace.find("eased"));
    EXPECT_EQ(b.reports, 0) << "the report is built only when copied";

    // Gives the quality click a player to drop. The menu stays open from here through the engine
    // click, and only the copy closes it.
    b.w.player = idle_player(10);
    b.click_text("Fluide — 1024 px");
    EXPECT_EQ(b.w.quality, VideoQuality::Smooth);
    EXPECT_EQ(b.w.decode_cap, 1024u);
    EXPECT_FALSE(b.w.player);
    EXPECT_FALSE(b.trace.find("eased")) << "only at Auto while eased";
    b.click_text("GStreamer");
    // env.engine still answers Ffmpeg. The choice reaches the test only through the setter
    // callback.
    EXPECT_EQ(b.engine_set, VideoEngine::GStreamer);

    b.click_text("Copier le relevé");
    EXPECT_EQ(b.reports, 1);
    EXPECT_EQ(b.clipboard, "le relevé\n");
    b.frame();
    EXPECT_TRUE(b.trace.menu_rows.empty()) << "the copy closes the menu";
}

TEST(VideoTransportBar, TheLanesLineOnlyWithLanes) {
    LangGuard en(1);
    Bar b(window_on("/nonexistent/a.360", true));
    b.w.lanes.resize(2);
    // Only the second lane has a player, and that one reads a light file, which gives "2 lap(s), 1
    // of them". A lane without a player counts as a lap but not as read from the .LRV.
    b.w.lanes[1].player = idle_player(10);
    b.w.lanes[1].player->lrv_360_proxy = true;
    b.w.gpu_ready = true;
    b.click_control("badge");
    b.frame();
    EXPECT_TRUE(test::drew_text(b.last, "Right now: 2 lap(s), 1 of them read from the .LRV."));
    EXPECT_TRUE(test::drew_text(b.last, "View computed on the GPU"));
    EXPECT_FALSE(b.trace.find("sound")) << "lanes have no sound";
}

} // namespace
