/*
 * Turns the library of circuits into JSON and back, keeps it on disk, and matches recordings to
 * circuits by their GPS track. A save copies the library into the document records, prints them as
 * text and writes the file; a load takes the same path backwards and yields an empty library when
 * the file cannot be used. A circuit's box is drawn from a recording's usable fixes, and a later
 * recording is matched when the mean of its own usable fixes falls in a stored box. Adding a
 * circuit changes only the library in memory, so the caller has to save it afterwards.
 */
#include "core/geo/circuits.h"
#include "base/sys_error.h"


#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>

#include "core/docs/lap_doc.h"
#include "core/gps_pairs.h"
#include "core/import/cells.h"
#include "core/io/atomic_file.h"
#include "core/text_case.h"
#include "core/json/json_schema.h"
#include "platform/paths.h"

namespace vorn {

// The saved form. Only this file reads and writes the document, so its
// records live here, as the file names them: a gate is a "Seg" there (its
// errors say "struct Seg"), though the program holds it as a lap gate.

const auto& json_schema(json::Tag<GeoTransform>) {
    static const auto s = json::record<GeoTransform>("GeoTransform",  //
        json::required("lat0", &GeoTransform::lat0),
        json::required("lon0", &GeoTransform::lon0),
        json::required("rot_deg", &GeoTransform::rot_deg),
        json::required("scale", &GeoTransform::scale));
    return s;
}

namespace {

struct SegDoc {
    std::pair<double, double> a{0.0, 0.0};
    std::pair<double, double> b{0.0, 0.0};
};
struct CircuitDoc {
    std::string name;
    std::array<double, 4> bbox{};
    std::optional<SegDoc> finish;
    std::vector<SegDoc> splits;
    std::optional<GeoTransform> georef;
};
struct LibraryDoc {
    std::vector<CircuitDoc> circuits;
};

const auto& json_schema(json::Tag<SegDoc>) {
    static const auto s = json::record<SegDoc>("Seg",  //
        json::required("a", &SegDoc::a),
        json::required("b", &SegDoc::b));
    return s;
}

const auto& json_schema(json::Tag<CircuitDoc>) {
    // Only the name and the box are declared as required; the gates and the georeference go
    // through the optional form, as a circuit may have none.
    static const auto s = json::record<CircuitDoc>("Circuit",  //
        json::required("name", &CircuitDoc::name),
        json::required("bbox", &CircuitDoc::bbox),
        json::field("finish", &CircuitDoc::finish),
        json::field("splits", &CircuitDoc::splits),
        json::field("georef", &CircuitDoc::georef));
    return s;
}

const auto& json_schema(json::Tag<LibraryDoc>) {
    static const auto s = json::record<LibraryDoc>("Library",  //
        json::field("circuits", &LibraryDoc::circuits));
    return s;
}

SegDoc to_doc(const Seg& g) { return SegDoc{g.a, g.b}; }
Seg from_doc(const SegDoc& g) { return Seg{g.a, g.b}; }

LibraryDoc to_doc(const Library& library) {
    LibraryDoc out;
    out.circuits.reserve(library.circuits.size());
    for (const Circuit& c : library.circuits) {
        // Filled by position, so the order has to follow the fields of CircuitDoc. The
        // georeference has the same type in both forms and is copied as it is; only the gates need
        // converting.
        CircuitDoc d{c.name, c.bbox, std::nullopt, {}, c.georef};
        if (c.finish) d.finish = to_doc(*c.finish);
        for (const Seg& g : c.splits) d.splits.push_back(to_doc(g));
        out.circuits.push_back(std::move(d));
    }
    return out;
}

// Takes the document by value so that the names can be moved out of it instead of copied.
Library from_doc(LibraryDoc doc) {
    Library out;
    out.circuits.reserve(doc.circuits.size());
    for (CircuitDoc& d : doc.circuits) {
        Circuit c{std::move(d.name), d.bbox, std::nullopt, {}, d.georef};
        if (d.finish) c.finish = from_doc(*d.finish);
        for (const SegDoc& g : d.splits) c.splits.push_back(from_doc(g));
        out.circuits.push_back(std::move(c));
    }
    return out;
}

} // namespace

namespace {

namespace fs = std::filesystem;

// The form two names are compared in: trimmed, in the program's Unicode lower case.
std::string name_key(std::string_view name) { return to_lower(trim_unicode_space(name)); }

// The pair (0, 0) counts as no fix. One zero alone is kept, since a track may lie on the equator
// or the Greenwich meridian.
bool usable(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && !(lat == 0.0 && lon == 0.0);
}

// The calibrated latitude and longitude of the recording's GPS pair.
std::optional<std::pair<std::vector<double>, std::vector<double>>> gps_series(const Dataset& ds) {
    const auto idx = gps_channel_indices(ds);
    if (!idx) return std::nullopt;
    return std::pair{calibrated_values(ds.channels[idx->first]), calibrated_values(ds.channels[idx->second])};
}

} // namespace

// The first circuit whose name has the same key, so "  SPA " finds "Spa". A blank name matches
// nothing, even if the library holds a blank one. The index holds only until the list changes.
std::optional<std::size_t> Library::find(std::string_view name) const {
    const std::string key = name_key(name);
    if (key.empty()) return std::nullopt;
    for (std::size_t i = 0; i < circuits.size(); ++i)
        if (name_key(circuits[i].name) == key) return i;
    return std::nullopt;
}

// A circuit of the same name is replaced whole and keeps its place in the list: the new spelling
// of the name is taken, and gates or a georeference missing from the new one are gone. A blank
// name is never found, so it would be appended each time; save_current_circuit refuses it
// beforehand.
void Library::upsert(Circuit circuit) {
    if (const auto at = find(circuit.name)) circuits[*at] = std::move(circuit);
    else circuits.push_back(std::move(circuit));
}

std::optional<fs::path> circuits_file_path() {
    auto home = platform::home_dir();
    if (!home) return std::nullopt;
    return *home / ".vornviewer" / "circuits.json";
}

std::string circuit_library_to_text(const Library& library) { return json::to_pretty(to_doc(library)); }

json::Parsed<Library> circuit_library_from_bytes(std::string_view bytes) {
    json::Parsed<LibraryDoc> doc = json::from_bytes<LibraryDoc>(bytes);
    if (!doc) return doc.error();
    return from_doc(std::move(doc).value());
}

Library load_circuit_library() { return load_circuit_library_noting().library; }

Library load_circuit_library(const fs::path& path) { return load_circuit_library_noting(path).library; }

CircuitLibraryLoad load_circuit_library_noting() {
    const auto path = circuits_file_path();
    if (!path) return {};
    return load_circuit_library_noting(*path);
}

CircuitLibraryLoad load_circuit_library_noting(const fs::path& path) {
    auto bytes = read_file_text(path);
    // A file that cannot be read, as on a first run when there is none, gives an empty library
    // with no message.
    if (!bytes) return {};
    auto parsed = circuit_library_from_bytes(*bytes);
    if (parsed) return {std::move(parsed).value(), std::nullopt};
    const std::string why = parsed.error().text();
    // Set aside before the empty library is handed back, because the next save writes to this same
    // path and would replace what the user had.
    auto aside = keep_aside_as_bad(path);
    if (!aside) {
        return {{}, fail("Bibliothèque de circuits illisible (" + why + ") et impossible à mettre de côté : " +
                             aside.error().fr + " Le prochain enregistrement la remplacera.",
                         "Unreadable circuits library (" + why + ") that could not be set aside: " +
                             aside.error().en + " The next save will replace it.")};
    }
    const std::string kept = aside->filename().string();
    return {{}, fail("Bibliothèque de circuits illisible (" + why + ") : mise de côté sous « " + kept +
                         " », la bibliothèque repart vide.",
                     "Unreadable circuits library (" + why + "): set aside as \"" + kept +
                         "\", the library starts empty.")};
}

void save_circuit_library(const Library& library) {
    // Without a home folder nothing is written. The result is dropped here; a caller that has to
    // report a failure uses the form that takes a path.
    if (const auto path = circuits_file_path()) (void)save_circuit_library(library, *path);
}

Result<void> save_circuit_library(const Library& library, const fs::path& path) {
    // A bare file name has no folder to create. A folder that already exists sets no error, so
    // only a real failure returns here.
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            const Msg reason = sys_error(ec);
            return fail("Impossible de créer le dossier « " + path.parent_path().string() + " » : " + reason.fr,
                        "Cannot create the folder \"" + path.parent_path().string() + "\": " + reason.en);
        }
    }
    return write_file_atomic(path, circuit_library_to_text(library));
}

std::optional<std::array<double, 4>> track_bounding_box(std::span<const double> lat, std::span<const double> lon) {
    const std::size_t n = std::min(lat.size(), lon.size());
    bool any = false;
    double lat_min = 0, lat_max = 0, lon_min = 0, lon_max = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable(lat[i], lon[i])) continue;
        // The first usable point sets all four bounds; starting from their zeros would stretch the
        // box to latitude and longitude 0.
        if (!any) {
            lat_min = lat_max = lat[i];
            lon_min = lon_max = lon[i];
            any = true;
            continue;
        }
        lat_min = std::min(lat_min, lat[i]);
        lat_max = std::max(lat_max, lat[i]);
        lon_min = std::min(lon_min, lon[i]);
        lon_max = std::max(lon_max, lon[i]);
    }
    if (!any) return std::nullopt;
    // A tenth of the extent is added on each side, plus a fixed 0.0001 so that a single point
    // still gets a box with some size. Latitudes from 48.00 to 48.02 give a margin of 0.0021,
    // hence 47.9979 to 48.0221.
    const double m = 0.1 * (lat_max - lat_min) + 0.0001;
    const double k = 0.1 * (lon_max - lon_min) + 0.0001;
    return std::array<double, 4>{lat_min - m, lat_max + m, lon_min - k, lon_max + k};
}

std::optional<std::array<double, 4>> circuit_bbox_of(const Dataset& recording) {
    const auto series = gps_series(recording);
    if (!series) return std::nullopt;
    return track_bounding_box(series->first, series->second);
}

std::optional<std::pair<double, double>> gps_mean_point(std::span<const double> lat, std::span<const double> lon) {
    const std::size_t n = std::min(lat.size(), lon.size());
    double lat_sum = 0, lon_sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable(lat[i], lon[i])) continue;
        lat_sum += lat[i];
        lon_sum += lon[i];
        ++count;
    }
    if (count == 0) return std::nullopt;
    return std::pair{lat_sum / double(count), lon_sum / double(count)};
}

std::optional<std::size_t> recognise_circuit(const Library& library, const Dataset& recording) {
    const auto series = gps_series(recording);
    if (!series) return std::nullopt;
    const auto mean = gps_mean_point(series->first, series->second);
    if (!mean) return std::nullopt;
    const auto [lat, lon] = *mean;
    for (std::size_t i = 0; i < library.circuits.size(); ++i) {
        const auto& b = library.circuits[i].bbox;
        // The box is in the order track_bounding_box returns: latitude min, max, then longitude
        // min, max, edges included. Where boxes overlap, the earlier circuit in the list wins.
        if (lat >= b[0] && lat <= b[1] && lon >= b[2] && lon <= b[3]) return i;
    }
    return std::nullopt;
}

// The name is checked before the track, so a blank name is reported even without a recording. The
// library is untouched unless the outcome is Saved.
CircuitSaveOutcome save_current_circuit(Library& library, std::string_view name, const Dataset* recording,
                                        const CircuitSetup& setup) {
    const std::string trimmed(trim_unicode_space(name));
    if (trimmed.empty()) return CircuitSaveOutcome::BlankName;
    const auto box = recording ? circuit_bbox_of(*recording) : std::nullopt;
    if (!box) return CircuitSaveOutcome::NoTrack;
    std::optional<GeoTransform> georef;
    // The georeference is kept only when the recording has a "pos_x" channel; otherwise the
    // circuit is stored without one, whatever the setup holds. The recording cannot be null here,
    // since a box was made from it.
    if (recording->find_channel("pos_x")) georef = setup.georef;
    library.upsert(Circuit{trimmed, *box, setup.finish, setup.splits, georef});
    return CircuitSaveOutcome::Saved;
}

Msg circuit_no_track_message() {
    return fail("Pas de trace GPS : recalez d'abord la position sur la carte.",
                "No GPS track: georeference the position on the map first.");
}

// A circuit "Spa" with two splits and a finish reads "Spa  (2 split(s) · arrivée)".
std::string circuit_list_label(const Circuit& circuit) {
    std::string label = circuit.name + "  (" + std::to_string(circuit.splits.size()) + " split(s)";
    if (circuit.finish) label += " \u00b7 arriv\u00e9e";
    if (circuit.georef) label += " \u00b7 recalage";
    return label + ")";
}

} // namespace vorn
