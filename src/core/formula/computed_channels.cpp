#include "core/formula/computed_channels.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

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
                if (d != c && mark_of(d) == Mark::None) stack.emplace_back(d, false);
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

// No values: NaN on the recording's axis.
void clear_values(Dataset& ds, std::size_t f) {
    Channel& ch = ds.channels[f];
    ch.values.assign(ds.time.size(), kNaN);
    ch.time.reset();
}

// Values for every time of the channel's time base, as a file stores them.
bool holds_full_series(const Dataset& ds, const Channel& ch) {
    return !ch.values.empty() && ch.values.size() == ch.time_base(ds.time).size();
}

// The formula channels each formula reads, itself included, in reading order.
// A formula that does not parse reads nothing.
std::unordered_map<std::size_t, std::vector<std::size_t>> formula_dependencies(const Dataset& ds,
                                                                                const std::vector<std::size_t>& formulas) {
    std::unordered_map<std::size_t, std::vector<std::size_t>> deps;
    for (std::size_t f : formulas) {
        std::vector<std::size_t>& d = deps[f];
        auto parsed = parse_formula(*ds.channels[f].formula, ds);
        if (!parsed) continue;
        for (std::size_t r : parsed->refs)
            if (std::binary_search(formulas.begin(), formulas.end(), r)) d.push_back(r);
    }
    return deps;
}

void recompute_one(Dataset& ds, std::size_t f) {
    auto parsed = parse_formula(*ds.channels[f].formula, ds);
    if (!parsed) {
        clear_values(ds, f);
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

std::vector<std::vector<std::size_t>> formula_cycles(const Dataset& ds) {
    const std::vector<std::size_t> formulas = collect_formula_channels(ds);
    const auto deps = formula_dependencies(ds, formulas);
    std::vector<std::vector<std::size_t>> cycles;
    std::vector<std::size_t> covered;
    for (std::size_t f : formulas) {
        if (std::find(covered.begin(), covered.end(), f) != covered.end()) continue;
        // Breadth first from f: the first way back to f is its shortest cycle.
        std::unordered_map<std::size_t, std::size_t> came_from;
        std::vector<std::size_t> queue{f};
        std::optional<std::size_t> last; // the member that reads f
        for (std::size_t head = 0; head < queue.size() && !last; ++head) {
            const std::size_t c = queue[head];
            for (std::size_t d : deps.at(c)) {
                if (d == f) {
                    last = c;
                    break;
                }
                if (came_from.emplace(d, c).second) queue.push_back(d);
            }
        }
        if (!last) continue;
        std::vector<std::size_t> cycle{*last};
        while (cycle.back() != f) cycle.push_back(came_from.at(cycle.back()));
        std::reverse(cycle.begin(), cycle.end()); // f first, then what it reads, in turn
        covered.insert(covered.end(), cycle.begin(), cycle.end());
        cycles.push_back(std::move(cycle));
    }
    return cycles;
}

std::string formula_cycle_text(const Dataset& ds, const std::vector<std::size_t>& cycle) {
    std::string text;
    for (std::size_t c : cycle) text += ds.channels[c].name + " \u2192 ";
    if (!cycle.empty()) text += ds.channels[cycle.front()].name;
    return text;
}

std::optional<Msg> formula_cycles_note(const Dataset& ds) {
    const std::vector<std::vector<std::size_t>> cycles = formula_cycles(ds);
    if (cycles.empty()) return std::nullopt;
    std::string listed;
    for (const auto& cycle : cycles) listed += (listed.empty() ? "" : " ; ") + formula_cycle_text(ds, cycle);
    return Msg{fmt::format("Formules circulaires non recalcul\u00e9es : {}.", listed),
               fmt::format("Circular formulas not recomputed: {}.", listed)};
}

std::vector<std::size_t> recompute_virtual_channels(Dataset& ds) {
    const std::vector<std::size_t> formulas = collect_formula_channels(ds);
    if (formulas.empty()) return {};

    // A formula that reads itself, directly or through others, would start
    // from its own last result at every recomputation: its values would
    // depend on how often the recording was edited. It is not recomputed:
    // it keeps what it holds (the values a file stored with it), or none.
    std::vector<std::size_t> on_cycle;
    for (const auto& cycle : formula_cycles(ds)) on_cycle.insert(on_cycle.end(), cycle.begin(), cycle.end());

    const std::vector<std::size_t> order = dependency_order(formulas, formula_dependencies(ds, formulas));
    for (std::size_t f : order) {
        if (std::find(on_cycle.begin(), on_cycle.end(), f) == on_cycle.end()) recompute_one(ds, f);
        else if (!holds_full_series(ds, ds.channels[f])) clear_values(ds, f);
    }
    return order;
}

} // namespace vorn
