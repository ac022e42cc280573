#include "core/formula/computed_channels.h"

#include <algorithm>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/filters.h"
#include "core/formula/formula_eval.h"
#include "core/formula/formula_parser.h"
#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {
namespace {

enum class Mark : unsigned char { None, Visiting, Done };

// Depth-first post-order with an explicit stack, so dependencies come first
// and each channel exactly once; a cycle is cut where the search meets a
// channel it is still visiting.
std::vector<std::size_t> dependency_order(const std::vector<std::size_t>& formulas,
                                          const std::unordered_map<std::size_t, std::vector<std::size_t>>& deps) {
    std::unordered_map<std::size_t, Mark> mark;
    auto mark_of = [&](std::size_t c) {
        const auto it = mark.find(c);
        return it == mark.end() ? Mark::None : it->second;
    };
    std::vector<std::size_t> order;
    std::vector<std::pair<std::size_t, bool>> stack; // (channel, after its dependencies)
    for (std::size_t f : formulas) {
        stack.emplace_back(f, false);
        while (!stack.empty()) {
            const auto [c, after] = stack.back();
            stack.pop_back();
            if (after) {
                mark[c] = Mark::Done;
                order.push_back(c);
                continue;
            }
            if (mark_of(c) != Mark::None) continue;
            mark[c] = Mark::Visiting;
            stack.emplace_back(c, true);
            for (std::size_t d : deps.at(c))
                if (mark_of(d) == Mark::None) stack.emplace_back(d, false);
        }
    }
    return order;
}

// A referenced channel as the formula sees it: calibrated, filtered over its
// own time base, then on the formula's time base. A channel that needs none of
// that is read in place; otherwise its prepared copy goes to `storage`.
std::span<const double> prepare_series(const Dataset& ds, const Channel& ch, const std::vector<double>& base,
                                       std::vector<std::vector<double>>& storage) {
    const std::vector<double>& own = ch.time_base(ds.time);
    const bool same_base = &own == &base;
    if (same_base && !ch.cal && ch.filter.kind == FilterKind::None && ch.values.size() >= base.size())
        return std::span<const double>(ch.values).first(base.size());
    std::vector<double> v = calibrated_values(ch);
    if (ch.filter.kind != FilterKind::None) v = apply_channel_filter(ch.filter, own, v);
    if (same_base) v.resize(base.size(), kNaN);
    else v = resample_linear(own, v, base);
    storage.push_back(std::move(v));
    return storage.back();
}

void recompute_one(Dataset& ds, std::size_t f) {
    auto parsed = parse_formula(*ds.channels[f].formula, ds);
    if (!parsed) {
        Channel& ch = ds.channels[f];
        ch.values.assign(ds.time.size(), kNaN);
        ch.time.reset();
        return;
    }
    const std::vector<std::size_t>& refs = parsed->refs;

    const std::vector<double>* base = &ds.time;
    if (!refs.empty()) {
        std::size_t best = refs[0];
        for (std::size_t r : refs)
            if (ds.channels[r].values.size() >= ds.channels[best].values.size()) best = r;
        base = &ds.channels[best].time_base(ds.time);
    }

    std::vector<std::vector<double>> storage;
    storage.reserve(refs.size());
    std::unordered_map<std::size_t, std::span<const double>> series;
    for (std::size_t r : refs) series.emplace(r, prepare_series(ds, ds.channels[r], *base, storage));

    const EvalContext ctx{*base, &series};
    std::vector<double> values = EvalValue::broadcast(eval_expr(*parsed->expr, ctx), base->size());
    Channel& ch = ds.channels[f];
    ch.values = std::move(values);
    if (base == &ds.time) ch.time.reset();
    else if (!ch.time || base != &*ch.time) ch.time = *base; // its own time as base stays as it is
}

} // namespace

std::vector<std::size_t> collect_formula_channels(const Dataset& ds) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ds.channels.size(); ++i)
        if (ds.channels[i].formula) out.push_back(i);
    return out;
}

std::vector<std::size_t> recompute_virtual_channels(Dataset& ds) {
    const std::vector<std::size_t> formulas = collect_formula_channels(ds);
    if (formulas.empty()) return {};

    std::unordered_map<std::size_t, std::vector<std::size_t>> deps;
    for (std::size_t f : formulas) {
        std::vector<std::size_t>& d = deps[f];
        auto parsed = parse_formula(*ds.channels[f].formula, ds);
        if (!parsed) continue;
        for (std::size_t r : parsed->refs)
            if (r != f && std::binary_search(formulas.begin(), formulas.end(), r)) d.push_back(r);
    }

    const std::vector<std::size_t> order = dependency_order(formulas, deps);
    for (std::size_t f : order) recompute_one(ds, f);
    return order;
}

} // namespace vorn
