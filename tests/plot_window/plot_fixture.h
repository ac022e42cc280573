#pragma once
// Small recordings built in the test: one shared time axis and channels on it
// (or on their own time base).
#include <imgui.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/numbers.h"
#include "core/dataset.h"
#include "support/channels.h"

namespace vorn::test {

using vorn::kNaN;

// Time axis 0, dt, 2 dt, … of `n` samples.
inline std::vector<double> ramp_time(std::size_t n, double dt = 1.0) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * dt;
    return t;
}

inline Dataset make_dataset(std::vector<double> time, std::vector<Channel> channels) {
    Dataset ds;
    ds.time = std::move(time);
    ds.channels = std::move(channels);
    return ds;
}

// Every vertex colour a frame drew: enough to tell whether a curve, a ring or
// a highlight of a given colour was painted.
inline std::set<ImU32> vertex_colours(const ImDrawData* d) {
    std::set<ImU32> out;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) out.insert(v.col);
    return out;
}

} // namespace vorn::test
