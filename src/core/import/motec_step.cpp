#include "core/import/motec_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorn {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

// A sample as an integer of its width, so that readings compare on one scale
// whatever the channel's units: integers as they are, floats by their bits in
// an order that follows their values. A float read a byte early is its own
// value times 256 on that scale, not a smaller, smoother number.
double sample_key(ByteSpan file, std::uint64_t at, const MotecSpan& s) {
    if (s.width == 2) {
        std::uint16_t u;
        std::memcpy(&u, file.data() + at, 2);
        if (!s.is_float) return double(std::int16_t(u));
        return (u & 0x8000) ? -double(u & 0x7FFF) : double(u);
    }
    std::uint32_t u;
    std::memcpy(&u, file.data() + at, 4);
    if (!s.is_float) return double(std::int32_t(u));
    return (u & 0x80000000u) ? -double(u & 0x7FFFFFFFu) : double(u);
}

// One way of reading a channel: `n` samples from byte `at`.
struct Reading {
    ByteSpan file;
    const MotecSpan* s;
    std::uint64_t at;
    std::uint64_t n;
    double key(std::uint64_t i) const { return sample_key(file, at + i * s->width, *s); }
    // The sample's own value (floats as floats); within one reading the
    // scale is the channel's.
    double value(std::uint64_t i) const {
        if (!s->is_float) return key(i);
        if (s->width == 4) {
            float f;
            std::memcpy(&f, file.data() + at + i * 4, 4);
            return f;
        }
        std::uint16_t h;
        std::memcpy(&h, file.data() + at + i * 2, 2);
        const int e = (h >> 10) & 0x1F, m = h & 0x3FF;
        const double mag = e == 0 ? std::ldexp(double(m), -24) : e == 31 ? HUGE_VAL : std::ldexp(double(m | 0x400), e - 25);
        return (h & 0x8000) ? -mag : mag;
    }
    double step(std::uint64_t i) const { return std::fabs(value(i) - value(i - 1)); }
    // The least step worth telling apart: one unit of an integer; a float
    // has no such grain.
    double grain() const { return s->is_float ? 0.0 : 1.0; }
    // The largest step between samples i − 1 and i for i in [lo, hi).
    double largest_step(std::uint64_t lo, std::uint64_t hi) const {
        double m = 0;
        for (std::uint64_t i = std::max<std::uint64_t>(lo, 1); i < std::min(hi, n); ++i) m = std::max(m, step(i));
        return m;
    }
    // How far apart two neighbouring samples are on the integer scale.
    double jump(std::uint64_t i) const { return std::fabs(key(i) - key(i - 1)); }
    // A float too small to have an exponent of its own (not 0 itself).
    bool subnormal(std::uint64_t i) const {
        if (!s->is_float) return false;
        if (s->width == 2) {
            std::uint16_t h;
            std::memcpy(&h, file.data() + at + i * 2, 2);
            return (h & 0x7C00) == 0 && (h & 0x03FF) != 0;
        }
        std::uint32_t u;
        std::memcpy(&u, file.data() + at + i * 4, 4);
        return (u & 0x7F800000u) == 0 && (u & 0x007FFFFFu) != 0;
    }
};

// Enough agreement among `n` independent votes not to be chance.
bool clear_majority(double margin, double n) { return margin >= 4.0 * std::sqrt(n) + 8.0; }

// Both readings are the same kind of sample with the bytes of each sample
// regrouped: the reading out of step jumps far more between samples. Each
// sample votes for the reading that moves less; the best place to switch
// from one to the other tells a channel the damage falls inside. Floats of
// whole or half units have their low bytes 0: read a byte or two late they
// become the same curve in subnormal numbers, smaller and so smoother on any
// scale; such samples do not vote.
MotecStep judge_by_samples(const Reading& as_is, const Reading& other) {
    const std::uint64_t m = std::min(as_is.n, other.n);
    if (m < 16) return MotecStep::Unknown;
    double prefix = 0, best = 0, best_votes = 0, votes = 0;
    const bool is_float = as_is.s->is_float;
    for (std::uint64_t i = 1; i < m; ++i) {
        const double a = as_is.jump(i), b = other.jump(i);
        if (a == b) continue;
        if (is_float && (as_is.subnormal(i) || as_is.subnormal(i - 1) || other.subnormal(i) || other.subnormal(i - 1)))
            continue;
        prefix += a < b ? 1 : -1;
        votes += 1;
        if (prefix > best) best = prefix, best_votes = votes;
    }
    const double total = prefix;
    const double after = total - best, after_votes = votes - best_votes;
    if (clear_majority(best, best_votes) && clear_majority(-after, after_votes)) return MotecStep::Broken;
    if (clear_majority(total, votes)) return MotecStep::InStep;
    if (clear_majority(-total, votes)) return MotecStep::Shifted;
    return MotecStep::Unknown;
}

// Floats that use few bits of their mantissa (whole or half units) keep
// their low bytes 0: read a byte or two out of step they are no rougher, only
// far smaller, and the votes above cannot tell the readings apart. Bytes
// lost or added inside such a channel then show as one sample where both
// readings leap at once while the as-is reading before it runs on smoothly
// into the other reading after it (one sample that mixes both may lie
// between). Whether there is such a sample.
bool leaps_together(const Reading& as_is, const Reading& other) {
    constexpr double kClear = 4;
    constexpr std::uint64_t kNear = 64;
    const std::uint64_t m = std::min(as_is.n, other.n);
    for (std::uint64_t q = 1; q + 1 < m; ++q) {
        const double before = as_is.value(q - 1), as_leap = as_is.step(q);
        if (!(as_leap > 0)) continue;
        for (std::uint64_t g = 0; g < 2 && q + g < m; ++g) {
            const std::uint64_t r = q + g;  // where the other reading takes over
            const double joined = std::fabs(other.value(r) - before), other_leap = other.step(r);
            if (!(joined * kClear < as_leap && joined * kClear < other_leap)) continue;
            // The leaps stand out from both readings' own steps on either side.
            const double near = std::max(as_is.largest_step(q > kNear ? q - kNear : 1, q),
                                         other.largest_step(r + 1, std::min(m, r + 1 + kNear)));
            if (joined <= kClear * near && as_leap > kClear * near && other_leap > kClear * near) return true;
        }
    }
    return false;
}

// A shift by whole samples reads the same signal one or more samples off: only
// the ends tell, where the reading that starts too early takes in the last
// samples of whatever lies before the channel and the one that starts too
// late the first samples of what follows it. A junction is a jump well above
// any the channel makes nearby, in the channel's own values (floats near 0
// spread far apart as integers).
MotecStep judge_by_ends(const Reading& as_is, const Reading& other, std::uint64_t j, bool lost, std::uint64_t count) {
    constexpr double kClear = 4;
    constexpr std::uint64_t kNear = 64;
    // A reading in subnormal floats (whole units read late) has no scale to
    // measure a junction against.
    const auto subnormal_in = [](const Reading& r, std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < std::min(hi, r.n); ++i)
            if (r.subnormal(i)) return true;
        return false;
    };
    const auto junction_at_head = [&](const Reading& r, const Reading& truth) {
        if (r.n <= j + 1 || truth.n < 2) return false;
        if (subnormal_in(truth, 0, kNear + 1) || subnormal_in(r, j - 1, j + 1)) return false;
        return r.step(j) > kClear * (r.grain() + truth.largest_step(1, kNear + 1));
    };
    const auto junction_at_tail = [&](const Reading& r) {
        if (r.n < count || count <= j + 2) return false;
        const std::uint64_t at = count - j;
        // A channel that closes with a few zeros is measured before them.
        std::uint64_t z = at;
        while (z > 1 && at - z < 16 && r.value(z - 1) == 0) --z;
        if (at - z >= 16) z = at;
        if (subnormal_in(r, z > kNear ? z - kNear - 1 : 0, at + 1)) return false;
        return r.step(at) > kClear * (r.grain() + r.largest_step(z > kNear ? z - kNear : 1, z));
    };
    if (lost) {
        // The other reading starts early: a junction at its head shows this
        // channel's start in step, though the loss may still lie inside it.
        // A junction at the tail of the as-is reading, which then runs into
        // the next channel, shows its end shifted, unless the channel itself
        // ends with a jump (loggers often write a last sample of 0): the head
        // is the surer witness.
        const bool head_in_step = junction_at_head(other, as_is), tail_shifted = junction_at_tail(as_is);
        if (head_in_step) return MotecStep::HeadInStep;
        if (tail_shifted) return MotecStep::TailShifted;
        return MotecStep::Unknown;
    }
    // Bytes added: the other reading starts late and runs into the next
    // channel only when this one is in step to its end; the as-is reading
    // takes in what lies before it only when its start is shifted. Zeros
    // past the junction may as well be the channel's own closing zeros.
    bool closing_zeros = other.n >= count;
    for (std::uint64_t i = count > j ? count - j : 0; closing_zeros && i < count; ++i) closing_zeros = other.value(i) == 0;
    const bool in_step = !closing_zeros && junction_at_tail(other), shifted = junction_at_head(as_is, other);
    if (in_step && !shifted) return MotecStep::InStep;
    if (shifted && !in_step) return MotecStep::Shifted;
    return MotecStep::Unknown;
}

// Integers read out of step carry a neighbour's low byte in their high one:
// a channel of small values (a gear, a lap count, error flags) becomes one of
// multiples of 256, though both move alike and at few samples, too few to
// vote. The reading that fits in a signed byte is taken for the one in step;
// this only settles places the other verdicts leave alike. A byte added
// where a channel holds still reads as one sample off the line of both its
// neighbours, which any place of the damage explains as well: a reading
// with such a sample is not taken for the one in step.
MotecStep judge_by_size(const Reading& as_is, const Reading& other) {
    if (as_is.s->is_float || std::min(as_is.n, other.n) < 16) return MotecStep::Unknown;
    const auto fits_a_byte = [](const Reading& r) {
        for (std::uint64_t i = 0; i < r.n; ++i)
            if (r.key(i) < -128 || r.key(i) > 127) return false;
        return true;
    };
    const auto lone_sample = [](const Reading& r) {
        for (std::uint64_t i = 0; i < r.n; ++i) {
            const double before = r.key(i > 0 ? i - 1 : i + 1), after = r.key(i + 1 < r.n ? i + 1 : i - 1);
            if (r.key(i) < std::min(before, after) || r.key(i) > std::max(before, after)) return true;
        }
        return false;
    };
    const bool a = fits_a_byte(as_is), b = fits_a_byte(other);
    if (a == b || leaps_together(as_is, other)) return MotecStep::Unknown;
    if (a) return lone_sample(as_is) ? MotecStep::Unknown : MotecStep::InStep;
    return MotecStep::Shifted;
}

// Whether the end of a reading stays in the line of the rest: its last `j`
// + 1 samples jump no more than it did just before, its last stretch no more
// than over a longer stretch before that, and its values there stay near
// the range it covered until then. A channel read out of step from some
// sample on breaks one of these even where it held still. A channel read
// out of step only in its last sample or two may still pass.
bool end_in_line(Reading r, std::uint64_t j) {
    constexpr double kClear = 4;
    // Loggers often close a channel with zeros: those stay in line.
    while (r.n > 0 && r.value(r.n - 1) == 0) --r.n;
    const std::uint64_t n = r.n;
    if (n < 4) return true;
    for (std::uint64_t i = 0; i < n; ++i)
        if (!std::isfinite(r.value(i))) return false;
    const auto near_before = [](std::uint64_t at, std::uint64_t span) { return at > span ? at - span : 1; };
    if (n > j + 2) {
        const std::uint64_t from = n - j - 1;
        if (r.largest_step(from, n) > kClear * (r.grain() + r.largest_step(near_before(from, 64), from))) return false;
    }
    const std::uint64_t tail = std::min<std::uint64_t>(128, n / 4), from = n - tail;
    if (r.largest_step(from, n) > kClear * (r.grain() + r.largest_step(near_before(from, 2048), from))) return false;
    const std::uint64_t last = std::min<std::uint64_t>(4096, n / 4), until = n - last;
    double lo = r.value(0), hi = lo;
    for (std::uint64_t i = 1; i < until; ++i) lo = std::min(lo, r.value(i)), hi = std::max(hi, r.value(i));
    const double margin = kClear * (hi - lo + r.grain());
    for (std::uint64_t i = until; i < n; ++i)
        if (r.value(i) < lo - margin || r.value(i) > hi + margin) return false;
    return true;
}

// The places of the damage a verdict allows, as a range of states (see below).
std::pair<std::size_t, std::size_t> allowed_states(MotecStep step, std::size_t i, std::size_t n) {
    switch (step) {
    case MotecStep::InStep: return {2 * i + 2, 2 * n};
    case MotecStep::Shifted: return {0, 2 * i + 1};
    case MotecStep::Broken: return {2 * i + 1, 2 * i + 1};
    case MotecStep::HeadInStep: return {2 * i + 1, 2 * n};
    case MotecStep::TailShifted: return {0, 2 * i + 1};
    case MotecStep::Unknown: break;
    }
    return {0, 2 * n};
}

} // namespace

MotecDamage motec_locate_damage(ByteSpan file, std::span<const MotecSpan> spans, std::int64_t shift) {
    const std::size_t n = spans.size();
    MotecDamage out;
    out.steps.assign(n, MotecStep::Unknown);
    out.trusted.assign(n, false);
    if (shift == 0) {
        out.trusted.assign(n, true);
        out.after_all = true;
        return out;
    }
    const std::uint64_t len = file.size();
    const std::uint64_t k = std::uint64_t(shift < 0 ? -shift : shift);
    const auto samples_from = [&](const MotecSpan& s, std::uint64_t at) -> std::uint64_t {
        return at < len ? std::min(s.count, (len - at) / s.width) : 0;
    };
    // Tie-breakers, see judge_by_size; and whether both readings hold the
    // same bytes (a channel that holds still), so that whichever side of
    // the damage it lies on it reads the same.
    std::vector<MotecStep> by_size(n, MotecStep::Unknown);
    std::vector<bool> same(n, false);
    // Read in step up to its last sample: the reading a few bytes late runs
    // into the next channel there, or see below.
    std::vector<bool> end_in_step(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const MotecSpan& s = spans[i];
        if (s.width != 2 && s.width != 4) continue;
        if (shift < 0 && s.offset < k) continue;
        const std::uint64_t alt = shift < 0 ? s.offset - k : s.offset + k;
        const Reading as_is{file, &s, s.offset, samples_from(s, s.offset)};
        const Reading other{file, &s, alt, samples_from(s, alt)};
        // Within a sample the bytes regroup and every sample tells; a shift
        // by whole samples, or a channel that holds one value, only shows at
        // its ends.
        const std::uint64_t j = (k + s.width - 1) / s.width;
        out.steps[i] = k % s.width ? judge_by_samples(as_is, other) : MotecStep::Unknown;
        if (s.is_float && k % s.width && out.steps[i] != MotecStep::Broken && out.steps[i] != MotecStep::Shifted &&
            leaps_together(as_is, other))
            out.steps[i] = MotecStep::Broken;
        if (out.steps[i] == MotecStep::Unknown) {
            out.steps[i] = judge_by_ends(as_is, other, j, shift < 0, s.count);
            end_in_step[i] = out.steps[i] == MotecStep::InStep;
        }
        if (out.steps[i] == MotecStep::Unknown && k % s.width) {
            // In step by its size, a channel is so to its last sample but
            // where it holds 0 to its end, which reads the same either way.
            by_size[i] = judge_by_size(as_is, other);
            end_in_step[i] = by_size[i] == MotecStep::InStep;
        }
        same[i] = as_is.n == s.count && other.n == s.count &&
                  std::memcmp(file.data() + s.offset, file.data() + alt, s.count * s.width) == 0;
    }

    // Where the damage lies: state 2i is just before span i, 2i + 1 inside it,
    // 2n after every span. Each verdict rules some states out; the damage is
    // put where the fewest verdicts disagree, so one channel misjudged among
    // many does not move it. Bytes cut from the end or added after it touch
    // no sample, so where no channel reads out of step that is where it is:
    // a channel is left out only when a verdict says the damage reached it.
    // Otherwise, among the places the verdicts allow alike, the earliest, so
    // that nothing they leave in doubt is shown.
    const std::size_t states = 2 * n + 1;
    std::vector<int> cost(states, 0), size_cost(states, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [lo, hi] = allowed_states(out.steps[i], i, n);
        const auto [size_lo, size_hi] = allowed_states(by_size[i], i, n);
        for (std::size_t st = 0; st < states; ++st) {
            cost[st] += st < lo || st > hi;
            size_cost[st] += st < size_lo || st > size_hi;
        }
    }
    // Among the places the verdicts allow alike, those the sizes of the
    // channels that held still too long to vote allow best.
    const int least = *std::min_element(cost.begin(), cost.end());
    int least_size = std::numeric_limits<int>::max();
    for (std::size_t st = 0; st < states; ++st)
        if (cost[st] == least) least_size = std::min(least_size, size_cost[st]);
    std::size_t at = states, last = 0;  // the earliest and the latest of them
    for (std::size_t st = 0; st < states; ++st)
        if (cost[st] == least && size_cost[st] == least_size) at = std::min(at, st), last = st;
    // Bytes past the last sample that carry on the last channel's line are
    // its own samples, pushed out by bytes added inside it, not bytes
    // appended to the log.
    bool pushed_out = false;
    if (shift > 0 && n && out.steps[n - 1] == MotecStep::Unknown) {
        const MotecSpan& s = spans[n - 1];
        const std::uint64_t end = s.offset + s.count * s.width;
        if (end < len && std::any_of(file.begin() + std::ptrdiff_t(end), file.end(), [](std::uint8_t b) { return b != 0; })) {
            const Reading other{file, &s, s.offset + k, samples_from(s, s.offset + k)};
            pushed_out = s.count >= 16 && other.n == s.count && end_in_line(other, (k + s.width - 1) / s.width);
        }
    }
    if (cost[2 * n] == least && !pushed_out) at = last = 2 * n;
    out.after_all = at == 2 * n;
    // A channel whose samples read shifted is never shown; a jump at its end
    // alone proves nothing against it when the damage lies further on.
    for (std::size_t i = 0; i < n; ++i)
        out.trusted[i] = 2 * i + 2 <= at && out.steps[i] != MotecStep::Shifted && out.steps[i] != MotecStep::Broken;
    // The damage may lie in the last samples of the channel just before it,
    // too few to outvote the rest, or in a stretch where it holds still and
    // no sample votes: then its end must stay in its line, or it is not
    // trusted either.
    // Not needed when the damage was seen to lie inside a later channel,
    // whose start then reads in step, nor when the channel's own end was
    // seen to read in step (a channel of zeros but for one blip would not
    // stay in line once its closing zeros are set aside).
    for (std::size_t i = at % 2 ? 0 : std::min(n, at / 2 + 1); i-- > 0;) {
        if (!out.trusted[i]) continue;
        if (end_in_step[i]) break;
        const MotecSpan& s = spans[i];
        out.trusted[i] = end_in_line(Reading{file, &s, s.offset, samples_from(s, s.offset)}, (k + s.width - 1) / s.width);
        break;
    }
    for (std::size_t i = 0; i < n && 2 * i + 2 <= at; ++i)
        if (out.trusted[i]) out.last_before = i;
    for (std::size_t i = at / 2; i < n; ++i)
        if (allowed_states(out.steps[i], i, n).second <= 2 * i + 1) {
            out.first_after = i;
            break;
        }
    // A channel whose two readings hold the same bytes shows what it held
    // whether the damage lies before, inside or after it: one that some
    // place left alike puts before the damage is kept, as long as every
    // channel before it is, so that nothing is shown past the first channel
    // left out.
    for (std::size_t i = 0; i < n && 2 * i + 2 <= last && (out.trusted[i] || same[i]); ++i) out.trusted[i] = true;
    return out;
}

} // namespace vorn
