/*
 * Chooses a reader for a path, runs it and hands back its dataset or its error. Two tables drive
 * this: one maps an extension to a format, the other maps a format to its reading function.
 * load_file starts from the extension, lets a folder override it, and looks inside a zip before
 * settling on the slot to call. No state is kept between calls, so the tables alone decide what is
 * routed where.
 */
#include "core/import/importer.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/import/logger_csv.h"
#include "core/import/mat.h"
#include "core/import/motec.h"
#include "core/import/pds.h"
#include "core/import/vbo_import.h"
#include "core/import/video_telemetry.h"
#include "core/import/wintax.h"
#include "core/io/zip.h"
#include "core/qvr/qvr_reader.h"

namespace vorn {
namespace {

using PathReader = Result<Dataset> (*)(const std::string& path);
using ArchiveReader = Result<Dataset> (*)(std::span<const std::uint8_t> archive, const std::string& path);

// load_file calls `read_zip` for the two zip formats and `read` for the others, so a function put
// in the wrong field is not called and the format is reported as not supported.
struct ReaderSlot {
    ImportFormat format;
    const char* name;            // import_format_name
    const char* label;           // the format as the user knows it, for "not supported yet"
    PathReader read = nullptr;   // takes the path
    ArchiveReader read_zip = nullptr;  // zip formats: takes the archive already in memory
};

// THE routing table: one slot per format. A reader that lands replaces its
// nullptr with its function (or a small wrapper keeping only the Dataset).
const ReaderSlot kReaders[] = {
    {ImportFormat::LoggerCsv, "csv", "CSV", +[](const std::string& p) { return read_csv_log(p); }},
    {ImportFormat::Qvr, "qvr", "QVR", +[](const std::string& p) -> Result<Dataset> { auto r = read_qvr_file(p); if (!r) return r.error(); return std::move(r->recording); }},
    {ImportFormat::MotecLd, "motec-ld", "MoTeC .ld", &read_motec_ld},
    {ImportFormat::Pds, "pds", "Pi PDS", &read_pds_file},
    {ImportFormat::Mat, "mat", "Pi Toolbox MAT", &read_mat_file},
    {ImportFormat::MatZip, "mat-zip", "Pi Toolbox MAT", nullptr, &read_mat_from_zip_bytes},
    {ImportFormat::WintaxRun, "wintax", "WinTAX", &read_wintax_run},
    {ImportFormat::WintaxZip, "wintax-zip", "WinTAX", nullptr, &read_wintax_zip},
    {ImportFormat::GoPro, "gopro", "GoPro", &read_gopro_recording},
    {ImportFormat::Vbox, "vbox", "VBOX", &read_vbo_recording},
};

// Rows are tried in table order and the first match wins. The extension must be written in lower
// case, because only the path's side is lowered before the comparison.
struct ExtensionRoute {
    std::string_view extension;  // lower-case
    ImportFormat format;
    bool video;                  // only with ImportScope::RecordingsAndVideos
};

// The recordings' extensions, then the video telemetry ones. Anything else
// (and no extension) goes to the CSV reader.
constexpr ExtensionRoute kExtensions[] = {
    {"ld", ImportFormat::MotecLd, false},   {"pds", ImportFormat::Pds, false}, {"mat", ImportFormat::Mat, false},
    {"ztx", ImportFormat::WintaxRun, false}, {"zip", ImportFormat::MatZip, false}, {"qvr", ImportFormat::Qvr, false},
    {"vbo", ImportFormat::Vbox, true},      {"360", ImportFormat::GoPro, true}, {"mp4", ImportFormat::GoPro, true},
    {"mov", ImportFormat::GoPro, true},     {"lrv", ImportFormat::GoPro, true}, {"avi", ImportFormat::GoPro, true},
};

// A format without a slot gets the first one, the CSV reader, so the reference is always valid;
// the CSV slot has to stay first for that.
const ReaderSlot& slot(ImportFormat format) {
    for (const ReaderSlot& s : kReaders)
        if (s.format == format) return s;
    return kReaders[0];
}

Msg not_supported(const ReaderSlot& s) {
    return fail(fmt::format("Les fichiers {} ne sont pas encore pris en charge.", s.label),
                fmt::format("{} files are not supported yet.", s.label));
}

// Only `s` is lowered, so `suffix` must be given in lower case. Bytes outside A to Z are compared
// as they are.
bool ends_with_ascii_nocase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    s = s.substr(s.size() - suffix.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != suffix[i]) return false;
    }
    return true;
}

} // namespace

const char* import_format_name(ImportFormat format) { return slot(format).name; }

std::vector<std::string> import_extensions() {
    // "csv" is added by hand: as the fallback it has no row in the extension table.
    std::vector<std::string> out{"csv"};
    for (const ExtensionRoute& r : kExtensions) out.emplace_back(r.extension);
    return out;
}

bool import_reader_available(ImportFormat format) {
    const ReaderSlot& s = slot(format);
    return s.read || s.read_zip;
}

std::string import_extension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are gone by now, so "runs/day.ztx/" gives the name "day.ztx" and the
    // extension "ztx".
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    // Only the last dot counts: "lap.1.LD" gives "ld". A name ending in a dot passes this test and
    // still gives an empty extension.
    if (dot == std::string_view::npos || dot == 0) return {};  // no dot, or a leading-dot name
    std::string ext(name.substr(dot + 1));
    // An empty extension matches no route, so such a name ends at the CSV reader.
    if (!valid_utf8(ext)) return {};
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return ext;
}

ImportFormat import_format_for_path(std::string_view path, ImportScope scope) {
    const std::string ext = import_extension(path);
    for (const ExtensionRoute& r : kExtensions) {
        // Skipping the row rather than stopping lets a video extension run off the end of the
        // table, to the CSV fallback.
        if (r.video && scope != ImportScope::RecordingsAndVideos) continue;
        if (r.extension == ext) return r.format;
    }
    return ImportFormat::LoggerCsv;
}

bool zip_has_wintax_entry(std::span<const std::uint8_t> archive) {
    auto dir = read_zip_directory(archive);
    // An archive whose directory cannot be read counts as holding no run, so load_file keeps
    // MatZip and gives the bytes to the MAT reader.
    if (!dir) return false;
    for (const ZipEntry& e : *dir)
        if (ends_with_ascii_nocase(e.name, "runlapheader.xml")) return true;
    return false;
}

Result<LoadedFile> load_file(const std::string& path, ImportScope scope) {
    ImportFormat format = import_format_for_path(path, scope);
    // A folder is no file for any reader but WinTAX's, which opens a run
    // folder whatever its name.
    std::error_code ec;
    // Comes after the choice by name so that it wins: a folder called "day.mat" is opened as a
    // WinTAX run. If the path cannot be examined, the answer is false and the format from the name
    // stands.
    if (std::filesystem::is_directory(path, ec)) format = ImportFormat::WintaxRun;
    // `format` is captured by reference, so the LoadedFile carries the value in force when the
    // reader has run, including the change to WintaxZip below.
    auto finish = [&](Result<Dataset> ds) -> Result<LoadedFile> {
        if (!ds) return ds.error();
        return LoadedFile{format, std::move(ds).value()};
    };
    if (format == ImportFormat::MatZip) {
        // A zip is read whole once: what it holds decides the reader.
        auto bytes = read_file_bytes(path);
        if (!bytes) return bytes.error();
        // Must be settled before the slot is looked up, since the slot decides which reader gets
        // the bytes.
        if (zip_has_wintax_entry(*bytes)) format = ImportFormat::WintaxZip;
        const ReaderSlot& s = slot(format);
        if (!s.read_zip) return not_supported(s);
        return finish(s.read_zip(*bytes, path));
    }
    const ReaderSlot& s = slot(format);
    // An empty field gives the user a message with the format's label instead of a call through a
    // null pointer.
    if (!s.read) return not_supported(s);
    return finish(s.read(path));
}

Result<Dataset> load_recording(const std::string& path) {
    auto loaded = load_file(path, ImportScope::Recordings);
    if (!loaded) return loaded.error();
    return std::move(loaded->dataset);
}

} // namespace vorn
