#pragma once
// The engine-speed estimate kept in step with the session's video: the
// decoding of its sound track, the worker that tracks the firing frequency,
// and what the result becomes (the computed channel "RPM_VIDEO" in tr/min).
// Everything here runs on the UI thread; the two threads it starts report
// over their own channels, drained without blocking. The starters are held
// as functions so that tests feed clips and results of their own.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/analysis/spectre_son.h"
#include "core/channel.h"
#include "core/dataset.h"
#include "core/docs/prefs_doc.h"
#include "core/video/audio_pcm.h"

namespace vorn {

inline constexpr std::string_view kRpmChannel = "RPM_VIDEO";
inline constexpr std::string_view kRpmUnit = "tr/min";

// What the worker is handed (copies; the clip is shared read-only).
struct RpmWorkerInput {
    std::shared_ptr<const video::PcmAudio> clip;
    std::size_t nfft = 2048;
    double band_lo = 30;
    double band_hi = 300;
    double jump_fraction = 0.2;
};

// Starts the sound extraction of a video file.
using SoundExtractionStarter = std::function<Receiver<video::PcmMessage>(const std::filesystem::path&)>;
// Starts the worker: it sends one RpmTrack on `tx` and ends, and stops early
// once `cancel` is set. The thread returned is joined when the job is
// dropped; a starter may return an empty one (tests keep the sender).
using RpmWorkerStarter =
    std::function<std::thread(RpmWorkerInput, Sender<RpmTrack> tx, std::shared_ptr<const std::atomic<bool>> cancel)>;

// The real starters: the "audio-pcm" thread, and a thread running
// estimate_rpm_from_sound (a thread the system refuses drops the sender, so
// the driver sees the worker gone).
SoundExtractionStarter default_sound_extraction_starter();
RpmWorkerStarter default_rpm_worker_starter();

namespace sound_extraction {
struct None {};
struct Extracting {
    std::filesystem::path path;
    Receiver<video::PcmMessage> rx;
    float progress = 0;
};
struct Ready {
    std::shared_ptr<const video::PcmAudio> clip;
};
struct Failed {
    std::filesystem::path path;
    Msg error;
};
} // namespace sound_extraction
using SoundExtraction = std::variant<sound_extraction::None, sound_extraction::Extracting, sound_extraction::Ready,
                                     sound_extraction::Failed>;

// A running worker: dropping it sets its stop flag and joins its thread, so
// a replaced computation neither piles up nor keeps its memory.
class RpmRunning {
public:
    RpmRunning(Receiver<RpmTrack> rx, std::shared_ptr<std::atomic<bool>> cancel, std::thread thread);
    RpmRunning(RpmRunning&&) noexcept = default;
    RpmRunning& operator=(RpmRunning&&) noexcept;
    RpmRunning(const RpmRunning&) = delete;
    RpmRunning& operator=(const RpmRunning&) = delete;
    ~RpmRunning();
    Receiver<RpmTrack>& rx() { return rx_; }

private:
    void stop();
    Receiver<RpmTrack> rx_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::thread thread_;
};

namespace rpm_job {
struct Idle {};
struct Requested {};
} // namespace rpm_job
using RpmJob = std::variant<rpm_job::Idle, rpm_job::Requested, RpmRunning>;

// The analyser window's rainfall: the dB spectrum of each column (empty for a
// column without sound), keyed by the column's index, for one FFT size,
// column duration and clip. A key that differs empties it.
struct RainfallCache {
    std::map<std::int64_t, std::vector<float>> columns;
    std::size_t nfft = 0;
    double column_s = 0;
    std::filesystem::path clip;
};

struct SoundAnalyser {
    SoundExtraction extraction;
    RainfallCache rainfall;  // emptied when a new extraction starts
    RpmJob rpm_job;
    SoundExtractionStarter start_extraction = default_sound_extraction_starter();
    RpmWorkerStarter start_worker = default_rpm_worker_starter();

    bool job_idle() const { return std::holds_alternative<rpm_job::Idle>(rpm_job); }
    // Extraction progress 0…1 while the sound is being decoded.
    std::optional<float> extraction_progress() const;
};

// The settings as the worker may use them: an FFT size that is a power of two
// in 1024…8192 and finite bands in the editors' ranges, whatever a layout
// file said.
RpmWorkerInput rpm_settings_in_use(const AnalyseurConfig& cfg);

// Keeps the extraction on the given video (none: forgets it). A new path
// starts a new extraction; a failed one is not retried for the same path.
// Drains the extraction channel without blocking.
void ensure_sound_extraction(SoundAnalyser& a, const std::optional<std::filesystem::path>& source);

struct RpmNothingNew {};
using RpmUpdate = std::variant<RpmNothingNew, Msg, RpmTrack>;

// One step of the job: starts the worker once the sound is ready, polls it,
// and says what became of it. A track without one finite frequency is a failure.
RpmUpdate update_rpm_from_sound(SoundAnalyser& a, const AnalyseurConfig& cfg,
                                const std::optional<std::filesystem::path>& source);

// "{path}|{recording}|{nfft}|{pics_min}|{pics_max}|{saut_max_pct}": what a
// new computation depends on (the cylinder count only rescales).
std::string rpm_settings_key(const std::filesystem::path& video, std::string_view recording_source,
                             const AnalyseurConfig& cfg);

// Video times → session times: minus the video's offset, plus the video's
// UTC start minus the recording's when both are known.
std::vector<double> rpm_times_in_session(std::vector<double> video_times, double offset_s,
                                         std::optional<double> video_utc_start, std::optional<double> recording_utc);

// The inverse for one instant: a session time → the video's own time.
double session_time_in_video(double session_t, double offset_s, std::optional<double> video_utc_start,
                             std::optional<double> recording_utc);

// tr/min of a four-stroke engine: frequency × 120 / cylinders (below 2 counts as 1).
std::vector<double> engine_speed_values(const std::vector<double>& frequencies, std::uint32_t cylinders);

// Names the feature's earlier versions gave their channels.
std::span<const std::string_view> legacy_rpm_channel_names();
// Removes computed channels of those names that carry no formula: a user's
// formula channel or a recorded channel of such a name stays.
void remove_legacy_rpm_channels(Dataset& ds);
// Removes every computed "RPM_VIDEO"; true when one was there.
bool remove_rpm_channel(Dataset& ds);

} // namespace vorn
