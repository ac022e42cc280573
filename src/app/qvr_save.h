#pragma once
// Saving the open recording as a QVR file: what the writer receives (the
// laps joined end to end once the user edited them by hand, else the whole
// recording with its lap settings) and the writer's own thread.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/lap_state.h"
#include "base/result.h"
#include "core/qvr/qvr_format.h"

namespace vorn {

struct QvrSave {
    Dataset recording;
    LapConfig laps;
    std::vector<AliasConfig> aliases;
    std::optional<VideoLien> video;
};

// "{stem}.qvr" from the source's file name; "capture.qvr" when it has no
// stem (a merged or downloaded recording) or the stem is not valid UTF-8.
std::string proposed_qvr_name(const std::string& source);

// A copy of everything to write, so the writer thread owns its inputs.
// Hand-edited laps give only their data, joined, with a manual cut at each
// join; the video link is not carried then (its times would no longer match).
QvrSave qvr_save_contents(Dataset recording, const LapState& laps, const std::vector<AliasConfig>& aliases,
                          const std::optional<VideoLien>& video);

// The writer compresses every block and may take seconds on a long
// recording: it runs here while the window keeps drawing.
class QvrSaveJob {
public:
    QvrSaveJob(std::filesystem::path path, QvrSave contents);
    ~QvrSaveJob();  // waits for the file to be complete
    QvrSaveJob(const QvrSaveJob&) = delete;
    QvrSaveJob& operator=(const QvrSaveJob&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The outcome once the writer is done; none while it runs.
    std::optional<Result<void>> poll();
    Result<void> wait();

private:
    std::filesystem::path path_;
    QvrSave contents_;
    Result<void> result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace vorn
