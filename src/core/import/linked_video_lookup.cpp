#include "core/import/linked_video_lookup.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/import/analyse_dossier.h"
#include "core/text_case.h"

namespace vorn {
namespace fs = std::filesystem;

namespace {

bool is_source_video_name(const std::string& name) {
    constexpr std::array<std::string_view, 5> kKinds = {"360", "avi", "lrv", "mov", "mp4"};
    return std::any_of(kKinds.begin(), kKinds.end(),
                       [&](std::string_view ext) { return dossier::has_extension_ci(name, ext); });
}

std::optional<fs::path> find_in_folder(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    const fs::path exact = folder / name;
    if (fs::is_regular_file(exact, ec)) return exact;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec) && ascii_iequal(it->path().filename().string(), name)) return it->path();
    }
    return std::nullopt;
}

} // namespace

bool is_360_video_path(const fs::path& path) { return dossier::has_extension_ci(path, "360"); }

std::string last_path_component(std::string_view text) {
    if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    const std::size_t cut = text.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::optional<VideoLookup> find_linked_file(const std::optional<VideoLien>& link, const std::string& recording_source,
                                            std::optional<double> recording_start_utc, const fs::path& qvr_path) {
    std::string name = link ? std::string(trim_unicode(last_path_component(link->file))) : std::string();
    const bool by_link = !name.empty();
    if (!by_link) {
        name = std::string(trim_unicode(last_path_component(recording_source)));
        if (!is_source_video_name(name)) return std::nullopt;
    }
    VideoLookup lookup;
    lookup.expected_name = name;
    if (std::optional<fs::path> found = find_in_folder(qvr_path.parent_path(), name)) {
        VideoPlacement v;
        v.utc_start = recording_start_utc;
        v.path = found->string();
        v.offset_s = by_link && link->rec_time_s ? -*link->rec_time_s : 0.0;
        v.is_360 = by_link && link->spherical ? *link->spherical : is_360_video_path(*found);
        lookup.found = std::move(v);
    }
    return lookup;
}

} // namespace vorn
