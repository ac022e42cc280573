/*
 * Builds the ordered list of decoding attempts for a job and keeps, per engine and kind of video,
 * the label of the attempt to start with next time. decode_attempt_order looks up the label under
 * a key made from the job, moves that attempt to the front and, for ffmpeg, applies the user's
 * preference last. AccelMemory holds the labels behind a mutex, reads its file once and rewrites
 * it when a choice changes.
 */
#include "core/video/decode_attempts.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/io/atomic_file.h"
#include "core/text_case.h"
#include "core/video/ffmpeg_locate.h"
#include "platform/paths.h"

namespace vorn::video {
namespace fs = std::filesystem;

namespace {

// attempt_from_label searches this table, so an attempt left out of it cannot be found from its
// label.
constexpr DecodeAttempt kAllAttempts[] = {DecodeAttempt::GstD3d12, DecodeAttempt::GstD3d11,
                                          DecodeAttempt::GstProcesseur, DecodeAttempt::D3d11,
                                          DecodeAttempt::Nvdec, DecodeAttempt::QuickSync,
                                          DecodeAttempt::Processeur};

// Moves the attempt labelled `label` to the front; the others keep their order.
void move_remembered_first(std::vector<DecodeAttempt>& list, const std::optional<std::string>& label) {
    if (!label) return;
    const auto hit = std::find_if(list.begin(), list.end(),
                                  [&](DecodeAttempt a) { return *label == decode_attempt_label(a); });
    // Rotating keeps the rest in order: with the third of A, B, C, D remembered, the list becomes
    // C, A, B, D. A label that is not in the list changes nothing.
    if (hit != list.end()) std::rotate(list.begin(), hit, hit + 1);
}

} // namespace

// Scaling and frame rate are not part of the key, so scaled and unscaled jobs on the same kind of
// video share one remembered choice.
std::string video_key(const DecodeJob& job) {
    return fmt::format("{} {}x{}/{} {}b", job.codec, job.width, job.height, job.stream_indices.size(), job.bit_depth);
}

std::string accel_key(bool is_gstreamer, std::string_view video_key) {
    // parse_accel_entries requires the " | " and splits at the first "=", so a key must keep the
    // former and contain none of the latter to be read back.
    return fmt::format("{} | {}", is_gstreamer ? "GStreamer" : "ffmpeg", video_key);
}

// Relies on the numeric values of the enumeration: the GStreamer attempts must stay at 0 to 2.
bool is_gstreamer_attempt(DecodeAttempt attempt) { return std::uint8_t(attempt) <= 2; }

std::optional<DecodeAttempt> attempt_from_label(std::string_view label) {
    for (DecodeAttempt a : kAllAttempts)
        if (label == decode_attempt_label(a)) return a;
    return std::nullopt;
}

std::vector<DecodeAttempt> apply_accel_pref(FfmpegAccel pref, std::vector<DecodeAttempt> list) {
    switch (pref) {
        case FfmpegAccel::Carte:
            // Erasing before inserting leaves Direct3D 11 in the list exactly once, whether or not
            // it was there.
            list.erase(std::remove(list.begin(), list.end(), DecodeAttempt::D3d11), list.end());
            list.insert(list.begin(), DecodeAttempt::D3d11);
            return list;
        case FfmpegAccel::Processeur: return {DecodeAttempt::Processeur};
        default: return list;
    }
}

std::vector<DecodeAttempt> decode_attempt_order(const DecodeJob& job, const std::optional<std::string>& remembered,
                                                FfmpegAccel pref) {
    // NVDEC and Quick Sync scale on the card, so they go first when scaling.
    std::vector<DecodeAttempt> ffmpeg =
        job.scaled_output
            ? std::vector{DecodeAttempt::Nvdec, DecodeAttempt::QuickSync, DecodeAttempt::D3d11, DecodeAttempt::Processeur}
            : std::vector{DecodeAttempt::D3d11, DecodeAttempt::Nvdec, DecodeAttempt::QuickSync, DecodeAttempt::Processeur};
    if (job.engine == VideoEngine::GStreamer) {
        std::vector gst{DecodeAttempt::GstD3d11, DecodeAttempt::GstD3d12, DecodeAttempt::GstProcesseur};
        // Done before the ffmpeg attempts are appended, so a remembered label can only reorder the
        // GStreamer ones. The ffmpeg attempts follow as fallbacks in their default order, without
        // the preference.
        move_remembered_first(gst, remembered);
        gst.insert(gst.end(), ffmpeg.begin(), ffmpeg.end());
        return gst;
    }
    move_remembered_first(ffmpeg, remembered);
    // The preference comes after the memory and so wins: with Nvdec remembered and Carte chosen,
    // the order is D3d11, Nvdec, QuickSync, Processeur.
    return apply_accel_pref(pref, std::move(ffmpeg));
}

std::vector<DecodeAttempt> decode_attempt_order(const DecodeJob& job) {
    const bool gst = job.engine == VideoEngine::GStreamer;
    return decode_attempt_order(job, remembered_accel(gst, video_key(job)), accel_pref());
}

// ---- acceleration.txt ----------------------------------------------------------

AccelEntries parse_accel_entries(std::string_view text) {
    AccelEntries out;
    std::size_t from = 0;
    // After the last line, from becomes size + 1 and ends the loop. Empty text gives one empty
    // line, which is skipped for lack of "=".
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        if (key.find(" | ") == std::string_view::npos) continue;
        // Duplicate keys are kept here; lookup answers with the first one.
        out.emplace_back(std::string(trim_unicode(key)), std::string(trim_unicode(line.substr(eq + 1))));
    }
    return out;
}

std::string format_accel_entries(const AccelEntries& entries) {
    std::string out;
    for (const auto& [key, label] : entries) out += fmt::format("{}={}\n", key, label);
    return out;
}

// The caller must hold mu_. The flag is set before reading, so a failed read is not tried again
// and later changes to the file by others go unseen.
void AccelMemory::load_locked() {
    if (loaded_) return;
    loaded_ = true;
    if (!file_) return;
    auto text = read_file_text(*file_);
    if (text) entries_ = parse_accel_entries(*text);
}

std::optional<std::string> AccelMemory::lookup(bool is_gstreamer, std::string_view video_key) {
    std::lock_guard lock(mu_);
    load_locked();
    const std::string key = accel_key(is_gstreamer, video_key);
    for (const auto& [k, label] : entries_)
        if (k == key) return label;
    return std::nullopt;
}

bool AccelMemory::remember(bool is_gstreamer, std::string_view video_key, std::string_view label) {
    std::lock_guard lock(mu_);
    load_locked();
    const std::string key = accel_key(is_gstreamer, video_key);
    const auto same = [&](const auto& e) { return e.first == key; };
    const auto hit = std::find_if(entries_.begin(), entries_.end(), same);
    // An unchanged choice returns before the file is touched, which spares a write each time the
    // same attempt is reported.
    if (hit != entries_.end() && hit->second == label) return false;
    // Removes all duplicates of the key, then the new choice goes to the end.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), same), entries_.end());
    entries_.emplace_back(key, std::string(label));
    // The write happens with the mutex held, so two threads sharing this object cannot save their
    // lists in the wrong order.
    if (file_ && platform::make_private_dir(file_->parent_path()))
        (void)write_file_atomic(*file_, format_accel_entries(entries_));
    return true;
}

std::optional<fs::path> accel_file_path() {
    const auto dir = platform::program_data_dir();
    // With no path, AccelMemory keeps its choices for the life of the process only.
    if (!dir || !platform::make_private_dir(*dir)) return std::nullopt;
    return *dir / "acceleration.txt";
}

AccelMemory& process_accel_memory() {
    // Deliberately never destroyed: detached decoder threads may use it at exit.
    static AccelMemory* memory = new AccelMemory(accel_file_path());
    // The static's initialisation runs once even if several threads arrive together, so they share
    // one object and one mutex.
    return *memory;
}

std::optional<std::string> remembered_accel(bool is_gstreamer, std::string_view video_key) {
    return process_accel_memory().lookup(is_gstreamer, video_key);
}

} // namespace vorn::video
