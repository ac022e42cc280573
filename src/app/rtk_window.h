#pragma once
// "Recalage GPS (DGNSS)": the session's UTC start and GPS channels checked,
// the public bases near the session found and one picked, its error series
// downloaded and solved on a worker, then applied once to the GPS track. The
// window polls both jobs each frame and never waits on them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/analysis/derived_store.h"
#include "core/channel.h"
#include "core/dataset.h"
#include "core/gnss/catalogue.h"
#include "core/gnss/rtk_job.h"

namespace vorn {

// Where the start shown in the date and time fields came from.
enum class StartTimeSource : std::uint8_t { FileClock = 0, PdsOffload = 1, Unknown = 2 };

// The session start read from the recording: its own UTC start, else its UTC
// hint (a PDS offload time, later than the session); each only after 2000.
struct RtkStartGuess {
    StartTimeSource source = StartTimeSource::Unknown;
    std::string date_text, time_text;  // "%Y-%m-%d", "%H:%M:%S"; empty when unknown
};
RtkStartGuess rtk_start_guess(const Dataset& recording);

// The channels to correct, by exact name, each role's candidates in order;
// empty when none is present.
struct RtkChannelChoice {
    std::string lat, lon, alt;
};
RtkChannelChoice rtk_channel_choice(const Dataset& recording);

// The typed start in UTC seconds: date "%Y-%m-%d", time "%H:%M:%S" or
// "%H:%M" (both trimmed), minus the offset in hours; none when either fails.
std::optional<double> rtk_typed_start(const std::string& date_text, const std::string& time_text, double utc_offset_h);

// The summary of a solution, one text per line, in the user's language
// (numbers localised): base, shift and spread, its notes, the channels made.
std::vector<std::string> rtk_summary_lines(const gnss::RtkSolution& solution);

struct RtkWindow {
    std::optional<std::size_t> selected;
    std::optional<Receiver<gnss::CatalogueMessage>> catalogue_job;
    std::optional<Receiver<gnss::RtkJobMessage>> rtk_job;
    std::string date_text, time_text;
    std::string lat_channel, lon_channel, alt_channel;  // empty alt: no altitude
    std::vector<gnss::BaseStation> bases;
    std::vector<Msg> catalogue_notes;
    std::vector<Msg> log;  // the job's progress lines, oldest first
    std::optional<std::string> source_key;
    std::optional<gnss::RtkSolution> result;
    std::optional<Msg> error;
    double utc_offset_h = 0.0;
    double smoothing_s = 120.0;
    double session_start_utc = 0.0;
    bool use_official = true;
    bool applied = false;
    StartTimeSource start_source = StartTimeSource::Unknown;
    // Where both jobs send their requests (tests and tools point it at a stub).
    gnss::GnssClient client;

    // One frame while `open` is set; the close button clears it. Returns the
    // corrected channels in the one frame their solution was applied.
    std::optional<std::vector<RtkChannel>> show(bool& open, const Dataset& recording);

    // What the frame does before drawing and after it, apart from the window
    // (the tools and tests drive them without one).
    void prepare(const Dataset& recording);
    void poll_jobs();
    std::optional<std::vector<RtkChannel>> apply_result(const Dataset& recording);

    // The two buttons' conditions and actions.
    bool can_search(const Dataset& recording) const;
    void start_search(const Dataset& recording);
    bool can_download(const Dataset& recording) const;
    void start_download(const Dataset& recording);

    // The recording the window was set up for is gone: both jobs' answers
    // are dropped (a solution for another session must not correct the next
    // recording), and the next recording is set up afresh.
    void forget_session();
};

} // namespace vorn
