#pragma once
// Two steps of the folder analysis's worker: walking a folder listing for its
// regular files, and counting each analysed file on the progress channel.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "core/channel.h"

namespace vorn {

// Files done so far and files to do, as the worker reports them.
struct FolderScanProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    friend bool operator==(const FolderScanProgress&, const FolderScanProgress&) = default;
};

// The next entry of `listing` whose path is a regular file, links followed;
// entries that cannot be read or examined, and directories, are skipped.
// None once the listing is exhausted (it is then the end iterator, closed).
std::optional<std::filesystem::path> next_regular_file(std::filesystem::directory_iterator& listing);

// Counts one more file done, sends (done, total) on `tx` and hands `record`
// back unchanged. The message type is the worker's own, made from the
// progress; a receiver that is gone does not stop the count.
template <class Message, class Record>
Record count_and_report_progress(std::atomic<std::size_t>& done, std::size_t total, Sender<Message>& tx, Record record) {
    const std::size_t now = done.fetch_add(1, std::memory_order_relaxed) + 1;
    tx.send(Message{FolderScanProgress{now, total}});
    return record;
}

} // namespace vorn
