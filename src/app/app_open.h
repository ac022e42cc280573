#pragma once
// The rule that sends a file to the QVR reader, shared by the opening and
// by the choice of a file for the metadata viewer.
#include <filesystem>

namespace vorn {

// The extension is exactly "qvr" in any letter case: "run.QVR" is one,
// "run.qvr.bak" and "run.qvrx" are not.
bool is_qvr_path(const std::filesystem::path& path);

} // namespace vorn
