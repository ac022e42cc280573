#pragma once
// Evaluation of a formula tree over whole series: every node yields either one
// number or one value per sample of the formula's time base, so a formula
// costs a few passes over the samples whatever its size. There is no error
// value: problems end up as NaN or ±∞ in the numbers.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/formula/formula_parser.h"

namespace vorn {

struct EvalValue {
    // Scalar, Series, or a series still owned by the context (the time base or
    // a prepared channel): a reference is copied only when something writes
    // to it, and then in the same pass as the write.
    std::variant<double, std::vector<double>, std::span<const double>> v;

    static EvalValue scalar(double x) { return {x}; }
    static EvalValue series(std::vector<double> s) { return {std::move(s)}; }
    static EvalValue borrowed(std::span<const double> s) { return {s}; }
    bool is_scalar() const { return v.index() == 0; }
    bool is_owned_series() const { return v.index() == 1; }
    double as_scalar() const { return std::get<0>(v); }
    std::vector<double>& owned() { return std::get<1>(v); }
    // The values of a series, owned or not.
    std::span<const double> view() const {
        if (v.index() == 1) return std::get<1>(v);
        return std::get<2>(v);
    }

    // Exactly n values: a scalar repeated, a series cut or padded with NaN.
    static std::vector<double> broadcast(EvalValue value, std::size_t n);
};

// f applied to a scalar, or to every element of a series: in place when the
// series is owned, else into a new one.
template <class F>
EvalValue map_elements(EvalValue x, F f) {
    if (x.is_scalar()) return EvalValue::scalar(f(x.as_scalar()));
    if (x.is_owned_series()) {
        std::vector<double>& s = x.owned();
        double* p = s.data();
        const std::size_t n = s.size();
        for (std::size_t i = 0; i < n; ++i) p[i] = f(p[i]);
        return x;
    }
    const std::span<const double> src = x.view();
    std::vector<double> out(src.size());
    double* p = out.data();
    const double* q = src.data();
    const std::size_t n = src.size();
    for (std::size_t i = 0; i < n; ++i) p[i] = f(q[i]);
    return EvalValue::series(std::move(out));
}

struct EvalContext {
    std::span<const double> time; // the formula's time base, seconds
    // Every referenced channel, already prepared on `time` (calibrated,
    // filtered, resampled), keyed by channel index. The values stay with the
    // caller: a channel that needs no preparation is read where it lies.
    const std::unordered_map<std::size_t, std::span<const double>>* series = nullptr;
};

EvalValue eval_expr(const FormulaExpr& expr, const EvalContext& ctx);

// f(a, b) with the left operand first. The result is written into a series an
// operand already owns (the left one, else the right one), or into a new one
// when both are references; two series give min(len A, len B) values.
template <class F>
EvalValue combine_values(EvalValue a, EvalValue b, F f) {
    if (a.is_scalar() && b.is_scalar()) return EvalValue::scalar(f(a.as_scalar(), b.as_scalar()));
    if (a.is_scalar()) {
        const double x = a.as_scalar();
        return map_elements(std::move(b), [&](double y) { return f(x, y); });
    }
    if (b.is_scalar()) {
        const double y = b.as_scalar();
        return map_elements(std::move(a), [&](double x) { return f(x, y); });
    }
    const std::span<const double> l = a.view(), r = b.view();
    const std::size_t n = std::min(l.size(), r.size());
    std::vector<double> out;
    if (a.is_owned_series()) out = std::move(a.owned());
    else if (b.is_owned_series()) out = std::move(b.owned());
    else out.resize(n);
    // out aliases l or r element for element (or neither): each index is read
    // before it is written, and neither span is resized until the loop ends.
    double* p = out.data();
    const double* x = l.data();
    const double* y = r.data();
    for (std::size_t i = 0; i < n; ++i) p[i] = f(x[i], y[i]);
    out.resize(n);
    return EvalValue::series(std::move(out));
}

} // namespace vorn
