#pragma once
// The video studio as the application hosts it: the laps it is given, the
// export's range and proposed file, the export under way on its own thread
// and the reading of its messages, and when the library is written.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/dataset.h"
#include "core/studio/studio_state.h"
#include "framework/hidden_gl_context.h"
#include "studio/studio_export.h"

namespace vorn {

// The laps as the studio shows them: each lap's label and time, and the
// span of the ticked ones.
studio::StudioLaps studio_laps(const std::vector<Lap>& laps, const std::set<std::size_t>& excluded, bool has_video);

// Over the laps not left out: how many, the earliest start and the latest
// end; none unless that end is after that start.
struct TickedSpan {
    std::size_t count = 0;
    double start = 0, end = 0;
};
std::optional<TickedSpan> ticked_laps_span(const std::vector<Lap>& laps, const std::set<std::size_t>& excluded);

// "run_studio.mp4" for run.mp4; "video_studio.mp4" for a path without a stem.
std::string studio_export_name(const std::filesystem::path& video);

// Whether writing `output` would overwrite `source`: the same path once
// links and "." are resolved, or the same file (device and inode).
bool same_file(const std::filesystem::path& output, const std::filesystem::path& source);

// What the studio edits that is kept in its library file, as last seen.
struct StudioSaved {
    studio::MiseEnPage current;
    std::vector<studio::MiseEnPage> enregistrees;
    studio::ReglagesExport export_;
    std::vector<std::string> canaux_gpmf;
    bool operator==(const StudioSaved&) const = default;
};
StudioSaved studio_saved(const studio::StudioState& s);
// The same comparison without the copy (run every frame on layouts that may be long).
bool same_as_saved(const StudioSaved& saved, const studio::StudioState& s);

// An export under way: its thread, its messages and the GL context lent to
// it, which is freed here, on the UI thread, once the thread has ended.
class StudioExportRun {
public:
    StudioExportRun(studio::StudioExportJob job, std::shared_ptr<ui::HiddenGlContext> gl,
                    std::shared_ptr<std::atomic<bool>> cancel);
    // A run on a channel of its own making (tests feed the messages).
    StudioExportRun(Receiver<studio::StudioExportMessage> messages, std::shared_ptr<std::atomic<bool>> cancel);
    // An export still running is cancelled and waited for.
    ~StudioExportRun();
    StudioExportRun(const StudioExportRun&) = delete;
    StudioExportRun& operator=(const StudioExportRun&) = delete;

    // Reads every waiting message into the studio state: progress, then the
    // outcome. True once the export is over: its final message read, or its
    // channel closed without one (an error: the export stopped).
    bool poll(studio::StudioState& s);

private:
    Receiver<studio::StudioExportMessage> messages_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<ui::HiddenGlContext> gl_;
    std::thread thread_;
};

} // namespace vorn
