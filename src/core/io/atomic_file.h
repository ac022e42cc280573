#pragma once
// Whole-file reads and writes for the documents the user keeps (preferences,
// layouts, sidecars). A write never leaves a half-written file behind: the
// text goes to a temporary file in the same folder, which then replaces the
// target in one rename.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace vorn {

// Writes `text` to `path` atomically: readers see the old content or the new
// one, never a mix, and a failed write leaves the old file as it was.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view text);
// The same, giving the system's error for callers that word their own message.
std::error_code write_file_atomic_ec(const std::filesystem::path& path, std::string_view text);

// The whole file as bytes. Missing or unreadable: a bilingual message.
Result<std::string> read_file_text(const std::filesystem::path& path);

// Renames `path` to `path` + ".bad" (replacing an older ".bad"), so that a
// document that no longer reads is kept for the user instead of being
// overwritten. Returns the new path.
Result<std::filesystem::path> keep_aside_as_bad(const std::filesystem::path& path);

} // namespace vorn
