#pragma once
// The one door through which a file becomes a Dataset. The reader
// is chosen by the file name's extension (a zip archive also by what it
// holds, a folder is a WinTAX run); the reader's result is returned unchanged.
//
// Every route lives in one table in importer.cpp: a reader that lands plugs
// its function into its slot there, and until then its files get a clear
// "not supported yet" message.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "base/result.h"

namespace vorn {

enum class ImportFormat : std::uint8_t {
    LoggerCsv,  // fallback for every extension no other reader claims
    Qvr,
    MotecLd,
    Pds,
    Mat,
    MatZip,     // a zip whose first ".mat" member is read
    WintaxRun,  // ".ztx" segment archive or run folder
    WintaxZip,  // a zip holding "RunLapHeader.xml"
    GoPro,      // video telemetry: ".mp4", ".360", ".mov", ".lrv", ".avi"
    Vbox,       // video telemetry: ".vbo"
};

// Which extensions are routed. `Recordings` is the open-file table, where a
// video file or a ".vbo" log goes to the CSV reader like any other
// extension; `RecordingsAndVideos` first sends those to the video telemetry
// readers, as the comparison-file and video-import paths do.
enum class ImportScope : std::uint8_t { Recordings, RecordingsAndVideos };

// Every extension the importer reads, lower case: "csv", then the routed
// ones (recordings, then video telemetry), for the choosers' filters.
std::vector<std::string> import_extensions();

// Whether the format's reader is plugged into the routing table yet.
bool import_reader_available(ImportFormat format);

// Stable English token ("csv", "qvr", "motec-ld", "pds", "mat", "mat-zip",
// "wintax", "wintax-zip", "gopro", "vbox"), for tools and logs.
const char* import_format_name(ImportFormat format);

// The extension after the last '.' of the final path component, ASCII
// lower-cased; empty for none, for a leading-dot name, or for a name that is
// not valid UTF-8.
std::string import_extension(std::string_view path);

// The format chosen from the name alone; a ".zip" gives MatZip, which
// load_file refines to WintaxZip when the archive holds a WinTAX run.
ImportFormat import_format_for_path(std::string_view path, ImportScope scope = ImportScope::Recordings);

// True when a central-directory member name ends, ASCII case ignored, with
// "RunLapHeader.xml".
bool zip_has_wintax_entry(std::span<const std::uint8_t> archive);

struct LoadedFile {
    ImportFormat format = ImportFormat::LoggerCsv;
    Dataset dataset;
};

Result<LoadedFile> load_file(const std::string& path, ImportScope scope = ImportScope::Recordings);

// load_file with the recordings table.
Result<Dataset> load_recording(const std::string& path);

} // namespace vorn
