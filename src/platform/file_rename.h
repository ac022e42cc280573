#pragma once
// Renaming a file without replacing another. Windows' MoveFile refuses an
// existing target; POSIX rename() silently replaces it, so the Linux side
// asks the kernel for the Windows meaning.
#include <filesystem>
#include <system_error>

namespace vorn::platform {

// Renames `from` to `to` unless something already goes by `to`: then
// std::errc::file_exists and nothing changes. Other failures carry the
// system's error.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vorn::platform
