// The engine-speed driver's pieces: settings clamped for use, the settings
// key, time conversion, the rescale, the clean-up of old channels, the
// extraction and job states with fake starters, and one real clip through
// GStreamer and the worker thread.
#include "core/analysis/sound_analyser.h"
#include "core/analysis/spectre_son.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "support/eventually.h"
#include "support/video_clips.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// Each row goes through `rpm_settings_in_use`, which also turns the jump from a percentage into a
// fraction: 20 becomes 0.2, and 90 is cut to the ceiling of 0.5. Non-finite values are caught
// before clamping, so an infinite upper bound gives the default 300 and not the limit 11000.
TEST(RpmSettings, ClampedForUse) {
    struct Case {
        std::size_t nfft;
        double lo, hi, jump;
        std::size_t want_nfft;
        double want_lo, want_hi, want_jump;
    };
    const Case cases[] = {
        {2048, 30, 300, 20, 2048, 30, 300, 0.2},
        {3000, 30, 300, 20, 2048, 30, 300, 0.2},      // not a power of two: the one below
        {0, 1, 20000, 90, 1024, 5, 11000, 0.5},       // out of the editors' ranges
        {65536, kNaN, kInf, -kInf, 8192, 30, 300, 0.2}, // not finite: the defaults
    };
    for (const Case& c : cases) {
        AnalyseurConfig cfg;
        cfg.nfft = c.nfft;
        cfg.pics_min = c.lo;
        cfg.pics_max = c.hi;
        cfg.saut_max_pct = c.jump;
        const RpmWorkerInput in = rpm_settings_in_use(cfg);
        EXPECT_EQ(in.nfft, c.want_nfft) << c.nfft;
        EXPECT_EQ(in.band_lo, c.want_lo) << c.lo;
        EXPECT_EQ(in.band_hi, c.want_hi) << c.hi;
        EXPECT_DOUBLE_EQ(in.jump_fraction, c.want_jump) << c.jump;
    }
}

TEST(RpmSettings, KeyTimesAndValues) {
    AnalyseurConfig cfg;
    // The cylinder count just scales the finished frequencies in `engine_speed_values`, so
    // changing it leaves the key, and with it the tracked result, valid.
    cfg.cylindres = 2;  // not part of the key
    EXPECT_EQ(rpm_settings_key("/v/a.mp4", "/d/run.csv", cfg), "/v/a.mp4|/d/run.csv|2048|30|300|20");
    // The key must tell fractional settings apart, while whole numbers are written without a
    // decimal point.
    cfg.pics_max = 300.5;
    EXPECT_EQ(rpm_settings_key("/v/a.mp4", "/d/run.csv", cfg), "/v/a.mp4|/d/run.csv|2048|30|300.5|20");

    // Session time is t − second argument + (third − fourth): 0.05 − 2 + (1010 − 1000) = 8.05.
    // When either of the last two is missing, that difference counts as zero, as the next two
    // checks show.
    EXPECT_EQ(rpm_times_in_session({0.0, 0.05}, 2.0, 1010.0, 1000.0), (std::vector<double>{8.0, 8.05}));
    EXPECT_EQ(rpm_times_in_session({1.0}, 2.0, 1010.0, std::nullopt), (std::vector<double>{-1.0}));
    EXPECT_EQ(rpm_times_in_session({1.0}, -0.5, std::nullopt, 1000.0), (std::vector<double>{1.5}));

    struct Case {
        std::uint32_t cylinders;
        double factor;
    };
    // A four-stroke cylinder fires once every two turns, so rpm = Hz × 120 / cylinders: 100 Hz
    // with four cylinders is 3000 rpm. A count of 0 is taken as 1, which avoids a division by
    // zero.
    for (const Case c : {Case{0, 120}, Case{1, 120}, Case{2, 60}, Case{4, 30}, Case{16, 7.5}}) {
        const std::vector<double> v = engine_speed_values({100.0, kNaN}, c.cylinders);
        EXPECT_DOUBLE_EQ(v[0], 100.0 * c.factor) << c.cylinders;
        // A frame without a frequency stays a gap after scaling.
        EXPECT_TRUE(std::isnan(v[1]));
    }
}

TEST(RpmChannels, OnlyComputedChannelsWithoutFormulaGo) {
    Dataset ds;
    // The two flags are independent, so the list can hold a computed channel with a formula and a
    // recorded one that shares a computed one's name.
    auto add = [&](std::string name, bool computed, bool formula) {
        Channel ch;
        ch.name = std::move(name);
        ch.is_virtual = computed;
        if (formula) ch.formula = "speed";
        ds.channels.push_back(ch);
    };
    add("rpm_sound", true, false);
    add("regime_estime", true, true);   // the user's formula channel
    add("son_pic_hz", false, false);    // recorded
    add("RPM_VIDEO", false, false);     // recorded
    add("son_freq_continu_hz", true, false);
    add("RPM_VIDEO", true, false);
    add("speed", false, false);
    remove_legacy_rpm_channels(ds);
    auto names = [&] {
        std::vector<std::string> out;
        for (const Channel& c : ds.channels) out.push_back(c.name);
        return out;
    };
    // The computed `RPM_VIDEO` survives this clean-up because it is not a legacy name;
    // `remove_rpm_channel` below is what removes it.
    EXPECT_EQ(names(), (std::vector<std::string>{"regime_estime", "son_pic_hz", "RPM_VIDEO", "RPM_VIDEO", "speed"}));
    EXPECT_TRUE(remove_rpm_channel(ds));
    EXPECT_EQ(names(), (std::vector<std::string>{"regime_estime", "son_pic_hz", "RPM_VIDEO", "speed"}));
    // The names alone cannot show which of the two `RPM_VIDEO` channels went. The refusal here
    // does: the one left is the recorded one.
    EXPECT_FALSE(remove_rpm_channel(ds)) << "a recorded RPM_VIDEO stays";
    EXPECT_EQ(legacy_rpm_channel_names().size(), 10u);
}

// Fakes for both threads; the test plays their parts.
struct FakeStarters {
    std::vector<std::filesystem::path> extractions;
    // These are the sending ends a real thread would hold. Keeping one alive means "still
    // working"; resetting it closes the channel.
    std::optional<Sender<video::PcmMessage>> sound;
    std::optional<Sender<RpmTrack>> worker;
    int workers = 0;

    // The starters capture `this`, so the fake must stay at the same address for as long as they
    // can be called.
    void install(SoundAnalyser& a) {
        a.start_extraction = [this](const std::filesystem::path& p) {
            extractions.push_back(p);
            auto [tx, rx] = vorn::make_channel<video::PcmMessage>();
            // Each new extraction replaces the previous sender, so `sound` belongs to the latest
            // video.
            sound.emplace(std::move(tx));
            // A structured binding is not moved implicitly on return, hence the explicit move.
            return std::move(rx);
        };
        a.start_worker = [this](RpmWorkerInput, Sender<RpmTrack> tx, std::shared_ptr<const std::atomic<bool>>) {
            ++workers;
            worker.emplace(std::move(tx));
            // No thread runs: the returned object is not joinable, and the test sends the track
            // itself through `worker`.
            return std::thread();
        };
    }
};

TEST(SoundExtraction, FollowsTheVideoPath) {
    SoundAnalyser a;
    FakeStarters fake;
    fake.install(a);
    const std::filesystem::path one = "/v/one.mp4", two = "/v/two.mp4";
    ensure_sound_extraction(a, one);
    ensure_sound_extraction(a, one);
    EXPECT_EQ(fake.extractions.size(), 1u);
    // Both messages are queued before the next poll, which must drain the queue and not take one
    // message per call.
    fake.sound->send(video::PcmProgress{0.25f});
    fake.sound->send(video::PcmProgress{0.5f});
    ensure_sound_extraction(a, one);
    EXPECT_EQ(a.extraction_progress(), 0.5f) << "the last message of a frame wins";
    video::PcmAudio clip;
    clip.path = one;
    fake.sound->send(clip);
    ensure_sound_extraction(a, one);
    EXPECT_TRUE(std::holds_alternative<sound_extraction::Ready>(a.extraction));
    ensure_sound_extraction(a, two);
    EXPECT_EQ(fake.extractions.size(), 2u) << "another video: a new extraction";
    // By now this is the second video's sender. Closing it without a clip or an error must end in
    // `Failed`, or the analyser would wait forever.
    fake.sound.reset();  // gone without a word
    ensure_sound_extraction(a, two);
    ASSERT_TRUE(std::holds_alternative<sound_extraction::Failed>(a.extraction));
    ensure_sound_extraction(a, two);
    EXPECT_EQ(fake.extractions.size(), 2u) << "not retried for the same video";
    ensure_sound_extraction(a, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<sound_extraction::None>(a.extraction));
}

TEST(RpmJob, StartsOnceTheSoundIsReadyAndReportsItsEnd) {
    SoundAnalyser a;
    FakeStarters fake;
    fake.install(a);
    AnalyseurConfig cfg;
    const std::filesystem::path video = "/v/one.mp4";
    EXPECT_TRUE(std::holds_alternative<RpmNothingNew>(update_rpm_from_sound(a, cfg, video))) << "idle";
    EXPECT_TRUE(fake.extractions.empty());

    a.rpm_job = rpm_job::Requested{};
    // This first poll starts the extraction as a side effect; the job stays requested until a clip
    // arrives.
    EXPECT_TRUE(std::holds_alternative<RpmNothingNew>(update_rpm_from_sound(a, cfg, video)));
    EXPECT_EQ(fake.workers, 0) << "waits for the sound";
    video::PcmAudio clip;
    clip.path = video;
    fake.sound->send(clip);
    // One poll both receives the clip and starts the worker.
    EXPECT_TRUE(std::holds_alternative<RpmNothingNew>(update_rpm_from_sound(a, cfg, video)));
    EXPECT_EQ(fake.workers, 1);
    fake.worker->send(RpmTrack{{0.0, 0.05}, {kNaN, 40.0}});
    const RpmUpdate done = update_rpm_from_sound(a, cfg, video);
    ASSERT_TRUE(std::holds_alternative<RpmTrack>(done));
    EXPECT_EQ(std::get<RpmTrack>(done).frequencies[1], 40.0);
    // The track is handed over once, and the job returns to idle with it.
    EXPECT_TRUE(a.job_idle());

    // No video: the job ends with its message.
    a.rpm_job = rpm_job::Requested{};
    const RpmUpdate none = update_rpm_from_sound(a, cfg, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Msg>(none));
    EXPECT_EQ(std::get<Msg>(none), (Msg{"pas de vidéo dans la séance", "no video in the session"}));
    EXPECT_TRUE(a.job_idle());
}

// The real path: an AAC clip made by ffmpeg, decoded by GStreamer on its
// thread, tracked by the worker on its own.
TEST(RpmJob, RealClipThroughBothThreads) {
    test::ScratchDir dir("vorn_rpm_clip");
    const auto clip = test::make_clip(
        dir.path / "engine.mp4",
        {"aevalsrc=exprs=0.3*sin(2*PI*90*t)+0.15*sin(4*PI*90*t)+0.1*sin(6*PI*90*t)+0.02*(2*random(0)-1):s=22050:d=3"},
        {"-c:a", "aac", "-b:a", "128k"});
    if (!clip) GTEST_SKIP() << "ffmpeg cannot make the clip";
    SoundAnalyser a;
    AnalyseurConfig cfg;
    // At 22050 Hz, 4096 points give bins of about 5.4 Hz, half the width of the default 2048.
    cfg.nfft = 4096;
    a.rpm_job = rpm_job::Requested{};
    std::optional<RpmTrack> track;
    std::optional<Msg> failed;
    // Nothing advances without these polls: each call moves the extraction on, then the job. A
    // failure also ends the wait, so its message is shown instead of a timeout.
    test::eventually([&] {
        RpmUpdate u = update_rpm_from_sound(a, cfg, *clip);
        if (auto* m = std::get_if<Msg>(&u)) failed = *m;
        if (auto* t = std::get_if<RpmTrack>(&u)) track = std::move(*t);
        return track || failed;
    });
    ASSERT_FALSE(failed) << failed->en;
    ASSERT_TRUE(track);
    // Three seconds at one frame per 0.05 s make about 60 frames; 55 tolerates a slightly shorter
    // decoded clip.
    ASSERT_GE(track->frequencies.size(), 55u);
    // The middle frame is checked because blocks at the ends may not fit inside the sound and then
    // hold NaN.
    EXPECT_NEAR(track->frequencies[track->frequencies.size() / 2], 90.0, 1.5);
}

// A replaced computation stops at its next frame instead of running to the
// end. The worker is the real one, with what it computed kept: run to its end
// on an engine's hum it finds the hum; stopped, it returns a cut-short track,
// which holds no frequency at all.
TEST(RpmJob, DroppingARunningWorkerStopsIt) {
    const auto hum = [](double seconds) {
        auto clip = std::make_shared<video::PcmAudio>();
        clip->path = "/v/long.mp4";
        clip->samples.resize(std::size_t(seconds * video::kPcmRate));
        for (std::size_t i = 0; i < clip->samples.size(); ++i) {
            const double w = 2 * std::numbers::pi * 90.0 * double(i) / video::kPcmRate;
            // The amplitudes add up to 0.55 at most, so the samples stay within the 16-bit range.
            clip->samples[i] = std::int16_t(32767 * (0.3 * std::sin(w) + 0.15 * std::sin(2 * w) + 0.1 * std::sin(3 * w)));
        }
        return clip;
    };
    const auto finite = [](const RpmTrack& t) {
        return std::count_if(t.frequencies.begin(), t.frequencies.end(), [](double f) { return std::isfinite(f); });
    };
    AnalyseurConfig cfg;
    const RpmWorkerInput settings = rpm_settings_in_use(cfg);
    // This is the control: without it, a count of zero at the end could also mean that the hum is
    // not detectable with these settings.
    EXPECT_GT(finite(estimate_rpm_from_sound(*hum(2), settings.nfft, settings.band_lo, settings.band_hi,
                                             settings.jump_fraction, nullptr)),
              0)
        << "run to its end, the worker finds the hum";

    SoundAnalyser a;
    // Setting the state directly skips the extraction; the path given to `update_rpm_from_sound`
    // below must match the clip's.
    a.extraction = sound_extraction::Ready{hum(600)};  // ten minutes of it
    a.rpm_job = rpm_job::Requested{};
    std::optional<RpmTrack> computed;
    // The sender is dropped here, so the result is read from `computed` and not through the job.
    // The thread owns its input and shares the cancel flag, so both outlive this call.
    a.start_worker = [&computed](RpmWorkerInput in, Sender<RpmTrack>, std::shared_ptr<const std::atomic<bool>> cancel) {
        return std::thread([&computed, in = std::move(in), cancel = std::move(cancel)] {
            computed = estimate_rpm_from_sound(*in.clip, in.nfft, in.band_lo, in.band_hi, in.jump_fraction, cancel.get());
        });
    };
    (void)update_rpm_from_sound(a, cfg, std::filesystem::path("/v/long.mp4"));
    ASSERT_TRUE(std::holds_alternative<RpmRunning>(a.rpm_job));
    // Replacing the running state sets the cancel flag before joining. After the join, `computed`
    // can be read without a data race.
    a.rpm_job = rpm_job::Idle{};  // joins the thread
    ASSERT_TRUE(computed);
    // A track with times shows that the worker ran, so the zero below does not come from an empty
    // result.
    EXPECT_FALSE(computed->times.empty());
    EXPECT_EQ(finite(*computed), 0) << "the worker ran to the end";
}

} // namespace
} // namespace vorn
