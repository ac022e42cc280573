// vorn_dev geo circuits: the circuits library without a window. Unlike the
// other subcommands it keeps the caller's home folder (HOME): that library is what it reads and writes.
//   geo circuits save NAME RECORDING
//     saves under NAME (trimmed) the box of RECORDING's GPS pair (the RTK pair
//     first), the lap gate a QVR file carries and, for a recording with
//     "pos_x", the starting georeference, as the circuits window does; prints
//     "OK circuit=<name> circuits=<count>", or "ERR <message>" (exit 1) without
//     a GPS track, for an unreadable recording or a failed write.
//   geo circuits recognise RECORDING
//     prints "OK circuit=<name>" for the first circuit whose box holds the
//     mean GPS position, else "OK circuit=none".
// A library set aside as unreadable is said on stderr.
#include <cstdio>
#include <string>

#include "common.h"
#include "core/geo/circuits.h"
#include "core/import/cells.h"
#include "core/import/importer.h"
#include "core/qvr/qvr_reader.h"

namespace vorn::dev {
namespace {

struct Opened {
    Dataset recording;
    std::optional<GateConfig> gate;
};

// As vorn_load reads it; a QVR file also hands over its lap gate.
Result<Opened> open_recording(const std::string& path) {
    if (import_format_for_path(path, ImportScope::RecordingsAndVideos) == ImportFormat::Qvr) {
        auto qvr = read_qvr_file(path);
        if (!qvr) return qvr.error();
        std::optional<GateConfig> gate = qvr->laps ? qvr->laps->gate : std::nullopt;
        return Opened{std::move(qvr->recording), gate};
    }
    auto loaded = load_file(path, ImportScope::RecordingsAndVideos);
    if (!loaded) return loaded.error();
    return Opened{std::move(loaded->dataset), std::nullopt};
}

Library load_library() {
    CircuitLibraryLoad loaded = load_circuit_library_noting();
    if (loaded.notice) std::fprintf(stderr, "vorn_dev: %s\n", loaded.notice->en.c_str());
    return std::move(loaded.library);
}

int save_main(Args& args) {
    auto name = args.value();
    auto path = args.value();
    if (!name || !path || !args.done()) return usage("geo circuits save needs NAME and one RECORDING");
    if (trim_unicode_space(*name).empty()) return usage("geo circuits save: NAME is blank");
    auto opened = open_recording(std::string(*path));
    if (!opened) {
        std::printf("ERR %s\n", opened.error().en.c_str());
        return 1;
    }
    const auto file = circuits_file_path();
    if (!file) {
        std::printf("ERR no home folder: HOME is not set\n");
        return 1;
    }
    Library library = load_library();
    const CircuitSetup setup{opened->gate, {}, GeoTransform{}};
    if (save_current_circuit(library, *name, &opened->recording, setup) == CircuitSaveOutcome::NoTrack) {
        std::printf("ERR %s\n", circuit_no_track_message().en.c_str());
        return 1;
    }
    if (auto written = save_circuit_library(library, *file); !written) {
        std::printf("ERR %s\n", written.error().en.c_str());
        return 1;
    }
    std::printf("OK circuit=%s circuits=%zu\n", std::string(trim_unicode_space(*name)).c_str(),
                library.circuits.size());
    return 0;
}

int recognise_main(Args& args) {
    auto path = args.value();
    if (!path || !args.done()) return usage("geo circuits recognise needs one RECORDING");
    auto opened = open_recording(std::string(*path));
    if (!opened) {
        std::printf("ERR %s\n", opened.error().en.c_str());
        return 1;
    }
    const Library library = load_library();
    const auto found = recognise_circuit(library, opened->recording);
    std::printf("OK circuit=%s\n", found ? library.circuits[*found].name.c_str() : "none");
    return 0;
}

} // namespace

int geo_circuits_main(Args& args) {
    auto verb = args.value();
    if (!verb) return usage("geo circuits needs save or recognise");
    if (*verb == "save") return save_main(args);
    if (*verb == "recognise") return recognise_main(args);
    return usage("unknown geo circuits verb " + std::string(*verb));
}

} // namespace vorn::dev
