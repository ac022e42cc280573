/*
 * Saves the links document of a folder and finds the videos linked to one recording. Both
 * directions use the same file name inside the folder. Saving reports a failure as a message,
 * while loading treats a missing, unreadable or malformed document as having no videos.
 */
#include "core/import/folder_links.h"
#include "base/sys_error.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/io/atomic_file.h"
#include "core/name_order.h"

namespace vorn::dossier {

namespace fs = std::filesystem;

Result<void> save_folder_links(const Correspondances& doc, const fs::path& folder) {
    const std::string text = serialize_Correspondances_pretty(doc);
    if (const std::error_code ec = write_file_atomic_ec(folder / kLinksFileName, text)) {
        const Msg why = sys_error(ec);
        return fail(fmt::format("Écriture de {} impossible : {}", kLinksFileName, why.fr),
                    fmt::format("Cannot write {}: {}", kLinksFileName, why.en));
    }
    return {};
}

std::vector<LinkedVideo> load_folder_links(const fs::path& recording) {
    std::vector<LinkedVideo> out;
    // A bare file name has no parent part, so there is no folder to look in and the list is empty.
    if (!recording.has_parent_path()) return out;
    const fs::path folder = recording.parent_path();
    Result<std::string> text = read_file_text(folder / kLinksFileName);
    if (!text) return out;
    auto doc = deserialize_Correspondances_str(*text);
    if (!doc.ok()) return out;
    std::vector<Element> videos = choose_links(doc.value(), recording.filename().string()).videos;
    // Untimed videos last; equal starts keep the links' order.
    std::stable_sort(videos.begin(), videos.end(), [](const Element& a, const Element& b) {
        // The first pair is the same on both sides, so the order rests on the start times alone.
        return folder_link_rows_less({{false, {}}, {true, a.debut_utc}}, {{false, {}}, {true, b.debut_utc}});
    });
    for (Element& v : videos) {
        // Link names are resolved against the recording's folder, not the working directory.
        // Entries that are not an existing regular file are left out.
        fs::path path = folder / v.fichier;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        out.push_back(LinkedVideo{std::move(path), std::move(v)});
    }
    return out;
}

} // namespace vorn::dossier
