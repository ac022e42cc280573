// The engine-speed estimate from the application: the option, the settle
// time of the settings, the install of "RPM_VIDEO" and its rescale, the
// failures in the error line, and results that come too late. The sound
// extraction, the worker and the clock are fakes driven by the test.
#include <fstream>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "app/app_fixture.h"
#include "app/rpm_menu.h"
#include "core/import/video_import.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using test::chan;
using test::prefs_hiding_about;

Dataset run(const std::string& source = "/data/run.csv") {
    Dataset ds;
    ds.source = source;
    ds.start_utc = 1000.0;
    for (int k = 0; k < 21; ++k) ds.time.push_back(k);
    Channel legacy = chan("rpm_sound", std::vector<double>(21, 1.0));
    legacy.is_virtual = true;
    Channel mine = chan("regime_estime", std::vector<double>(21, 0.0));  // a user's formula channel
    mine.is_virtual = true;
    mine.formula = "speed * 2";
    ds.channels = {chan("speed", std::vector<double>(21, 3.0)), legacy, chan("thr", std::vector<double>(21, 0.5)), mine};
    return ds;
}

class EngineSpeedApp : public test::AppTest {
protected:
    std::optional<App> app;
    double now = 100.0;
    std::vector<std::filesystem::path> extractions;
    std::optional<Sender<video::PcmMessage>> sound;
    std::vector<RpmWorkerInput> workers;
    std::optional<Sender<RpmTrack>> worker;
    bool keep_worker = true;
    std::filesystem::path clip_path = dir / "clip.mp4";

    void SetUp() override {
        test::AppTest::SetUp();
        app.emplace(prefs_hiding_about(), std::nullopt);
        app->install_recording(run());
        // A file that exists: the window follows the session from one recording to the next.
        std::ofstream(clip_path) << "x";
        app->attach_linked_video(VideoLookup{VideoPlacement{1000.5, clip_path.string(), 2.0, false}, ""});
        app->set_engine_speed_clock([this] { return now; });
        app->sound_state().start_extraction = [this](const std::filesystem::path& p) {
            extractions.push_back(p);
            auto [tx, rx] = vorn::make_channel<video::PcmMessage>();
            sound.emplace(std::move(tx));
            return std::move(rx);
        };
        app->sound_state().start_worker = [this](RpmWorkerInput in, Sender<RpmTrack> tx,
                                                 std::shared_ptr<const std::atomic<bool>>) {
            workers.push_back(std::move(in));
            if (keep_worker) worker.emplace(std::move(tx));
            return std::thread();
        };
    }
    void TearDown() override {
        app.reset();
        test::AppTest::TearDown();
    }
    void step(double dt = 0.0) {
        now += dt;
        app->step_engine_speed();
    }
    void sound_ready() {
        video::PcmAudio clip;
        clip.path = clip_path;
        clip.samples.assign(100, 0);
        sound->send(clip);
    }
    void answer(std::vector<double> times, std::vector<double> freqs) {
        worker->send(RpmTrack{std::move(times), std::move(freqs)});
        worker.reset();
    }
    // The first estimate through: extraction, worker, result at 50 / 60 Hz.
    void first_estimate() {
        app->sound_analyser().estimer_regime = true;
        step();
        sound_ready();
        step();
        ASSERT_EQ(workers.size(), 1u);
        answer({0.0, 0.05, 0.1}, {kNaN, 50.0, 60.0});
        step();
    }
    const Channel* rpm() const {
        const auto i = app->recording()->find_channel("RPM_VIDEO");
        return i ? &app->recording()->channels[*i] : nullptr;
    }
    std::vector<std::string> curve_names(std::size_t window) {
        std::vector<std::string> out;
        for (const PlotCurve& c : app->workspace().windows.at(window).curves)
            out.push_back(app->recording()->channels.at(c.channel_index).name);
        return out;
    }
};

TEST_F(EngineSpeedApp, FirstEstimateBecomesRpmVideoAndFollowsTheCylinders) {
    ASSERT_NE(app->open_channel_window(2), nullptr);  // "thr", after the legacy channel
    app->sound_analyser().estimer_regime = true;
    step();
    EXPECT_EQ(extractions, (std::vector<std::filesystem::path>{clip_path}));
    EXPECT_EQ(app->status().message, "Estimation du régime : lecture de la bande son\u2026 0 %");
    sound->send(video::PcmProgress{0.426f});
    step();
    EXPECT_EQ(app->status().message, "Estimation du régime : lecture de la bande son\u2026 43 %");
    sound_ready();
    step();
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers[0].nfft, 2048u);
    EXPECT_EQ(workers[0].band_lo, 30.0);
    EXPECT_EQ(workers[0].band_hi, 300.0);
    EXPECT_DOUBLE_EQ(workers[0].jump_fraction, 0.2);
    step();
    EXPECT_EQ(app->status().message, "Estimation du régime : calcul\u2026");
    answer({0.0, 0.05, 0.1}, {kNaN, 50.0, 60.0});
    step();

    const Channel* ch = rpm();
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(ch->is_virtual);
    ASSERT_TRUE(ch->cal);
    EXPECT_EQ(ch->cal->unit, "tr/min");
    ASSERT_TRUE(ch->time);
    // Session time: video time − 2 s offset + (1000.5 − 1000) between the two clocks.
    EXPECT_EQ(*ch->time, (std::vector<double>{-1.5, -1.45, -1.4}));
    EXPECT_TRUE(std::isnan(ch->values[0]));
    EXPECT_EQ(ch->values[1], 1500.0);
    EXPECT_EQ(ch->values[2], 1800.0);
    EXPECT_FALSE(app->status().message);
    EXPECT_FALSE(app->recording()->find_channel("rpm_sound")) << "a left-over computed channel goes";
    EXPECT_TRUE(app->recording()->find_channel("regime_estime")) << "a formula channel of that name stays";
    EXPECT_EQ(curve_names(0), (std::vector<std::string>{"thr"}));

    ASSERT_NE(app->open_channel_window(*app->recording()->find_channel("RPM_VIDEO")), nullptr);
    app->sound_analyser().cylindres = 2;
    step();
    EXPECT_EQ(rpm()->values[1], 3000.0) << "rescaled without a new computation";
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_EQ(curve_names(1), (std::vector<std::string>{"RPM_VIDEO"}));
    EXPECT_EQ(curve_names(0), (std::vector<std::string>{"thr"}));

    // Deleted by hand: back at the next frame from the stored result.
    app->rebind_all_window_curves([](Dataset& rec) {
        rec.channels.erase(rec.channels.begin() + static_cast<std::ptrdiff_t>(*rec.find_channel("RPM_VIDEO")));
    });
    EXPECT_EQ(rpm(), nullptr);
    step();
    ASSERT_NE(rpm(), nullptr);
    EXPECT_EQ(rpm()->values[2], 3600.0);
    EXPECT_EQ(workers.size(), 1u);

    // Through the whole frame and the palette: the option goes off, the channel and the result with it.
    app->carry_out(AppAction::EngineSpeedFromSound);
    gui.frame([&] { app->update(); });
    EXPECT_EQ(rpm(), nullptr);
    EXPECT_FALSE(app->rpm_result());
    EXPECT_EQ(curve_names(0), (std::vector<std::string>{"thr"}));
    // On again: the sound is still there and a computation starts at once.
    app->carry_out(AppAction::EngineSpeedFromSound);
    step();
    EXPECT_EQ(workers.size(), 2u);
    EXPECT_EQ(extractions.size(), 1u);
}

TEST_F(EngineSpeedApp, ChangesWaitUntilTheSettingsAreStill) {
    first_estimate();
    ASSERT_NE(rpm(), nullptr);
    const std::size_t before = workers.size();
    // Times in binary fractions, so that the 0.4 s boundary is exact.
    for (double hi : {301.0, 302.0, 303.0}) {
        app->sound_analyser().pics_max = hi;
        step(0.125);
    }
    step(0.375);
    EXPECT_EQ(workers.size(), before) << "0.375 s after the last change";
    step(0.03125);
    ASSERT_EQ(workers.size(), before + 1);
    EXPECT_EQ(workers.back().band_hi, 303.0);
    EXPECT_NE(rpm(), nullptr) << "the previous channel stays while the new one is computed";
    step(1.0);
    EXPECT_EQ(workers.size(), before + 1);
}

TEST_F(EngineSpeedApp, NoSoundIsReportedOnceUntilTheSettingsChange) {
    app->sound_analyser().estimer_regime = true;
    step();
    sound->send(video::PcmFailed{{"pas de son dans cette vidéo", "no sound in this video"}});
    step();
    EXPECT_EQ(app->status().error, "Analyse du son impossible : pas de son dans cette vidéo");
    app->status().error.reset();
    for (int i = 0; i < 5; ++i) step(1.0);
    EXPECT_FALSE(app->status().error);
    EXPECT_EQ(extractions.size(), 1u);
    EXPECT_TRUE(workers.empty());

    // Another setting: tried again, after the settle time, and the same video still has no sound.
    set_language(1);
    app->sound_analyser().nfft = 4096;
    step();
    step(0.5);
    EXPECT_EQ(app->status().error, "Sound analysis impossible: no sound in this video");
    EXPECT_EQ(extractions.size(), 1u) << "a failed extraction is not retried for the same video";
}

TEST_F(EngineSpeedApp, WorkerGoneOrTrackWithoutFrequencyFails) {
    keep_worker = false;
    app->sound_analyser().estimer_regime = true;
    step();
    sound_ready();
    step();
    step();
    EXPECT_EQ(app->status().error, "Analyse du son impossible : le calcul des fréquences a échoué");
    EXPECT_FALSE(app->status().message);

    // A settings file with an FFT size that is no power of two: clamped for the
    // worker, and a track of NaN only is a failure, not a result.
    keep_worker = true;
    app->status().error.reset();
    app->sound_analyser().nfft = 3000;
    step();
    step(0.5);
    ASSERT_EQ(workers.size(), 2u);
    EXPECT_EQ(workers.back().nfft, 2048u);
    answer({0.0, 0.05}, {kNaN, kNaN});
    step();
    EXPECT_EQ(app->status().error, "Analyse du son impossible : le calcul des fréquences a échoué");
    EXPECT_EQ(rpm(), nullptr);
}

TEST_F(EngineSpeedApp, LateResultsAreDropped) {
    app->sound_analyser().estimer_regime = true;
    step();
    sound_ready();
    step();
    ASSERT_TRUE(worker);
    // Another recording comes while the worker runs: its result is not this one's.
    app->install_recording(run("/data/other.csv"));
    step();
    answer({0.0}, {50.0});
    step();
    EXPECT_EQ(rpm(), nullptr);
    EXPECT_FALSE(app->rpm_result());
    step(0.5);
    EXPECT_EQ(workers.size(), 2u) << "then the new recording's estimate starts";

    // The session closed: nothing is installed and nothing is reported.
    app->close_session(false);
    answer({0.0}, {50.0});
    step();
    EXPECT_FALSE(app->recording());
    EXPECT_FALSE(app->status().error);
    EXPECT_FALSE(app->rpm_result());
}

TEST_F(EngineSpeedApp, SubmenuRows) {
    app->force_menu_open(2);
    for (int i = 0; i < 3; ++i) gui.frame([&] { app->update(); });
    const auto& items = app->menu_trace().items;
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[2], (std::pair<std::string, bool>{"Estimation du régime", true}));
    // The row's body on its own: the check row and the cylinder editor.
    gui.frame([&] {
        ImGui::Begin("menu_body");
        rpm_from_sound_menu_ui(*app);
        ImGui::End();
    });
    const auto& body = app->menu_trace().items;
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[body.size() - 2], (std::pair<std::string, bool>{"Estimer le régime par le son", true}));
    // A video is in the session: the estimator's window can be opened, here or from the palette.
    EXPECT_EQ(body.back(), (std::pair<std::string, bool>{"Estimateur de régime…", true}));
    app->carry_out(AppAction::EngineSpeedEstimator);
    EXPECT_TRUE(app->sound_analyser().open);
}

} // namespace
} // namespace vorn
