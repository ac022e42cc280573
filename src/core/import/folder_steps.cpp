#include "core/import/folder_steps.h"

#include <system_error>

namespace vorn {

namespace fs = std::filesystem;

std::optional<fs::path> next_regular_file(fs::directory_iterator& listing) {
    const fs::directory_iterator end;
    std::error_code ec;
    while (listing != end) {
        fs::path path = listing->path();
        // status() follows links: a link to a file counts, a broken or looping one fails and is skipped.
        const bool regular = fs::is_regular_file(fs::status(path, ec));
        const bool examined = !ec;
        listing.increment(ec);
        // A listing that cannot be read further ends here rather than looping on the same entry.
        if (ec) listing = end;
        if (examined && regular) return path;
    }
    return std::nullopt;
}

} // namespace vorn
