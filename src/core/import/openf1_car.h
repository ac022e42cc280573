#pragma once
// One F1 car of one OpenF1 session as a recording: its telemetry and track
// positions become channels, each on its own time base, and its laps become
// lap records. Run on the download's worker thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/dataset.h"
#include "core/docs/openf1_doc.h"
#include "core/net/openf1.h"

namespace vorn {

struct OpenF1DriverData {
    Dataset dataset;
    double start_unix = 0.0;  // t0, Unix seconds (UTC)
    std::vector<Lap> laps;    // empty when laps were not asked for
    std::string label;        // "VER — Monza 2024 Race"
    std::string source_kind = "OpenF1";
    std::string driver_name;
    std::string session_name;
    std::string circuit;
    std::string team_name;
    std::string session_date;  // as received
};

// Microseconds since 1970 (UTC) of an RFC 3339 date-time: "T", "t" or a
// space between date and time, optional fraction (truncated to
// microseconds), required offset ("Z" or ±hh:mm). None for anything else.
std::optional<std::int64_t> parse_rfc3339_micros(std::string_view text);

// The smallest Unix time of every parseable date of both lists, starting from `initial`.
double earliest_record_time(const std::vector<openf1::CarData>& car, const std::vector<openf1::LocRow>& loc,
                            double initial);

struct OpenF1Recording {
    Dataset dataset;
    double t0 = 0.0;
};

// The channels "speed", "throttle", "brake", "n_gear", "rpm", "drs",
// "pos_x", "pos_y", "pos_z" (those with at least one sample), each keeping
// only samples strictly later than the one before; the dataset's own axis
// only states the span.
Result<OpenF1Recording> openf1_to_dataset(const openf1::Session& session, const openf1::Driver& driver,
                                          const std::vector<openf1::CarData>& car,
                                          const std::vector<openf1::LocRow>& loc);

// The service's laps on the recording's timeline: sorted by start, each
// ending where the next starts (or after its duration, or at the recording's
// end), clamped to [0, end]; empty laps are dropped.
std::vector<Lap> openf1_laps(const std::vector<openf1::LapRow>& rows, double t0, double recording_end);

// "VER — Monza 2024 Race"; "#1 — …" when the acronym is empty.
std::string openf1_label(const openf1::Session& session, const openf1::Driver& driver);

// Downloads and converts one car (car data, then positions and laps when asked for).
Result<OpenF1DriverData> load_openf1_driver(const net::OpenF1Client& client, const openf1::Session& session,
                                            const openf1::Driver& driver, bool with_positions, bool with_laps);

// What the car-download job sends: one car, one car's failure ("Voiture X : …"), then Done.
struct F1DownloadDone {};
using F1DownloadMessage = std::variant<std::unique_ptr<OpenF1DriverData>, Msg, F1DownloadDone>;

// The cars one after another; stops as soon as nobody listens any more.
void openf1_download_job(net::OpenF1Client client, openf1::Session session, std::vector<openf1::Driver> drivers,
                         bool with_positions, bool with_laps, Sender<F1DownloadMessage> tx);

} // namespace vorn
