#include "core/analysis/delta_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/gps_pairs.h"
#include "base/numbers.h"

namespace vorn {

namespace {

constexpr double kCellM = 10.0;
constexpr int kMaxRing = 40;            // 40 cells of 10 m: about 400 m
constexpr std::uint32_t kMissesBeforeGlobal = 20;
// Beyond this a cell number no longer fits the index; such a query is off the map anyway.
constexpr double kMaxLocalM = 1e15;

struct IndexRange {
    std::size_t first = 0;
    std::size_t last = 0; // one past
};

// Samples with t0 ≤ time ≤ t1 on an ascending time list.
IndexRange lap_range(std::span<const double> times, double t0, double t1) {
    IndexRange r;
    r.first = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t0) - times.begin());
    r.last = r.first;
    while (r.last < times.size() && !(times[r.last] > t1)) ++r.last;
    return r;
}

bool usable_fix(double lat, double lng) {
    return std::isfinite(lat) && std::isfinite(lng) && !(lat == 0 && lng == 0);
}

// Shifts the lap's finite deltas so that its first finite one is exactly 0,
// then writes them out. NaN never overwrites what an earlier lap wrote.
void rezero_into(std::span<double> lap_delta, std::span<double> out) {
    const auto first = std::find_if(lap_delta.begin(), lap_delta.end(), [](double v) { return std::isfinite(v); });
    if (first == lap_delta.end()) return;
    const double z = *first;
    for (std::size_t i = 0; i < lap_delta.size(); ++i) {
        if (!std::isfinite(lap_delta[i])) continue;
        out[i] = z != 0 ? lap_delta[i] - z : lap_delta[i];
    }
}

// The reference's elapsed time at a distance, for a stream of queries that
// mostly move forward a little, as a lap's distances do: the last row found
// is tried first, then a few rows further, then a binary search. Between two
// rows the time runs from the moment the reference left the first to the
// moment it reached the second; at a row's own distance, where it may have
// stood still, the moment of its stop nearest `elapsed` is taken. NaN
// outside the table.
class RefTimeCursor {
public:
    explicit RefTimeCursor(const ReferencePath& ref)
        : xs_(std::span<const double>(ref.ref_distance)
                  .first(std::min({ref.ref_distance.size(), ref.ref_time.size(), ref.ref_time_leave.size()}))),
          arrive_(std::span<const double>(ref.ref_time).first(xs_.size())),
          leave_(std::span<const double>(ref.ref_time_leave).first(xs_.size())) {}

    double operator()(double x, double elapsed) {
        const std::size_t m = xs_.size();
        if (m == 0 || std::isnan(x) || x < xs_[0] || x > xs_[m - 1]) return kNaN;
        // k becomes the last row with xs[k] <= x (xs[0] <= x holds here).
        if (!(xs_[k_] <= x)) {
            k_ = last_at_or_below(0, k_, x);
        } else {
            for (int steps = 0; steps < 4 && k_ + 1 < m && xs_[k_ + 1] <= x; ++steps) ++k_;
            if (k_ + 1 < m && xs_[k_ + 1] <= x) k_ = last_at_or_below(k_, m, x);
        }
        if (xs_[k_] == x || k_ + 1 >= m) {
            if (!(elapsed >= arrive_[k_])) return arrive_[k_];
            return elapsed > leave_[k_] ? leave_[k_] : elapsed;
        }
        const double left = leave_[k_], right = arrive_[k_ + 1];
        return left + (x - xs_[k_]) * (right - left) / (xs_[k_ + 1] - xs_[k_]);
    }

private:
    // Last row of [lo, hi) at or below x; xs[lo] <= x must hold.
    std::size_t last_at_or_below(std::size_t lo, std::size_t hi, double x) const {
        const auto it = std::upper_bound(xs_.begin() + static_cast<std::ptrdiff_t>(lo),
                                         xs_.begin() + static_cast<std::ptrdiff_t>(hi), x);
        return static_cast<std::size_t>(it - xs_.begin()) - 1;
    }

    std::span<const double> xs_, arrive_, leave_;
    std::size_t k_ = 0;
};

// The fixes gps_track gives, read in place: the analyses walk one lap at a
// time and need not copy the whole recording's track for each call.
struct TrackView {
    std::span<const double> time;
    const Channel* lat = nullptr;
    const Channel* lng = nullptr;

    double lat_at(std::size_t i) const { return calibrate(*lat, lat->values[i]); }
    double lng_at(std::size_t i) const { return calibrate(*lng, lng->values[i]); }
};

std::optional<TrackView> track_view(const Dataset& ds) {
    const auto idx = gps_channel_indices(ds);
    if (!idx) return std::nullopt;
    TrackView v;
    v.lat = &ds.channels[idx->first];
    v.lng = &ds.channels[idx->second];
    const std::vector<double>& t = v.lat->time_base(ds.time);
    const std::size_t n = std::min({t.size(), v.lat->values.size(), v.lng->values.size()});
    if (n < 2) return std::nullopt;
    v.time = std::span<const double>(t).first(n);
    return v;
}

bool in_window(const SearchWindow& w, double s) {
    const auto within = [&](double v) { return v >= w.lowest && v <= w.highest; };
    return within(s) || (w.period > 0 && (within(s + w.period) || within(s - w.period)));
}

// Length once round the path: its own length and the way back from its last
// point to its first.
double circuit_length(const ReferencePath& path) {
    if (path.points.size() < 2) return 0;
    const PathPoint &a = path.points.front(), &b = path.points.back();
    return b.s + std::hypot(a.x - b.x, a.y - b.y);
}

GridCell cell_of(double x, double y) {
    return {static_cast<std::int64_t>(std::floor(x / kCellM)), static_cast<std::int64_t>(std::floor(y / kCellM))};
}

} // namespace

ReferencePath build_reference_path(const Dataset& ds, const Lap& reference, const TimeSeries* distance) {
    ReferencePath ref;
    const double t0 = reference.start, t1 = reference.end;

    if (distance) {
        const std::size_t n = std::min(distance->times.size(), distance->values.size());
        const std::span<const double> t(distance->times.data(), n), d(distance->values.data(), n);
        const std::optional<LapOrigin> origin = lap_origin(t, d, reference);
        ref.ref_distance.push_back(0.0);
        ref.ref_time.push_back(0.0);
        ref.ref_time_leave.push_back(0.0);
        const IndexRange r = origin ? lap_range(t, origin->time, t1) : IndexRange{};
        for (std::size_t i = r.first; i < r.last; ++i) {
            const double dist = d[i] - origin->value, elapsed = t[i] - origin->time;
            if (dist > ref.ref_distance.back()) { // NaN never enters
                ref.ref_distance.push_back(dist);
                ref.ref_time.push_back(elapsed);
                ref.ref_time_leave.push_back(elapsed);
            } else if (dist == ref.ref_distance.back()) {
                ref.ref_time_leave.back() = elapsed; // standing still
            }
        }
        // The last sample seldom falls on the lap's end: the table goes on to
        // the end, where the lap's distance axis ends too.
        if (origin && r.last > r.first && t[r.last - 1] < t1) {
            const double dist = resample_linear_at(t, d, t1) - origin->value, elapsed = t1 - origin->time;
            if (dist > ref.ref_distance.back()) {
                ref.ref_distance.push_back(dist);
                ref.ref_time.push_back(elapsed);
                ref.ref_time_leave.push_back(elapsed);
            }
        }
    }
    ref.lap_time = std::max(t1 - t0, 0.0);

    const auto track = track_view(ds);
    if (!track) return ref;
    struct Fix {
        double lat, lng, t;
    };
    std::vector<Fix> kept;
    const IndexRange r = lap_range(track->time, t0, t1);
    for (std::size_t i = r.first; i < r.last; ++i) {
        const double lat = track->lat_at(i), lng = track->lng_at(i);
        // A coordinate out of range is no position (and would overflow the grid).
        if (usable_fix(lat, lng) && std::abs(lat) <= 90 && std::abs(lng) <= 180 && track->time[i] >= t0)
            kept.push_back({lat, lng, track->time[i]});
    }
    if (kept.size() < 2) return ref;
    double sum_lat = 0, sum_lng = 0;
    for (const Fix& f : kept) {
        sum_lat += f.lat;
        sum_lng += f.lng;
    }
    ref.origin_lat = sum_lat / static_cast<double>(kept.size());
    ref.origin_lng = sum_lng / static_cast<double>(kept.size());
    ref.m_per_deg_lng = 111320.0 * std::cos(ref.origin_lat * kDegToRad);
    ref.m_per_deg_lat = 110540.0;
    ref.points.reserve(kept.size());
    for (const Fix& f : kept) {
        PathPoint p;
        p.x = (f.lng - ref.origin_lng) * ref.m_per_deg_lng;
        p.y = (f.lat - ref.origin_lat) * ref.m_per_deg_lat;
        p.t = f.t - t0;
        p.s = ref.points.empty() ? 0.0 : ref.points.back().s + std::hypot(p.x - ref.points.back().x, p.y - ref.points.back().y);
        ref.grid[cell_of(p.x, p.y)].push_back(ref.points.size());
        ref.points.push_back(p);
    }
    return ref;
}

std::optional<std::size_t> nearest_path_point(const ReferencePath& path, const SearchWindow& window, double x,
                                              double y, double near_t) {
    if (path.grid.empty() || !(std::abs(x) < kMaxLocalM) || !(std::abs(y) < kMaxLocalM)) return std::nullopt;
    const GridCell q = cell_of(x, y);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t best = kNone;
    double best_d2 = std::numeric_limits<double>::infinity();
    const auto visit = [&](std::int64_t cx, std::int64_t cy) {
        // A cell that cannot hold a nearer point is not looked up: the answer is
        // the same, with far fewer hash lookups once a close point is known.
        if (best != kNone) {
            const double left = kCellM * static_cast<double>(cx), bottom = kCellM * static_cast<double>(cy);
            const double dx = std::max({0.0, left - x, x - (left + kCellM)});
            const double dy = std::max({0.0, bottom - y, y - (bottom + kCellM)});
            if (dx * dx + dy * dy > best_d2 * (1 + 1e-12) + 1e-12) return;
        }
        const auto it = path.grid.find(GridCell{cx, cy});
        if (it == path.grid.end()) return;
        for (std::size_t idx : it->second) {
            const PathPoint& p = path.points[idx];
            const double d2 = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
            // Strictly nearer only: on a tie the point met first stays, unless
            // the other is nearer in time.
            const bool nearer = d2 < best_d2 || (d2 == best_d2 && best != kNone &&
                                                 std::abs(p.t - near_t) < std::abs(path.points[best].t - near_t));
            if (nearer && (!window.enabled || in_window(window, p.s))) {
                best = idx;
                best_d2 = d2;
            }
        }
    };
    for (int r = 0; r <= kMaxRing; ++r) {
        for (std::int64_t dc = -r; dc <= r; ++dc) {
            if (dc == -r || dc == r) {
                for (std::int64_t dr = -r; dr <= r; ++dr) visit(q.cx + dc, q.cy + dr);
            } else {
                visit(q.cx + dc, q.cy - r);
                visit(q.cx + dc, q.cy + r);
            }
        }
        // Any point in a ring further out lies at least 10 × r m away.
        if (best != kNone && std::sqrt(best_d2) <= kCellM * r) return best;
    }
    if (best == kNone) return std::nullopt;
    return best;
}

std::optional<std::size_t> locate_on_reference_track(ReferenceSearch& search, double lat, double lng,
                                                     double elapsed) {
    if (!search.path) return std::nullopt;
    const ReferencePath& path = *search.path;
    const double x = (lng - path.origin_lng) * path.m_per_deg_lng;
    const double y = (lat - path.origin_lat) * path.m_per_deg_lat;
    double length = path.points.empty() ? 1.0 : path.points.back().s;
    if (!(length >= 1.0)) length = 1.0;
    const SearchWindow window{true, search.last_s - 0.02 * length, search.last_s + 0.25 * length,
                              search.circuit ? circuit_length(path) : 0.0};
    auto found = nearest_path_point(path, window, x, y, elapsed);
    if (!found) {
        ++search.misses;
        // Lost for a while (a dropout, a cut through the paddock): look everywhere.
        if (search.misses >= kMissesBeforeGlobal) found = nearest_path_point(path, SearchWindow{}, x, y, elapsed);
        if (!found) return std::nullopt;
    }
    search.misses = 0;
    search.last_s = path.points[*found].s;
    return found;
}

std::optional<TimeSeries> compute_delta_time_by_distance(std::span<const Lap> laps, const TimeSeries& distance,
                                                         const ReferencePath& ref) {
    if (ref.ref_distance.size() < 2) return std::nullopt;
    const std::size_t n = std::min(distance.times.size(), distance.values.size());
    const std::span<const double> t(distance.times.data(), n), d(distance.values.data(), n);
    TimeSeries out{std::vector<double>(t.begin(), t.end()), std::vector<double>(n, kNaN)};
    std::vector<double> lap_delta;
    RefTimeCursor ref_time_at(ref);
    for (const Lap& lap : laps) {
        const std::optional<LapOrigin> origin = lap_origin(t, d, lap);
        const IndexRange r = lap_range(t, lap.start, lap.end);
        lap_delta.assign(r.last - r.first, kNaN);
        if (origin) {
            for (std::size_t i = r.first; i < r.last; ++i) {
                if (!(t[i] >= origin->time)) continue;
                const double elapsed = t[i] - origin->time;
                const double ref_t = ref_time_at(d[i] - origin->value, elapsed);
                if (std::isfinite(ref_t)) lap_delta[i - r.first] = elapsed - ref_t;
            }
        }
        rezero_into(lap_delta, std::span<double>(out.values).subspan(r.first, r.last - r.first));
    }
    return out;
}

std::optional<TimeSeries> compute_delta_time_by_position(const Dataset& ds, std::span<const Lap> laps,
                                                         const ReferencePath& ref, bool rezero,
                                                         std::vector<std::pair<double, double>>* off_path) {
    if (ref.points.size() < 2) return std::nullopt;
    const auto track = track_view(ds);
    if (!track) return std::nullopt;
    const std::size_t n = track->time.size();
    TimeSeries out{std::vector<double>(track->time.begin(), track->time.end()), std::vector<double>(n, kNaN)};
    std::vector<double> lap_delta;
    const double round_m = circuit_length(ref);
    for (const Lap& lap : laps) {
        const IndexRange r = lap_range(out.times, lap.start, lap.end);
        bool off = false;  // the last matched fix lay off the path
        lap_delta.assign(r.last - r.first, kNaN);
        ReferenceSearch search{&ref, 0.0, 0, !rezero};
        // Laps of the reference completed by the run so far (a run read whole).
        double rounds = 0;
        std::optional<double> last_s;
        for (std::size_t i = r.first; i < r.last; ++i) {
            const double lat = track->lat_at(i), lng = track->lng_at(i);
            if (!(out.times[i] >= lap.start) || !usable_fix(lat, lng)) continue;
            const double elapsed = out.times[i] - lap.start;
            std::optional<std::size_t> p;
            if (search.circuit && !last_s) {
                // Switched on anywhere: its first place is sought over the
                // whole path, and it counts against the reference lap whose
                // clock is nearest its own (one switched on just before the
                // line is a little before the reference's start, not a lap on).
                const double x = (lng - ref.origin_lng) * ref.m_per_deg_lng;
                const double y = (lat - ref.origin_lat) * ref.m_per_deg_lat;
                p = nearest_path_point(ref, SearchWindow{}, x, y, elapsed);
                if (p) {
                    search.last_s = ref.points[*p].s;
                    if (ref.lap_time > 0) rounds = std::round((elapsed - ref.points[*p].t) / ref.lap_time);
                }
            } else {
                p = locate_on_reference_track(search, lat, lng, elapsed);
            }
            if (!p) continue;
            const PathPoint& at = ref.points[*p];
            if (search.circuit && last_s) {
                // Past the line the match starts again from the path's start:
                // the shorter way round says which way the run went.
                if (at.s < *last_s - 0.5 * round_m) rounds += 1;
                else if (at.s > *last_s + 0.5 * round_m) rounds -= 1;
            }
            last_s = at.s;
            lap_delta[i - r.first] = elapsed - (at.t + rounds * ref.lap_time);
            if (off_path) {
                const double x = (lng - ref.origin_lng) * ref.m_per_deg_lng, y = (lat - ref.origin_lat) * ref.m_per_deg_lat;
                const bool now_off = !(std::hypot(at.x - x, at.y - y) <= kOnPathM);
                if (now_off && off) off_path->back().second = out.times[i];
                else if (now_off) off_path->emplace_back(out.times[i], out.times[i]);
                off = now_off;
            }
        }
        const std::span<double> into = std::span<double>(out.values).subspan(r.first, r.last - r.first);
        if (rezero) rezero_into(lap_delta, into);
        else std::copy(lap_delta.begin(), lap_delta.end(), into.begin());
    }
    return out;
}

std::optional<TimeSeries> lap_progress_along_reference(const Dataset& ds, const ReferencePath& ref, double t0,
                                                       double t1) {
    if (ref.points.size() < 2) return std::nullopt;
    const auto track = track_view(ds);
    if (!track) return std::nullopt;
    TimeSeries out;
    ReferenceSearch search{&ref, 0.0, 0};
    const IndexRange r = lap_range(track->time, t0, t1);
    for (std::size_t i = r.first; i < r.last; ++i) {
        const double lat = track->lat_at(i), lng = track->lng_at(i);
        if (!(track->time[i] >= t0) || !usable_fix(lat, lng)) continue;
        const auto p = locate_on_reference_track(search, lat, lng);
        if (!p) continue;
        const double elapsed = track->time[i] - t0, s = ref.points[*p].s;
        // Keep the table monotonic: a match that stands still or goes back is dropped.
        if (out.times.empty() || (elapsed > out.times.back() && s > out.values.back() + 1e-6)) {
            out.times.push_back(elapsed);
            out.values.push_back(s);
        }
    }
    if (out.times.size() < 2) return std::nullopt;
    return out;
}

} // namespace vorn
