#pragma once
// The rule that sends a file to the QVR reader, shared by the opening and
// by the choice of a file for the metadata viewer; the choosers' filters.
#include <filesystem>
#include <vector>

#include "platform/file_dialog.h"

namespace vorn {

// The filters of every chooser that opens a recording (Open, the
// comparison's and the merge's added files): first every extension the
// importer reads, then one filter per format.
std::vector<platform::FileFilter> recording_file_filters();

// The extension is exactly "qvr" in any letter case: "run.QVR" is one,
// "run.qvr.bak" and "run.qvrx" are not.
bool is_qvr_path(const std::filesystem::path& path);

} // namespace vorn
