/*
 * Proposes a file name, gathers what a QVR file will hold and writes it on a separate thread. The
 * contents from qvr_save_contents are moved into a QvrSaveJob, whose constructor starts the
 * writing; the outcome is then collected by polling or by waiting.
 */
#include "app/qvr_save.h"

#include "core/import/cells.h"
#include "core/laps/splice.h"
#include "core/qvr/qvr_writer.h"

namespace vorn {

std::string proposed_qvr_name(const std::string& source) {
    const std::string stem = std::filesystem::path(source).stem().string();
    if (stem.empty() || !valid_utf8(stem)) return "capture.qvr";
    return stem + ".qvr";
}

QvrSave qvr_save_contents(Dataset recording, const LapState& laps, const std::vector<AliasConfig>& aliases,
                          const std::optional<VideoLien>& video) {
    if (laps.laps_edited && !laps.laps.empty()) {
        SplicedDataset joined = splice_ranges(recording, laps.laps);
        LapConfig cuts{.manual = {}, .trigger = {}, .gate = {}, .min_lap_s = 0.0, .lap0 = {}};
        // The first segment is passed over, so three segments give two cuts, one at each join.
        for (std::size_t i = 1; i < joined.segments.size(); ++i) cuts.manual.push_back(joined.segments[i].offset);
        return QvrSave{std::move(joined.recording), std::move(cuts), aliases, std::nullopt};
    }
    return QvrSave{std::move(recording), laps.settings, aliases, video};
}

QvrSaveJob::QvrSaveJob(std::filesystem::path path, QvrSave contents)
    : path_(std::move(path)), contents_(std::move(contents)) {
    // Started in the body, once every member exists, because the thread uses them through `this`.
    thread_ = std::thread([this] {
        result_ = write_qvr_file(path_.string(), contents_.recording, contents_.laps, contents_.aliases,
                                 contents_.video);
        // This release pairs with the acquire in poll(): a caller that sees true also sees the
        // finished result_.
        done_.store(true, std::memory_order_release);
    });
}

QvrSaveJob::~QvrSaveJob() {
    if (thread_.joinable()) thread_.join();
}

std::optional<Result<void>> QvrSaveJob::poll() {
    if (!done_.load(std::memory_order_acquire)) return std::nullopt;
    return wait();
}

Result<void> QvrSaveJob::wait() {
    // After the first join the thread is no longer joinable, so later calls just return the stored
    // result.
    if (thread_.joinable()) thread_.join();
    return result_;
}

} // namespace vorn
