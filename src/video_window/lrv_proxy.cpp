/*
 * Finds a video's light companion by listing folders rather than building a path, since the letter
 * case of the extension and of the subfolder can vary. The video's own folder is searched first,
 * then its matching subfolders, and the first hit ends the search.
 */
#include "video_window/lrv_proxy.h"

#include <system_error>

#include "core/text_case.h"

namespace vorn {

namespace fs = std::filesystem;

std::optional<fs::path> find_lrv_in_dir(const fs::path& dir, std::string_view stem) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path& p = it->path();
        // For the stem "trip", "trip.LRV" matches but "Trip.lrv" does not: only the extension
        // ignores case.
        if (p.stem().native() != stem || !ascii_iequal(p.extension().native(), ".lrv")) continue;
        // A separate error code keeps a failed type query on one entry from being taken for a
        // failure of the listing itself.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) return p;
    }
    return std::nullopt;
}

std::optional<fs::path> find_lrv_proxy(const fs::path& video) {
    const fs::path dir = video.parent_path();
    const std::string stem = video.stem().native();
    if (dir.empty() || stem.empty()) return std::nullopt;
    if (auto beside = find_lrv_in_dir(dir, stem)) return beside;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        std::error_code type_ec;
        if (!ascii_iequal(it->path().filename().native(), "lrv") || !it->is_directory(type_ec)) continue;
        if (auto inside = find_lrv_in_dir(it->path(), stem)) return inside;
    }
    return std::nullopt;
}

} // namespace vorn
