// The studio's hosting pieces that need no window: laps, range, names, the
// export thread and its messages.
#include "app/studio_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <variant>

#include "base/i18n.h"

namespace vorn {

std::optional<TickedSpan> ticked_laps_span(const std::vector<Lap>& laps, const std::set<std::size_t>& excluded) {
    TickedSpan span{0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (excluded.contains(i)) continue;
        ++span.count;
        // A missing end (NaN) is left out of the span, not allowed to poison it.
        if (std::isfinite(laps[i].start)) span.start = std::min(span.start, laps[i].start);
        if (std::isfinite(laps[i].end)) span.end = std::max(span.end, laps[i].end);
    }
    if (span.count == 0 || !(span.end > span.start)) return std::nullopt;
    return span;
}

studio::StudioLaps studio_laps(const std::vector<Lap>& laps, const std::set<std::size_t>& excluded, bool has_video) {
    studio::StudioLaps out;
    out.has_video = has_video;
    out.laps.reserve(laps.size());
    for (const Lap& lap : laps) out.laps.push_back({lap_label(lap, laps.size()), lap.end - lap.start});
    if (const std::optional<TickedSpan> span = ticked_laps_span(laps, excluded))
        out.ticked = std::pair{span->count, span->end - span->start};
    return out;
}

std::string studio_export_name(const std::filesystem::path& video) {
    const std::string stem = video.stem().string();
    return (stem.empty() ? std::string("video") : stem) + "_studio.mp4";
}

bool same_file(const std::filesystem::path& output, const std::filesystem::path& source) {
    std::error_code ec;
    // The output usually does not exist yet: its folder is resolved and its
    // name kept, so "./x.mp4" or a linked folder still compare equal.
    const std::filesystem::path a = std::filesystem::weakly_canonical(std::filesystem::absolute(output, ec), ec);
    std::error_code ec2;
    const std::filesystem::path b = std::filesystem::weakly_canonical(std::filesystem::absolute(source, ec2), ec2);
    if (!ec && !ec2 && a == b) return true;
    if (output == source) return true;
    // A hard link, or a name the file system folds: the same file all the same.
    struct stat sa {}, sb {};
    return ::stat(output.c_str(), &sa) == 0 && ::stat(source.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

StudioSaved studio_saved(const studio::StudioState& s) {
    return {s.current, s.library.enregistrees, s.library.export_, s.library.canaux_gpmf};
}

bool same_as_saved(const StudioSaved& saved, const studio::StudioState& s) {
    return saved.current == s.current && saved.enregistrees == s.library.enregistrees &&
           saved.export_ == s.library.export_ && saved.canaux_gpmf == s.library.canaux_gpmf;
}

StudioExportRun::StudioExportRun(studio::StudioExportJob job, std::shared_ptr<ui::HiddenGlContext> gl,
                                 std::shared_ptr<std::atomic<bool>> cancel)
    : messages_(nullptr), cancel_(std::move(cancel)), gl_(std::move(gl)) {
    auto [tx, rx] = make_channel<studio::StudioExportMessage>();
    messages_ = std::move(rx);
    thread_ = std::thread(studio::studio_export_thread, std::move(job), std::move(tx),
                          std::shared_ptr<const std::atomic<bool>>(cancel_));
}

StudioExportRun::StudioExportRun(Receiver<studio::StudioExportMessage> messages,
                                 std::shared_ptr<std::atomic<bool>> cancel)
    : messages_(std::move(messages)), cancel_(std::move(cancel)) {}

StudioExportRun::~StudioExportRun() {
    if (cancel_) cancel_->store(true);
    if (thread_.joinable()) thread_.join();
    gl_.reset();  // the context lent to the thread goes on this thread, after it
}

bool StudioExportRun::poll(studio::StudioState& s) {
    for (;;) {
        studio::StudioExportMessage m;
        switch (messages_.try_recv(m)) {
        case RecvStatus::Empty: return false;
        case RecvStatus::Disconnected:
            // Its thread ended without saying how: never left "exporting".
            s.export_status = studio::StudioState::ExportStatus{
                Msg{"L'export s'est arrêté sans résultat.", "The export stopped without a result."}, true};
            return true;
        case RecvStatus::Value: break;
        }
        if (const auto* p = std::get_if<studio::ExportProgress>(&m)) {
            s.export_done = p->done;
            s.export_total = p->total;
            continue;
        }
        s.export_status = studio::export_final_status(std::get<studio::ExportFinished>(m).result);
        return true;
    }
}

} // namespace vorn
