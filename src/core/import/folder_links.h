#pragma once
// The links file of an analysed folder ("correspondances.vornviewer.json"):
// writing it after an analysis or a rename, and reading the videos it links
// to a recording when that recording is opened.
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "core/docs/links_doc.h"

namespace vorn::dossier {

// Writes the document into `folder`, replacing the file in one step: a
// failed write leaves the previous file whole.
Result<void> save_folder_links(const Correspondances& doc, const std::filesystem::path& folder);

// A video the folder's links file pairs with a recording.
struct LinkedVideo {
    std::filesystem::path path;  // the folder joined with the element's name
    Element element;
};

// The videos linked to the recording at `recording`, earliest start first
// (untimed last, ties in link order), each an existing regular file. Empty,
// silently, without a readable links file beside the recording.
std::vector<LinkedVideo> load_folder_links(const std::filesystem::path& recording);

} // namespace vorn::dossier
