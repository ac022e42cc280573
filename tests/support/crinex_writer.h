#pragma once
// A small Compact RINEX (Hatanaka) encoder for tests and benchmarks, written
// from the format's rules independently of the program's decoder, with the
// RINEX text that decoding must give back. Values are in thousandths.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vorn::test::crx {

struct Sat {
    std::string code;                                 // "G05"
    std::vector<std::optional<std::int64_t>> values;  // one per observation type
};

struct Epoch {
    int year = 2024, month = 1, day = 1, hour = 0, minute = 0;
    double second = 0;
    int flag = 0;
    std::vector<Sat> sats;
    std::vector<std::string> records;          // special records of an event (flag > 1)
    std::optional<std::int64_t> clock;         // receiver clock offset, thousandths of ns
};

struct Encoded {
    std::string crx;   // Compact RINEX text
    std::string rnx;   // the RINEX text decoding must give
};

// A header record without its line end, and the same as a line.
inline std::string header_record(const std::string& content, const std::string& label) {
    return fmt::format("{:<60}{}", content, label);
}
inline std::string header_line(const std::string& content, const std::string& label) {
    return header_record(content, label) + "\n";
}

inline std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The encoder's side of one field: the inverse of the decoder's sums.
class FieldEncoder {
public:
    explicit FieldEncoder(int order = 3) : order_(order) {}
    std::string next(std::optional<std::int64_t> v) {
        if (!v) {
            active_ = false;  // a gap breaks the arc: the next value restarts it
            return "";
        }
        if (!active_) {
            active_ = true;
            last_ = *v;
            count_ = 0;
            for (auto& s : slots_) s = 0;
            return fmt::format("{}&{}", order_, *v);
        }
        ++count_;
        const int n = count_ < order_ ? count_ : order_;
        std::int64_t fresh[10] = {};
        fresh[1] = *v - last_;
        for (int i = 1; i < n; ++i) fresh[i + 1] = fresh[i] - slots_[i];
        for (int i = 1; i <= n; ++i) slots_[i] = fresh[i];
        last_ = *v;
        return fmt::format("{}", fresh[n]);
    }

private:
    int order_;
    bool active_ = false;
    std::int64_t last_ = 0;
    int count_ = 0;
    std::int64_t slots_[10] = {};
};

// Change text turning `prev` into `now` (positions past `now` blanked).
inline std::string text_change(const std::string& prev, const std::string& now) {
    std::string c;
    const std::size_t len = std::max(prev.size(), now.size());
    for (std::size_t i = 0; i < len; ++i) {
        const char p = i < prev.size() ? prev[i] : ' ';
        const char n = i < now.size() ? now[i] : ' ';
        c += p == n ? ' ' : n == ' ' ? '&' : n;
    }
    return trim_right(c);
}

inline std::string value_text(std::optional<std::int64_t> v) {
    return v ? fmt::format("{:14.3f}  ", double(*v) / 1000.0) : std::string(16, ' ');
}

// `generation` 1 gives RINEX 2 text inside, 3 gives RINEX 3. `types` are the
// header's observation types (for generation 3, the GPS ones; every system
// letter of the satellites gets the same list). `indicators` appends a
// loss-of-lock/strength text after the fields, which decoding ignores.
// `reset_every` n > 0 starts everything again every n observation epochs: a
// full epoch line and a new arc for every field, as encoders can be told to.
inline Encoded encode(int generation, const std::vector<std::string>& types, const std::vector<Epoch>& epochs,
                      bool indicators = false, int reset_every = 0) {
    Encoded e;
    e.crx = generation == 1 ? header_line("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE")
                            : header_line("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE");
    e.crx += header_line("test encoder                            15-Dec-26 07:00", "CRINEX PROG / DATE");
    std::string head;
    if (generation == 1) {
        head += header_line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
        head += header_line("  4027881.8478   306998.2610  4919498.9914", "APPROX POSITION XYZ");
        for (std::size_t i = 0; i < types.size(); i += 9) {
            std::string l = i == 0 ? fmt::format("{:6}", types.size()) : std::string(6, ' ');
            for (std::size_t k = i; k < std::min(types.size(), i + 9); ++k) l += fmt::format("    {:>2}", types[k]);
            head += header_line(l, "# / TYPES OF OBSERV");
        }
    } else {
        head += header_line("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
        head += header_line("  4027881.8478   306998.2610  4919498.9914", "APPROX POSITION XYZ");
        std::map<char, bool> systems;
        for (const Epoch& ep : epochs)
            for (const Sat& s : ep.sats) systems[s.code[0]] = true;
        if (systems.empty()) systems['G'] = true;
        for (const auto& [sys, unused] : systems) {
            for (std::size_t i = 0; i < types.size(); i += 13) {
                std::string l = i == 0 ? fmt::format("{}  {:3}", sys, types.size()) : std::string(6, ' ');
                for (std::size_t k = i; k < std::min(types.size(), i + 13); ++k) l += " " + types[k];
                head += header_line(l, "SYS / # / OBS TYPES");
            }
        }
    }
    head += header_line("", "END OF HEADER");
    e.crx += head;
    e.rnx += head;

    std::map<std::string, std::vector<FieldEncoder>> fields;
    FieldEncoder clock;
    std::string prev_epoch;
    int observed = 0;
    for (const Epoch& ep : epochs) {
        if (ep.flag <= 1 && reset_every > 0 && observed++ > 0 && (observed - 1) % reset_every == 0) {
            prev_epoch.clear();
            fields.clear();
            clock = FieldEncoder();
        }
        const std::size_t n = ep.flag > 1 ? ep.records.size() : ep.sats.size();
        std::string line;
        if (generation == 1)
            line = fmt::format(" {:02} {:2} {:2} {:2} {:2}{:11.7f}  {}{:3}", ep.year % 100, ep.month, ep.day, ep.hour,
                               ep.minute, ep.second, ep.flag, n);
        else
            line = fmt::format("> {:04} {:02} {:02} {:02} {:02}{:11.7f}  {}{:3}", ep.year, ep.month, ep.day, ep.hour,
                               ep.minute, ep.second, ep.flag, n);
        std::string codes;
        for (const Sat& s : ep.sats) codes += s.code;
        const std::string full = generation == 1 ? line + codes : line + "      " + codes;
        if (prev_epoch.empty())
            e.crx += (generation == 1 ? "&" + full.substr(1) : full) + "\n";
        else
            e.crx += text_change(prev_epoch, full) + "\n";
        prev_epoch = full;
        if (ep.flag > 1) {
            e.rnx += trim_right(line) + "\n";
            for (const std::string& r : ep.records) {
                e.crx += r + "\n";
                e.rnx += r + "\n";
            }
            continue;
        }
        e.crx += clock.next(ep.clock) + "\n";
        if (generation == 1) {
            for (std::size_t i = 0; i < ep.sats.size(); i += 12) {
                std::string l = i == 0 ? line : std::string(32, ' ');
                for (std::size_t k = i; k < std::min(ep.sats.size(), i + 12); ++k) l += ep.sats[k].code;
                e.rnx += trim_right(l) + "\n";
            }
        } else {
            e.rnx += trim_right(line) + "\n";
        }
        for (const Sat& s : ep.sats) {
            auto& enc = fields[s.code];
            enc.resize(types.size());
            std::string l;
            for (std::size_t k = 0; k < types.size(); ++k) {
                if (k > 0) l += ' ';
                l += enc[k].next(k < s.values.size() ? s.values[k] : std::nullopt);
            }
            // The indicator text follows the last type's field after one blank.
            l = indicators ? l + " 1  5" : trim_right(l);
            e.crx += l + "\n";
            if (generation == 1) {
                for (std::size_t k = 0; k < types.size(); k += 5) {
                    std::string r;
                    for (std::size_t j = k; j < std::min(types.size(), k + 5); ++j)
                        r += value_text(j < s.values.size() ? s.values[j] : std::nullopt);
                    e.rnx += trim_right(r) + "\n";
                }
            } else {
                std::string r = s.code;
                for (std::size_t k = 0; k < types.size(); ++k)
                    r += value_text(k < s.values.size() ? s.values[k] : std::nullopt);
                e.rnx += trim_right(r) + "\n";
            }
        }
    }
    return e;
}

} // namespace vorn::test::crx
