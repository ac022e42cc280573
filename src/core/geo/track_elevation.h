#pragma once
// The ground height along a recording's GPS track from a web elevation
// service: samples snapped to small cells, each cell asked once, the cell
// heights turned back into a continuous profile. Runs on its own thread.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/dataset.h"
#include "core/net/elevation.h"

namespace vorn {

// What the job works on, copied from the recording when it starts. GPS may
// run on its own time base (a GoPro stream, merged sources): everything is
// put on the latitude channel's time base, and the result stays on it.
struct TrackElevationInput {
    ElevationSource source = ElevationSource::OpenMeteo;
    std::vector<double> time;  // the latitude's time base, s
    std::vector<double> latitude;
    std::vector<double> longitude;   // resampled onto `time` when it has another base
    std::vector<std::uint8_t> valid;  // "gps_valid" non-zero at or before each time; all 1 without it
    std::optional<std::vector<double>> own_time;  // the latitude's own time base, none for the recording's axis
};

// None when the recording has no latitude/longitude pair.
std::optional<TrackElevationInput> track_elevation_input(const Dataset& rec, ElevationSource source);

// One height per latitude sample (NaN where none could be given), or the
// message to show. Samples whose index passes the end of a shorter list are
// not usable.
Result<std::vector<double>> compute_track_elevation(ElevationSource source, std::span<const double> time,
                                                    std::span<const double> latitude,
                                                    std::span<const double> longitude,
                                                    std::span<const std::uint8_t> valid,
                                                    const net::ElevationClient& client = {});

// The job's answer: the heights and the time base they are sampled on.
struct TrackElevation {
    std::vector<double> values;  // m
    std::optional<std::vector<double>> time;  // none: the recording's axis
};

// One running job. Dropping it abandons the work: its waits and requests end
// early, its answer goes nowhere, and the thread is joined.
class TrackElevationJob {
public:
    TrackElevationJob(TrackElevationInput input, net::ElevationClient client);
    TrackElevationJob(const TrackElevationJob&) = delete;
    TrackElevationJob& operator=(const TrackElevationJob&) = delete;
    ~TrackElevationJob();

    // The answer once it is there; none while the job runs. `gone`: the
    // thread ended without an answer.
    std::optional<Result<TrackElevation>> poll(bool& gone);

private:
    std::atomic<bool> cancel_{false};
    std::optional<Receiver<Result<TrackElevation>>> rx_;
    std::thread thread_;
};

} // namespace vorn
