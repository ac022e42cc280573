/*
 * Computes a formula tree bottom up: eval_expr evaluates a node's arguments first, then hands the
 * results to the helper for that operator or function. Pointwise operations keep scalars as
 * scalars, while functions that depend on time or on the whole series first spread their input
 * over the time base. Values are moved from step to step so that a series one node has allocated
 * can be reused as the output of the next.
 */
#include "core/formula/formula_eval.h"

#include <cmath>
#include <string_view>

#include "core/filters.h"
#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {
namespace {

double truth(bool b) { return b ? 1.0 : 0.0; }

// Comparisons and logic: NaN when either operand is NaN, else 1 or 0.
template <class Pred>
auto logical(Pred pred) {
    // Without the NaN test, NaN < 1 would give 0 and NaN != 1 would give 1, and both would pass
    // for real answers.
    return [pred](double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : truth(pred(a, b)); };
}

// The operator text is compared once per node, not once per sample; the chosen lambda then runs
// over the whole series. Both operands are moved in because combine_values writes its result into
// a buffer that one of them owns.
EvalValue apply_binop(std::string_view op, EvalValue l, EvalValue r) {
    if (op == "+") return combine_values(std::move(l), std::move(r), [](double x, double y) { return x + y; });
    if (op == "-") return combine_values(std::move(l), std::move(r), [](double x, double y) { return x - y; });
    if (op == "*") return combine_values(std::move(l), std::move(r), [](double x, double y) { return x * y; });
    if (op == "/") return combine_values(std::move(l), std::move(r), [](double x, double y) { return x / y; });
    // fmod keeps the sign of the left operand: -7 % 3 gives -1, not 2.
    if (op == "%") return combine_values(std::move(l), std::move(r), [](double x, double y) { return std::fmod(x, y); });
    if (op == "^") return combine_values(std::move(l), std::move(r), [](double x, double y) { return std::pow(x, y); });
    if (op == "<") return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x < y; }));
    if (op == "<=") return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x <= y; }));
    if (op == ">") return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x > y; }));
    if (op == ">=") return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x >= y; }));
    if (op == "==") return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x == y; }));
    if (op == "!=") return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x != y; }));
    // There is no short cut here: both sides are already computed, and NaN && 0 gives NaN rather
    // than 0.
    if (op == "&&")
        return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x != 0 && y != 0; }));
    if (op == "||")
        return combine_values(std::move(l), std::move(r), logical([](double x, double y) { return x != 0 || y != 0; }));
    return EvalValue::scalar(kNaN); // the parser builds no other operator
}

double sign_of(double x) {
    // NaN fails both comparisons below and would otherwise come out as 0.
    if (std::isnan(x)) return kNaN;
    return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
}

// Centred inside, one-sided at both ends; NaN where the step does not advance
// or a neighbour is not finite.
std::vector<double> derivative(std::span<const double> t, const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> out(n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
        // At the ends the missing neighbour is replaced by the sample itself, so a single sample
        // has a == b and stays NaN. Inside, the sample's own value is not read: with t = 0, 1, 3
        // and x = 0, 2, 6 the middle slope is (6 - 0) / (3 - 0) = 2, and it would be the same if
        // x[1] were NaN.
        const std::size_t a = i == 0 ? 0 : i - 1;
        const std::size_t b = i + 1 == n ? n - 1 : i + 1;
        if (a == b) continue;
        const double dt = t[b] - t[a];
        if (!(dt > 0) || !std::isfinite(x[a]) || !std::isfinite(x[b])) continue;
        out[i] = (x[b] - x[a]) / dt;
    }
    return out;
}

// Running trapezoid; an invalid sample adds nothing but the sum carries on.
std::vector<double> integral(std::span<const double> t, std::vector<double> x) {
    const std::size_t n = x.size();
    if (n == 0) return x;
    // The input buffer is also the output, so prev has to keep the original sample before its slot
    // is overwritten with the sum. For t = 0, 1, 2 and x = 2, 4, NaN the result is 0, 3, 3.
    double sum = 0.0, prev = x[0];
    x[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double cur = x[i];
        if (std::isfinite(cur) && std::isfinite(prev)) {
            double dt = t[i] - t[i - 1];
            if (!(dt > 0)) dt = 0; // a NaN or backward step counts as 0
            sum += dt * ((cur + prev) * 0.5);
        }
        x[i] = sum;
        // prev takes invalid samples too, so one NaN drops the trapezoids on both sides of it
        // instead of bridging the gap.
        prev = cur;
    }
    return x;
}

enum class Aggregate { Avg, Min, Max, Std };

// Reduces the finite samples to one number, NaN when there are none. Std needs the mean first,
// hence its second pass over x.
double aggregate(Aggregate kind, const std::vector<double>& x) {
    double sum = 0.0, lo = kNaN, hi = kNaN;
    std::size_t count = 0;
    for (double v : x) {
        if (!std::isfinite(v)) continue;
        sum += v;
        // The first finite sample has to seed lo and hi, because std::min and std::max would hold
        // on to the initial NaN.
        lo = count == 0 ? v : std::min(lo, v);
        hi = count == 0 ? v : std::max(hi, v);
        ++count;
    }
    if (count == 0) return kNaN;
    const double mean = sum / static_cast<double>(count);
    switch (kind) {
    case Aggregate::Avg: return mean;
    case Aggregate::Min: return lo;
    case Aggregate::Max: return hi;
    case Aggregate::Std: break;
    }
    // The divisor is count - 1, which would be zero for a single sample. For 2, 4, 6 the mean is
    // 4, the squares add up to 8, and the result is sqrt(8 / 2) = 2.
    if (count < 2) return kNaN;
    double sq = 0.0;
    for (double v : x)
        if (std::isfinite(v)) sq += (v - mean) * (v - mean);
    return std::sqrt(sq / static_cast<double>(count - 1));
}

// The elementwise functions return before the broadcast, so a constant argument stays one number.
// Arguments outside a function's domain, such as sqrt(-1), become NaN through the math library.
EvalValue apply_call1(std::string_view name, EvalValue x, const EvalContext& ctx) {
    if (name == "abs") return map_elements(std::move(x), [](double v) { return std::fabs(v); });
    if (name == "sqrt") return map_elements(std::move(x), [](double v) { return std::sqrt(v); });
    if (name == "sin") return map_elements(std::move(x), [](double v) { return std::sin(v); });
    if (name == "cos") return map_elements(std::move(x), [](double v) { return std::cos(v); });
    if (name == "tan") return map_elements(std::move(x), [](double v) { return std::tan(v); });
    if (name == "asin") return map_elements(std::move(x), [](double v) { return std::asin(v); });
    if (name == "acos") return map_elements(std::move(x), [](double v) { return std::acos(v); });
    if (name == "atan") return map_elements(std::move(x), [](double v) { return std::atan(v); });
    if (name == "exp") return map_elements(std::move(x), [](double v) { return std::exp(v); });
    if (name == "ln") return map_elements(std::move(x), [](double v) { return std::log(v); });
    if (name == "log" || name == "log10") return map_elements(std::move(x), [](double v) { return std::log10(v); });
    if (name == "floor") return map_elements(std::move(x), [](double v) { return std::floor(v); });
    if (name == "ceil") return map_elements(std::move(x), [](double v) { return std::ceil(v); });
    if (name == "round") return map_elements(std::move(x), [](double v) { return std::round(v); }); // halves away from 0
    if (name == "sign") return map_elements(std::move(x), sign_of);
    if (name == "deg") return map_elements(std::move(x), [](double v) { return v * 57.29577951308232; });
    if (name == "rad") return map_elements(std::move(x), [](double v) { return v * 0.017453292519943295; });

    const std::size_t n = ctx.time.size();
    // From here on a constant acts as a flat series: deriv of 5 is 0 wherever time advances, and
    // integ of 2 is a ramp rising by 2 per second. The broadcast also gives s exactly one value
    // per time stamp, which derivative and integral need because they index both with the same i.
    std::vector<double> s = EvalValue::broadcast(std::move(x), n);
    if (name == "deriv") return EvalValue::series(derivative(ctx.time, s));
    if (name == "integ") return EvalValue::series(integral(ctx.time, std::move(s)));
    // The aggregates go back to a scalar, which a later operator applies to every sample, as in x
    // - chavg(x).
    if (name == "chavg") return EvalValue::scalar(aggregate(Aggregate::Avg, s));
    if (name == "chmin") return EvalValue::scalar(aggregate(Aggregate::Min, s));
    if (name == "chmax") return EvalValue::scalar(aggregate(Aggregate::Max, s));
    if (name == "chstd") return EvalValue::scalar(aggregate(Aggregate::Std, s));
    return EvalValue::scalar(kNaN);
}

// The window parameter: a scalar, or the first finite element of a series.
double window_parameter(const EvalValue& p) {
    // An infinite scalar is passed on as it is; apply_window rejects it.
    if (p.is_scalar()) return p.as_scalar();
    for (double v : p.view())
        if (std::isfinite(v)) return v;
    return kNaN;
}

// Handles the functions that take a signal and one parameter: a shift or window in seconds for
// lag, lead and mavg, a cutoff in Hz for lp and hp. A series given as the parameter counts as a
// single number, so the window cannot vary along the recording.
EvalValue apply_window(std::string_view name, EvalValue x, const EvalValue& param, const EvalContext& ctx) {
    std::vector<double> signal = EvalValue::broadcast(std::move(x), ctx.time.size());
    const double p = window_parameter(param);
    // An unusable parameter returns the signal unchanged, for hp too, where the result is then the
    // full signal and not zero.
    if (!std::isfinite(p) || p <= 0) return EvalValue::series(std::move(signal));
    if (name == "lag" || name == "lead") {
        // The shift moves the times that are looked up, not the samples: lag by 2 s reads the
        // signal at 8 s for the output at 10 s, so the curve appears later.
        const double shift = name == "lead" ? p : -p;
        std::vector<double> queries(ctx.time.begin(), ctx.time.end());
        for (double& q : queries) q += shift;
        return EvalValue::series(resample_linear(ctx.time, signal, queries));
    }
    // The parameter is in seconds, while the filter expects milliseconds.
    if (name == "mavg") return EvalValue::series(moving_average_filter(ctx.time, signal, p * 1000.0));
    std::vector<double> low = low_pass_filter(ctx.time, signal, p);
    if (name == "lp") return EvalValue::series(std::move(low));
    // The high-pass is what the low-pass leaves over. The low-pass starts on the first finite
    // sample, so the high-pass is 0 there, and samples that are not finite come out NaN.
    const std::size_t m = std::min(signal.size(), low.size()); // "hp"
    signal.resize(m);
    for (std::size_t i = 0; i < m; ++i) signal[i] -= low[i];
    return EvalValue::series(std::move(signal));
}

// Only the four names tested here work on pairs of elements. Any other goes to apply_window, which
// just reads b, so b is not moved.
EvalValue apply_call2(std::string_view name, EvalValue a, EvalValue b, const EvalContext& ctx) {
    if (name == "atan2") return combine_values(std::move(a), std::move(b), [](double y, double x) { return std::atan2(y, x); });
    if (name == "pow") return combine_values(std::move(a), std::move(b), [](double x, double y) { return std::pow(x, y); });
    // fmin/fmax already ignore a single NaN operand.
    if (name == "min") return combine_values(std::move(a), std::move(b), [](double x, double y) { return std::fmin(x, y); });
    if (name == "max") return combine_values(std::move(a), std::move(b), [](double x, double y) { return std::fmax(x, y); });
    return apply_window(name, std::move(a), b, ctx);
}

// Scalar when all three are scalars; otherwise every argument as a series of n.
template <class F>
EvalValue ternary(EvalValue a, EvalValue b, EvalValue c, std::size_t n, F f) {
    if (a.is_scalar() && b.is_scalar() && c.is_scalar())
        return EvalValue::scalar(f(a.as_scalar(), b.as_scalar(), c.as_scalar()));
    // x doubles as the output buffer. Unlike combine_values, which cuts to the shorter operand,
    // this always gives n values, with NaN filling in for a short argument.
    std::vector<double> x = EvalValue::broadcast(std::move(a), n);
    const std::vector<double> y = EvalValue::broadcast(std::move(b), n);
    const std::vector<double> z = EvalValue::broadcast(std::move(c), n);
    for (std::size_t i = 0; i < n; ++i) x[i] = f(x[i], y[i], z[i]);
    return EvalValue::series(std::move(x));
}

double clamp_rule(double x, double lo, double hi) {
    // NaN has to be caught first because what std::min and std::max return for it depends on the
    // argument order. With x = 5, lo = 8 and hi = 3, both inner maxima are 8, so the result is 8.
    if (std::isnan(x) || std::isnan(lo) || std::isnan(hi)) return kNaN;
    return std::min(std::max(x, lo), std::max(hi, lo)); // lo above hi gives lo
}

double if_rule(double cond, double then, double otherwise) {
    // Only a NaN condition forces NaN. A NaN in the branch that is not chosen has no effect, and
    // any other nonzero condition, negative ones included, selects then.
    if (std::isnan(cond)) return kNaN;
    return cond == 0 ? otherwise : then;
}

} // namespace

std::vector<double> EvalValue::broadcast(EvalValue value, std::size_t n) {
    if (value.is_scalar()) return std::vector<double>(n, value.as_scalar());
    std::vector<double> s;
    // An owned buffer is taken over without copying; a borrowed one is copied only up to n, so a
    // longer tail is never touched.
    if (value.is_owned_series()) {
        s = std::move(value.owned());
    } else {
        const std::span<const double> src = value.view();
        s.assign(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(std::min(src.size(), n)));
    }
    // Cuts an owned series that is too long and pads a short one: 3 values with n = 5 gain two
    // NaN, and an empty series becomes n NaN.
    s.resize(n, kNaN);
    return s;
}

EvalValue eval_expr(const FormulaExpr& e, const EvalContext& ctx) {
    switch (e.kind) {
    case ExprKind::Const:
        return EvalValue::scalar(e.value);
    case ExprKind::TimeRef:
        // The result only points at the context's data, so that data must outlive every value
        // derived from it without a copy.
        return EvalValue::borrowed(ctx.time);
    case ExprKind::ChannelRef: {
        // A channel without data is an empty series, not a NaN scalar. Combined with another
        // series it gives length 0, so even min, which would skip a NaN operand, has no values
        // until a broadcast pads them with NaN.
        if (!ctx.series) return EvalValue::series({});
        const auto it = ctx.series->find(e.index);
        if (it == ctx.series->end()) return EvalValue::series({});
        return EvalValue::borrowed(it->second);
    }
    case ExprKind::Neg:
        return map_elements(eval_expr(*e.args[0], ctx), [](double v) { return -v; });
    case ExprKind::Not:
        return map_elements(eval_expr(*e.args[0], ctx), [](double v) { return std::isnan(v) ? kNaN : truth(v == 0); });
    case ExprKind::BinOp: {
        EvalValue a = eval_expr(*e.args[0], ctx);
        EvalValue b = eval_expr(*e.args[1], ctx);
        return apply_binop(e.op, std::move(a), std::move(b));
    }
    case ExprKind::Call1:
        return apply_call1(e.name, eval_expr(*e.args[0], ctx), ctx);
    case ExprKind::Call2: {
        EvalValue a = eval_expr(*e.args[0], ctx);
        EvalValue b = eval_expr(*e.args[1], ctx);
        return apply_call2(e.name, std::move(a), std::move(b), ctx);
    }
    case ExprKind::Call3:
    case ExprKind::If: {
        // All three arguments are computed over the full series, even for If; the condition then
        // picks sample by sample and does not save evaluating a branch.
        EvalValue a = eval_expr(*e.args[0], ctx);
        EvalValue b = eval_expr(*e.args[1], ctx);
        EvalValue c = eval_expr(*e.args[2], ctx);
        const std::size_t n = ctx.time.size();
        if (e.kind == ExprKind::If) return ternary(std::move(a), std::move(b), std::move(c), n, if_rule);
        // Call3 is taken as clamp without looking at its name, so another function of three
        // arguments would need its own case here.
        return ternary(std::move(a), std::move(b), std::move(c), n, clamp_rule);
    }
    }
    return EvalValue::scalar(kNaN);
}

} // namespace vorn
