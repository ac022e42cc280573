#pragma once
// A 360 camera records a low-resolution proxy beside each video: the same
// stem with the extension "lrv" in any letter case, beside the video or in a
// subfolder named "lrv" (any case). Decoding it instead lightens the work.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vorn {

// The proxy of `video`, or none (no folder or stem, or nothing found).
// Unreadable folders and entries are skipped.
std::optional<std::filesystem::path> find_lrv_proxy(const std::filesystem::path& video);

// The first regular file of `dir`, in listing order, whose stem equals `stem`
// exactly and whose extension is "lrv" in any letter case.
std::optional<std::filesystem::path> find_lrv_in_dir(const std::filesystem::path& dir, std::string_view stem);

} // namespace vorn
