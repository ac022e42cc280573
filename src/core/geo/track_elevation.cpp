/*
 * Builds a ground height profile along a GPS track by asking a web service for heights.
 * track_elevation_input copies the track out of the recording onto one time base, and
 * compute_track_elevation snaps it to grid cells, fetches one height per cell and smooths the
 * steps between cells. TrackElevationJob runs that computation on its own thread and passes the
 * answer through a channel that poll() reads. The thread works on its own copies and shares only
 * the cancel flag with the job.
 */
#include "core/geo/track_elevation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/gps_pairs.h"
#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// The most cells asked for in one request: 250 cells go out as 100, 100 and 50, with a pause
// before the second and the third.
constexpr std::size_t kBatch = 100;

using Cell = std::pair<std::int32_t, std::int32_t>;

// Rounded half away from zero; none when the index would not fit.
std::optional<std::int32_t> cell_index(double deg, double cell) {
    const double r = std::round(deg / cell);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
    // converting such a value to an integer would be undefined.
    if (!(r >= double(INT32_MIN) && r <= double(INT32_MAX))) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

// The flag in force at each time: the last "gps_valid" sample at or before
// it, none before the first.
std::vector<std::uint8_t> flags_at(std::span<const double> flag_time, std::span<const double> flag,
                                   std::span<const double> times) {
    const std::size_t n = std::min(flag_time.size(), flag.size());
    std::vector<std::uint8_t> out(times.size(), 0);
    for (std::size_t k = 0; k < times.size(); ++k) {
        // Needs flag times in ascending order. With flags 1 at 0 s and 0 at 10 s, a sample at 9.9
        // s gets 1, one at 10 s gets 0 and one at -1 s gets 0.
        const auto it = std::upper_bound(flag_time.begin(), flag_time.begin() + std::ptrdiff_t(n), times[k]);
        if (it == flag_time.begin()) continue;
        out[k] = flag[std::size_t(it - flag_time.begin()) - 1] != 0.0;
    }
    return out;
}

} // namespace

std::optional<TrackElevationInput> track_elevation_input(const Dataset& rec, ElevationSource source) {
    const auto pair = gps_channel_indices(rec);
    if (!pair) return std::nullopt;
    const Channel& lat = rec.channels[pair->first];
    const Channel& lng = rec.channels[pair->second];
    TrackElevationInput in;
    in.source = source;
    in.time = lat.time_base(rec.time);
    in.latitude = lat.values;
    in.own_time = lat.time;
    // The lists are walked by one sample number: each is put on the
    // latitude's time base unless it already is on it.
    const std::vector<double>& lng_time = lng.time_base(rec.time);
    // Equal time bases keep the stored values as they are; only a differing one is interpolated.
    in.longitude = lng_time == in.time ? lng.values : resample_linear(lng_time, lng.values, in.time);
    // Missing longitudes become NaN, which compute_track_elevation treats as unusable, so a short
    // longitude list does not shorten the others. The time and latitude lists are then cut to
    // their common length.
    in.longitude.resize(in.latitude.size(), kNaN);
    in.time.resize(std::min(in.time.size(), in.latitude.size()));
    in.latitude.resize(in.time.size());
    in.longitude.resize(in.time.size());
    if (auto v = rec.find_channel_suffix("gps_valid")) {
        const Channel& flag = rec.channels[*v];
        const std::vector<double>& flag_time = flag.time_base(rec.time);
        // Flags are copied one to one only when both times and count agree; otherwise each sample
        // takes the flag last set before it. Either way there is one flag per time.
        if (flag_time == in.time && flag.values.size() == in.time.size()) {
            in.valid.reserve(in.time.size());
            for (double f : flag.values) in.valid.push_back(f != 0.0);
        } else {
            in.valid = flags_at(flag_time, flag.values, in.time);
        }
    } else {
        in.valid.assign(in.time.size(), 1);
    }
    return in;
}

Result<std::vector<double>> compute_track_elevation(ElevationSource source, std::span<const double> time,
                                                    std::span<const double> latitude,
                                                    std::span<const double> longitude,
                                                    std::span<const std::uint8_t> valid,
                                                    const net::ElevationClient& client) {
    const double c = elevation_cell_deg(source);
    const std::size_t n = latitude.size();
    // Samples from `walk` up to n never get a cell and so stay NaN, while the result still has one
    // entry per latitude.
    const std::size_t walk = std::min({n, time.size(), longitude.size(), valid.size()});

    // 1–2: the usable samples' cells, and the distinct cells in order of first sight.
    std::vector<std::optional<Cell>> cell_of(n);
    std::vector<Cell> cells;
    std::map<Cell, std::size_t> slot;
    for (std::size_t k = 0; k < walk; ++k) {
        const double la = latitude[k], lo = longitude[k];
        // A position of exactly (0, 0) counts as no fix.
        if (!valid[k] || !std::isfinite(la) || !std::isfinite(lo) || (la == 0.0 && lo == 0.0)) continue;
        const auto ci = cell_index(la, c), cj = cell_index(lo, c);
        if (!ci || !cj) continue;
        const Cell cell{*ci, *cj};
        cell_of[k] = cell;
        // cells.size() is the position the new cell is about to take, and emplace reports true
        // only on first sight, so slot and cells stay in step.
        if (slot.emplace(cell, cells.size()).second) cells.push_back(cell);
    }
    if (cells.empty())
        return fail("Aucune position GPS valide pour interroger l'altitude.",
                    "No valid GPS position to query elevation for.");

    // 4: every cell asked once, in batches.
    std::vector<double> height(cells.size(), kNaN);
    for (std::size_t from = 0; from < cells.size(); from += kBatch) {
        // The pause falls between requests, not before the first, and is given the cancel flag so
        // that it can end early.
        if (from) client.sleep(elevation_pause_s(source), client.cancel);
        const std::size_t count = std::min(kBatch, cells.size() - from);
        std::vector<std::string> lats, lngs;
        lats.reserve(count);
        lngs.reserve(count);
        for (std::size_t i = from; i < from + count; ++i) {
            // What is asked for is the grid point, index times cell size, not the position of any
            // one sample.
            lats.push_back(fmt::format("{:.5f}", cells[i].first * c));
            lngs.push_back(fmt::format("{:.5f}", cells[i].second * c));
        }
        auto got = net::http_get_with_retry(net::build_elevation_url(source, lats, lngs, client), source, client);
        if (!got) return got.error();
        // Heights are matched to cells by position alone, so an answer of another length cannot be
        // assigned.
        if (got->size() != count) return net::incomplete_elevation_response();
        std::copy(got->begin(), got->end(), height.begin() + std::ptrdiff_t(from));
    }

    // 5: each usable sample takes its cell's height.
    std::vector<double> e(n, kNaN);
    for (std::size_t k = 0; k < n; ++k)
        if (cell_of[k]) e[k] = height[slot.at(*cell_of[k])];

    // 6: one knot in the middle of each stretch spent in one cell.
    std::vector<double> knot_t, knot_v;
    // Samples at 0, 1, 2 s in a cell of 100 m, then at 3, 4, 5 s in one of 110 m, give the knots
    // (1 s, 100) and (4 s, 110). An unusable sample ends a stretch, and coming back to a cell
    // later makes a new knot.
    for (std::size_t i = 0; i < walk;) {
        if (!cell_of[i] || !std::isfinite(e[i])) {
            ++i;
            continue;
        }
        std::size_t l = i;
        while (l + 1 < walk && cell_of[l + 1] == cell_of[i] && std::isfinite(e[l + 1])) ++l;
        knot_t.push_back((time[i] + time[l]) / 2.0);
        knot_v.push_back(e[i]);
        i = l + 1;
    }
    // With fewer than two knots there is nothing to interpolate, so the plain cell heights are
    // returned.
    if (knot_t.size() < 2) return e;

    // 7: the knots' linear interpolation at every sample that has a height.
    std::vector<double> out(n, kNaN);
    for (std::size_t k = 0; k < walk; ++k) {
        if (!std::isfinite(e[k])) continue;
        const double t = time[k];
        // Before the first knot and after the last the height is held flat. With the knots above,
        // 0 s gives 100, 5 s gives 110 and 2 s gives 100 + 10 * 1 / 3 = 103.3.
        if (t <= knot_t.front()) {
            out[k] = knot_v.front();
        } else if (t >= knot_t.back()) {
            out[k] = knot_v.back();
        } else {
            // Here t lies strictly between the first and last knot, so with ascending times hi is
            // at least 1 and below the knot count.
            const std::size_t hi = std::size_t(std::upper_bound(knot_t.begin(), knot_t.end(), t) - knot_t.begin());
            const std::size_t lo = hi - 1;
            const double span = knot_t[hi] - knot_t[lo];
            out[k] = span == 0.0 ? knot_v[lo] : knot_v[lo] + (knot_v[hi] - knot_v[lo]) * (t - knot_t[lo]) / span;
        }
    }
    return out;
}

TrackElevationJob::TrackElevationJob(TrackElevationInput input, net::ElevationClient client) {
    auto [tx, rx] = make_channel<Result<TrackElevation>>();
    rx_.emplace(std::move(rx));
    // Must be set before the client moves into the thread. The pointer stays good because the job
    // can be neither copied nor moved, and the destructor joins before cancel_ goes away.
    client.cancel = &cancel_;
    thread_ = std::thread([tx = std::move(tx), in = std::move(input), client = std::move(client)]() mutable {
        auto heights = compute_track_elevation(in.source, in.time, in.latitude, in.longitude, in.valid, client);
        // own_time is moved out only now that the computation is over; it is passed on untouched
        // to say which axis the heights belong to.
        if (heights) tx.send(TrackElevation{std::move(heights).value(), std::move(in.own_time)});
        else tx.send(heights.error());
    });
}

TrackElevationJob::~TrackElevationJob() {
    // The flag goes up before the join; the other way round, the join would wait for all remaining
    // requests and pauses.
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<Result<TrackElevation>> TrackElevationJob::poll(bool& gone) {
    gone = false;
    // The answer is looked for first, so one left by a thread that has already ended is delivered
    // and not reported as gone.
    if (auto v = rx_->try_recv()) return std::move(*v);
    gone = rx_->disconnected();
    return std::nullopt;
}

} // namespace vorn
