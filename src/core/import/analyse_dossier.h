#pragma once
// Folder analysis: the UTC span of every recording and video of one folder,
// the recordings paired with the videos that overlap them, and the renaming
// of a video (with its companion files) after its recording. The scan runs on
// a worker thread and reports over its own channel.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/docs/links_doc.h"
#include "core/import/folder_steps.h"

namespace vorn::dossier {

// What the scan's worker sends: progress after each file, then once the whole result.
struct FolderScanMessage {
    struct Finished {
        Correspondances result;
    };
    std::variant<FolderScanProgress, Finished> what;
};

// The folder's regular files (links followed), not recursively, sorted by
// name bytes (upper case before lower case). Empty when it cannot be listed.
std::vector<std::filesystem::path> list_folder_files(const std::filesystem::path& folder);
// Every entry of the folder, files and folders alike, in listing order.
std::vector<std::filesystem::path> list_folder_entries(const std::filesystem::path& folder);

// True when the last component's extension (after its last dot, a leading
// dot not counting) is exactly `ext`, ASCII case aside.
bool has_extension_ci(const std::filesystem::path& path, std::string_view ext);
// The file's last write, Unix seconds with fraction; none when unreadable.
std::optional<double> modification_time(const std::filesystem::path& path);
// A file name without its last extension (".hidden" keeps its dot).
std::string_view file_name_stem(std::string_view name);

// The next path of `rest` with the QVR extension, taken off the front of
// `rest` with everything before it; none when no such path is left.
std::optional<std::filesystem::path> next_qvr_entry(std::span<const std::filesystem::path>& rest);
// A camera video by its extension: "mp4", "360" or "mov", ASCII case aside.
bool is_video_path(const std::filesystem::path& p);
// The paths with a video extension ("mp4", "360", "mov"), order kept.
std::vector<std::filesystem::path> keep_video_files(std::vector<std::filesystem::path> paths);

// One file's span. A file that cannot be read has no times and says why in
// `read_error`; a video's `heure` says where its start came from.
Element describe_qvr_file(const std::filesystem::path& path);
Element describe_video_file(const std::filesystem::path& path);

// Each path described in order; each one counted and reported on `tx`.
std::vector<Element> analyse_qvr_files(std::span<const std::filesystem::path> paths, std::atomic<std::size_t>& done,
                                       std::size_t total, Sender<FolderScanMessage>& tx);
std::vector<Element> analyse_video_files(std::span<const std::filesystem::path> paths, std::atomic<std::size_t>& done,
                                         std::size_t total, Sender<FolderScanMessage>& tx);

// A link for every recording and video whose spans overlap strictly (touching
// ends do not pair; an element without both times never pairs), recording by
// recording, each in the videos' order.
std::vector<Lien> pair_elements(std::span<const Element> recordings, std::span<const Element> videos);

// The whole analysis of `folder`: progress goes to `tx`; the result is
// returned (the worker sends it as Finished).
Correspondances analyse_dossier_scan(const std::filesystem::path& folder, Sender<FolderScanMessage>& tx);
// Starts the scan on a thread of its own, which sends Finished last. The
// thread owns its inputs; a dropped receiver only loses the messages.
Receiver<FolderScanMessage> start_folder_scan_thread(std::filesystem::path folder);

// Renames the file `video_name` of `folder` to `new_stem` with its extension,
// taking the next free name "{stem}_2", "{stem}_3"… when one is taken. With
// companions, its thumbnail and low-resolution proxy (".THM", ".LRV", and a
// GoPro chapter's "GL…" proxy) and its ".vornviewer.json" sidecar follow when
// their new names are free. Returns the final name (unchanged when the stem
// already is `new_stem`), or the failure of the file itself. The names are
// used only when they are plain file names.
Result<std::string> rename_paired_videos(const std::filesystem::path& folder, std::string_view video_name,
                                         std::string_view new_stem, bool with_companions);

} // namespace vorn::dossier
