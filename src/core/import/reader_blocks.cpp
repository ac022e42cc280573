/*
 * Repairs the time stamps of imported rows, builds channel lists from decoded columns and words
 * the partial-import notices. Stamps are edited in place: repair_clock_jumps takes its step from
 * typical_clock_step and closes the long jumps, but leaves missing stamps and shorter backward
 * steps as they are, which fill_unordered_stamps can then settle with a step its caller supplies.
 * Differences and products of stamps are computed in 128 bits and clamped on the way back, so
 * extreme input cannot overflow. The channel builders take their lists by value and move the
 * contents out.
 */
#include "core/import/reader_blocks.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "base/i18n.h"

namespace vorn {
namespace {

constexpr std::int64_t kOneHourUs = 3'600'000'000;
constexpr std::int64_t kThirtyDaysUs = 2'592'000'000'000;
constexpr std::int64_t kDefaultStepUs = 10'000;

using Wide = __int128;

// Stamps move by sums of jumps; a hostile file could push them past 64 bits.
std::int64_t saturate(Wide v) {
    // The lower bound sits one above the minimum, so a clamped stamp can neither turn into a
    // missing row nor overflow when fill_unordered_stamps negates it.
    constexpr Wide lo = std::numeric_limits<std::int64_t>::min() + 1;  // never kNoStamp
    constexpr Wide hi = std::numeric_limits<std::int64_t>::max();
    return std::int64_t(std::clamp(v, lo, hi));
}

Wide abs_wide(Wide v) { return v < 0 ? -v : v; }

} // namespace

std::int64_t typical_clock_step(std::span<const std::int64_t> stamps) {
    std::vector<std::int64_t> steps;
    // Rows without a stamp are stepped over, so the gap around them counts as one step: 0,
    // missing, 20000 yields a single step of 20000.
    std::int64_t prev = kNoStamp;
    for (std::int64_t s : stamps) {
        if (s == kNoStamp) continue;
        if (prev != kNoStamp) {
            const Wide d = Wide(s) - prev;
            // The narrowing loses nothing, since the magnitude was just found to be under an hour.
            if (abs_wide(d) < kOneHourUs) steps.push_back(std::int64_t(d));
        }
        prev = s;
    }
    if (steps.empty()) return kDefaultStepUs;
    // Steps 10, 10, 20, 30 give index 2, hence 20. The selection below only partly sorts the list,
    // which keeps the cost linear.
    auto mid = steps.begin() + steps.size() / 2;  // the upper median for an even count
    std::nth_element(steps.begin(), mid, steps.end());
    return *mid;
}

void repair_clock_jumps(std::span<std::int64_t> stamps) {
    std::size_t present = 0;
    for (std::int64_t s : stamps) present += s != kNoStamp;
    if (present < 2) return;
    // Taken before any row moves. The jumps cannot distort it, because steps of an hour or more
    // are left out of the median.
    const std::int64_t typical = typical_clock_step(stamps);

    // Walking back from the last pair, every row up to the earlier row of a
    // jump moves by (jump − typical). Rows before several jumps move by the
    // sum, and since both rows of an earlier pair have moved together, each
    // jump measures the same on moved rows as on the original ones.
    Wide shift = 0;
    std::int64_t later = kNoStamp;  // original stamp of the next present row
    for (std::size_t i = stamps.size(); i-- > 0;) {
        const std::int64_t s = stamps[i];
        if (s == kNoStamp) continue;
        if (later != kNoStamp) {
            // With a typical step of 10000 and stamps 0, 10000, X, X+10000, where X is 40 days,
            // the jump X−10000 sets shift to X−20000. The first two rows become X−20000 and
            // X−10000, one step before X. A backward jump gives a negative shift and closes the
            // same way.
            const Wide jump = Wide(later) - s;
            if (abs_wide(jump) > kThirtyDaysUs) shift += jump - typical;
        }
        later = s;
        if (shift != 0) stamps[i] = saturate(s + shift);
    }
}

std::size_t fill_unordered_stamps(std::span<std::int64_t> stamps, std::int64_t step) {
    const std::size_t n = stamps.size();
    std::size_t present = 0;
    bool ordered = true;
    std::int64_t last = kNoStamp;
    for (std::size_t i = 0; i < n; ++i) {
        if (stamps[i] == kNoStamp) continue;
        ++present;
        // Equal neighbours still count as ordered, so repeated stamps alone cause no change.
        if (last != kNoStamp && stamps[i] < last) ordered = false;
        last = stamps[i];
    }
    if (present == 0 || (ordered && present == n)) return 0;  // the usual file: nothing to do

    std::vector<char> kept(n, 0);
    if (ordered) {
        for (std::size_t i = 0; i < n; ++i) kept[i] = stamps[i] != kNoStamp;
    } else {
        // Longest non-decreasing subsequence of the present stamps (patience
        // sorting, n log n): the fewest rows to re-time. It is built from the
        // last row back, as the longest non-increasing run of the reversed
        // list, so that between two equally long choices the earlier stamps
        // are trusted and the one that steps back is the one re-timed.
        std::vector<std::int64_t> tail_value;  // negated stamps, ascending
        std::vector<std::size_t> tail_row, after(n, SIZE_MAX);
        for (std::size_t i = n; i-- > 0;) {
            if (stamps[i] == kNoStamp) continue;
            const std::int64_t key = -stamps[i];  // kNoStamp is the only stamp without a negation
            // upper_bound places an equal key after its twin, so duplicates extend a run instead
            // of replacing each other. For 10, 30, 20, 40 the keys arrive as −40, −20, −30, −10;
            // −30 replaces −20, and the chain keeps 10, 30, 40.
            const std::size_t k = std::size_t(std::upper_bound(tail_value.begin(), tail_value.end(), key) -
                                              tail_value.begin());
            // Links this row to the following row of the best run it can start; k is the length of
            // that run without it.
            after[i] = k > 0 ? tail_row[k - 1] : SIZE_MAX;
            if (k == tail_value.size()) {
                tail_value.push_back(key);
                tail_row.push_back(i);
            } else {
                tail_value[k] = key;
                tail_row[k] = i;
            }
        }
        // The last tail is the first row of the longest run. It exists because an unordered list
        // has at least two present stamps.
        for (std::size_t i = tail_row.back(); i != SIZE_MAX; i = after[i]) kept[i] = 1;
    }

    // A negative step would make the extrapolated stamps decrease and break the promised order.
    step = std::max<std::int64_t>(step, 0);
    std::size_t changed = 0;
    std::size_t prev = SIZE_MAX;  // last kept row
    std::size_t i = 0;
    while (i < n) {
        if (kept[i]) {
            prev = i++;
            continue;
        }
        std::size_t next = i;
        while (next < n && !kept[next]) ++next;
        for (std::size_t r = i; r < next; ++r) {
            Wide v;
            if (prev != SIZE_MAX && next < n) {
                // Both ends are kept rows, so b is at least a and the results rise between them:
                // the re-timed row between 30 and 40 gets 35.
                const Wide a = stamps[prev], b = stamps[next];
                v = a + (b - a) * Wide(r - prev) / Wide(next - prev);
            } else if (prev != SIZE_MAX) {
                v = Wide(stamps[prev]) + Wide(step) * Wide(r - prev);
            } else {
                // At least one row is kept, so next is a valid row here. A first kept stamp of 100
                // at row 2 with step 10 gives rows 0 and 1 the stamps 80 and 90.
                v = Wide(stamps[next]) - Wide(step) * Wide(next - r);
            }
            stamps[r] = saturate(v);
            ++changed;
        }
        i = next;
    }
    return changed;
}

std::vector<Channel> new_csv_channels_from_names(std::vector<std::string> names) {
    std::vector<Channel> out(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) out[i].name = std::move(names[i]);
    return out;
}

std::vector<std::string> wintax_channel_entries(std::span<const std::uint8_t> table, std::size_t record_size) {
    std::vector<std::string> names;
    if (record_size == 0) return names;
    names.reserve(table.size() / record_size);
    // The offset advances only past a whole record, so the unsigned subtraction cannot wrap. A
    // 70-byte table with 32-byte records gives two names and ignores the last 6 bytes.
    for (std::size_t at = 0; record_size <= table.size() - at; at += record_size) {
        const std::size_t width = std::min<std::size_t>(16, record_size);
        const auto* first = reinterpret_cast<const char*>(table.data() + at);
        std::size_t len = 0;
        while (len < width && first[len] != '\0') ++len;
        const std::string decoded = lossy_utf8(std::string_view(first, len));
        // A blank record still adds an empty name, so the name index stays equal to the record
        // index.
        names.emplace_back(trim_unicode_space(decoded));
    }
    return names;
}

std::vector<Channel> zip_wintax_channels(std::vector<std::string> names, std::vector<std::vector<double>> values,
                                         std::vector<std::vector<double>> times) {
    const std::size_t n = std::min({names.size(), values.size(), times.size()});
    std::vector<Channel> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].name = std::move(names[i]);
        out[i].values = std::move(values[i]);
        out[i].time = std::move(times[i]);
    }
    return out;
}

std::vector<Channel> relabel_gopro_channels(std::vector<Channel> channels, double offset_s,
                                            std::optional<double> epoch_utc, std::optional<double> start_utc) {
    std::vector<Channel> out;
    out.reserve(channels.size());
    for (Channel& ch : channels) {
        if (!ch.time) continue;
        ch.name = "GoPro:" + ch.name;
        for (double& t : *ch.time) {
            // With epoch 1000, start 990 and offset 2, t = 5 becomes 1000 + 3 − 990 = 13. If
            // either clock is missing it becomes 3.
            t = epoch_utc && start_utc ? *epoch_utc + (t - offset_s) - *start_utc : t - offset_s;
        }
        ch.formula.reset();
        out.push_back(std::move(ch));
    }
    return out;
}

std::string cut_last_line_notice(std::size_t values, std::size_t columns) {
    // The format is chosen at run time by language, hence fmt::runtime; both texts must take the
    // same arguments in the same order.
    return fmt::format(fmt::runtime(tr("Import partiel : dernière ligne coupée ({} valeur(s) sur {}), ignorée — "
                                       "fichier tronqué.",
                                       "Partial import: last line cut short ({} of {} values), left out — "
                                       "truncated file.")),
                       values, columns);
}

std::string cut_last_value_notice(std::string_view column) {
    return fmt::format(fmt::runtime(tr("Import partiel : la dernière ligne s'arrête après sa dernière virgule, sans fin "
                                       "de ligne : sa valeur « {} » manque (fichier peut-être tronqué).",
                                       "Partial import: the last line stops just after its last comma, without its "
                                       "line end: its value \"{}\" is missing (the file may be truncated).")),
                       column);
}

std::string damaged_lines_notice(std::size_t lines, std::size_t values) {
    if (lines == 1)
        return fmt::format(fmt::runtime(tr("Import partiel : 1 ligne abîmée ignorée (nombre de valeurs différent des "
                                           "{} des autres lignes).",
                                           "Partial import: 1 damaged line left out (a number of values other than "
                                           "the {} of the other lines).")),
                           values);
    return fmt::format(fmt::runtime(tr("Import partiel : {} lignes abîmées ignorées (nombre de valeurs différent des "
                                       "{} des autres lignes).",
                                       "Partial import: {} damaged lines left out (a number of values other than "
                                       "the {} of the other lines).")),
                       lines, values);
}

} // namespace vorn
