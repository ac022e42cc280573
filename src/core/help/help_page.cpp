/*
 * Chooses a per-user folder for the help page, writes the page of one language into it and returns
 * its file address. write_help_page takes a folder, such as the one help_dir finds, makes it
 * private, writes the bytes of help_document there and encodes the path with file_url. No state is
 * kept between calls, so each call writes the page again.
 */
#include "core/help/help_page.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/io/atomic_file.h"
#include "platform/paths.h"

namespace vorn::help {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_dir(const char* name) {
    const char* v = std::getenv(name);
    // XDG folders must be absolute; a relative one is ignored as if unset.
    if (!v || !*v || fs::path(v).is_relative()) return std::nullopt;
    return fs::path(v);
}

} // namespace

const char* help_file_name(bool english) { return english ? "VornViewer_help_en.html" : "VornViewer_aide_fr.html"; }

std::optional<fs::path> help_dir() {
    if (auto run = env_dir("XDG_RUNTIME_DIR")) return *run / "VornViewer";
    if (auto cache = env_dir("XDG_CACHE_HOME")) return *cache / "VornViewer" / "help";
    // An empty home would give the relative path ".cache/VornViewer/help", which depends on the
    // current folder.
    if (auto home = platform::home_dir(); home && !home->empty()) return *home / ".cache" / "VornViewer" / "help";
    return std::nullopt;
}

std::string file_url(const fs::path& absolute) {
    std::string url = "file://";
    for (const char c : absolute.generic_string()) {
        const auto b = static_cast<unsigned char>(c);
        // The ranges are tested on the unsigned byte, independent of locale: a space becomes
        // "%20", and "é" (C3 A9 in UTF-8) becomes "%C3%A9".
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~' || b == '/';
        if (keep)
            url += c;
        else
            url += fmt::format("%{:02X}", b);
    }
    return url;
}

Result<std::string> write_help_page(const fs::path& dir, bool english) {
    std::error_code ec;
    const fs::path abs = fs::absolute(dir, ec);
    if (ec || !platform::make_private_dir(abs))
        return fail(fmt::format("dossier « {} » inutilisable", abs.string()),
                    fmt::format("folder \"{}\" unusable", abs.string()));
    // A folder of ours left open by an older umask is closed again.
    fs::permissions(abs, fs::perms::owner_all, fs::perm_options::replace, ec);
    const fs::path page = abs / help_file_name(english);
    if (auto written = write_file_atomic(page, help_document(english)); !written) return written.error();
    return file_url(page);
}

} // namespace vorn::help
