/*
 * Owns an export's temporary folder from its creation to its removal. The video is written inside
 * the folder, deliver() renames it over the output, and the destructor then deletes whatever is
 * left, so deliver() must run while the object is alive.
 */
#include "core/studio/export_files.h"
#include "base/sys_error.h"

#include <system_error>

#include "platform/paths.h"

namespace vorn::studio {

namespace fs = std::filesystem;

Result<ExportWorkDir> ExportWorkDir::create(const fs::path& output) {
    // A bare file name has no parent, so the current folder is used.
    const fs::path parent = output.has_parent_path() ? output.parent_path() : fs::path(".");
    const auto dir = platform::make_unique_dir(parent, "." + output.stem().string() + ".export-");
    if (!dir)
        return fail("Impossible de créer le dossier de travail de l'export dans « " + parent.string() + " ».",
                    "Cannot create the export's working folder in \"" + parent.string() + "\".");
    return ExportWorkDir(*dir, output);
}

ExportWorkDir::ExportWorkDir(ExportWorkDir&& other) noexcept
    : dir_(std::move(other.dir_)), output_(std::move(other.output_)) {
    // A moved-from path has no guaranteed value; cleared, it stops the old object's destructor
    // from deleting the folder the new one owns.
    other.dir_.clear();
}

ExportWorkDir::~ExportWorkDir() {
    if (dir_.empty()) return;
    std::error_code ec;
    // The error code form does not throw on a file system error, which a destructor must not let
    // out.
    fs::remove_all(dir_, ec);
}

fs::path ExportWorkDir::video_file() const { return dir_ / ("video" + output_.extension().string()); }

Result<void> ExportWorkDir::deliver() const {
    std::error_code ec;
    fs::rename(video_file(), output_, ec);
    if (ec) {
        const Msg why = sys_error(ec);
        return fail("Impossible d'enregistrer « " + output_.string() + " » : " + why.fr,
                    "Cannot save \"" + output_.string() + "\": " + why.en);
    }
    return {};
}

} // namespace vorn::studio
