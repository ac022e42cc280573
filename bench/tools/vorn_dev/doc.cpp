// vorn_dev doc: reads one saved document or web answer, as the program would.
//   doc KIND FILE
//     KIND: studio, circuits, links, openf1-meetings, openf1-sessions,
//     openf1-drivers, openf1-car_data, openf1-location, openf1-laps,
//     elevation-openmeteo, elevation-topo.
//     Prints "OK <kind> <counts> ms=<t>" and exits 0, or "ERR <message>"
//     (with line and column) and exits 1.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "common.h"
#include "core/docs/elevation_doc.h"
#include "core/docs/links_doc.h"
#include "core/docs/openf1_doc.h"
#include "core/docs/studio_doc.h"
#include "core/geo/circuits.h"
#include "core/io/atomic_file.h"

namespace vorn::dev {
namespace {

// The counts line of one document read, or its error.
using Reading = std::function<std::string(std::string_view bytes, std::string& error)>;

// Shared end of the readings. A failed parse puts its text in error and gives an empty string; a
// good one leaves error untouched, so the caller must pass it in empty. P needs ok(),
// error().text() and value().
template <class P, class Counts>
std::string counts_of(P parsed, Counts counts, std::string& error) {
    if (!parsed.ok()) {
        error = parsed.error().text();
        return {};
    }
    return counts(parsed.value());
}

// Makes a Reading for the kinds whose parsed value is itself a list. The generic lambda inside
// accepts whatever record type parse yields, needing only size(): 20 records give "records=20".
template <class F>
Reading list_reading(F parse, const char* what) {
    // Both are captured by copy because the Reading outlives this call. Only the pointer of what
    // is copied, so it must be a string literal or live as long.
    return [parse, what](std::string_view bytes, std::string& error) {
        return counts_of(parse(bytes), [what](const auto& v) { return std::string(what) + "=" + std::to_string(v.size()); },
                         error);
    };
}

// An empty result means the kind is unknown, which doc_main answers with the usage and status 2. A
// document that can't be parsed is a different case, reported later through the Reading's error
// string with status 1.
std::optional<Reading> reading_for(std::string_view kind) {
    if (kind == "studio")
        return Reading([](std::string_view b, std::string& e) {
            // courante is counted as 1 when present and 0 when absent, while the other two figures
            // are list sizes.
            return counts_of(studio::deserialize_Bibliotheque_slice(b), [](const studio::Bibliotheque& l) {
                return "courante=" + std::to_string(l.courante ? 1 : 0) + " enregistrees=" +
                       std::to_string(l.enregistrees.size()) + " canaux_gpmf=" + std::to_string(l.canaux_gpmf.size());
            }, e);
        });
    if (kind == "circuits")
        return Reading([](std::string_view b, std::string& e) {
            return counts_of(circuit_library_from_bytes(b),
                             [](const Library& l) { return "circuits=" + std::to_string(l.circuits.size()); }, e);
        });
    if (kind == "links")
        return Reading([](std::string_view b, std::string& e) {
            return counts_of(dossier::deserialize_Correspondances_str(b), [](const dossier::Correspondances& c) {
                return "qvr=" + std::to_string(c.qvr.size()) + " videos=" + std::to_string(c.videos.size()) +
                       " liens=" + std::to_string(c.liens.size());
            }, e);
        });
    if (kind == "openf1-meetings") return list_reading(openf1::deserialize_openf1_meetings, "records");
    if (kind == "openf1-sessions") return list_reading(openf1::deserialize_openf1_sessions, "records");
    if (kind == "openf1-drivers") return list_reading(openf1::deserialize_openf1_drivers, "records");
    if (kind == "openf1-car_data") return list_reading(openf1::deserialize_openf1_car_data, "records");
    if (kind == "openf1-location") return list_reading(openf1::deserialize_openf1_locations, "records");
    if (kind == "openf1-laps") return list_reading(openf1::deserialize_openf1_laps, "records");
    if (kind == "elevation-openmeteo")
        return Reading([](std::string_view b, std::string& e) {
            return counts_of(elevation::deserialize_OpenMeteoResp_slice(b), [](const elevation::OpenMeteoResp& r) {
                return "elevations=" + std::to_string(r.elevation.size());
            }, e);
        });
    if (kind == "elevation-topo")
        return Reading([](std::string_view b, std::string& e) {
            return counts_of(elevation::deserialize_TopoResp_slice(b), [](const elevation::TopoResp& r) {
                return "results=" + std::to_string(r.results.size());
            }, e);
        });
    return std::nullopt;
}

} // namespace

// Takes exactly two arguments, in order. There are no options: a third argument of any form is
// refused.
int doc_main(Args args) {
    if (args.done()) return usage("doc: KIND and FILE are needed");
    const std::string kind(args.next());
    if (args.done()) return usage("doc: FILE is needed");
    const std::string file(args.next());
    if (!args.done()) return usage("doc: one KIND and one FILE");
    // Looked up before the file is opened, so a mistyped kind is reported as such even when the
    // path is wrong too.
    const auto reading = reading_for(kind);
    if (!reading) return usage("doc: unknown kind " + kind);
    auto bytes = read_file_text(file);
    if (!bytes.ok()) {
        std::printf("ERR %s\n", bytes.error().en.c_str());
        return 1;
    }
    // Text documents are read as the program reads them: checked as UTF-8 first.
    if (kind == "links" && !json::valid_utf8(bytes.value())) {
        // Stops ahead of the parser, so this message carries no position in the file.
        std::printf("ERR stream did not contain valid UTF-8\n");
        return 1;
    }
    // Started once the file is in memory: the time covers parsing and counting, not the disk read
    // or the UTF-8 check.
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    const std::string counts = (*reading)(bytes.value(), error);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Success is judged by error and not by counts, since an empty but valid list still gives a
    // line such as "records=0".
    if (!error.empty()) {
        std::printf("ERR %s\n", error.c_str());
        return 1;
    }
    std::printf("OK %s %s ms=%.1f\n", kind.c_str(), counts.c_str(), ms);
    return 0;
}

} // namespace vorn::dev
