/*
 * Takes the sound of the session's video from decoding to an engine-speed track, then converts it
 * to session times and tr/min. update_rpm_from_sound drives it: for a job that is not idle,
 * ensure_sound_extraction drains the decoder's channel, a worker starts on the finished clip, and
 * later calls poll it until a track or a disconnect makes the job idle again. The state lives in
 * the SoundAnalyser passed in. Polls do not block, but dropping a running job waits for its
 * thread.
 */
#include "core/analysis/sound_analyser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace vorn {

namespace {

constexpr std::string_view kLegacyNames[] = {
    "son_pic_hz",      "son_pic_bas_hz",        "son_pic_haut_hz",     "son_pic_suivi_hz", "rpm_sound",
    "son_freq_max_hz", "son_freq_max_plage_hz", "son_freq_continu_hz", "regime_estime",    "regime_estime_2",
};

// The analyser window's editor ranges.
double in_range(double v, double lo, double hi, double fallback) {
    // An infinite value takes the fallback too, not the nearest bound: an infinite pics_max
    // becomes 300, not 11000. The test comes first because clamp lets NaN through.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

Msg frequency_failure() { return {"le calcul des fréquences a échoué", "frequency extraction failed"}; }

void start_extraction(SoundAnalyser& a, const std::filesystem::path& path) {
    a.rainfall = RainfallCache{};
    a.extraction = sound_extraction::Extracting{path, a.start_extraction(path), 0.0f};
}

} // namespace

SoundExtractionStarter default_sound_extraction_starter() {
    return [](const std::filesystem::path& p) { return video::spawn_audio_pcm_thread(p); };
}

RpmWorkerStarter default_rpm_worker_starter() {
    return [](RpmWorkerInput in, Sender<RpmTrack> tx, std::shared_ptr<const std::atomic<bool>> cancel) {
        try {
            return std::thread([in = std::move(in), tx = std::move(tx), cancel = std::move(cancel)]() mutable {
                RpmTrack t = estimate_rpm_from_sound(*in.clip, in.nfft, in.band_lo, in.band_hi, in.jump_fraction,
                                                     cancel.get());
                // A cancelled estimate can be partial, so it is dropped; the sender goes with the
                // lambda and the receiver sees a disconnect.
                if (!cancel->load()) tx.send(std::move(t));
            });
        } catch (const std::system_error&) {
            return std::thread();  // the sender went with the refused thread's state
        }
    };
}

RpmRunning::RpmRunning(Receiver<RpmTrack> rx, std::shared_ptr<std::atomic<bool>> cancel, std::thread thread)
    : rx_(std::move(rx)), cancel_(std::move(cancel)), thread_(std::move(thread)) {}

// The current worker is stopped first: assigning over a joinable std::thread terminates the
// program, and the old worker's flag would be out of reach once replaced. Self-assignment would
// cancel the job being kept.
RpmRunning& RpmRunning::operator=(RpmRunning&& o) noexcept {
    if (this != &o) {
        stop();
        rx_ = std::move(o.rx_);
        cancel_ = std::move(o.cancel_);
        thread_ = std::move(o.thread_);
    }
    return *this;
}

RpmRunning::~RpmRunning() { stop(); }

// The flag is set before the join, which would otherwise last the whole computation. A moved-from
// object has a null flag and no thread, so nothing happens.
void RpmRunning::stop() {
    if (cancel_) cancel_->store(true);
    if (thread_.joinable()) thread_.join();
}

std::optional<float> SoundAnalyser::extraction_progress() const {
    if (const auto* e = std::get_if<sound_extraction::Extracting>(&extraction)) return e->progress;
    return std::nullopt;
}

RpmWorkerInput rpm_settings_in_use(const AnalyseurConfig& cfg) {
    RpmWorkerInput in;
    const std::size_t n = std::clamp<std::size_t>(cfg.nfft, 1024, 8192);
    // Rounds down to a power of two: 3000 gives 2048. Clamping first keeps the result at 1024 or
    // more.
    in.nfft = std::bit_floor(n);
    in.band_lo = in_range(cfg.pics_min, 5, 5000, 30);
    // Each bound is limited on its own, so the low one may exceed the high one; for 500 and 300,
    // candidate_grid raises the upper bound to 505.
    in.band_hi = in_range(cfg.pics_max, 10, 11000, 300);
    in.jump_fraction = in_range(cfg.saut_max_pct, 1, 50, 20) / 100.0;
    return in;
}

void ensure_sound_extraction(SoundAnalyser& a, const std::optional<std::filesystem::path>& source) {
    namespace se = sound_extraction;
    if (!source) {
        a.extraction = se::None{};
        return;
    }
    if (std::holds_alternative<se::None>(a.extraction)) {
        start_extraction(a, *source);
    } else if (const auto* r = std::get_if<se::Ready>(&a.extraction)) {
        if (r->clip->path != *source) start_extraction(a, *source);
    } else if (const auto* e = std::get_if<se::Extracting>(&a.extraction)) {
        if (e->path != *source) start_extraction(a, *source);
    } else if (const auto* f = std::get_if<se::Failed>(&a.extraction)) {
        if (f->path != *source) start_extraction(a, *source);
    }

    auto* e = std::get_if<se::Extracting>(&a.extraction);
    if (!e) return;
    // The new state waits here until the loop ends: e points into a.extraction, and assigning that
    // earlier would destroy the receiver being read.
    std::optional<SoundExtraction> next;
    video::PcmMessage m;
    for (;;) {
        const RecvStatus st = e->rx.try_recv(m);
        if (st == RecvStatus::Empty) break;
        if (st == RecvStatus::Disconnected) {
            // Gone without its last word: counted as a decoding failure.
            if (!next) next = se::Failed{e->path, {"le son ne se décode pas", "the sound does not decode"}};
            break;
        }
        if (const auto* p = std::get_if<video::PcmProgress>(&m)) {
            e->progress = p->fraction;
        } else if (auto* done = std::get_if<video::PcmAudio>(&m)) {
            // The clip is matched to the source by the path it was asked for.
            done->path = e->path;
            next = se::Ready{std::make_shared<const video::PcmAudio>(std::move(*done))};
        } else if (const auto* fail = std::get_if<video::PcmFailed>(&m)) {
            next = se::Failed{e->path, fail->error};
        }
    }
    if (next) a.extraction = std::move(*next);
}

RpmUpdate update_rpm_from_sound(SoundAnalyser& a, const AnalyseurConfig& cfg,
                                const std::optional<std::filesystem::path>& source) {
    // Returns before touching the extraction, so without a job this call neither starts nor
    // advances a decoding.
    if (a.job_idle()) return RpmNothingNew{};
    ensure_sound_extraction(a, source);
    // Failed implies a source, since ensure_sound_extraction resets to None without one. Going
    // idle also stops and joins a running worker.
    if (const auto* f = std::get_if<sound_extraction::Failed>(&a.extraction)) {
        a.rpm_job = rpm_job::Idle{};
        return f->error;
    }
    if (!source) {
        a.rpm_job = rpm_job::Idle{};
        return Msg{"pas de vidéo dans la séance", "no video in the session"};
    }
    if (std::holds_alternative<rpm_job::Requested>(a.rpm_job)) {
        const auto* ready = std::get_if<sound_extraction::Ready>(&a.extraction);
        if (!ready) return RpmNothingNew{};
        RpmWorkerInput in = rpm_settings_in_use(cfg);
        in.clip = ready->clip;
        auto [tx, rx] = make_channel<RpmTrack>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        std::thread t = a.start_worker(std::move(in), std::move(tx), cancel);
        a.rpm_job = RpmRunning(std::move(rx), std::move(cancel), std::move(t));
        return RpmNothingNew{};
    }
    auto& running = std::get<RpmRunning>(a.rpm_job);
    RpmTrack track;
    const RecvStatus st = running.rx().try_recv(track);
    if (st == RecvStatus::Empty) return RpmNothingNew{};
    // Destroys the RpmRunning and joins its thread, so the reference to it must not be used below;
    // track and st are locals.
    a.rpm_job = rpm_job::Idle{};
    if (st == RecvStatus::Disconnected) return frequency_failure();
    const bool any = std::any_of(track.frequencies.begin(), track.frequencies.end(),
                                 [](double f) { return std::isfinite(f); });
    if (!any || track.frequencies.size() != track.times.size()) return frequency_failure();
    return track;
}

std::string rpm_settings_key(const std::filesystem::path& video, std::string_view recording_source,
                             const AnalyseurConfig& cfg) {
    // Uses the raw settings, not the limited ones: nfft 3000 and 2048 compute alike but give
    // different keys.
    return fmt::format("{}|{}|{}|{}|{}|{}", video.string(), recording_source, cfg.nfft, cfg.pics_min, cfg.pics_max,
                       cfg.saut_max_pct);
}

std::vector<double> rpm_times_in_session(std::vector<double> times, double offset_s,
                                         std::optional<double> video_utc_start, std::optional<double> recording_utc) {
    // With offset 2, video start 1000 and recording start 990, the shift is −2 + 10 = 8: video
    // time 5 becomes session time 13. If either start is unknown, the offset alone applies.
    const double shift = -offset_s + (video_utc_start && recording_utc ? *video_utc_start - *recording_utc : 0.0);
    for (double& t : times) t += shift;
    return times;
}

double session_time_in_video(double session_t, double offset_s, std::optional<double> video_utc_start,
                             std::optional<double> recording_utc) {
    // The same figures backwards: 13 + 2 − 10 = 5. A sign changed here must change in
    // rpm_times_in_session too.
    return session_t + offset_s - (video_utc_start && recording_utc ? *video_utc_start - *recording_utc : 0.0);
}

std::vector<double> engine_speed_values(const std::vector<double>& frequencies, std::uint32_t cylinders) {
    const double c = cylinders < 2 ? 1.0 : static_cast<double>(cylinders);
    std::vector<double> out(frequencies.size());
    // Four cylinders at 100 Hz give 100 × 120 / 4 = 3000 tr/min. A NaN frequency stays NaN, so
    // gaps survive.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = frequencies[i] * 120.0 / c;
    return out;
}

std::span<const std::string_view> legacy_rpm_channel_names() { return kLegacyNames; }

void remove_legacy_rpm_channels(Dataset& ds) {
    std::erase_if(ds.channels, [](const Channel& ch) {
        return ch.is_virtual && !ch.formula &&
               std::find(std::begin(kLegacyNames), std::end(kLegacyNames), ch.name) != std::end(kLegacyNames);
    });
}

bool remove_rpm_channel(Dataset& ds) {
    return std::erase_if(ds.channels, [](const Channel& ch) { return ch.is_virtual && ch.name == kRpmChannel; }) > 0;
}

} // namespace vorn
