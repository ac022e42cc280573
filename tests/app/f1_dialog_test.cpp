// The F1 download dialog: its body under a scripted pointer, and the chain of
// list downloads and car installs in the application against the loopback
// stub server (no cache, no pause). Nothing touches the network.
#include "app/f1_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "app/dialog_script.h"
#include "support/eventually.h"
#include "support/stub_server.h"

namespace vorn {
namespace {

using test::prefs_hiding_about;

// Builds a driver whose row text is easy to predict: number 16 with "LEC" is listed as "16  LEC %s
// %n — Team". The printf conversions must come out on screen just as they are.
openf1::Driver driver(std::int64_t number, const char* acronym, const char* colour) {
    openf1::Driver d;
    d.driver_number = number;
    d.name_acronym = acronym;
    d.full_name = std::string(acronym) + " %s %n";  // a server text is never a format
    d.team_name = "Team";
    d.team_colour = colour;
    return d;
}

TEST(F1DialogBody, TickingAndTheDownloadButton) {
    F1Dialog d;
    // The script redraws the body from the same `d` on each frame, so a test can change the dialog
    // between clicks and read back what a click did.
    test::DialogScript s([&] { show_f1_dialog_body(d); });
    EXPECT_TRUE(s.shows("(choisir Grand Prix et session)"));
    s.click("Télécharger");
    EXPECT_FALSE(d.download_requested);  // nothing ticked

    d.drivers = {driver(1, "VER", "3671C6"), driver(16, "LEC", "E8002D")};
    // The drivers were set from outside, so a frame has to be drawn before their rows can be seen
    // or clicked.
    s.frame();
    EXPECT_TRUE(s.shows("16  LEC %s %n \u2014 Team"));
    s.click("16  LEC %s %n \u2014 Team");
    EXPECT_EQ(d.chosen, (std::set<std::int64_t>{16}));
    s.click("Télécharger");
    EXPECT_TRUE(d.download_requested);

    // While a download runs the button is off, the ticks still work.
    d.download_requested = false;
    // An open channel on which nothing is sent stands in for a running download. The dialog goes
    // by the presence of the job, and `tx` stays in scope so that the sending end lives until the
    // test is over.
    auto [tx, rx] = vorn::make_channel<F1DownloadMessage>();
    d.download_job = std::move(rx);
    s.click("Télécharger");
    EXPECT_FALSE(d.download_requested);
    // The second click on the same row takes the tick away again.
    s.click("16  LEC %s %n \u2014 Team");
    EXPECT_TRUE(d.chosen.empty());
    s.click("Tours");
    EXPECT_FALSE(d.with_laps);
}

TEST(F1DialogChain, TickedCarsInListOrder) {
    const std::vector<openf1::Driver> all = {driver(44, "HAM", ""), driver(1, "VER", ""), driver(16, "LEC", "")};
    // The set would give 16 before 44, but the result follows the driver list, so HAM comes first.
    // Number 99 is not in the list and is passed over.
    const auto ticked = ticked_car_entries(all, {16, 44, 99});
    ASSERT_EQ(ticked.size(), 2u);
    EXPECT_EQ(ticked[0].name_acronym, "HAM");
    EXPECT_EQ(ticked[1].name_acronym, "LEC");
}

// Twenty samples one second apart with the speed rising by one, so car_body(200) runs from 200 to
// 219. The doubled braces are fmt's escape for the literal ones of the JSON. The index is written
// as the seconds field, so the count has to stay below 60.
std::string car_body(int speed_from) {
    std::string body = "[";
    for (int i = 0; i < 20; ++i)
        body += fmt::format(R"({}{{"date": "2024-09-01T13:00:{:02}.000000+00:00", "speed": {}, "rpm": 11000}})",
                            i ? "," : "", i, speed_from + i);
    return body + "]";
}

class F1DialogApp : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        // The later meeting is listed first on purpose, so that the sorting by date can be seen.
        // Replies are keyed by the path with its whole query.
        server.set("/v1/meetings?year=2024", {200, {}, R"([
            {"meeting_key": 1229, "meeting_name": "Italian Grand Prix", "date_start": "2024-08-30T11:30:00+00:00"},
            {"meeting_key": 1217, "meeting_name": "Bahrain Grand Prix", "date_start": "2024-02-29T11:30:00+00:00"}])"});
        // Only the test that changes the year needs this list. Its one entry, "Next", cannot be
        // confused with a meeting of 2024.
        server.set("/v1/meetings?year=2025", {200, {}, R"([{"meeting_key": 1300, "meeting_name": "Next"}])"});
        server.set("/v1/sessions?meeting_key=1229", {200, {}, R"([
            {"session_key": 9590, "session_name": "Race", "circuit_short_name": "Monza", "year": 2024}])"});
        // Cars come in this order, 1, 44, 16, and not by number. The first one to arrive becomes
        // the recording.
        server.set("/v1/drivers?session_key=9590", {200, {}, R"([
            {"driver_number": 1, "name_acronym": "VER", "team_colour": "3671C6"},
            {"driver_number": 44, "name_acronym": "HAM", "team_colour": "27F4D2"},
            {"driver_number": 16, "name_acronym": "LEC", "team_colour": "E8002D"}])"});
        server.set("/v1/car_data?session_key=9590&driver_number=1", {200, {}, car_body(200)});
        server.set("/v1/car_data?session_key=9590&driver_number=16", {200, {}, car_body(250)});
        // Car 44 has nothing: a 404.
    }
    std::unique_ptr<App> make_app() {
        auto app = std::make_unique<App>(prefs_hiding_about(), std::nullopt);
        app->set_f1_client(net::OpenF1Client(server.base_url() + "/v1", std::nullopt, [](double) {}));
        // Only car data is served.
        app->f1_dialog().with_positions = false;
        app->f1_dialog().with_laps = false;
        return app;
    }
    // Polls as the frames do until `done` holds.
    void until(App& app, const std::function<bool()>& done) {
        // A job is empty again once its answer has been taken in, which is why the tests wait for
        // `!d.some_job`. A failed ASSERT ends this helper but not the test that called it.
        ASSERT_TRUE(test::eventually(done, [&] { app.poll_f1_jobs(); }));
    }
    // The picker and download functions take their client as an argument, so the tests that call
    // them directly pass one set up like the App's own.
    net::OpenF1Client client() const { return net::OpenF1Client(server.base_url() + "/v1", std::nullopt, [](double) {}); }
    // A member of the fixture, so it outlives the App, which is a local of each test body.
    test::StubServer server;
};

TEST_F(F1DialogApp, FromTheMenuToInstalledCars) {
    auto app = make_app();
    F1Dialog& d = app->f1_dialog();
    open_f1_dialog(*app);
    EXPECT_TRUE(app->menu_state().f1_dialog_open);
    EXPECT_EQ(d.status, "Chargement des Grands Prix\u2026");
    until(*app, [&] { return !d.meetings_job; });
    ASSERT_EQ(d.meetings.size(), 2u);
    EXPECT_EQ(d.meetings[0].meeting_name, "Bahrain Grand Prix");  // sorted by date
    EXPECT_TRUE(d.status.empty());
    EXPECT_EQ(app->menu_state().f1_meetings, 2u);

    // The pickers are copied, changed, then compared, as happens when the user picks something
    // during a frame. Index 1 is the Italian Grand Prix once the list is sorted, and its key 1229
    // leads to the Monza session.
    F1Pickers before = f1_pickers(d);
    d.gp_selected = 1;
    f1_follow_pickers(d, before, client());
    EXPECT_EQ(d.status, "Chargement des sessions\u2026");
    until(*app, [&] { return !d.sessions_job; });
    // Copied afresh: against the first copy the Grand Prix would still count as just changed.
    before = f1_pickers(d);
    d.session_selected = 0;
    f1_follow_pickers(d, before, client());
    EXPECT_EQ(d.status, "Chargement des pilotes\u2026");
    until(*app, [&] { return !d.drivers_job; });
    ASSERT_EQ(d.drivers.size(), 3u);

    // Three cars are asked for and car 44 gets a 404, so the status starts with 3 and ends with 2.
    d.chosen = {1, 44, 16};
    f1_start_download(d, client());
    EXPECT_EQ(d.status, "Téléchargement de 3 voiture(s)\u2026");
    until(*app, [&] { return !d.download_job; });
    EXPECT_EQ(d.status, "Terminé : 2 voiture(s).");
    EXPECT_EQ(d.loaded_count, 2u);
    ASSERT_TRUE(app->recording());
    // Car 1 becomes the recording and car 16 goes to the comparison files. The source is made of
    // the session key and the car number.
    EXPECT_EQ(app->recording()->source, "OpenF1:9590:1");
    ASSERT_EQ(app->compare().files.size(), 1u);
    EXPECT_EQ(app->compare().files[0].recording.source, "OpenF1:9590:16");
    // The name is put together from the driver's acronym, the circuit, the year and the session
    // name.
    EXPECT_EQ(app->compare().files[0].name, "LEC \u2014 Monza 2024 Race");
    EXPECT_TRUE(app->compare().mode);
}

TEST_F(F1DialogApp, AFailedCarIsTheStatusAndTheOthersStillCome) {
    auto app = make_app();
    F1Dialog& d = app->f1_dialog();
    // The session and the drivers are filled in directly, so no list has to be loaded before the
    // download.
    d.sessions = {openf1::Session{9590, "Race", "Race", "Monza", "Italy", "", 2024}};
    d.session_selected = 0;
    d.drivers = {driver(44, "HAM", ""), driver(16, "LEC", "")};
    d.chosen = {44};
    set_language(1);
    f1_start_download(d, client());
    until(*app, [&] { return !d.download_job; });
    // The dialog's own status only counts the cars that came. With none it still says "Done", and
    // the reason for the failure goes to the status bar.
    EXPECT_EQ(d.status, "Done: 0 car(s).");
    EXPECT_FALSE(app->recording());

    // The failure stays in view until the next message replaces it.
    server.set("/v1/car_data?session_key=9590&driver_number=16", {200, {}, car_body(250), 300});
    // HAM is asked for again and fails again, ahead of LEC in the list, so this run has one
    // failure and one success.
    d.chosen = {44, 16};
    f1_start_download(d, client());
    until(*app, [&] { return !d.download_job; });
    EXPECT_EQ(d.status, "Done: 1 car(s).");
    EXPECT_TRUE(app->recording());
    // The status bar holds the failure, flagged as an error, though the
    // other car arrived after it and became the recording.
    ASSERT_TRUE(app->status().message);
    EXPECT_NE(app->status().message->find("Car HAM: OpenF1: HTTP 404 (rate limit? try again later)"), std::string::npos)
        << *app->status().message;
    EXPECT_TRUE(app->status().message_is_error);
}

TEST_F(F1DialogApp, NewYearWhileSessionsLoadDropsThem) {
    // Replaces the fixture's reply for the same path.
    server.set("/v1/sessions?meeting_key=1229", {200, {}, R"([{"session_key": 9590}])", 200});
    auto app = make_app();
    F1Dialog& d = app->f1_dialog();
    app->start_loading_f1_meetings();
    until(*app, [&] { return !d.meetings_job; });
    F1Pickers before = f1_pickers(d);
    d.gp_selected = 1;
    f1_follow_pickers(d, before, client());
    ASSERT_TRUE(d.sessions_job);
    // The sessions request has been started and not yet polled when the year changes.
    before = f1_pickers(d);
    d.year = 2025;
    f1_follow_pickers(d, before, client());
    // Both go at once, before the new list is there: the chosen index 1 belongs to the 2024
    // meetings, and the 2025 list has a single entry.
    EXPECT_FALSE(d.sessions_job);
    EXPECT_FALSE(d.gp_selected);
    until(*app, [&] { return !d.meetings_job; });
    ASSERT_TRUE(server.wait_for("/v1/sessions?meeting_key=1229", true));  // the stale answer has come
    // Polled once more after the old reply has gone out. If anything still listened to that
    // request, its session would land in the list now.
    app->poll_f1_jobs();
    EXPECT_TRUE(d.sessions.empty());
    ASSERT_EQ(d.meetings.size(), 1u);
    EXPECT_EQ(d.meetings[0].meeting_name, "Next");
}

TEST_F(F1DialogApp, DownloadWithoutTickedCarStartsNothing) {
    auto app = make_app();
    F1Dialog& d = app->f1_dialog();
    d.sessions = {openf1::Session{9590, "Race", "Race", "Monza", "Italy", "", 2024}};
    d.session_selected = 0;
    // Listed but not ticked. The session is valid, so the empty choice is the only thing that can
    // stop the download.
    d.drivers = {driver(16, "LEC", "")};
    d.status = "before";
    f1_start_download(d, client());
    EXPECT_FALSE(d.download_job);
    EXPECT_EQ(d.status, "before");
    // Nothing was asked at all, neither car data nor a list.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(F1DialogApp, TheDialogWindowDrawsItsTitleAndGrid) {
    auto app = make_app();
    open_f1_dialog(*app);
    const ImDrawData* drawn = nullptr;
    // Only the draw data of the last frame is kept and searched.
    for (int i = 0; i < 3; ++i) drawn = gui.frame([&] { app->update(); });
    EXPECT_TRUE(test::drew_text(drawn, "Télécharger des données F1 (OpenF1)"));
    EXPECT_TRUE(test::drew_text(drawn, "Année"));
    EXPECT_TRUE(test::drew_text(drawn, "Voitures (pilotes)"));
    // Opening the window started the list downloads: let them end, so no
    // request thread is still running when the test program exits.
    until(*app, [&] { return !app->f1_dialog().loading(); });
}

} // namespace
} // namespace vorn
