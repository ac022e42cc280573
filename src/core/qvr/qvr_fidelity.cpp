#include "core/qvr/qvr_fidelity.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/qvr/qvr_writer.h"

namespace vorn {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Times written as arithmetic runs drift from the originals by at most the
// tolerance that let each step join its run, once per step taken, plus the
// rounding of start + step × j. Times written as a list come back as they were.
bool times_faithful(const std::vector<double>& saved, const std::vector<double>& back) {
    if (saved.size() != back.size()) return false;
    const TimeAxis axis = segment_time_axis(saved);
    const auto* segs = std::get_if<qvr::Segments>(&axis);
    if (!segs) {
        for (std::size_t i = 0; i < saved.size(); ++i)
            if (!same_bits(saved[i], back[i])) return false;
        return true;
    }
    constexpr double kEps = std::numeric_limits<double>::epsilon();
    std::size_t i = 0;
    for (const auto& [start, step, count] : segs->value) {
        const double per_step = std::fabs(step) * 1e-9 + 1e-12;
        for (std::uint32_t j = 0; j < count; ++j, ++i) {
            const double slack = 4 * kEps * std::max(std::fabs(saved[i]), std::fabs(start));
            if (!(std::fabs(back[i] - saved[i]) <= double(j) * per_step + slack)) return false;
        }
    }
    return true;
}

// Values checked against the encoding the writer picks for them; the
// relative error of each goes into `worst`.
bool values_faithful(const std::vector<double>& saved, const std::vector<double>& back, double& worst) {
    if (saved.size() != back.size()) return false;
    const ValEnc enc = choose_value_encoding(saved);
    const bool floating = std::holds_alternative<qvr::F32>(enc) || std::holds_alternative<qvr::F64>(enc);
    bool ok = true;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const double a = saved[i], b = back[i];
        if (std::isfinite(a) && a != 0) worst = std::max(worst, std::fabs(a - b) / std::fabs(a));
        if (floating) ok = ok && (same_bits(a, b) || (std::isnan(a) && std::isnan(b)));
        else ok = ok && std::fabs(a - b) <= std::fabs(a) * 1e-9 + 1e-30;
    }
    return ok;
}

std::string unit_of(const Channel& ch) { return ch.cal ? ch.cal->unit : std::string(); }

} // namespace

QvrFidelity qvr_fidelity(const Dataset& saved, const Dataset& reloaded) {
    QvrFidelity f;
    f.faithful = times_faithful(saved.time, reloaded.time) && saved.channels.size() == reloaded.channels.size();
    const std::size_t n = std::min(saved.channels.size(), reloaded.channels.size());
    for (std::size_t k = 0; k < n; ++k) {
        const Channel& a = saved.channels[k];
        const Channel& b = reloaded.channels[k];
        const bool values = values_faithful(a.values, b.values, f.max_rel_err);
        const bool times = a.time.has_value() == b.time.has_value() && (!a.time || times_faithful(*a.time, *b.time));
        f.faithful = f.faithful && values && times && a.name == b.name && unit_of(a) == unit_of(b);
    }
    return f;
}

} // namespace vorn
