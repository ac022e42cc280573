#pragma once
// The user's circuits library: the known tracks with their bounding box, finish
// line, split lines and track-frame georeference, kept in one document
// (~/.vornviewer/circuits.json) that mirrors the in-memory list after every
// change. Also the recognition of a circuit from a recording's GPS fixes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "core/json/json_error.h"
#include "core/lap_config.h"
#include "base/result.h"

namespace vorn {

// A line between two (latitude, longitude) ends in degrees: the same record as
// a lap gate, so a circuit's finish and splits go to the lap settings as they are.
using Seg = GateConfig;

// Placement of a track drawn in a local frame (pos_x/pos_y).
struct GeoTransform {
    double lat0 = 0.0;     // origin of the track frame, degrees
    double lon0 = 0.0;
    double rot_deg = 0.0;  // rotation of the track frame, degrees
    double scale = 0.1;    // metres per position unit; 0.1 is the application's starting value

    bool operator==(const GeoTransform&) const = default;
};

struct Circuit {
    std::string name;
    std::array<double, 4> bbox{};  // lat min, lat max, lon min, lon max (degrees)
    std::optional<Seg> finish;
    std::vector<Seg> splits;       // in drawing order
    std::optional<GeoTransform> georef;

    bool operator==(const Circuit&) const = default;
};

struct Library {
    std::vector<Circuit> circuits;  // insertion order

    // First circuit whose name equals `name` once both are trimmed of white
    // space and lower-cased (full Unicode). A name empty after trimming never
    // matches.
    std::optional<std::size_t> find(std::string_view name) const;
    // Replaces the circuit find() gives for circuit.name in place, else appends.
    void upsert(Circuit circuit);

    bool operator==(const Library&) const = default;
};

// <home>/.vornviewer/circuits.json, home being platform::home_dir(); none
// without a home.
std::optional<std::filesystem::path> circuits_file_path();

// The document's exact text (two-space pretty layout, no final newline).
std::string circuit_library_to_text(const Library& library);
// The document's bytes (strings checked to be UTF-8); any fault rejects it whole.
json::Parsed<Library> circuit_library_from_bytes(std::string_view bytes);

// The library at circuits_file_path(). No path, an unreadable file or a
// rejected document all give an empty library, silently. A rejected document
// is renamed to "circuits.json.bad" so that the next save does not erase what
// the user had.
Library load_circuit_library();
Library load_circuit_library(const std::filesystem::path& path);
// The same, with what the user must be told: a rejected document, where it
// was set aside (or that it could not be, so the next save replaces it).
struct CircuitLibraryLoad {
    Library library;
    std::optional<Msg> notice;
};
CircuitLibraryLoad load_circuit_library_noting();
CircuitLibraryLoad load_circuit_library_noting(const std::filesystem::path& path);

// Writes the whole library to circuits_file_path(), creating its folder.
// Nothing without a path; failures are ignored (the in-memory list stands).
void save_circuit_library(const Library& library);
// The same at an explicit path, with the failure reported.
Result<void> save_circuit_library(const Library& library, const std::filesystem::path& path);

// A GPS sample counts when latitude and longitude are both finite and not both
// exactly 0; the two series are paired index by index up to the shorter one.

// Box of the usable samples widened on each side by 10 % of its span plus
// 0.0001°: [lat min, lat max, lon min, lon max]. None without a usable sample.
std::optional<std::array<double, 4>> track_bounding_box(std::span<const double> lat, std::span<const double> lon);
// track_bounding_box over the recording's GPS pair (calibrated values); none
// without a pair or a usable sample.
std::optional<std::array<double, 4>> circuit_bbox_of(const Dataset& recording);

// (mean latitude, mean longitude) of the usable samples; none without one.
std::optional<std::pair<double, double>> gps_mean_point(std::span<const double> lat, std::span<const double> lon);

// Index of the first circuit whose bbox holds the mean point of the
// recording's GPS pair, bounds included; none without a pair, a usable sample
// or a circuit containing the point.
std::optional<std::size_t> recognise_circuit(const Library& library, const Dataset& recording);

// What the user has set up for the open recording, as a circuit keeps it.
struct CircuitSetup {
    std::optional<Seg> finish;   // the lap gate
    std::vector<Seg> splits;
    GeoTransform georef;         // kept only for a recording with a "pos_x" channel
};

enum class CircuitSaveOutcome : std::uint8_t {
    BlankName,  // nothing done, nothing to say
    NoTrack,    // no recording, no GPS pair or no usable fix: the library is unchanged
    Saved,      // inserted or replaced (Library::upsert); the caller writes the file
};
// Saves the setup under `name` (trimmed) with the box of the recording's GPS
// pair (the RTK pair first).
CircuitSaveOutcome save_current_circuit(Library& library, std::string_view name, const Dataset* recording,
                                        const CircuitSetup& setup);
// "Pas de trace GPS : recalez d'abord la position sur la carte." and its English.
Msg circuit_no_track_message();

// The circuits list's row: "{name}  ({n} split(s)" then " · arrivée" with a
// finish line and " · recalage" with a georeference, then ")"; the same in
// both languages.
std::string circuit_list_label(const Circuit& circuit);

} // namespace vorn
