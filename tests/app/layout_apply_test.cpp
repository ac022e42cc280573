/*
 * Checks how a layout document becomes a live workspace and is written back from it. Most tests
 * use a small host: `open` applies a LayoutConfig to a recording, the test looks at the windows,
 * maps and settings that result, and `capture` writes a new document. What the recording cannot
 * show is held in the host's memory between the two calls, so that capture can put it back in its
 * place. Applying also changes the recording itself (calibrations, filters, formula channels), so
 * the order of calls on one Dataset matters. The remaining tests go through the application with
 * saved files and read its status line.
 */
#include "app/layout_apply.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_fixture.h"
#include "app/layout_capture.h"
#include "app/layout_host.h"
#include "core/docs/layout_doc.h"
#include "map/map_state.h"
#include "base/i18n.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using State = test::LayoutHost;

// Ten samples, 0.1 s apart. The channel at position p, counted from 0, holds (p + 1) · i at sample
// i, so values tell channels apart: with {"speed", "rpm"}, sample 4 is 4 for speed and 8 for rpm.
Dataset recording(std::initializer_list<const char*> names) {
    Dataset ds;
    for (int i = 0; i < 10; ++i) ds.time.push_back(i * 0.1);
    double k = 1.0;
    for (const char* n : names) {
        Channel ch;
        ch.name = n;
        for (int i = 0; i < 10; ++i) ch.values.push_back(k * i);
        ds.channels.push_back(std::move(ch));
        k += 1.0;
    }
    return ds;
}

// The red component is the handle by which tests recognise a curve: a curve that comes back under
// the right name but with another curve's settings would show the wrong red.
CurveConfig curve(const char* channel, std::uint8_t red = 10) {
    CurveConfig c;
    c.channel = channel;
    c.color = {red, 20, 30, 255};
    return c;
}

// A window in the form capture writes it (every optional setting present),
// so that an unchanged round trip compares equal.
WindowConfig window(const char* title, std::vector<CurveConfig> curves, WindowKind kind = WindowKind::Time) {
    WindowConfig w;
    w.title = title;
    w.curves = std::move(curves);
    w.kind = kind;
    // These settings are optional in a document, and capture always writes them. Leaving them
    // unset here would make a round trip compare unequal although nothing had changed.
    w.corner_cfg = kNewWindowCorners;
    w.seg_mode = kNewWindowSegMode;
    w.seg_step_m = kNewWindowSegStepM;
    w.keep_pct = kNewWindowKeepPct;
    w.area_heights = {1.0f};
    return w;
}

TabConfig tab(const char* name, std::vector<WindowConfig> windows) {
    TabConfig t;
    t.name = name;
    t.windows = std::move(windows);
    return t;
}

std::vector<std::string> curve_channels(const PlotWindow& w, const Dataset& ds) {
    std::vector<std::string> out;
    // Curves refer to channels by index. The bounds-checked `at` makes an index left stale by a
    // changed channel list throw, which fails the test instead of reading past the end.
    for (const PlotCurve& c : w.curves) out.push_back(ds.channels.at(c.channel_index).name);
    return out;
}

std::vector<std::string> titles(const std::vector<PlotWindow>& ws) {
    std::vector<std::string> out;
    for (const PlotWindow& w : ws) out.push_back(w.title);
    return out;
}

class LayoutApply : public ::testing::Test {
protected:
    // The language is global, and the names of new tabs and the notes depend on it. It is reset
    // before and after each test because some of them switch to English.
    void SetUp() override { set_language(0); }
    void TearDown() override { set_language(0); }
};

TEST_F(LayoutApply, RoundTripGivesBackWhatTheRecordingCannotShow) {
    Dataset rec = recording({"speed", "rpm"});
    LayoutConfig in;
    // "ghost" is the channel the recording lacks. It appears between two known curves, alone in a
    // histogram, and alone in time windows both at the end of one tab and at the start of another,
    // so that every kind of gap has to be filled again when saving.
    in.tabs = {tab("Essais", {window("Vitesse", {curve("speed"), curve("ghost", 50), curve("rpm", 90)}),
                              window("Histo", {curve("ghost")}, WindowKind::Histogram),
                              window("Seul", {curve("ghost")})}),
               tab("Second", {window("Perdu", {curve("ghost")}), window("Régime", {curve("rpm")})})};
    in.active_tab = 1;
    in.mode = LayoutMode::Floating;

    State s;
    s.open(rec, in);

    // What is shown: the Time window without its only channel is left out;
    // the histogram stays, empty. Ids follow document order.
    ASSERT_EQ(s.ws.tabs.size(), 2u);
    EXPECT_EQ(s.ws.active, 1u);
    EXPECT_EQ(titles(s.ws.tabs[0].windows), (std::vector<std::string>{"Vitesse", "Histo"}));
    // The windows of the active tab are held in `ws.windows`, while those of the other tabs stay
    // in their own `tabs[i].windows`. That is why this check reads a different list from the one
    // before it.
    EXPECT_EQ(titles(s.ws.windows), (std::vector<std::string>{"Régime"}));
    EXPECT_EQ(curve_channels(s.ws.tabs[0].windows[0], rec), (std::vector<std::string>{"speed", "rpm"}));
    EXPECT_TRUE(s.ws.tabs[0].windows[1].curves.empty());
    // Windows that are left out use no id: "Vitesse" gets 0, "Histo" 1 and "Régime" 2, and the
    // counter stands at 3 for the next window.
    EXPECT_EQ(s.ws.windows[0].id, 2u);
    EXPECT_EQ(s.ws.window_counter, 3u);
    EXPECT_EQ(s.mode, LayoutMode::Floating);

    // What is saved: everything, in its place.
    const LayoutConfig out = s.capture(rec);
    // The whole tabs are compared, so the missing curve has to be back between "speed" and "rpm",
    // and the windows left out have to be back at their old positions with their settings.
    EXPECT_EQ(out.tabs, in.tabs);
    EXPECT_EQ(out.active_tab, 1u);
    EXPECT_EQ(out.mode, LayoutMode::Floating);
    EXPECT_EQ(out.laps, default_lap_config());
    // Capture writes windows and maps inside tabs. The fields at the top level of the document,
    // which hold them when it has no tabs, stay empty.
    EXPECT_TRUE(out.windows.empty());
    EXPECT_FALSE(out.map_open);
}

// What a layout names that the recording lacks is said once per channel
// (curves in shown or set-aside windows, calibrations, filters), and kept.
// Fusion inputs fed from channels this recording lacks (or never connected)
// take the recording's own defaults one by one, factors included; the layout
// written back still names the channels, until the user connects such an
// input to something else.
TEST_F(LayoutApply, FusionInputsTheRecordingLacksTakeItsDefaultsAndAreKept) {
    Dataset rec = recording({"accl_x", "accl_y", "accl_z", "gyro_y"});
    FusionConfig saved;
    saved.mode = FusionMode::Orientation;
    // Three inputs name channels this recording has, crossed between axes and with unusual
    // factors. Two name missing channels, "gyro_z" and "gyro_x". `az` is left unset, the case of
    // an input that was never connected.
    saved.ax = {"accl_z", 1.0};
    saved.ay = {"accl_x", -1.0};
    saved.wx = {"gyro_z", 2.0};
    saved.wy = {"gyro_x", -1.0};
    saved.wz = {"gyro_y", 3.0};
    saved.gnss_horiz_std = 7.0;
    LayoutConfig in;
    in.fusion = saved;
    State s;
    // The recording's own settings are in force before the layout is applied, since they supply
    // the values for the inputs the layout cannot connect.
    s.fusion = FusionConfig::for_recording(rec);
    s.open(rec, in);
    const FusionConfig own = FusionConfig::for_recording(rec);
    // Starts from the recording's defaults and takes over what the layout can deliver: the mode,
    // the scalar setting and the three inputs whose channels exist. `wx`, `wy` and `az` keep the
    // recording's channel and factor, so saved factors such as 2.0 are not applied to a default
    // input.
    FusionConfig shown = own;
    shown.mode = FusionMode::Orientation;
    shown.gnss_horiz_std = 7.0;
    shown.ax = saved.ax;
    shown.ay = saved.ay;
    shown.wz = saved.wz;
    ASSERT_TRUE(s.fusion);
    EXPECT_EQ(*s.fusion, shown);
    EXPECT_EQ(s.fusion->wx, (InputRef{std::nullopt, kDegToRad})) << "the recording's default factor";
    std::vector<std::string> lacking = channels_set_aside(s.memory);
    // Sorted because the test does not rely on the order in which the missing channels are listed.
    std::sort(lacking.begin(), lacking.end());
    EXPECT_EQ(lacking, (std::vector<std::string>{"gyro_x", "gyro_z"}));
    EXPECT_EQ(s.capture(rec).fusion, saved) << "nothing lost";

    // Connected in the dock, then set to "—": the choice is "—" now.
    s.fusion->wx.channel = "accl_y";
    // This call drops the remembered name of every input that is now connected. It has to run
    // while `wx` is connected: once the channel is cleared again, the input looks just like one
    // that was never touched, and "gyro_z" would be written back.
    forget_connected_fusion_inputs(s.memory, *s.fusion);
    s.fusion->wx.channel.reset();
    FusionConfig chosen = saved;
    chosen.wx = {std::nullopt, kDegToRad};
    EXPECT_EQ(s.capture(rec).fusion, chosen);

    // A layout without fusion settings leaves the ones in force.
    s.open(rec, LayoutConfig{});
    EXPECT_EQ(s.capture(rec).fusion, chosen);
}

// A "—" the user chose where the recording has a channel for the input is
// saved as that choice and comes back "—" at every opening, of this
// recording or of one with nothing for the input; a layout written before,
// whose null inputs were never connected, still gives the recording's own.
TEST_F(LayoutApply, UserNoneStaysNoneAcrossOpenings) {
    Dataset rec = recording({"bno_ax", "bno_ay", "bno_az", "bno_gz", "gps_lat", "gps_lng", "gps_speed_kmh"});
    const FusionConfig own = FusionConfig::for_recording(rec);
    ASSERT_EQ(own.ax.channel, std::optional<std::string>("bno_ax"));
    State s;
    s.fusion = own;
    // Opening an empty layout gives the memory its starting point before the user changes
    // anything.
    s.open(rec, LayoutConfig{});
    s.fusion->ax.channel.reset();          // "—" in the dock
    s.fusion->gps_speed.channel.reset();
    forget_connected_fusion_inputs(s.memory, *s.fusion);
    FusionConfig chosen = *s.fusion;
    LayoutConfig saved = s.capture(rec);
    ASSERT_TRUE(saved.fusion);
    // An input cleared by the user is written with an empty channel name, which differs from a
    // null. Null means never connected and lets the recording's default in; the empty name keeps
    // the input disconnected. The factor is stored with it.
    EXPECT_EQ(saved.fusion->ax, (InputRef{"", 9.80665}));
    EXPECT_EQ(saved.fusion->gps_speed, (InputRef{"", own.gps_speed.mult}));
    // The recording has no default for `wx`, so its empty state is not a choice and stays null in
    // the saved form.
    EXPECT_EQ(saved.fusion->wx, own.wx) << "never connected here: null";
    EXPECT_EQ(saved.fusion->az, own.az);

    // Through the saved text, as the home layout goes.
    auto text = layout_from_text(layout_to_compact(saved));
    ASSERT_TRUE(text) << text.error().text();
    // Each round opens the text written by the round before it. A choice that survived one opening
    // but was lost when saved again would show up in the second or third.
    for (int opening = 0; opening < 3; ++opening) {
        State again;
        again.fusion = own;
        again.open(rec, text.value());
        ASSERT_TRUE(again.fusion);
        EXPECT_EQ(*again.fusion, chosen) << "opening " << opening;
        // The empty name stands for a choice, not for a channel, so it must not be reported as one
        // the recording lacks.
        EXPECT_TRUE(channels_set_aside(again.memory).empty());
        text = layout_from_text(layout_to_compact(again.capture(rec)));
        ASSERT_TRUE(text) << text.error().text();
    }

    // A recording without IMU nor speed: "—" all the same, and kept as the
    // user's choice for the next one that has them.
    Dataset bare = recording({"gps_lat", "gps_lng"});
    State other;
    other.fusion = FusionConfig::for_recording(bare);
    other.open(bare, text.value());
    // In the live settings the input is plainly unconnected. That the user chose this is
    // remembered apart from them, and the capture that follows writes the empty name again
    // although this recording offers no channel for the input.
    EXPECT_EQ(other.fusion->ax, (InputRef{std::nullopt, 9.80665}));
    const LayoutConfig from_bare = other.capture(bare);
    EXPECT_EQ(from_bare.fusion->ax, (InputRef{"", 9.80665}));
    // "bno_az" is missing here for another reason, as it is named but not present. It goes back
    // into the document under its name, next to the choices made for `ax` and `gps_speed`.
    EXPECT_EQ(from_bare.fusion->az, own.az) << "the channel bare lacks is kept";
    State back;
    back.fusion = own;
    back.open(rec, from_bare);
    EXPECT_EQ(*back.fusion, chosen);

    // Connected again: the choice goes.
    back.fusion->ax = own.ax;
    // Once the input has a channel again, the remembered choice has to be dropped. Capture then
    // writes the name instead of the empty string.
    forget_connected_fusion_inputs(back.memory, *back.fusion);
    EXPECT_EQ(back.capture(rec).fusion->ax, own.ax);

    // Written before: every input a null or a name, as the saved text had them.
    const std::string before = R"({"fusion":{"mode":"Orientation","ax":{"channel":null,"mult":1.0},)"
                               R"("ay":{"channel":"bno_ay","mult":9.80665},"az":[null,2.0],)"
                               R"("wx":{"mult":0.5},"wy":{"channel":null,"mult":1.0},"wz":{"channel":null,"mult":1.0},)"
                               R"("gps_lat":{"channel":null,"mult":1.0},"gps_lon":{"channel":null,"mult":1.0},)"
                               R"("gps_alt":{"channel":null,"mult":1.0},"gps_speed":{"channel":null,"mult":1.0},)"
                               R"("gps_course":{"channel":null,"mult":1.0},"lever":[0.0,0.0,0.0],"gyro_noise":0.02,)"
                               R"("accel_noise":0.2,"gyro_bias_std":0.0005,"gyro_bias_tau":3600.0,"accel_bias_std":0.02,)"
                               R"("accel_bias_tau":3600.0,"scale_std":0.001,"scale_tau":3600.0,"gnss_horiz_std":3.0,)"
                               R"("gnss_vert_std":5.0,"init_speed_gate":1.0}})";
    // The text spells an unconnected input in three ways: an object with a null channel, a pair
    // starting with null, and an object without a channel. All of them must be read as never
    // connected.
    const auto old_layout = layout_from_text(before);
    ASSERT_TRUE(old_layout) << old_layout.error().text();
    State old;
    old.fusion = own;
    old.open(rec, old_layout.value());
    // Only the mode differs from the recording's own settings. The unconnected inputs take their
    // default channels and factors, so the 1.0, 2.0 and 0.5 written beside them are dropped.
    FusionConfig expected = own;
    expected.mode = FusionMode::Orientation;
    EXPECT_EQ(*old.fusion, expected);
}

TEST_F(LayoutApply, ChannelsTheRecordingLacksAreSaid) {
    Dataset rec = recording({"speed", "rpm"});
    LayoutConfig in;
    // "ghost" is named in two tabs and must count once, and "lost" sits in a window that is not
    // shown at all. With "calibrated", "filtered" and "more" from the channel settings below, that
    // makes five different names.
    in.tabs = {tab("Essais", {window("Vitesse", {curve("speed"), curve("ghost")}), window("Seul", {curve("lost")})}),
               tab("Second", {window("Régime", {curve("rpm"), curve("ghost")})})};
    in.channel_cals = {{"speed", 3.6, 0.0, "km/h"}, {"calibrated", 2.0, 0.0, ""}};
    in.channel_filters = {{"filtered", Filter::low_pass(5.0)}, {"more", Filter::low_pass(5.0)}};
    State s;
    s.open(rec, in);
    std::vector<std::string> lacking = channels_set_aside(s.memory);
    std::sort(lacking.begin(), lacking.end());
    EXPECT_EQ(lacking, (std::vector<std::string>{"calibrated", "filtered", "ghost", "lost", "more"}));
    const std::optional<std::string> note = channels_set_aside_note(s.memory);
    ASSERT_TRUE(note);
    // The note gives the full count, but its list is cut short and ends with an ellipsis. Start
    // and end are checked separately so that the test does not depend on which names are listed
    // first.
    EXPECT_TRUE(note->starts_with("La disposition nomme 5 canal(aux) absent(s) de cet enregistrement (")) << *note;
    EXPECT_TRUE(note->ends_with(", \u2026) : gardés pour un autre fichier.")) << *note;
    EXPECT_EQ(s.capture(rec).tabs, in.tabs) << "nothing lost";

    set_language(1);
    Dataset all = recording({"speed", "rpm", "ghost", "lost"});
    LayoutConfig shown;
    shown.tabs = {tab("Essais", {window("Vitesse", {curve("speed"), curve("ghost")})})};
    State t;
    t.open(all, shown);
    // When every channel is found there is no note at all, as opposed to an empty one. A caller
    // can test the optional before adding anything to the status line.
    EXPECT_FALSE(channels_set_aside_note(t.memory));
    shown.channel_cals = {{"calibrated", 2.0, 0.0, ""}};
    State u;
    u.open(all, shown);
    EXPECT_EQ(channels_set_aside_note(u.memory),
              "The layout names 1 channel(s) this recording lacks (calibrated): kept for another file.");
}

// A layout chosen by the user that names channels the recording lacks says
// so on the status line; its windows come back with what the recording has.
class LayoutChosen : public test::AppTest {};

TEST_F(LayoutChosen, ChannelsTheRecordingLacksAreSaidOnTheStatusLine) {
    LayoutConfig layout;
    layout.tabs = {tab("Essais", {window("Vitesse", {curve("v"), curve("ghost")})})};
    const std::filesystem::path file = dir / "chosen.json";
    ASSERT_TRUE(save_layout_file(file, layout).ok());
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt));
    // Hands over a path as if the user had picked it in the file chooser, so the test needs no
    // dialog on screen.
    app.take_chooser_answer(ChooserFor::LoadLayout, file);
    EXPECT_FALSE(app.status().error);
    ASSERT_TRUE(app.status().message);
    EXPECT_NE(app.status().message->find("La disposition nomme 1 canal(aux) absent(s) de cet enregistrement (ghost)"),
              std::string::npos)
        << *app.status().message;
    // Missing channels are information, not a failure: the layout was applied, the text goes to
    // the message, and the separate error stays empty.
    EXPECT_FALSE(app.status().message_is_error);
    ASSERT_EQ(app.workspace().windows.size(), 1u);
    EXPECT_EQ(app.workspace().windows[0].curves.size(), 1u);
}

TEST_F(LayoutChosen, ALoadedLayoutReplacesWhatTheStatusLineSaidBefore) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt));
    const std::filesystem::path file = dir / "essais.json";
    // Saving first serves two purposes: it leaves a message that the later load must replace, and
    // it writes the file that this load reads.
    app.take_chooser_answer(ChooserFor::SaveLayout, file);
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Disposition enregistrée : essais.json");

    // The file does not exist, so the load fails and sets the error. The successful load after it
    // has to clear that error as well as replace the message.
    app.take_chooser_answer(ChooserFor::LoadLayout, dir / "absent.json");
    EXPECT_TRUE(app.status().error) << "an unreadable file is said";
    app.take_chooser_answer(ChooserFor::LoadLayout, file);
    EXPECT_FALSE(app.status().error) << "the failure before no longer holds";
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Disposition chargée : essais.json");
    EXPECT_FALSE(app.status().message_is_error);
}

// A recording read in part (a cut last line) says so, and a layout loaded
// afterwards does not hide it: the warning follows the layout's message.
TEST_F(LayoutChosen, ALoadedLayoutKeepsTheImportWarningSeen) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const std::filesystem::path file = dir / "essais.json";
    app.install_recording(test::seconds_of_data(std::nullopt));
    // The layout is saved while a complete recording is open, so the warning can only come from
    // the recording installed after it.
    app.take_chooser_answer(ChooserFor::SaveLayout, file);
    Dataset cut = test::seconds_of_data(std::nullopt);
    const std::string warning = "Import partiel : dernière ligne coupée (2 valeur(s) sur 3), ignorée — fichier tronqué.";
    cut.warnings = {warning};
    app.install_recording(std::move(cut));
    app.take_chooser_answer(ChooserFor::LoadLayout, file);
    ASSERT_TRUE(app.status().message);
    // The warning is appended to the layout's message after a middle dot, and the line as a whole
    // is marked as an error. The import result therefore stays visible even though loading the
    // layout went well.
    EXPECT_EQ(*app.status().message, "Disposition chargée : essais.json \u00b7 " + warning);
    EXPECT_TRUE(app.status().message_is_error);

    // Another recording without warnings: the old one's goes.
    app.install_recording(test::seconds_of_data(std::nullopt));
    app.take_chooser_answer(ChooserFor::LoadLayout, file);
    EXPECT_EQ(*app.status().message, "Disposition chargée : essais.json");
}

TEST_F(LayoutApply, WindowSettingsLeftOutComeBackAsANewWindowHasThem) {
    Dataset rec = recording({"speed"});
    // Built by hand rather than with `window()`, because that helper fills in the very settings
    // that must be absent here. The rectangle and the 12 histogram bins are set, to show that
    // values given are not overwritten by the defaults.
    WindowConfig saved;
    saved.title = "T";
    saved.curves = {curve("speed")};
    saved.rect = Rect4{0.1f, 0.2f, 0.3f, 0.4f};
    saved.hist_bins = 12;
    LayoutConfig in;
    in.tabs = {tab("A", {saved})};

    State s;
    s.open(rec, in);
    const WindowConfig out = s.capture(rec).tabs.at(0).windows.at(0);

    EXPECT_EQ(out.corner_cfg, kNewWindowCorners);
    EXPECT_EQ(out.seg_mode, kNewWindowSegMode);
    EXPECT_EQ(out.seg_step_m, kNewWindowSegStepM);
    EXPECT_EQ(out.keep_pct, kNewWindowKeepPct);
    EXPECT_EQ(out.area_heights, std::vector<float>{1.0f});
    EXPECT_EQ(out.rect, saved.rect);
    EXPECT_EQ(out.hist_bins, 12u);
    EXPECT_EQ(out.curves, saved.curves);
}

TEST_F(LayoutApply, TabNamesAndActiveTab) {
    struct Case {
        std::uint8_t lang;
        std::vector<TabConfig> tabs;
        std::uint64_t active;
        std::vector<std::string> names;
        std::size_t active_after;
    };
    // A document without tabs still gives one tab. Blank names, spaces included, are replaced by a
    // name with the tab's position counted from 1, so the third tab becomes "Panneau 3". An active
    // index of 7 with three tabs is brought down to 2, the last one.
    const Case cases[] = {
        {0, {}, 0, {"Panneau 1"}, 0},
        {1, {}, 0, {"Panel 1"}, 0},
        {0, {tab("A", {}), tab("B", {}), tab("   ", {})}, 7, {"A", "B", "Panneau 3"}, 2},
        {1, {tab("A", {}), tab("", {})}, 0, {"A", "Panel 2"}, 0},
    };
    for (const Case& c : cases) {
        // The language must be set before the layout is opened, because generated tab names are
        // made at that moment and stored as ordinary text.
        set_language(c.lang);
        Dataset rec = recording({"speed"});
        LayoutConfig in;
        in.tabs = c.tabs;
        in.active_tab = c.active;
        State s;
        s.open(rec, in);
        std::vector<std::string> names;
        for (const Tab& t : s.ws.tabs) names.push_back(t.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(s.ws.active, c.active_after);
    }
}

TEST_F(LayoutApply, DocumentWithoutTabsGivesOneTabWithItsWindows) {
    Dataset rec = recording({"speed", "rpm"});
    LayoutConfig in;
    // Windows and the map flag stand at the top level of the document, without any tab. They are
    // moved into a single generated tab, and capture then writes them in tab form, so the document
    // changes shape but keeps its content.
    in.windows = {window("Un", {curve("speed")}), window("Deux", {curve("rpm")})};
    in.map_open = true;

    State s;
    s.open(rec, in);
    ASSERT_EQ(s.ws.tabs.size(), 1u);
    EXPECT_EQ(s.ws.tabs[0].name, "Panneau 1");
    EXPECT_EQ(titles(s.ws.windows), (std::vector<std::string>{"Un", "Deux"}));
    // "Un" has id 0, "Deux" has 1 and the map has 2. Windows and maps draw their ids from the same
    // counter.
    EXPECT_EQ(s.ws.window_counter, 3u);  // the map took the third id

    const LayoutConfig out = s.capture(rec);
    ASSERT_EQ(out.tabs.size(), 1u);
    EXPECT_EQ(out.tabs[0].windows, in.windows);
    EXPECT_TRUE(out.tabs[0].map_open);
    EXPECT_TRUE(out.tabs[0].map_car) << "no slip sign stored: the car keeps its default";
    EXPECT_TRUE(out.windows.empty());
}

TEST_F(LayoutApply, TabMapComesBackAsAMapAndIsSavedBackTheSame) {
    // The recording has two pairs of coordinates. The automatic choice would be `gps_lat` and
    // `gps_lng`, so finding "lat2" afterwards shows that the hand-picked pair was honoured.
    Dataset rec = recording({"speed", "lat2", "lng2", "gps_lat", "gps_lng"});
    TabConfig t = tab("Carte", {window("Un", {curve("speed")})});
    t.map_open = true;
    t.map_rect = Rect4{0.5f, 0.1f, 0.4f, 0.6f};
    t.map_lat = "lat2";
    t.map_lng = "lng2";
    t.map_gps_manual = true;
    t.map_car = false;
    t.map_slip = "speed";
    t.map_slip_sign = -1.0;
    t.map_color = "speed";
    t.map_color_auto = false;
    t.map_color_lo = 10.0;
    t.map_color_hi = 200.0;
    t.map_corners = true;
    t.map_corner_cfg = CornerConfig{100, 30, 20};
    t.map_background = MapBackground::Satellite;
    LayoutConfig in;
    // The map belongs to the second tab while the first is active, so it has to be restored
    // without that tab being on screen, and the first tab must stay without one.
    in.tabs = {tab("A", {}), t};

    State s;
    s.open(rec, in);
    EXPECT_FALSE(s.ws.tabs[0].map);
    ASSERT_TRUE(s.ws.tabs[1].map);
    const map::MapState& m = *s.ws.tabs[1].map;
    EXPECT_EQ(m.instance, 1u) << "after the tab's window";
    EXPECT_EQ(s.ws.window_counter, 2u);
    EXPECT_EQ(m.lat, "lat2");
    // The document stores whether the pair was picked by hand and the live map stores the
    // opposite, whether it is automatic, so the value is inverted in both directions.
    EXPECT_FALSE(m.gps_auto);
    EXPECT_FALSE(m.car);
    EXPECT_EQ(m.color, "speed");
    EXPECT_EQ(m.color_lo, 10.0);
    EXPECT_EQ(m.restore_rect, t.map_rect);
    EXPECT_EQ(m.background, MapBackground::Satellite);

    const LayoutConfig out = s.capture(rec);
    ASSERT_EQ(out.tabs.size(), 2u);
    EXPECT_FALSE(out.tabs[0].map_open);
    // Compares the whole tab. Any map setting that is applied but not captured, or the reverse,
    // makes this fail, so a new field needs a value other than its default above to be covered.
    EXPECT_EQ(out.tabs[1], t);
}

TEST_F(LayoutApply, TabMapTakesHandPickedChannelsAndAColourOnlyWhenTheyHold) {
    Dataset rec = recording({"speed", "lat2", "lng2", "gps_lat", "gps_lng"});
    struct Case {
        const char* what;
        bool manual;
        const char* colour;
        const char* lat_after;
        bool colour_kept;
        const char* lat_picked = "lat2";
    };
    // The stored latitude counts only if it was picked by hand and the recording has it. In the
    // first case "lat2" is named but not marked as picked, so the automatic "gps_lat" is used. A
    // colour channel the recording lacks is dropped without affecting the pair.
    const Case cases[] = {
        {"automatic channels", false, "speed", "gps_lat", true},
        {"hand-picked channels", true, "speed", "lat2", true},
        {"a colour the recording lacks", true, "nope", "lat2", false},
        // Picked for another recording: the automatic pair, not an empty map.
        {"a hand-picked pair the recording lacks", false, "speed", "gps_lat", true, "other_lat"},
    };
    for (const Case& c : cases) {
        TabConfig t = tab("Carte", {});
        t.map_open = true;
        t.map_lat = c.lat_picked;
        t.map_lng = "lng2";
        // `manual` is the result expected after opening, not always the stored flag. In the last
        // case the document says the pair was picked by hand, but as "other_lat" is missing the
        // map falls back to automatic, and that is also what capture writes.
        t.map_gps_manual = c.manual || std::string(c.lat_picked) != "lat2";
        t.map_color = c.colour;
        t.map_color_auto = true;
        LayoutConfig in;
        in.tabs = {t};
        State s;
        s.open(rec, in);
        ASSERT_TRUE(s.ws.tabs[0].map) << c.what;
        const map::MapState& m = *s.ws.tabs[0].map;
        EXPECT_EQ(m.lat, c.lat_after) << c.what;
        EXPECT_FALSE(m.track.points.empty()) << c.what;
        EXPECT_EQ(m.gps_auto, !c.manual) << c.what;
        EXPECT_EQ(m.color.has_value(), c.colour_kept) << c.what;
        EXPECT_EQ(s.capture(rec).tabs[0].map_gps_manual, c.manual) << c.what;
    }
}

TEST_F(LayoutApply, WithoutRecordingOnlyAliasesAndGlossaryChange) {
    LayoutConfig in;
    in.tabs = {tab("A", {}), tab("B", {})};
    in.aliases = {{"gps_lat", {{"Lat", 1.0, 0.0}}}};
    // The same channel appears twice. The glossary is a map from channel to label, and the later
    // entry replaces the earlier one.
    in.glossary = {{"rpm", "Régime"}, {"rpm", "Régime moteur"}};
    in.pins = {"rpm"};

    State s;
    s.ws.tabs[0].name = "Mien";
    // A null recording is allowed. Aliases and glossary do not depend on channels and are taken
    // over, while tabs and pins are left exactly as they were.
    apply_layout(in, nullptr, s.targets());
    ASSERT_EQ(s.aliases.size(), 1u);
    EXPECT_EQ(s.aliases[0].target, "gps_lat");
    EXPECT_EQ(s.glossary, (std::map<std::string, std::string>{{"rpm", "Régime moteur"}}));
    ASSERT_EQ(s.ws.tabs.size(), 1u);
    EXPECT_EQ(s.ws.tabs[0].name, "Mien");
    EXPECT_TRUE(s.pins.empty());
    // Without a recording, capture returns an empty document, even though aliases and a glossary
    // are set. A caller must not write that over a stored layout by mistake.
    EXPECT_EQ(capture_layout(nullptr, s.sources()), LayoutConfig{});
}

TEST_F(LayoutApply, EmptyAliasAndGlossaryListsKeepTheCurrentOnes) {
    Dataset rec = recording({"speed"});
    State s;
    s.aliases = {{"acc_x", {}}};
    s.glossary = {{"speed", "Vitesse"}};
    s.pins = {"old"};
    // An empty list cannot be told apart from one that was left out. For aliases and glossary it
    // means "keep what is there"; for pins it means that there are none, so the old pin goes.
    s.open(rec, LayoutConfig{});
    EXPECT_EQ(s.aliases.size(), 1u);
    EXPECT_EQ(s.glossary.size(), 1u);
    EXPECT_TRUE(s.pins.empty());  // pins are replaced always
}

TEST_F(LayoutApply, ScalarSettings) {
    Dataset rec = recording({"speed"});
    LayoutConfig in;
    in.channel_sort_az = true;
    in.pins = {"b", "B", "a"};
    in.vehicle = VehicleConfig{"Kart", 160, 1.05, 1.2, 0.3, 40, 1.8};
    // The document stores position and size, the live state stores two corners: 10 + 100 = 110 and
    // 20 + 50 = 70. Capture converts back, which the comparison with `in.minimap` below confirms.
    in.minimap = MinimapConfig{true, true, std::array<float, 4>{10, 20, 100, 50}};
    AnalyseurConfig a;
    a.saut_max_pct = 15.0;
    in.analyseur_son = a;

    State s;
    s.open(rec, in);
    EXPECT_TRUE(s.sort_az);
    EXPECT_EQ(s.vehicle.name, "Kart");
    EXPECT_TRUE(s.minimap.open);
    EXPECT_EQ(s.minimap.rect, (Rect4{10, 20, 110, 70}));
    EXPECT_EQ(s.minimap.placement, s.minimap.rect);
    EXPECT_EQ(s.minimap.generation, 1u);
    // A stored value of exactly 15 is applied as 20. Other values are kept, as the 15.5 case in
    // the next test shows.
    EXPECT_EQ(s.analyser.saut_max_pct, 20.0);

    // A label of spaces only counts as no label and is not written, so a single glossary entry
    // remains.
    s.glossary = {{"rpm", "   "}, {"speed", "Vitesse"}};
    const LayoutConfig out = s.capture(rec);
    // Pins are saved in byte order, which puts capitals first. "B" and "b" are different pins and
    // both are kept.
    EXPECT_EQ(out.pins, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(out.minimap, in.minimap);
    EXPECT_EQ(out.glossary, (std::vector<GlossaryEntry>{{"speed", "Vitesse"}}));
    EXPECT_TRUE(out.channel_sort_az);
    EXPECT_EQ(out.vehicle, in.vehicle);
}

TEST_F(LayoutApply, MinimapAndAnalyserDefaultsWhenAbsent) {
    struct Case {
        std::optional<double> saut;
        double applied;
    };
    for (const Case& c : {Case{std::nullopt, 20.0}, Case{15.0, 20.0}, Case{15.5, 15.5}}) {
        Dataset rec = recording({"speed"});
        LayoutConfig in;
        if (c.saut) {
            AnalyseurConfig a;
            a.saut_max_pct = *c.saut;
            in.analyseur_son = a;
        }
        State s;
        // The minimap starts open and placed, so closing it and dropping its rectangle must be the
        // work of the layout that does not mention it. The placement then falls back to a 220 by
        // 160 area at the origin.
        s.minimap.open = true;
        s.minimap.rect = Rect4{1, 2, 3, 4};
        s.open(rec, in);
        EXPECT_EQ(s.analyser.saut_max_pct, c.applied);
        EXPECT_FALSE(s.minimap.open);
        EXPECT_FALSE(s.minimap.rect);
        EXPECT_EQ(s.minimap.placement, (Rect4{0, 0, 220, 160}));
    }
}

// --- channel settings -------------------------------------------------------

class LayoutChannelSettings : public LayoutApply {};

TEST_F(LayoutChannelSettings, FileCalibrationsSurviveALayoutWithoutThem) {
    struct Case {
        const char* what;
        std::vector<ChannelCalConfig> cals;
        std::optional<ChannelCal> rpm;  // after applying
    };
    const ChannelCal motec{1.0, 0.0, "rpm"};
    // The file's own calibration holds unless the layout has an entry for that very channel, which
    // then replaces it completely, unit included. Of two entries for one channel the later wins,
    // and an entry for a missing channel changes nothing in the recording.
    const Case cases[] = {
        {"no entry: the file's own", {}, motec},
        {"entry: the layout's", {{"rpm", 2.0, 1.0, "tr/min"}}, ChannelCal{2.0, 1.0, "tr/min"}},
        {"two entries: the later", {{"rpm", 2.0, 0.0, "a"}, {"rpm", 3.0, 0.0, "b"}}, ChannelCal{3.0, 0.0, "b"}},
        {"entry for a missing channel", {{"ghost", 5.0, 0.0, "x"}}, motec},
    };
    for (const Case& c : cases) {
        Dataset rec = recording({"speed", "rpm"});
        // The calibration must be on the channel before the layout is opened, because it stands
        // for what the file itself brought along.
        rec.channels[1].cal = motec;
        LayoutConfig in;
        for (const auto& e : c.cals) in.channel_cals.push_back(e);
        State s;
        s.open(rec, in);
        EXPECT_EQ(rec.channels[1].cal, c.rpm) << c.what;
        EXPECT_FALSE(rec.channels[0].cal) << c.what;
    }
}

TEST_F(LayoutChannelSettings, CaptureWritesOnlyWhatTheUserChanged) {
    Dataset rec = recording({"speed", "rpm", "thr"});
    rec.channels[1].cal = ChannelCal{1.0, 0.0, "rpm"};
    rec.channels[2].filter = Filter::low_pass(5.0);
    LayoutConfig in;
    in.channel_cals = {{"ghost", 2.0, 0.0, "g"}};
    State s;
    s.open(rec, in);
    // Capture compares each channel with what the file brought and writes the differences. The rpm
    // unit and the filter on "thr" came with the file, so only the entry for the missing channel
    // "ghost" is written.
    EXPECT_TRUE(s.capture(rec).channel_cals == in.channel_cals);  // the file's own is not written
    EXPECT_TRUE(s.capture(rec).channel_filters.empty());

    // The user calibrates speed, removes the file's rpm unit and its thr filter.
    rec.channels[0].cal = ChannelCal{3.6, 0.0, "km/h"};
    rec.channels[1].cal.reset();
    rec.channels[2].filter = Filter::none();
    const LayoutConfig out = s.capture(rec);
    // Removing something the file provides has to be stored too, or the file's value would be back
    // at the next opening. A removed calibration is written as factor 1, offset 0 and no unit, and
    // a removed filter as an explicit "none".
    EXPECT_EQ(out.channel_cals, (std::vector<ChannelCalConfig>{{"speed", 3.6, 0.0, "km/h"},
                                                               {"rpm", 1.0, 0.0, ""},
                                                               {"ghost", 2.0, 0.0, "g"}}));
    EXPECT_EQ(out.channel_filters, (std::vector<ChannelFilterConfig>{{"thr", Filter::none()}}));

    // Applied again to the same file, the user's choices hold.
    apply_layout(out, &rec, s.targets());
    EXPECT_EQ(rec.channels[0].cal, (ChannelCal{3.6, 0.0, "km/h"}));
    // After applying, the channel carries this neutral calibration instead of an empty one. The
    // values are the same, and the user's removal outlasts the file's unit.
    EXPECT_EQ(rec.channels[1].cal, (ChannelCal{1.0, 0.0, ""}));
    EXPECT_EQ(rec.channels[2].filter, Filter::none());
}

TEST_F(LayoutChannelSettings, FormulaChannels) {
    Dataset rec = recording({"speed", "rpm"});
    Channel own;  // a formula channel the file carries, as a QVR does
    own.name = "own";
    own.formula = "speed * 2";
    rec.channels.push_back(own);
    auto names = [&] {
        std::vector<std::string> out;
        for (const Channel& ch : rec.channels) out.push_back(ch.name);
        return out;
    };
    LayoutConfig first;
    // One entry is new and the other uses the name of a recorded channel. The second is ignored,
    // so measured values cannot be replaced by a formula, and it is not written back either.
    first.virtual_channels = {{"extra", "rpm + 1"}, {"speed", "rpm"}};
    State s;
    s.open(rec, first);
    EXPECT_EQ(names(), (std::vector<std::string>{"speed", "rpm", "own", "extra"}));
    EXPECT_FALSE(rec.channels[0].formula);  // a recorded channel is not turned into a formula
    ASSERT_EQ(rec.channels[3].values.size(), 10u);
    // "rpm" is the second channel and holds 2 · i, so sample 4 gives 8 + 1 = 9.
    EXPECT_DOUBLE_EQ(rec.channels[3].values[4], 2.0 * 4 + 1);
    EXPECT_EQ(s.capture(rec).virtual_channels, (std::vector<VirtualChannelConfig>{{"extra", "rpm + 1"}}));

    // Another layout: its formulas replace the earlier layout's; the file's stays.
    LayoutConfig second;
    // This layout redefines the file's own formula channel. The channel keeps its place and takes
    // the new formula, while "extra", which came from the previous layout, is removed.
    second.virtual_channels = {{"own", "speed * 3"}};
    apply_layout(second, &rec, s.targets());
    EXPECT_EQ(names(), (std::vector<std::string>{"speed", "rpm", "own"}));
    EXPECT_EQ(rec.channels[2].formula, "speed * 3");
    EXPECT_EQ(s.capture(rec).virtual_channels, second.virtual_channels);

    apply_layout(LayoutConfig{}, &rec, s.targets());
    // With no layout formula left, the file's original one returns. It must therefore have been
    // remembered when the second layout replaced it.
    EXPECT_EQ(rec.channels[2].formula, "speed * 2");
}

// --- another recording --------------------------------------------------------

TEST_F(LayoutApply, AnotherRecordingRebindsByNameAndKeepsWhatItLacks) {
    LayoutConfig saved;
    saved.tabs = {tab("A", {window("Deux", {curve("rpm"), curve("thr", 40)}), window("Gaz", {curve("thr")})})};
    // The filter belongs to the channel that the second recording lacks, so channel settings as
    // well as curves have to be carried through it.
    saved.channel_filters = {{"thr", Filter::moving_average(50.0)}};

    // Each open applies what the previous one captured, as the autosave file carries it.
    State s;
    Dataset first = recording({"speed", "rpm", "thr"});
    s.open(first, saved);
    LayoutConfig kept = s.capture(first);
    EXPECT_EQ(kept.tabs, saved.tabs);

    Dataset second = recording({"thr_raw", "rpm", "speed"});  // other order, no "thr"
    // "thr_raw" must not be taken for "thr", as names have to match in full. "rpm" is found at
    // index 1 because the curve is looked up by name in the new channel list.
    s.open(second, kept);
    EXPECT_EQ(titles(s.ws.windows), std::vector<std::string>{"Deux"});
    EXPECT_EQ(curve_channels(s.ws.windows[0], second), std::vector<std::string>{"rpm"});
    EXPECT_EQ(s.ws.windows[0].curves[0].channel_index, 1u);
    kept = s.capture(second);
    EXPECT_EQ(kept.tabs, saved.tabs);
    EXPECT_EQ(kept.channel_filters, saved.channel_filters);

    Dataset third = recording({"thr", "rpm"});
    s.open(third, kept);
    EXPECT_EQ(titles(s.ws.windows), (std::vector<std::string>{"Deux", "Gaz"}));
    EXPECT_EQ(curve_channels(s.ws.windows[0], third), (std::vector<std::string>{"rpm", "thr"}));
    // The curve comes back with red 40, the setting it had two recordings earlier, in its old
    // place after "rpm". The 50.0 moving average returns to the channel in the same way.
    EXPECT_EQ(s.ws.windows[0].curves[1].color, (Rgba{40, 20, 30, 255}));
    EXPECT_EQ(third.channels[0].filter, Filter::moving_average(50.0));
}

TEST_F(LayoutApply, RemovingChannelsRebindsCurvesByName) {
    Dataset rec = recording({"speed", "rpm_est", "rpm", "thr"});
    LayoutConfig in;
    in.tabs = {tab("A", {window("W", {curve("rpm_est"), curve("thr", 60)})}),
               tab("B", {window("V", {curve("thr"), curve("rpm")})})};
    State s;
    s.open(rec, in);

    // The estimated engine speed goes away: everything after it moves down.
    const WorkspaceCurveNames before = workspace_curve_names(s.ws, rec);
    rec.channels.erase(rec.channels.begin() + 1);
    rebind_workspace_curves(s.ws, rec, before, s.memory);
    EXPECT_EQ(curve_channels(s.ws.windows[0], rec), std::vector<std::string>{"thr"});
    EXPECT_EQ(curve_channels(s.ws.tabs[1].windows[0], rec), (std::vector<std::string>{"thr", "rpm"}));
    EXPECT_EQ(s.capture(rec).tabs, in.tabs);  // the gone curve stays in the layout

    // It comes back: so does its curve, in its place.
    Channel est;
    est.name = "rpm_est";
    est.values.assign(10, 1.0);
    rec.channels.push_back(est);
    const WorkspaceCurveNames again = workspace_curve_names(s.ws, rec);
    // The same call also brings curves back: the remembered "rpm_est" curve finds its channel
    // again, now at the end of the list, and returns to first place in its window.
    rebind_workspace_curves(s.ws, rec, again, s.memory);
    EXPECT_EQ(curve_channels(s.ws.windows[0], rec), (std::vector<std::string>{"rpm_est", "thr"}));
    EXPECT_EQ(s.ws.windows[0].curves[1].color, (Rgba{60, 20, 30, 255}));
    EXPECT_EQ(s.capture(rec).tabs, in.tabs);
}

TEST_F(LayoutApply, ClosedTabTakesItsCarriedWindowsAlong) {
    Dataset rec = recording({"speed"});
    LayoutConfig in;
    in.tabs = {tab("A", {window("Perdu", {curve("ghost")})}), tab("B", {window("V", {curve("speed")})})};
    State s;
    s.open(rec, in);
    ASSERT_EQ(s.ws.active, 0u);
    s.ws.tabs.erase(s.ws.tabs.begin());  // what the tab bar does, then:
    // The memory files set-aside windows under the tab's index. Without this call the window
    // "Perdu" would be attached to tab B, which has just moved to index 0.
    forget_tab(s.memory, 0);
    // The erased tab was the active one, so `ws.windows` still holds its list. Loading index 0
    // puts tab B's windows there, and capture reads the active tab from it.
    s.ws.load_tab(0);
    const LayoutConfig out = s.capture(rec);
    ASSERT_EQ(out.tabs.size(), 1u);
    EXPECT_EQ(out.tabs[0], in.tabs[1]);
}

// A short recording, zoomed in, then a long one opened: the windows taken
// along show the long one whole, on the time and the distance axis, with the
// cursor on the plot, not the first one's 0–18 s.
TEST_F(LayoutChosen, ANewRecordingIsShownWhole) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt, 18));
    // Starts from no windows, so that the two opened next are the only ones and their positions
    // are known.
    app.workspace().windows.clear();
    ASSERT_TRUE(app.open_channel_window(0));
    // The windows are stored in a vector, so opening another one may move them. The first is
    // therefore reached by index later, and this pointer is used before anything else is opened.
    PlotWindow* along = app.open_channel_window(0);
    ASSERT_TRUE(along);
    along->x_dist = true;
    const auto frame = [&] { gui.frame([&] { app.update(); }); };
    frame();
    app.workspace().windows[0].requested_x_range = Range{4.0, 9.0};
    // The requested range is taken over while drawing, so frames have to run before the shown
    // range can be checked. That check makes sure there really was a zoom for the new recording to
    // undo.
    frame();
    frame();
    ASSERT_NEAR(app.workspace().windows[0].shown_x_range.second, 9.0, 1e-9) << "zoomed in first";

    app.install_recording(test::seconds_of_data(std::nullopt, 227, "/data/long.csv"));
    frame();
    frame();
    const auto& windows = app.workspace().windows;
    ASSERT_EQ(windows.size(), 2u);
    for (const PlotWindow& w : windows) {
        // Both windows are measured in time, including the one whose axis shows distance. The
        // whole recording runs from 0 to 227 s.
        EXPECT_NEAR(w.shown_time_range.first, 0.0, 1e-6) << w.x_dist;
        EXPECT_NEAR(w.shown_time_range.second, 227.0, 1e-6) << w.x_dist;
        EXPECT_GE(app.cursor_time(), w.shown_time_range.first);
        EXPECT_LE(app.cursor_time(), w.shown_time_range.second);
    }
}

// A recording of values 0–18 in a window of one fixed shared range and one
// of a curve's own fixed range, then one of 0–227: the windows taken along
// fit the new values, whose peak no longer runs off the top.
TEST_F(LayoutChosen, ANewRecordingGetsItsOwnFixedRanges) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt, 18));
    app.workspace().windows.clear();
    PlotWindow* shared = app.open_channel_window(0);
    ASSERT_TRUE(shared);
    // Set before the second window is opened, because that may move this one in memory and leave
    // the pointer dangling.
    shared->y_layout = y_layout::SharedFixed{0.0, 18.0};
    PlotWindow* own = app.open_channel_window(0);
    ASSERT_TRUE(own);
    own->curves.at(0).y_mode = curve_y::Fixed{0.0, 18.0};

    app.install_recording(test::seconds_of_data(std::nullopt, 227, "/data/long.csv"));
    const auto& windows = app.workspace().windows;
    ASSERT_EQ(windows.size(), 2u);
    // Both settings are still of the fixed kind, with new limits: the channel's values equal its
    // time, so they run from 0 to 227. No frame is run in between, so installing the recording is
    // what adjusts them.
    EXPECT_EQ(std::get<y_layout::SharedFixed>(windows[0].y_layout), (y_layout::SharedFixed{0.0, 227.0}));
    EXPECT_EQ(std::get<curve_y::Fixed>(windows[1].curves.at(0).y_mode), (curve_y::Fixed{0.0, 227.0}));
}

} // namespace
} // namespace vorn
