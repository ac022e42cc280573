#pragma once
// The user guide carried by the program: two self-contained HTML pages (French
// and English), written into a private per-user folder and handed to the
// browser as a file address. Nothing is fetched from the network.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorn::help {

// "VornViewer_help_en.html" when `english`, else "VornViewer_aide_fr.html".
const char* help_file_name(bool english);
// The page's bytes (UTF-8).
std::string_view help_document(bool english);

// Where the pages are written: "VornViewer" under XDG_RUNTIME_DIR (a per-user,
// per-session folder), else "help" under the program's cache folder
// (XDG_CACHE_HOME, else ~/.cache, then "VornViewer"). Not created here.
std::optional<std::filesystem::path> help_dir();

// "file://" and the absolute path, each byte outside the unreserved set and
// "/" percent-encoded, so that spaces, "#", "%" and non-ASCII letters survive.
std::string file_url(const std::filesystem::path& absolute);

// Makes `dir` a private folder (0700, owned by this user, no link), writes the
// page of the language into it through a temporary file and a rename (a link
// planted at the name is replaced, never followed) and returns its address.
Result<std::string> write_help_page(const std::filesystem::path& dir, bool english);

} // namespace vorn::help
