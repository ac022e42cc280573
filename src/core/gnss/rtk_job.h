#pragma once
// The base-error job: downloads a base's observations and the broadcast
// ephemerides of the session's days, solves the base epoch by epoch, and
// returns its east, north and up error against its official (or median)
// position, outliers removed and smoothed, against UTC. Tries nearby bases
// when the chosen one has no data. Blocks on the network: its own thread.
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/gnss/catalogue.h"
#include "core/gnss/fetch.h"

namespace vorn::gnss {

struct RtkSession {
    double start_utc = 0;     // seconds since 1970
    double first_s = 0;       // earliest logger GPS sample, seconds after start_utc
    double last_s = 0;        // latest logger GPS sample, seconds after start_utc
    double smoothing_s = 120; // error-smoothing window
    bool use_official = true; // measure against the official coordinates
};

// Milliseconds spent in each phase of a run (for the developer tools).
struct RtkTimings {
    double download_ms = 0, decode_ms = 0, parse_ms = 0, solve_ms = 0, model_ms = 0;
};

struct RtkSolution {
    std::vector<double> t;           // UTC seconds since 1970 of each kept epoch
    std::vector<double> de, dn, du;  // smoothed base error, metres
    std::string base_id;
    std::vector<Msg> notes;
    const char* network = "";
    double distance_km = 0;
    std::uint64_t epochs_kept = 0;
    double std_e = 0, std_n = 0, std_u = 0;
    double mean_e = 0, mean_n = 0, mean_u = 0;
    bool absolute = false;
    RtkTimings timings;
};

struct RtkJobMessage {
    enum class Kind { Progress, Done, Failed } kind = Kind::Progress;
    Msg text;                               // Progress and Failed
    std::unique_ptr<RtkSolution> solution;  // Done
};

// The whole run on the calling thread; progress goes to `tx` (a closed
// channel is ignored). `now` (seconds since 1970) decides which days are
// over and whether the session is too recent for the archives.
Result<RtkSolution> rtk_download_and_solve(const GnssClient& client, const BaseStation& base,
                                           const std::vector<BaseStation>& neighbours, const RtkSession& session,
                                           Sender<RtkJobMessage>& tx, double now);

// Runs the job on a thread of its own: Progress messages, then one Done or Failed.
Receiver<RtkJobMessage> start_rtk_job(GnssClient client, BaseStation base, std::vector<BaseStation> neighbours,
                                      RtkSession session);

} // namespace vorn::gnss
