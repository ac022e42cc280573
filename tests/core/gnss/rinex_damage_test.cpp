// Damaged RINEX 2, RINEX 3 and Compact RINEX texts: a line lost, a line
// twice, the text cut inside a line, at every line of small station files.
// Whatever the damage, every value read is the intact file's value for that
// satellite and epoch, the epochs away from the damage are kept, and the
// damage is said in one note.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/gnss/archive.h"
#include "core/gnss/crinex.h"
#include "core/gnss/rinex_obs.h"
#include "support/gzip.h"
#include "base/numbers.h"
#include "gnss_text.h"

// Test files are compiled in batches: a namespace of its own keeps these
// names apart.
namespace vorn::gnss::damage_test {
namespace {

using namespace test::gnss;
using test::crx::Epoch;
using test::crx::Sat;

constexpr double kNoon = 1710072000.0;  // 2024-03-10 12:00:00

// A pseudorange that moves smoothly with time: metres.
double range(int prn, double t) { return 20000000.0 + prn * 123456.789 + 512.25 * t + 0.75 * t * t; }

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at + 1));
        at = nl + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < lines.size(); ++i) out += lines[i];
    return out;
}

// The index of the first line after "END OF HEADER".
std::size_t body_start(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("END OF HEADER") != std::string::npos) return i + 1;
    return lines.size();
}

using Values = std::map<std::pair<double, int>, SatObs>;

Values values_of(const std::vector<ObsEpoch>& epochs) {
    Values v;
    for (const ObsEpoch& e : epochs)
        for (const SatObs& s : e.sats) v[{e.t, s.prn}] = s;
    return v;
}

struct Damage {
    std::string what;
    std::string text;
    std::vector<double> must_keep;  // epoch times that must still be read
};

// The three kinds of damage at line `i` of `lines`; `epoch_of[i]` is the
// index of the epoch line `i` belongs to (that of the line itself for an
// epoch line, -1 before the first), `is_epoch[i]` whether it is one.
std::vector<Damage> damages_at(const std::vector<std::string>& lines, std::size_t i, const std::vector<int>& epoch_of,
                               const std::vector<bool>& is_epoch, const std::vector<double>& times, int keep_lost,
                               int keep_twice) {
    auto before = [&](int n) {
        std::vector<double> t;
        for (int k = 0; k < n && k < int(times.size()); ++k) t.push_back(times[std::size_t(k)]);
        return t;
    };
    const int e = epoch_of[i];
    std::vector<Damage> out;
    out.push_back({fmt::format("line {} lost", i + 1), join(lines, 0, i) + join(lines, i + 1, lines.size()),
                   before(e - keep_lost)});
    out.push_back({fmt::format("line {} twice", i + 1), join(lines, 0, i + 1) + join(lines, i, lines.size()),
                   before(e - keep_twice)});
    const std::string& l = lines[i];
    if (l.size() > 2)
        out.push_back({fmt::format("cut inside line {}", i + 1), join(lines, 0, i) + l.substr(0, (l.size() - 1) / 2),
                       before(is_epoch[i] ? e : e - 1)});
    return out;
}

// Reads a damaged text and holds it to the intact reading.
void expect_held(const Damage& d, const Values& intact, std::size_t intact_epochs, bool compact, int generation) {
    SCOPED_TRACE(d.what);
    std::string text = d.text;
    std::optional<Msg> crx_note;
    if (compact) {
        CrinexStats stats;
        auto r = generation == 1 ? decode_crinex_v1(d.text, &stats) : decode_crinex_v3(d.text, &stats);
        ASSERT_TRUE(r.ok()) << r.error().text();
        crx_note = crinex_damage_note(stats, "base.crx");
        text = std::move(r).value();
    }
    auto r = parse_rinex_obs(text, -kInf, kInf);
    ASSERT_TRUE(r.ok()) << r.error().text();
    const Values got = values_of(r->epochs);
    for (const auto& [key, s] : got) {
        const auto it = intact.find(key);
        ASSERT_NE(it, intact.end()) << "t=" << key.first << " prn=" << key.second;
        EXPECT_EQ(s.p1, it->second.p1) << "t=" << key.first << " prn=" << key.second;
        EXPECT_EQ(s.p2, it->second.p2) << "t=" << key.first << " prn=" << key.second;
    }
    std::map<double, std::size_t> kept;
    for (const ObsEpoch& e : r->epochs) kept[e.t] = e.sats.size();
    for (double t : d.must_keep) EXPECT_TRUE(kept.count(t)) << "epoch " << t - kNoon << " s lost";
    // Nothing lost goes unsaid.
    const bool whole = got.size() == intact.size() && r->epochs.size() == intact_epochs;
    EXPECT_TRUE(whole || crx_note || obs_damage_note(r->damage));
}

// ---- RINEX 3 -------------------------------------------------------------

const std::vector<std::string> kTypes3 = {"C1C", "L1C", "S1C", "C2W", "L2W", "C2X"};

// Twelve 1 Hz epochs of six to eight satellites, one of them Galileo; G18
// rises at the fifth epoch, G26 sets after the ninth.
std::string rinex3_station(std::vector<double>* times = nullptr) {
    std::string text = obs3_header(kTypes3);
    for (int e = 0; e < 12; ++e) {
        std::vector<int> prns = {5, 8, 12, 15, 21};
        if (e >= 4) prns.push_back(18);
        if (e < 9) prns.push_back(26);
        std::sort(prns.begin(), prns.end());
        std::string sats;
        for (int prn : prns) {
            const double p = range(prn, e);
            sats += obs_values(fmt::format("G{:02}", prn), {p, p / 0.19, 45.0, p + 3.5, p / 0.24, p + 3.75});
        }
        sats += obs_values("E11", {range(11, e) + 2000, 1.0, 40.0});
        text += obs3_epoch(0, e, 0, int(prns.size()) + 1) + sats;
        if (times) times->push_back(kNoon + e);
    }
    return text;
}

// Which epoch each line belongs to.
void epochs_of_lines(const std::vector<std::string>& lines, bool (*is_epoch_line)(const std::string&),
                     std::vector<int>& epoch_of, std::vector<bool>& is_epoch) {
    int e = -1;
    const std::size_t body = body_start(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool epoch = i >= body && is_epoch_line(lines[i]);
        if (epoch) ++e;
        epoch_of.push_back(e);
        is_epoch.push_back(epoch);
    }
}

bool v3_epoch(const std::string& l) { return !l.empty() && l[0] == '>'; }
bool v2_epoch(const std::string& l) { return l.starts_with(" 24  3 10"); }

class RinexDamage : public ::testing::Test {
protected:
    void SetUp() override { set_language(1); }
    void TearDown() override { set_language(0); }
};

TEST_F(RinexDamage, Version3AtEveryLine) {
    std::vector<double> times;
    const std::string text = rinex3_station(&times);
    auto intact = parse_rinex_obs(text, -kInf, kInf);
    ASSERT_TRUE(intact.ok());
    ASSERT_EQ(intact->epochs.size(), 12u);
    EXPECT_FALSE(intact->damage.any());
    const Values ref = values_of(intact->epochs);
    const auto lines = split_lines(text);
    std::vector<int> epoch_of;
    std::vector<bool> is_epoch;
    epochs_of_lines(lines, v3_epoch, epoch_of, is_epoch);
    for (std::size_t i = body_start(lines); i < lines.size(); ++i)
        // A lost ">" line loses its epoch only; a line twice loses nothing.
        for (const Damage& d : damages_at(lines, i, epoch_of, is_epoch, times, 0, -1))
            expect_held(d, ref, intact->epochs.size(), false, 0);
}

TEST_F(RinexDamage, Version3CutInsideASatelliteLine) {
    const std::string text = rinex3_station();
    // The last epoch's G18 line, cut inside its first value, then inside C2X.
    const std::size_t g18 = text.rfind("G18");
    const std::size_t line_end = text.find('\n', g18);
    for (std::size_t cut : {g18 + 9, line_end - 3}) {
        SCOPED_TRACE(text.substr(g18, cut - g18));
        auto r = parse_rinex_obs(text.substr(0, cut), -kInf, kInf);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r->epochs.size(), 12u);
        const ObsEpoch& last = r->epochs.back();
        // The satellites before G18 are kept, G18 and the ones after are not.
        ASSERT_EQ(last.sats.size(), 4u);
        EXPECT_EQ(last.sats.back().prn, 15);
        for (const ObsEpoch& e : r->epochs)
            for (const SatObs& s : e.sats) {
                EXPECT_GT(s.p1, 2e7);
                EXPECT_LT(std::abs(*s.p2 - s.p1), 4.0);
            }
        EXPECT_TRUE(r->damage.cut);
        const auto note = obs_damage_note(r->damage);
        ASSERT_TRUE(note);
        EXPECT_NE(note->en.find("last line cut short, left out"), std::string::npos) << note->en;
        EXPECT_NE(note->fr.find("dernière ligne coupée, ignorée"), std::string::npos) << note->fr;
    }
    // The intact text, and one whose last line ends on its carriage return,
    // read whole (six GPS satellites in the last epoch).
    for (const std::string& whole : {text, text.substr(0, text.size() - 1) + "\r"}) {
        auto r = parse_rinex_obs(whole, -kInf, kInf);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->epochs.back().sats.size(), 6u);
        EXPECT_FALSE(r->damage.any());
    }
}

TEST_F(RinexDamage, Version3EpochLineLostAfterAShortEpoch) {
    const std::string text = rinex3_station();
    auto lines = split_lines(text);
    const std::size_t body = body_start(lines);
    // Epoch 6 (index 5) loses its last satellite line (E11), epoch 7 its ">"
    // line: epoch 6 would take epoch 7's G05 line as its own.
    std::vector<std::size_t> epoch_lines;
    for (std::size_t i = body; i < lines.size(); ++i)
        if (v3_epoch(lines[i])) epoch_lines.push_back(i);
    const std::size_t e7 = epoch_lines[6];
    const std::size_t e7_sats = epoch_lines[7] - e7 - 1;
    lines.erase(lines.begin() + std::ptrdiff_t(e7 - 1), lines.begin() + std::ptrdiff_t(e7 + 1));
    auto r = parse_rinex_obs(join(lines, 0, lines.size()), -kInf, kInf);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->epochs.size(), 11u);
    const ObsEpoch& e6 = r->epochs[5];
    EXPECT_EQ(e6.t, kNoon + 5);
    ASSERT_EQ(e6.sats.size(), 7u);
    for (const SatObs& s : e6.sats) EXPECT_EQ(s.p1, std::round(range(s.prn, 5) * 1000) / 1000) << int(s.prn);
    EXPECT_EQ(r->epochs[6].t, kNoon + 7);
    EXPECT_EQ(r->damage.short_epochs, 1u);
    EXPECT_EQ(r->damage.stray_lines, e7_sats);
    const auto note = obs_damage_note(r->damage);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, fmt::format("Partial read: RINEX damaged from line {} — 1 epoch(s) shorter than announced (the "
                                    "satellites listed kept); {} line(s) outside any epoch left out.",
                                    epoch_lines[5] + 1, e7_sats));
    EXPECT_EQ(note->fr,
              fmt::format("Lecture partielle : RINEX abîmé à partir de la ligne {} — 1 époque(s) plus courte(s) "
                          "qu'annoncé (satellites listés gardés) ; {} ligne(s) hors de toute époque ignorée(s).",
                          epoch_lines[5] + 1, e7_sats));
}

// ---- RINEX 2 -------------------------------------------------------------

const std::vector<std::string> kTypes2 = {"C1", "L1", "L2", "P1", "P2", "S1", "S2"};

// 23 epochs at 30 s of 8 to 13 satellites (two observation lines each),
// one of them GLONASS; epochs of more than 12 continue their list.
std::string rinex2_station(std::vector<double>* times = nullptr) {
    std::string text = obs2_header(kTypes2);
    for (int e = 0; e < 23; ++e) {
        const double t = 30.0 * e;
        std::vector<std::string> sats;
        std::string values;
        const int count = 7 + e % 6;
        for (int k = 0; k < count; ++k) {
            const int prn = 2 + 2 * k + (e > 15 && k == 3);
            sats.push_back(fmt::format("G{:02}", prn));
            const double p = range(prn, t);
            values += obs2_values({p - 0.25, p / 0.19, p / 0.24, p, p + 4.5, 44.0, 38.0});
        }
        sats.push_back("R07");
        values += obs2_values({range(40, t), 1.0, 2.0, range(40, t), std::nullopt, 30.0});
        text += obs2_epoch(24, e / 2, 30.0 * (e % 2), 0, sats) + values;
        if (times) times->push_back(kNoon + t);
    }
    return text;
}

TEST_F(RinexDamage, Version2AtEveryLine) {
    std::vector<double> times;
    const std::string text = rinex2_station(&times);
    auto intact = parse_rinex_obs(text, -kInf, kInf);
    ASSERT_TRUE(intact.ok());
    ASSERT_EQ(intact->epochs.size(), 23u);
    EXPECT_FALSE(intact->damage.any());
    const Values ref = values_of(intact->epochs);
    const auto lines = split_lines(text);
    std::vector<int> epoch_of;
    std::vector<bool> is_epoch;
    epochs_of_lines(lines, v2_epoch, epoch_of, is_epoch);
    for (std::size_t i = body_start(lines); i < lines.size(); ++i)
        // A damaged epoch is left out, and only that one: an epoch whose
        // epoch line was lost leaves its lines after the whole epoch before.
        for (const Damage& d : damages_at(lines, i, epoch_of, is_epoch, times, 0, 0))
            expect_held(d, ref, intact->epochs.size(), false, 0);
}

TEST_F(RinexDamage, Version2KeepsTheEpochsAroundTheDamage) {
    const std::string text = rinex2_station();
    auto lines = split_lines(text);
    const std::size_t body = body_start(lines);
    std::vector<std::size_t> epoch_lines;
    for (std::size_t i = body; i < lines.size(); ++i)
        if (v2_epoch(lines[i])) epoch_lines.push_back(i);
    ASSERT_EQ(epoch_lines.size(), 23u);
    auto without = [&](std::size_t from, std::size_t n) {
        auto l = lines;
        l.erase(l.begin() + std::ptrdiff_t(from), l.begin() + std::ptrdiff_t(from + n));
        return join(l, 0, l.size());
    };
    // Epoch 6 (index 5) has 12 satellites: its list fits its epoch line.
    const std::size_t e6 = epoch_lines[5];
    const std::size_t e12 = epoch_lines[11];  // 13 satellites: a second list line
    struct Case {
        const char* what;
        std::string text;
        std::size_t left_out_at;  // the epoch left out
        std::size_t note_line;
    } cases[] = {
        {"one observation line lost", without(e6 + 5, 1), 5, e6 + 1},
        {"the first satellite's two lines lost", without(e6 + 1, 2), 5, e6 + 1},
        {"the list's second line lost", without(e12 + 1, 1), 11, e12 + 1},
        {"one observation line twice", join(lines, 0, e6 + 4) + join(lines, e6 + 3, lines.size()), 5, e6 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = parse_rinex_obs(c.text, -kInf, kInf);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r->epochs.size(), 22u);
        for (std::size_t k = 0; k < 22; ++k) EXPECT_EQ(r->epochs[k].t, kNoon + 30.0 * double(k < c.left_out_at ? k : k + 1));
        EXPECT_EQ(r->damage.left_out_epochs, 1u);
        const auto note = obs_damage_note(r->damage);
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->en.starts_with(fmt::format("Partial read: RINEX damaged from line {} — 1 epoch(s) left out, "
                                                     "their lines not matching the epoch",
                                                     c.note_line)))
            << note->en;
    }
    // Cut inside the last value: the last epoch is left out, every value
    // read is whole.
    auto cut = parse_rinex_obs(text.substr(0, text.size() - 12), -kInf, kInf);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->epochs.size(), 22u);
    EXPECT_TRUE(cut->damage.cut);
    EXPECT_EQ(cut->damage.left_out_epochs, 1u);
    for (const ObsEpoch& e : cut->epochs)
        for (const SatObs& s : e.sats) EXPECT_GT(s.p1, 2e7);
    // A window past the damage reads as if nothing happened, but the lines
    // found outside any epoch are still said.
    auto later = parse_rinex_obs(without(e6 + 5, 1), kNoon + 300, kInf);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->epochs.size(), 13u);
    EXPECT_EQ(later->damage.left_out_epochs, 0u);
}

TEST_F(RinexDamage, OnlyDamagedLines) {
    // Observation lines without any epoch line, in both versions.
    std::string v2 = obs2_header(kTypes2), v3 = obs3_header(kTypes3);
    for (int i = 0; i < 5; ++i) {
        v2 += obs2_values({range(3, i), 1, 2, range(3, i), range(3, i) + 3});
        v3 += obs_values("G03", {range(3, i), 1, 2, range(3, i) + 3});
    }
    for (const std::string& text : {v2, v3}) {
        auto r = parse_rinex_obs(text, -kInf, kInf);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->epochs.empty());
        EXPECT_EQ(r->damage.stray_lines, 5u);
        EXPECT_TRUE(obs_damage_note(r->damage));
    }
}

// ---- Compact RINEX -------------------------------------------------------

// Eighteen 30 s epochs of five to seven satellites over two systems, with
// a receiver clock, a satellite rising and one setting, and an event.
std::vector<Epoch> station_epochs(std::size_t types) {
    std::vector<Epoch> out;
    for (int e = 0; e < 18; ++e) {
        Epoch ep;
        ep.year = 2015;
        ep.month = 6;
        ep.day = 30;
        ep.hour = 23;
        ep.minute = e / 2;
        ep.second = 30.0 * (e % 2);
        ep.clock = 1000 + 37 * e;
        for (int prn : {3, 6, 9, 17, 23, 28, 31}) {
            if ((prn == 9 && e < 5) || (prn == 28 && e > 12)) continue;
            Sat s{fmt::format("{}{:02}", prn == 31 ? 'R' : 'G', prn), {}};
            const double p = range(prn, 30.0 * e);
            for (std::size_t k = 0; k < types; ++k)
                s.values.push_back(std::llround((k == 0 ? p : k == 1 ? p / 0.19 : k == 2 ? p + 4.25 : 40.0 + double(k)) * 1000));
            ep.sats.push_back(std::move(s));
        }
        out.push_back(ep);
        if (e == 8) {
            Epoch ev = ep;
            ev.sats.clear();
            ev.flag = 4;
            ev.records = {test::crx::header_record("SITE VISIT", "COMMENT")};
            out.push_back(ev);
        }
    }
    return out;
}

struct CompactCase {
    int generation;
    int reset_every;
};

TEST_F(RinexDamage, CompactAtEveryLine) {
    for (const CompactCase& c : {CompactCase{1, 0}, CompactCase{3, 0}, CompactCase{1, 4}, CompactCase{3, 4}}) {
        SCOPED_TRACE(fmt::format("generation {}, reset every {}", c.generation, c.reset_every));
        const std::vector<std::string> types =
            c.generation == 1 ? std::vector<std::string>{"C1", "L1", "P2", "S1", "S2", "D1"}
                              : std::vector<std::string>{"C1C", "L1C", "C2W", "S1C"};
        const std::vector<Epoch> epochs = station_epochs(types.size());
        const auto enc = test::crx::encode(c.generation, types, epochs, true, c.reset_every);
        CrinexStats stats;
        auto dec = c.generation == 1 ? decode_crinex_v1(enc.crx, &stats) : decode_crinex_v3(enc.crx, &stats);
        ASSERT_TRUE(dec.ok());
        ASSERT_EQ(dec.value(), enc.rnx);
        EXPECT_FALSE(crinex_damage_note(stats, "x"));
        auto intact = parse_rinex_obs(dec.value(), -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        ASSERT_EQ(intact->epochs.size(), 18u);
        const Values ref = values_of(intact->epochs);

        // Where each epoch's lines lie in the compact text, and the epochs
        // that start everything again.
        const auto lines = split_lines(enc.crx);
        std::vector<int> epoch_of(lines.size(), -1);
        std::vector<bool> is_epoch(lines.size(), false);
        std::vector<double> times;
        std::vector<int> obs_index_of_line(lines.size(), -1);
        std::size_t at = body_start(lines);
        int obs = -1;
        for (const Epoch& ep : epochs) {
            const std::size_t n = ep.flag > 1 ? ep.records.size() + 1 : ep.sats.size() + 2;
            if (ep.flag <= 1) {
                ++obs;
                times.push_back(intact->epochs[std::size_t(obs)].t);
            }
            for (std::size_t k = 0; k < n; ++k) {
                epoch_of[at + k] = obs;
                is_epoch[at + k] = k == 0 && ep.flag <= 1;
            }
            at += n;
        }
        ASSERT_EQ(at, lines.size());
        for (std::size_t i = body_start(lines); i < lines.size(); ++i) {
            // The epoch before the damaged one may go with it.
            for (Damage& d : damages_at(lines, i, epoch_of, is_epoch, times, 1, 1)) {
                if (c.reset_every > 0 && !d.what.starts_with("cut")) {
                    // From the first restart after the next epoch, every epoch is read again.
                    const int from = (epoch_of[i] + 2 + c.reset_every - 1) / c.reset_every * c.reset_every;
                    for (int k = from; k < int(times.size()); ++k) d.must_keep.push_back(times[std::size_t(k)]);
                }
                expect_held(d, ref, intact->epochs.size(), true, c.generation);
            }
        }
    }
}

TEST_F(RinexDamage, CompactNoteNamesTheLines) {
    const std::vector<std::string> types = {"C1", "P2"};
    const auto enc = test::crx::encode(1, types, station_epochs(types.size()));
    auto lines = split_lines(enc.crx);
    const std::size_t body = body_start(lines);
    // The first satellite line of the fourth epoch (8 lines an epoch of six
    // satellites up to there) is lost.
    const std::size_t lost = body + 3 * 8 + 2;
    lines.erase(lines.begin() + std::ptrdiff_t(lost));
    CrinexStats stats;
    auto dec = decode_crinex_v1(join(lines, 0, lines.size()), &stats);
    ASSERT_TRUE(dec.ok());
    EXPECT_EQ(stats.damaged, 1u);
    EXPECT_GT(stats.damage_from, body);
    EXPECT_LE(stats.damage_from, lost + 1);
    EXPECT_GE(stats.damage_to, lost);
    EXPECT_EQ(stats.resumed_at, 0u);
    auto obs = parse_rinex_obs(dec.value(), -kInf, kInf);
    ASSERT_TRUE(obs.ok());
    // The fourth epoch's last satellite meets the fifth epoch's line, of
    // another shape: the damage shows inside the fourth epoch, which is
    // taken back with the one before.
    EXPECT_EQ(obs->epochs.size(), 2u);
    const auto note = crinex_damage_note(stats, "abcd1810.15d");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, fmt::format("Partial read: damaged Compact RINEX abcd1810.15d — a line lost or added between "
                                    "lines {} and {}; the rest of the file is left out.",
                                    stats.damage_from, stats.damage_to));
    EXPECT_EQ(note->fr, fmt::format("Lecture partielle : Compact RINEX abcd1810.15d abîmé — une ligne perdue ou en trop "
                                    "entre les lignes {} et {} ; la suite du fichier est écartée.",
                                    stats.damage_from, stats.damage_to));

    // With every arc started again every four epochs, decoding resumes.
    const auto reset = test::crx::encode(3, {"C1C", "C2W"}, station_epochs(2), false, 4);
    auto rl = split_lines(reset.crx);
    rl.erase(rl.begin() + std::ptrdiff_t(body_start(rl) + 3));
    auto again = decode_crinex_v3(join(rl, 0, rl.size()), &stats);
    ASSERT_TRUE(again.ok());
    // The first epoch's own lines hold the loss: it is named from its start.
    EXPECT_EQ(stats.damage_from, body_start(rl) + 1);
    EXPECT_GT(stats.resumed_at, 0u);
    auto obs3 = parse_rinex_obs(again.value(), -kInf, kInf);
    ASSERT_TRUE(obs3.ok());
    EXPECT_EQ(obs3->epochs.size(), 14u);  // from the fifth epoch, the first restart
    const auto note3 = crinex_damage_note(stats, "x.crx");
    ASSERT_TRUE(note3);
    EXPECT_NE(note3->en.find(fmt::format("epochs left out from there to line {}, where each value resumes as its arc "
                                         "starts again",
                                         stats.resumed_at)),
              std::string::npos)
        << note3->en;
}

TEST_F(RinexDamage, CompactOnlyDamagedLines) {
    for (int gen : {1, 3}) {
        const auto enc = test::crx::encode(gen, {"C1"}, {});
        std::string text = enc.crx;
        for (int i = 0; i < 6; ++i) text += "-12 3&20000000000 7\n";
        CrinexStats stats;
        auto r = gen == 1 ? decode_crinex_v1(text, &stats) : decode_crinex_v3(text, &stats);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), enc.rnx);
        EXPECT_TRUE(crinex_damage_note(stats, "x"));
    }
}

// ---- Fixed layouts -------------------------------------------------------

bool same(const Values& a, const Values& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, s] : a) {
        const auto it = b.find(key);
        if (it == b.end() || it->second.p1 != s.p1 || it->second.p2 != s.p2 || it->second.prn != s.prn) return false;
    }
    return true;
}

// Twenty types, four lines a satellite, the last two of them blank: a line
// lost or doubled anywhere shifts values unless every line, blank ones
// included, is counted.
const std::vector<std::string> kTypes20 = {"C1", "L1", "L2", "P1", "P2", "S1", "S2", "D1", "D2", "C2",
                                           "L5", "C5", "S5", "D5", "C7", "L7", "C8", "L8", "S7", "S8"};

std::string rinex2_wide_station(std::vector<double>* times) {
    std::string text = obs2_header(kTypes20);
    for (int e = 0; e < 10; ++e) {
        const double t = 30.0 * e;
        std::vector<std::string> sats;
        std::string values;
        for (int k = 0; k < 4 + e % 3; ++k) {
            const int prn = 3 + 5 * k;
            sats.push_back(fmt::format("G{:02}", prn));
            const double p = range(prn, t);
            std::vector<std::optional<double>> v = {p - 0.25, p / 0.19, p / 0.24, p, p + 4.5,
                                                    44.0,     38.0,     -1234.5,  -987.25, p + 1.5};
            v.resize(20);
            values += obs2_values(v);
        }
        text += obs2_epoch(24, e / 2, 30.0 * (e % 2), 0, sats) + values;
        times->push_back(kNoon + t);
    }
    return text;
}

TEST_F(RinexDamage, Version2CountsBlankLinesAtEveryLine) {
    std::vector<double> times;
    const std::string text = rinex2_wide_station(&times);
    auto intact = parse_rinex_obs(text, -kInf, kInf);
    ASSERT_TRUE(intact.ok());
    ASSERT_EQ(intact->epochs.size(), 10u);
    EXPECT_FALSE(intact->damage.any());
    const Values ref = values_of(intact->epochs);
    const auto lines = split_lines(text);
    std::vector<int> epoch_of;
    std::vector<bool> is_epoch;
    epochs_of_lines(lines, v2_epoch, epoch_of, is_epoch);
    for (std::size_t i = body_start(lines); i < lines.size(); ++i)
        for (const Damage& d : damages_at(lines, i, epoch_of, is_epoch, times, 0, 0))
            expect_held(d, ref, intact->epochs.size(), false, 0);

    // A blank line doubled in the middle epoch: that epoch is left out and said.
    const std::size_t e5 = text.find(" 24  3 10 12  2  0.0");
    const std::size_t blank = text.find("\n\n", e5) + 1;
    auto r = parse_rinex_obs(text.substr(0, blank) + "\n" + text.substr(blank), -kInf, kInf);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->epochs.size(), 9u);
    EXPECT_EQ(r->damage.left_out_epochs, 1u);
    EXPECT_TRUE(obs_damage_note(r->damage));
}

// Three epochs of three satellites, types C1, L1, P2 in both versions.
std::string three_epochs(int version) {
    std::string text = version == 2 ? obs2_header({"C1", "L1", "P2"}) : obs3_header({"C1C", "L1C", "C2W"});
    for (int e = 0; e < 3; ++e) {
        std::string sats;
        for (int prn : {5, 12, 21}) {
            const double p = range(prn, e);
            const std::vector<std::optional<double>> v = {p, p / 0.19, p + 3.5};
            sats += version == 2 ? obs2_values(v) : obs_values(fmt::format("G{:02}", prn), v);
        }
        text += (version == 2 ? obs2_epoch(24, 0, e, 0, {"G05", "G12", "G21"}) : obs3_epoch(0, e, 0, 3)) + sats;
    }
    return text;
}

TEST_F(RinexDamage, FieldsOutOfTheirColumnsAreLeftOut) {
    // The G12 line of the middle epoch; field k is F14.3 at 16k (version 2)
    // or 3 + 16k (version 3), its decimal point 10 columns further.
    struct Case {
        const char* what;
        std::size_t field;
        int op;  // 0: the character at `at` lost; 1: the field replaced by `with`
        int at;  // from the field's start
        const char* with;
        bool p1_kept, p2_kept;
    } cases[] = {
        {"C1 decimal point lost", 0, 0, 10, "", false, false},
        {"C1 last digit lost", 0, 0, 13, "", false, false},
        {"C1 a letter", 0, 1, 0, "  2100a123.456", false, false},
        {"C1 ten times short", 0, 1, 0, "   2100012.346", false, false},
        {"L1 a digit lost: P2 moves", 1, 0, 5, "", true, false},
        {"P2 decimal point lost", 2, 0, 10, "", true, false},
        {"P2 ten times long", 2, 1, 0, " 210001277.060", true, false},
        {"P2 negative", 2, 1, 0, " -21000127.706", true, false},
    };
    for (int version : {2, 3}) {
        const std::string text = three_epochs(version);
        auto intact = parse_rinex_obs(text, -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        const Values ref = values_of(intact->epochs);
        ASSERT_EQ(ref.size(), 9u);
        // The middle epoch's second satellite line.
        std::size_t line = text.find(version == 2 ? " 24  3 10 12  0  1.0" : "> 2024 03 10 12 00  1.0");
        for (int k = 0; k < 2; ++k) line = text.find('\n', line) + 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("version {}: {}", version, c.what));
            const std::size_t start = line + (version == 2 ? 0 : 3) + 16 * c.field;
            std::string bad = text;
            if (c.op == 0)
                bad.erase(start + std::size_t(c.at), 1);
            else
                bad.replace(start, 14, c.with);
            auto r = parse_rinex_obs(bad, -kInf, kInf);
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r->epochs.size(), 3u);
            const Values got = values_of(r->epochs);
            const std::pair<double, int> damaged{kNoon + 1, 12};
            for (const auto& [key, s] : got) {
                EXPECT_EQ(s.p1, ref.at(key).p1);
                if (key != damaged || s.p2) {
                    EXPECT_EQ(s.p2, ref.at(key).p2);
                }
            }
            const auto g12 = got.find(damaged);
            EXPECT_EQ(g12 != got.end(), c.p1_kept);
            if (g12 != got.end()) {
                EXPECT_EQ(g12->second.p2.has_value(), c.p2_kept);
            }
            EXPECT_EQ(got.size(), c.p1_kept ? 9u : 8u);
            EXPECT_EQ(r->damage.bad_values, 1u);
            const auto note = obs_damage_note(r->damage);
            ASSERT_TRUE(note);
            EXPECT_NE(note->en.find("1 damaged pseudorange(s) left out (F14.3 field out of shape or impossible value)"),
                      std::string::npos)
                << note->en;
            EXPECT_NE(note->fr.find("1 pseudo-distance(s) abîmée(s) écartée(s)"), std::string::npos) << note->fr;
        }
    }
}

// Eight epochs 30 s apart, each made by `epoch_line` from its date.
struct Dated {
    int year = 2024, day = 10, hour = 12, minute = 0;
    double second = 0;
};

std::string dated_station(int version, const std::vector<Dated>& dates) {
    std::string text = version == 2 ? obs2_header({"C1", "P2"}) : obs3_header({"C1C", "C2W"});
    for (std::size_t e = 0; e < dates.size(); ++e) {
        const Dated& d = dates[e];
        const int prn = 1 + int(e);
        const double p = range(prn, double(e));
        if (version == 2)
            text += fmt::format(" {:02}  3 {:2} {:2} {:2}{:11.7f}  0  1G{:02}\n", d.year % 100, d.day, d.hour, d.minute,
                                d.second, prn) +
                    obs2_values({p, p + 3.5});
        else
            text += fmt::format("> {:04} 03 {:02} {:02} {:02}{:11.7f}  0  1\n", d.year, d.day, d.hour, d.minute, d.second) +
                    obs_values(fmt::format("G{:02}", prn), {p, p + 3.5});
    }
    return text;
}

TEST_F(RinexDamage, EpochsOutOfSequenceAreLeftOut) {
    std::vector<Dated> dates;
    for (int e = 0; e < 8; ++e) dates.push_back({2024, 10, 12, e / 2, 30.0 * (e % 2)});
    struct Case {
        const char* what;
        std::size_t epoch;              // the epoch whose date is changed
        void (*change)(Dated&);
        bool left_out;                  // false: nothing lost but the note
    } cases[] = {
        {"the same time as the epoch before", 4, [](Dated& d) { d.second = 30; d.minute = 1; }, true},
        {"ten seconds before the epoch before", 4, [](Dated& d) { d.second = 20; d.minute = 1; }, true},
        {"a minute back", 5, [](Dated& d) { d.minute = 1; }, true},
        {"an hour ahead", 3, [](Dated& d) { d.hour = 13; }, true},
        {"a day back", 6, [](Dated& d) { d.day = 9; }, true},
        {"a year ahead", 2, [](Dated& d) { d.year = 2025; }, true},
        {"the first a year ahead", 0, [](Dated& d) { d.year = 2025; }, true},
        {"the last a day back", 7, [](Dated& d) { d.day = 9; }, true},
    };
    for (int version : {2, 3}) {
        auto intact = parse_rinex_obs(dated_station(version, dates), -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        ASSERT_EQ(intact->epochs.size(), 8u);
        EXPECT_FALSE(intact->damage.any());
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("version {}: {}", version, c.what));
            std::vector<Dated> bad = dates;
            c.change(bad[c.epoch]);
            auto r = parse_rinex_obs(dated_station(version, bad), -kInf, kInf);
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r->epochs.size(), 7u);
            std::size_t k = 0;
            for (std::size_t e = 0; e < 8; ++e) {
                if (e == c.epoch) continue;
                EXPECT_EQ(r->epochs[k].t, intact->epochs[e].t);
                EXPECT_EQ(r->epochs[k].sats[0].p1, intact->epochs[e].sats[0].p1);
                ++k;
            }
            EXPECT_EQ(r->damage.out_of_sequence, 1u);
            const auto note = obs_damage_note(r->damage);
            ASSERT_TRUE(note);
            EXPECT_NE(note->en.find("1 epoch(s) left out, dated out of sequence"), std::string::npos) << note->en;
            EXPECT_NE(note->fr.find("1 époque(s) écartée(s), datée(s) hors de la suite des époques"), std::string::npos);
        }
    }
}

// A station's 101 epochs with one time repeated or stepped back, plain and
// Compact: both read alike, the one epoch out of sequence left out and said.
TEST_F(RinexDamage, RepeatedTimeReadsAlikePlainAndCompact) {
    std::vector<Epoch> epochs;
    for (int e = 0; e < 101; ++e) {
        Epoch ep;
        ep.hour = 10;
        ep.minute = e / 60;
        ep.second = e % 60;
        ep.clock = 500 + 3 * e;
        for (int prn : {2, 7, 19}) {
            const double p = range(prn, e);
            ep.sats.push_back(Sat{fmt::format("G{:02}", prn), {std::llround(p * 1000), std::llround((p + 3.5) * 1000)}});
        }
        epochs.push_back(ep);
    }
    const double t0 = 1704103200.0;  // 2024-01-01 10:00:00
    struct Case {
        const char* what;
        std::vector<Epoch> epochs;
        std::size_t read;
    };
    std::vector<Epoch> twice = epochs;
    twice.insert(twice.begin() + 50, epochs[50]);
    std::vector<Epoch> back = epochs;
    back[50].second -= 1;
    for (const Case& c : {Case{"epoch 50 written twice", twice, 101}, Case{"epoch 50 one step back", back, 100}}) {
        for (int gen : {1, 3}) {
            SCOPED_TRACE(fmt::format("{}, generation {}", c.what, gen));
            const auto enc = test::crx::encode(gen, {gen == 1 ? "C1" : "C1C", gen == 1 ? "P2" : "C2W"}, c.epochs);
            CrinexStats stats;
            auto dec = gen == 1 ? decode_crinex_v1(enc.crx, &stats) : decode_crinex_v3(enc.crx, &stats);
            ASSERT_TRUE(dec.ok());
            EXPECT_EQ(dec.value(), enc.rnx);
            EXPECT_FALSE(crinex_damage_note(stats, "x.crx"));
            auto plain = parse_rinex_obs(enc.rnx, -kInf, kInf);
            auto compact = parse_rinex_obs(dec.value(), -kInf, kInf);
            ASSERT_TRUE(plain.ok() && compact.ok());
            ASSERT_EQ(compact->epochs.size(), c.read);
            ASSERT_EQ(plain->epochs.size(), c.read);
            EXPECT_TRUE(same(values_of(compact->epochs), values_of(plain->epochs)));
            for (const ObsEpoch& e : compact->epochs) {
                const std::size_t i = std::size_t(std::llround(e.t - t0));
                EXPECT_EQ(e.sats[0].p1, std::llround(range(2, double(i)) * 1000) / 1000.0) << i;
            }
            EXPECT_EQ(compact->damage.out_of_sequence, 1u);
            EXPECT_TRUE(obs_damage_note(compact->damage));
        }
    }
}

TEST_F(RinexDamage, HeaderEndDamaged) {
    // Every format's intact text, and the index of its first epoch line.
    struct Format {
        const char* what;
        int compact;  // 0 plain, else the generation
        std::string text;
    };
    const std::vector<std::string> types = {"C1C", "L1C", "C2W"};
    const std::vector<Format> formats = {
        {"RINEX 2", 0, rinex2_station()},
        {"RINEX 3", 0, rinex3_station()},
        {"Compact RINEX 1", 1, test::crx::encode(1, {"C1", "L1", "P2"}, station_epochs(3)).crx},
        {"Compact RINEX 3", 3, test::crx::encode(3, types, station_epochs(3)).crx},
    };
    auto read = [](const Format& f, const std::string& text, std::optional<Msg>& note) -> Result<RinexObs> {
        if (!f.compact) {
            auto r = parse_rinex_obs(text, -kInf, kInf);
            if (r) note = obs_damage_note(r->damage);
            return r;
        }
        CrinexStats stats;
        auto d = f.compact == 1 ? decode_crinex_v1(text, &stats) : decode_crinex_v3(text, &stats);
        if (!d) return d.error();
        note = crinex_damage_note(stats, "x.crx");
        auto r = parse_rinex_obs(d.value(), -kInf, kInf);
        if (r && r->damage.any()) note = obs_damage_note(r->damage);  // never expected
        return r;
    };
    for (const Format& f : formats) {
        std::optional<Msg> none;
        auto intact = read(f, f.text, none);
        ASSERT_TRUE(intact.ok()) << f.what;
        ASSERT_FALSE(none) << f.what << ": " << none->en;
        ASSERT_GT(intact->epochs.size(), 10u);
        auto lines = split_lines(f.text);
        const std::size_t end = body_start(lines) - 1;
        std::string& e = lines[end];
        struct Damaged {
            const char* what;
            std::string line;
        } damaged[] = {{"a letter changed", e.substr(0, 64) + "R" + e.substr(65)},
                       {"a byte lost", e.substr(1)},
                       {"the line lost", ""},
                       {"a stray carriage return", e.substr(0, 62) + "\r" + e.substr(62)}};
        for (const Damaged& d : damaged) {
            SCOPED_TRACE(fmt::format("{}: {}", f.what, d.what));
            auto l = lines;
            l[end] = d.line;
            std::optional<Msg> note;
            auto r = read(f, join(l, 0, l.size()), note);
            ASSERT_TRUE(r.ok()) << r.error().text();
            EXPECT_TRUE(same(values_of(r->epochs), values_of(intact->epochs)));
            ASSERT_TRUE(note);
            // The first epoch line, from 1.
            const std::size_t first = end + (d.line.empty() ? 1 : 2);
            EXPECT_NE(note->en.find(fmt::format("“END OF HEADER” unreadable, header taken to end at line {} where the "
                                                "first epoch starts",
                                                first)),
                      std::string::npos)
                << note->en;
            EXPECT_NE(note->fr.find(fmt::format("« END OF HEADER » illisible, en-tête arrêté à la ligne {}", first)),
                      std::string::npos)
                << note->fr;
            // Without any epoch, a header that never ends is an error.
            std::optional<Msg> unused;
            auto header_only = read(f, join(l, 0, end + 1), unused);
            ASSERT_FALSE(header_only.ok());
            EXPECT_NE(header_only.error().en.find("no “END OF HEADER” and no epoch"), std::string::npos)
                << header_only.error().en;
        }
    }
}

// Compact RINEX satellite lines of another shape than the format's are
// damaged lines: decoding resumes where every arc starts again, and every
// value written is the intact file's.
TEST_F(RinexDamage, CompactSatelliteLinesOfAnotherShape) {
    // Reset every 4 epochs: decoding resumes at the next restart.
    struct Case {
        const char* what;
        std::string (*damage)(const std::string& line);
    } cases[] = {
        {"two fields run together", [](const std::string& l) { return l.substr(0, l.find(' ')) + l.substr(l.find(' ') + 1); }},
        {"a digit turned &", [](const std::string& l) {
             // The second field's first digit.
             std::string d = l;
             std::size_t at = d.find(' ') + 1;
             if (d[at] == '-') ++at;
             d[at] = '&';
             return d;
         }},
        {"a stray carriage return", [](const std::string& l) { return l.substr(0, 4) + "\r" + l.substr(4); }},
        {"a letter", [](const std::string& l) { return "x" + l.substr(1); }},
        {"a blank doubled, fields move to other types", [](const std::string& l) { return " " + l; }},
    };
    for (int gen : {1, 3}) {
        const std::vector<std::string> types =
            gen == 1 ? std::vector<std::string>{"C1", "L1", "P2", "S1"} : std::vector<std::string>{"C1C", "L1C", "C2W", "S1C"};
        const auto enc = test::crx::encode(gen, types, station_epochs(types.size()), false, 4);
        const auto dec_intact = gen == 1 ? decode_crinex_v1(enc.crx) : decode_crinex_v3(enc.crx);
        ASSERT_TRUE(dec_intact.ok());
        auto intact = parse_rinex_obs(dec_intact.value(), -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        const Values ref = values_of(intact->epochs);
        auto lines = split_lines(enc.crx);
        const std::size_t body = body_start(lines);
        // The first epoch's lines, then every satellite line of the second
        // epoch (an arc under way: differences, no restart).
        std::vector<std::size_t> sat_lines;
        const std::size_t second = body + 2 + 6;  // six satellites in the first epoch
        for (std::size_t i = second + 2; i < second + 8; ++i) sat_lines.push_back(i);
        for (const Case& c : cases) {
            for (std::size_t i : sat_lines) {
                const std::string line = lines[i].substr(0, lines[i].size() - 1);
                SCOPED_TRACE(fmt::format("generation {}, {} at line {}: {}", gen, c.what, i + 1, line));
                auto l = lines;
                l[i] = c.damage(line) + "\n";
                CrinexStats stats;
                auto dec = gen == 1 ? decode_crinex_v1(join(l, 0, l.size()), &stats)
                                    : decode_crinex_v3(join(l, 0, l.size()), &stats);
                ASSERT_TRUE(dec.ok());
                EXPECT_EQ(stats.damaged, 1u);
                EXPECT_GT(stats.resumed_at, 0u);
                auto r = parse_rinex_obs(dec.value(), -kInf, kInf);
                ASSERT_TRUE(r.ok());
                for (const auto& [key, s] : values_of(r->epochs)) {
                    ASSERT_TRUE(ref.count(key));
                    EXPECT_EQ(s.p1, ref.at(key).p1);
                    EXPECT_EQ(s.p2, ref.at(key).p2);
                }
                // From the restart at the fifth epoch every epoch is read
                // again; a line whose shape only shows at its satellite's next
                // line keeps the first epoch too.
                std::map<double, bool> read;
                for (const ObsEpoch& e : r->epochs) read[e.t] = true;
                for (std::size_t k = 4; k < intact->epochs.size(); ++k) EXPECT_TRUE(read.count(intact->epochs[k].t)) << k;
                EXPECT_LE(r->epochs.size(), intact->epochs.size() - 3);
                EXPECT_TRUE(crinex_damage_note(stats, "x.crx"));
            }
        }
    }
}

TEST_F(RinexDamage, CutGzipKeepsWhatInflates) {
    const auto enc = test::crx::encode(3, {"C1C", "C2W"}, station_epochs(2));
    const std::string gz = test::gzip(enc.crx);
    for (std::size_t keep : {gz.size() / 2, gz.size() - 4, gz.size() - 8}) {
        SCOPED_TRACE(keep);
        bool cut = false;
        auto text = gunzip_bytes(std::string_view(gz).substr(0, keep), kGunzipLimit, &cut);
        ASSERT_TRUE(text.ok()) << text.error().text();
        EXPECT_TRUE(cut);
        EXPECT_TRUE(enc.crx.starts_with(text.value()));
        // Cut in the trailer, every byte of the text inflated.
        if (keep >= gz.size() - 8) {
            EXPECT_EQ(text.value(), enc.crx);
        }
        CrinexStats stats;
        auto dec = decode_crinex_v3(text.value(), &stats);
        ASSERT_TRUE(dec.ok());
        auto r = parse_rinex_obs(dec.value(), -kInf, kInf);
        ASSERT_TRUE(r.ok());
        EXPECT_GT(r->epochs.size(), 0u);
        // Without asking for a cut stream, it stays an error, as before.
        EXPECT_FALSE(gunzip_bytes(std::string_view(gz).substr(0, keep)).ok());
    }
    // An intact stream is never said to be cut; one cut inside its header
    // has nothing to keep.
    bool cut = true;
    ASSERT_TRUE(gunzip_bytes(gz, kGunzipLimit, &cut).ok());
    EXPECT_FALSE(cut);
    EXPECT_FALSE(gunzip_bytes(std::string_view(gz).substr(0, 6), kGunzipLimit, &cut).ok());
    const Msg note = gzip_cut_note("ABCD00FRA_R.crx.gz");
    EXPECT_EQ(note.en, "Partial read: ABCD00FRA_R.crx.gz is cut short, only what comes before the cut is read.");
    EXPECT_EQ(note.fr, "Lecture partielle : ABCD00FRA_R.crx.gz est coupé, seul ce qui précède la coupure est lu.");
}

TEST_F(RinexDamage, ArchivesSayWhatTheyAre) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* en;
        const char* fr;
    } cases[] = {
        {".Z", std::string("\x1f\x9d\x90", 3) + "     2.11", "Unix compress file (.Z): decompress it first",
         "Fichier compressé Unix (.Z) : décompressez-le d'abord"},
        {".zip", std::string("PK\x03\x04\x14\0", 6) + "abcd0010.24o", "Zip archive: extract the RINEX file from it first",
         "Archive zip : extrayez-en d'abord le fichier RINEX"},
        {"empty .zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "Zip archive", "Archive zip"},
        {"gzip", test::gzip(rinex3_station()), "Gzip file: to be inflated before reading.",
         "Fichier gzip : à décompresser avant lecture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = parse_rinex_obs(c.bytes, -kInf, kInf);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().en.starts_with(c.en)) << r.error().en;
        EXPECT_TRUE(r.error().fr.starts_with(c.fr)) << r.error().fr;
        ASSERT_TRUE(compressed_file_message(c.bytes));
    }
    EXPECT_FALSE(compressed_file_message(rinex3_station()));
    EXPECT_FALSE(compressed_file_message(""));
}


// ---- Intact texts, written otherwise -------------------------------------

namespace intact {

// The text with `add` before every epoch line of its body.
std::string before_epochs(const std::string& text, bool (*is_epoch_line)(const std::string&), const std::string& add) {
    const auto lines = split_lines(text);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > body_start(lines) && is_epoch_line(lines[i])) out += add;
        out += lines[i];
    }
    return out;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace intact

TEST_F(RinexDamage, EmptyLinesBetweenAndAfterEpochsAreNoData) {
    std::vector<double> unused;
    struct Text {
        const char* what;
        std::string text;
        bool (*is_epoch_line)(const std::string&);
    } const texts[] = {{"version 2", rinex2_station(), v2_epoch},
                       {"version 2, blank observation lines", rinex2_wide_station(&unused), v2_epoch},
                       {"version 3", rinex3_station(), v3_epoch}};
    for (const Text& t : texts) {
        auto intact = parse_rinex_obs(t.text, -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        const Values ref = values_of(intact->epochs);
        const struct {
            const char* what;
            std::string text;
        } cases[] = {
            {"one empty line at the end", t.text + "\n"},
            {"three empty lines at the end, CR LF", intact::crlf(t.text + "\n \n\n")},
            {"an empty line between every two epochs", intact::before_epochs(t.text, t.is_epoch_line, "\n")},
            {"a line of blanks between every two epochs", intact::before_epochs(t.text, t.is_epoch_line, "    \n")},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", t.what, c.what));
            auto r = parse_rinex_obs(c.text, -kInf, kInf);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r->epochs.size(), intact->epochs.size());
            EXPECT_TRUE(same(values_of(r->epochs), ref));
            const auto note = obs_damage_note(r->damage);
            EXPECT_FALSE(note) << note->en;
        }
    }
}

TEST_F(RinexDamage, Version2EpochLineLostCostsThatEpochOnly) {
    const std::string text = rinex2_station();
    auto lines = split_lines(text);
    std::vector<std::size_t> epoch_lines;
    for (std::size_t i = body_start(lines); i < lines.size(); ++i)
        if (v2_epoch(lines[i])) epoch_lines.push_back(i);
    // The seventh epoch's line goes; its 8 satellites' 16 lines stay.
    const std::size_t e7 = epoch_lines[6];
    const std::size_t orphans = epoch_lines[7] - e7 - 1;
    lines.erase(lines.begin() + std::ptrdiff_t(e7));
    auto r = parse_rinex_obs(join(lines, 0, lines.size()), -kInf, kInf);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->epochs.size(), 22u);
    EXPECT_EQ(r->epochs[5].t, kNoon + 150);  // the whole epoch before is kept
    EXPECT_EQ(r->epochs[6].t, kNoon + 210);
    EXPECT_EQ(r->damage.left_out_epochs, 0u);
    EXPECT_EQ(r->damage.stray_lines, orphans);
    const auto note = obs_damage_note(r->damage);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, fmt::format("Partial read: RINEX damaged from line {} — {} line(s) outside any epoch left out.",
                                    e7 + 1, orphans));
}

TEST_F(RinexDamage, Version3ImpossibleDateLeavesThatEpochOut) {
    const std::string text = rinex3_station();
    const std::string good = "> 2024 03 10 12 00  6.0000000  0  8";
    const std::size_t at = text.find(good);
    ASSERT_NE(at, std::string::npos);
    const std::size_t line = std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1;
    const char* const bad[] = {
        "> 2024 03 10 12 00 92.0000000  0  8", "> 2024 03 10 12 65  6.0000000  0  8",
        "> 2024 03 10 24 00  6.0000000  0  8", "> 2024 13 10 12 00  6.0000000  0  8",
        "> 2O24 03 10 12 00  6.0000000  0  8", "> 2024 02 30 12 00  6.0000000  0  8",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        auto r = parse_rinex_obs(text.substr(0, at) + b + text.substr(at + good.size()), -kInf, kInf);
        ASSERT_TRUE(r.ok()) << r.error().en;
        ASSERT_EQ(r->epochs.size(), 11u);
        for (const ObsEpoch& e : r->epochs) EXPECT_NE(e.t, kNoon + 6);
        EXPECT_EQ(r->epochs[6].t, kNoon + 7);
        EXPECT_EQ(r->damage.undated_epochs, 1u);
        EXPECT_EQ(r->damage.stray_lines, 0u);  // its satellite lines go with it
        const auto note = obs_damage_note(r->damage);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->en, fmt::format("Partial read: RINEX damaged from line {} — 1 epoch(s) left out, their date "
                                        "unreadable or impossible.",
                                        line));
        EXPECT_EQ(note->fr, fmt::format("Lecture partielle : RINEX abîmé à partir de la ligne {} — 1 époque(s) "
                                        "écartée(s), leur date illisible ou impossible.",
                                        line));
    }
}

// A last line without its line end is kept when it is whole; one that stops
// inside a value was cut, and is left out and said.
TEST_F(RinexDamage, LastLineWithoutItsEnd) {
    const std::vector<std::string> types1 = {"C1", "L1", "P2", "S1", "S2", "D1"};
    const std::vector<std::string> types3 = {"C1C", "L1C", "C2W", "S1C"};
    const auto crx1 = test::crx::encode(1, types1, station_epochs(types1.size()));
    const auto crx3 = test::crx::encode(3, types3, station_epochs(types3.size()), true);
    struct Text {
        const char* what;
        std::string text;
        int generation;  // 0: RINEX text
        bool indicators; // the last line ends in indicators, which are never read
    } const texts[] = {{"version 2", rinex2_station(), 0, false},
                       {"version 3", rinex3_station(), 0, false},
                       {"Compact RINEX 1", crx1.crx, 1, false},
                       {"Compact RINEX 3, indicators", crx3.crx, 3, true}};
    auto read = [](const std::string& text, int generation, std::optional<Msg>& crx_note) {
        std::string rnx = text;
        if (generation) {
            CrinexStats stats;
            auto d = generation == 1 ? decode_crinex_v1(text, &stats) : decode_crinex_v3(text, &stats);
            EXPECT_TRUE(d.ok());
            rnx = d.ok() ? d.value() : std::string();
            crx_note = crinex_damage_note(stats, "x.crx");
        }
        return parse_rinex_obs(rnx, -kInf, kInf);
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.what);
        std::optional<Msg> note;
        auto intact = read(t.text, t.generation, note);
        ASSERT_TRUE(intact.ok());
        const Values ref = values_of(intact->epochs);
        const std::string body = t.text.substr(0, t.text.size() - 1);
        auto whole = read(body, t.generation, note);
        ASSERT_TRUE(whole.ok());
        EXPECT_TRUE(same(values_of(whole->epochs), ref));
        EXPECT_FALSE(note || obs_damage_note(whole->damage));
        // Cut inside its last value (or indicators), then halfway: every
        // value read is whole, and a value cut is said.
        const std::size_t last = body.rfind('\n') + 1;
        for (std::size_t keep : {body.size() - 1, last + (body.size() - last) / 2}) {
            SCOPED_TRACE(body.substr(last, keep - last));
            auto cut = read(body.substr(0, keep), t.generation, note);
            ASSERT_TRUE(cut.ok());
            const Values got = values_of(cut->epochs);
            for (const auto& [key, s] : got) {
                ASSERT_TRUE(ref.count(key));
                EXPECT_EQ(s.p1, ref.at(key).p1);
                EXPECT_EQ(s.p2, ref.at(key).p2);
            }
            if (t.indicators && keep == body.size() - 1)
                EXPECT_TRUE(same(got, ref) && !note && !cut->damage.any());
            else
                EXPECT_TRUE(note || cut->damage.cut);
        }
    }
}

TEST_F(RinexDamage, CompactEmptyLinesAfterTheLastEpoch) {
    const std::vector<std::string> types = {"C1C", "C2W"};
    std::vector<Epoch> one = station_epochs(types.size());
    one.resize(1);
    for (int gen : {1, 3}) {
        for (const std::vector<Epoch>& epochs : {station_epochs(types.size()), one}) {
            const auto enc = test::crx::encode(gen, types, epochs);
            for (const std::string& tail : {std::string("\n"), std::string("\n\n   \n"), std::string("\r\n\r\n")}) {
                SCOPED_TRACE(fmt::format("generation {}, {} epochs, tail of {} characters", gen, epochs.size(), tail.size()));
                CrinexStats stats;
                auto d = gen == 1 ? decode_crinex_v1(enc.crx + tail, &stats) : decode_crinex_v3(enc.crx + tail, &stats);
                ASSERT_TRUE(d.ok());
                EXPECT_EQ(d.value(), enc.rnx);
                EXPECT_FALSE(crinex_damage_note(stats, "x.crx"));
            }
        }
    }
}

// ---- Intact layouts and lines added -------------------------------------

// Ten epochs at 30 s of `count` GPS satellites. `types` 7 (C1 L1 L2 P1 P2 S1
// S2, two lines a satellite): at the fifth epoch the fourth satellite has
// strengths alone, and when `no_last_line` the last satellite of every epoch
// has no strengths, its second line empty. `types` 3 (C1 P2 S1): one line a
// satellite.
std::string rinex2_layout(int types, int count, bool no_last_line) {
    const std::vector<std::string> names = types == 7 ? std::vector<std::string>{"C1", "L1", "L2", "P1", "P2", "S1", "S2"}
                                                      : std::vector<std::string>{"C1", "P2", "S1"};
    std::string text = obs2_header(names);
    for (int e = 0; e < 10; ++e) {
        const double t = 30.0 * e;
        std::vector<std::string> sats;
        std::string values;
        for (int k = 0; k < count; ++k) {
            const int prn = 1 + 3 * k;
            sats.push_back(fmt::format("G{:02}", prn));
            const double p = range(prn, t), iono = 2.0 + 0.25 * k + 0.01 * e;
            std::vector<std::optional<double>> v;
            if (types == 7) {
                v = {p + iono - 0.3, p / 0.19, p / 0.24, p + iono, p + 1.65 * iono, 40.0 + k, 33.0 + k};
                if (e == 4 && k == 3) v = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 21.0, 18.0};
                if (no_last_line && k == count - 1) v.resize(5);
            } else {
                v = {p + iono, p + 1.65 * iono, 40.0 + k};
            }
            values += obs2_values(v);
            if (types == 7 && v.size() == 5) values += "\n";
        }
        text += obs2_epoch(24, e / 2, 30.0 * (e % 2), 0, sats) + values;
    }
    return text;
}

std::string without_last_line_ends(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST_F(RinexDamage, Version2IntactLayoutsReadWhole) {
    const std::string strengths_alone = rinex2_layout(7, 10, false);
    const std::string empty_last = rinex2_layout(7, 10, true);
    struct Case {
        const char* what;
        std::string plain;
        std::string variant;
    } const cases[] = {
        {"an empty line between epochs, a satellite with strengths alone", strengths_alone,
         intact::before_epochs(strengths_alone, v2_epoch, "\n")},
        {"last lines empty, no last line end", empty_last, without_last_line_ends(empty_last)},
        {"last lines empty, CR LF without the empty last line", empty_last,
         intact::crlf(without_last_line_ends(empty_last) + "\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plain = parse_rinex_obs(c.plain, -kInf, kInf);
        auto variant = parse_rinex_obs(c.variant, -kInf, kInf);
        ASSERT_TRUE(plain.ok() && variant.ok());
        ASSERT_EQ(plain->epochs.size(), 10u);
        EXPECT_EQ(variant->epochs.size(), 10u);
        EXPECT_TRUE(same(values_of(variant->epochs), values_of(plain->epochs)));
        const auto note = obs_damage_note(variant->damage);
        EXPECT_FALSE(note) << note->en;
    }
    // The same text cut where its last satellite's empty line is missing,
    // but that satellite had strengths in the epoch before: said.
    const std::string full = rinex2_layout(7, 10, false);
    const std::size_t last = full.rfind('\n', full.size() - 2);
    auto cut = parse_rinex_obs(full.substr(0, last), -kInf, kInf);
    ASSERT_TRUE(cut.ok());
    EXPECT_TRUE(obs_damage_note(cut->damage));
}

// Lines added inside an epoch shift every value after them to the next
// satellite: the epoch is left out, said at its own epoch line, and every
// value shown is the intact file's.
TEST_F(RinexDamage, Version2LinesAddedInsideAnEpoch) {
    for (int types : {3, 7}) {
        const std::string text = rinex2_layout(types, 10, false);
        auto intact = parse_rinex_obs(text, -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        const Values ref = values_of(intact->epochs);
        auto lines = split_lines(text);
        std::vector<std::size_t> epoch_lines;
        for (std::size_t i = body_start(lines); i < lines.size(); ++i)
            if (v2_epoch(lines[i])) epoch_lines.push_back(i);
        const std::size_t e4 = epoch_lines[3];
        const std::size_t per_sat = types == 7 ? 2 : 1;
        auto with = [&](std::size_t at, const std::vector<std::string>& added) {
            auto l = lines;
            l.insert(l.begin() + std::ptrdiff_t(at), added.begin(), added.end());
            return join(l, 0, l.size());
        };
        // Another epoch's satellite lines, taken from the second epoch.
        std::vector<std::string> other(lines.begin() + std::ptrdiff_t(epoch_lines[1] + 1),
                                       lines.begin() + std::ptrdiff_t(epoch_lines[1] + 1 + 2 * per_sat));
        struct Case {
            const char* what;
            std::string text;
        } const cases[] = {
            {"an empty line after the third satellite", with(e4 + 1 + 3 * per_sat, {"\n"})},
            {"another satellite's line", with(e4 + 1 + 2 * per_sat, {other[0]})},
            {"two lines of other satellites", with(e4 + 1 + 5 * per_sat, {other[0], other[per_sat]})},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} types: {}", types, c.what));
            auto r = parse_rinex_obs(c.text, -kInf, kInf);
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r->epochs.size(), 9u);
            for (const ObsEpoch& e : r->epochs) EXPECT_NE(e.t, kNoon + 90);
            for (const auto& [key, v] : values_of(r->epochs)) {
                ASSERT_TRUE(ref.count(key));
                EXPECT_EQ(v.p1, ref.at(key).p1);
            }
            EXPECT_EQ(r->damage.left_out_epochs, 1u);
            const auto note = obs_damage_note(r->damage);
            ASSERT_TRUE(note);
            EXPECT_TRUE(note->en.starts_with(fmt::format("Partial read: RINEX damaged from line {} — 1 epoch(s) left out",
                                                         e4 + 1)))
                << note->en;
        }
        // Bytes appended after the last epoch touch none of it.
        auto appended = parse_rinex_obs(text + std::string("\0\0\0", 3) + "\n", -kInf, kInf);
        ASSERT_TRUE(appended.ok());
        EXPECT_TRUE(same(values_of(appended->epochs), ref));
    }
}

// One digit changed in a code: the two codes of that satellite stand
// kilometres apart, and the pair is left out and said.
TEST_F(RinexDamage, CodesKilometresApartAreLeftOut) {
    const std::string v2 = rinex2_layout(3, 10, false);
    std::string v3 = obs3_header(kTypes3);
    for (int e = 0; e < 3; ++e) {
        v3 += obs3_epoch(0, e, 0, 4);
        for (int prn : {5, 8, 12, 15}) {
            const double p = range(prn, e);
            v3 += obs_values(fmt::format("G{:02}", prn), {p, p / 0.19, 45.0, p + 3.5, p / 0.24, p + 3.75});
        }
    }
    const struct {
        const std::string& text;
        const char* second_epoch;
    } texts[] = {{v2, " 24  3 10 12  0 30.0"}, {v3, "> 2024 03 10 12 00  1.0"}};
    for (const auto& [text, second_epoch] : texts) {
        auto intact = parse_rinex_obs(text, -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        EXPECT_FALSE(intact->damage.any());
        // The second epoch's second satellite: its L1 code's millions digit.
        const std::size_t epoch2 = text.find('\n', text.find(second_epoch));
        const std::size_t sat2 = text.find('\n', epoch2 + 1) + 1;
        const std::size_t digit = text.find('.', sat2) - 7;
        for (char to : {'0', '9'}) {
            std::string damaged = text;
            if (damaged[digit] == to) continue;
            damaged[digit] = to;
            SCOPED_TRACE(damaged.substr(sat2, 40));
            auto r = parse_rinex_obs(damaged, -kInf, kInf);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r->epochs.size(), intact->epochs.size());
            const Values got = values_of(r->epochs);
            EXPECT_EQ(got.size() + 1, values_of(intact->epochs).size());
            for (const auto& [key, v] : got) EXPECT_LT(std::abs(v.p1 - *v.p2), 10.0);
            EXPECT_EQ(r->damage.bad_values, 1u);
            EXPECT_TRUE(obs_damage_note(r->damage));
        }
    }
}

// A Compact RINEX text whose only epoch's last line is cut: a value is
// either the intact one or left out and said, never a value the cut made
// ("3&38000" cut to "3&38" or "3").
TEST_F(RinexDamage, CompactLastValueCut) {
    const std::vector<std::string> types = {"C1C", "C2W", "S1C"};
    std::vector<Epoch> one(1);
    for (int prn : {3, 7, 11, 19}) {
        const std::int64_t p = std::int64_t(range(prn, 0) * 1000);
        one[0].sats.push_back(Sat{fmt::format("G{:02}", prn), {p, p + 3500, 38000}});
    }
    const auto enc = test::crx::encode(3, types, one, true);
    const auto intact_lines = split_lines(enc.rnx);
    for (std::size_t k = 1; k <= 14; ++k) {
        SCOPED_TRACE(fmt::format("{} bytes short", k));
        CrinexStats stats;
        auto d = decode_crinex_v3(enc.crx.substr(0, enc.crx.size() - k), &stats);
        ASSERT_TRUE(d.ok());
        const auto got = split_lines(d.value());
        ASSERT_EQ(got.size(), intact_lines.size());
        // The satellite whose line was cut keeps its code, without values.
        for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], intact_lines[i]);
        const bool whole = got.back() == intact_lines.back();
        EXPECT_TRUE(whole || got.back() == "G19\n") << got.back();
        EXPECT_EQ(whole, stats.cut_line == 0);
        EXPECT_EQ(stats.damaged, 0u);  // a cut, not a line lost or added
        // Past its indicators the cut reaches the strength's digits.
        if (k > 6) {
            EXPECT_FALSE(whole);
        }
    }
}

// A damaged code leaves its slot empty: the next code of the list is
// another signal, which does not stand in for it.
TEST_F(RinexDamage, DamagedCodeIsNotReplacedByTheNext) {
    const struct {
        int version;
        std::size_t field;  // the damaged type
        bool p1_kept, p2_kept;
    } cases[] = {
        {2, 1, false, false}, {2, 2, true, false}, {2, 0, true, true}, {2, 3, true, true},
        {3, 0, false, false}, {3, 2, true, false}, {3, 1, true, true}, {3, 3, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("version {}, type {}", c.version, c.field));
        std::string text = c.version == 2 ? obs2_header({"C1", "P1", "P2", "C2"}) : obs3_header({"C1C", "C1W", "C2W", "C2X"});
        std::size_t damaged_at = 0;
        for (int e = 0; e < 3; ++e) {
            text += c.version == 2 ? obs2_epoch(24, 0, e, 0, {"G05", "G12", "G21"}) : obs3_epoch(0, e, 0, 3);
            for (int prn : {5, 12, 21}) {
                const double p = range(prn, e);
                if (e == 1 && prn == 12) damaged_at = text.size() + (c.version == 2 ? 0 : 3) + 16 * c.field;
                const std::vector<std::optional<double>> v = {p + 0.25, p, p + 3.5, p + 3.25};
                text += c.version == 2 ? obs2_values(v) : obs_values(fmt::format("G{:02}", prn), v);
            }
        }
        auto intact = parse_rinex_obs(text, -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        const Values ref = values_of(intact->epochs);
        ASSERT_EQ(ref.size(), 9u);
        text[damaged_at + 5] = 'x';
        auto r = parse_rinex_obs(text, -kInf, kInf);
        ASSERT_TRUE(r.ok());
        const Values got = values_of(r->epochs);
        const std::pair<double, int> damaged{kNoon + 1, 12};
        for (const auto& [key, s] : got) {
            EXPECT_EQ(s.p1, ref.at(key).p1);
            if (key != damaged || c.p2_kept) {
                EXPECT_EQ(s.p2, ref.at(key).p2);
            }
        }
        const auto g12 = got.find(damaged);
        ASSERT_EQ(g12 != got.end(), c.p1_kept);
        if (g12 != got.end() && !c.p2_kept) {
            EXPECT_FALSE(g12->second.p2);
        }
        // Only the codes read are checked.
        EXPECT_EQ(r->damage.bad_values, c.p1_kept && c.p2_kept ? 0u : 1u);
    }
}

// Sixteen epochs 30 s apart of four satellites with three codes and a phase
// each, as a receiver gives them: the codes metres apart (biases, a growing
// ionosphere, multipath), the ranges turning. One satellite's code may jump
// a few kilometres at one epoch (`glitch_epoch`), as a receiver's can.
std::vector<Epoch> turning_station(int glitch_epoch = -1) {
    std::vector<Epoch> out;
    for (int e = 0; e < 16; ++e) {
        Epoch ep;
        ep.month = 3;
        ep.day = 10;
        ep.hour = 12;
        ep.minute = e / 2;
        ep.second = 30.0 * (e % 2);
        ep.clock = 1000 + e;
        for (int prn : {4, 9, 17, 23}) {
            const double t = 30.0 * e;
            const double rho = 21000000.0 + prn * 100000.0 + 300.0 * t + 0.2 * t * t + 1e-4 * t * t * t;
            const auto mm = [](double m) { return std::int64_t(std::llround(m * 1000.0)); };
            const double c1 = rho + 1.2 * ((e * 7 + prn) % 5 - 2);
            const double p1 = rho + 0.4 + 0.8 * ((e * 3 + prn) % 3 - 1) + (e == glitch_epoch && prn == 17 ? 2500.0 : 0.0);
            const double p2 = rho + 3.5 + 0.2 * e;
            ep.sats.push_back(Sat{fmt::format("G{:02}", prn), {mm(c1), mm(rho / 0.19), mm(p1), mm(p2)}});
        }
        out.push_back(ep);
    }
    return out;
}

// A digit lost or changed in a Compact RINEX difference is still a number:
// the decoder takes it, and every later value of its arc carries the error,
// growing epoch after epoch. The code stands apart from its satellite's
// other codes from some epoch to its arc's end: it is left out from the
// damaged line on, the other codes and the epochs before are kept, and it
// is said. A receiver's code that jumps at one epoch is data.
TEST_F(RinexDamage, CompactDifferenceDamagedInPlace) {
    constexpr int kDamagedEpoch = 4;
    for (int gen : {1, 3}) {
        const std::vector<std::string> types =
            gen == 1 ? std::vector<std::string>{"C1", "L1", "P1", "P2"} : std::vector<std::string>{"C1C", "L1C", "C1W", "C2W"};
        const std::size_t l1 = gen == 1 ? 2 : 0;  // the L1 code the reader takes first
        const auto enc = test::crx::encode(gen, types, turning_station());
        {
            CrinexStats stats;
            auto d = gen == 1 ? decode_crinex_v1(enc.crx, &stats) : decode_crinex_v3(enc.crx, &stats);
            ASSERT_TRUE(d.ok());
            EXPECT_EQ(d.value(), enc.rnx);
            EXPECT_FALSE(crinex_damage_note(stats, "x"));
        }
        {
            SCOPED_TRACE("a code jumping at one epoch");
            const auto glitch = test::crx::encode(gen, types, turning_station(7));
            CrinexStats stats;
            auto d = gen == 1 ? decode_crinex_v1(glitch.crx, &stats) : decode_crinex_v3(glitch.crx, &stats);
            ASSERT_TRUE(d.ok());
            EXPECT_EQ(d.value(), glitch.rnx);
            EXPECT_EQ(stats.drifted_values, 0u);
        }
        auto intact = parse_rinex_obs(enc.rnx, -kInf, kInf);
        ASSERT_TRUE(intact.ok());
        const Values ref = values_of(intact->epochs);
        ASSERT_EQ(ref.size(), 64u);
        const auto lines = split_lines(enc.crx);
        // G09, the second satellite, at the fifth epoch: epoch line, clock
        // line and four satellite lines an epoch.
        const std::size_t at = body_start(lines) + 6 * kDamagedEpoch + 3;
        for (std::size_t field : {l1, std::size_t(3)}) {
            std::vector<std::string> fields;
            std::string rest = lines[at].substr(0, lines[at].size() - 1);
            for (std::size_t b; (b = rest.find(' ')) != std::string::npos; rest.erase(0, b + 1)) fields.push_back(rest.substr(0, b));
            fields.push_back(rest);
            const std::string was = fields[field];
            ASSERT_GE(was.size(), 4u) << was;
            const std::size_t first = was[0] == '-' ? 1 : 0;
            std::vector<std::pair<std::string, std::string>> damages = {
                {"first digit lost", was.substr(0, first) + was.substr(first + 1)},
                {"first digit changed", was.substr(0, first) + char(was[first] == '9' ? '1' : was[first] + 1) + was.substr(first + 1)},
                {"sign changed", first ? was.substr(1) : "-" + was},
            };
            for (const auto& [what, now] : damages) {
                SCOPED_TRACE(fmt::format("generation {}, type {}: {} ({} to {})", gen, field, what, was, now));
                std::vector<std::string> f = fields;
                f[field] = now;
                std::string line;
                for (const std::string& x : f) line += (line.empty() ? "" : " ") + x;
                const std::string text = join(lines, 0, at) + line + "\n" + join(lines, at + 1, lines.size());
                CrinexStats stats;
                auto d = gen == 1 ? decode_crinex_v1(text, &stats) : decode_crinex_v3(text, &stats);
                ASSERT_TRUE(d.ok());
                EXPECT_EQ(stats.damaged, 0u);
                EXPECT_EQ(stats.drifted_values, std::size_t(16 - kDamagedEpoch));
                EXPECT_EQ(stats.drift_line, at + 1);
                const auto note = crinex_damage_note(stats, "x.crx");
                ASSERT_TRUE(note);
                EXPECT_NE(note->en.find(fmt::format("{} code value(s) left out from line {}", 16 - kDamagedEpoch, at + 1)),
                          std::string::npos)
                    << note->en;
                auto r = parse_rinex_obs(d.value(), -kInf, kInf);
                ASSERT_TRUE(r.ok());
                const Values got = values_of(r->epochs);
                for (const auto& [key, s] : ref) {
                    SCOPED_TRACE(fmt::format("t={} G{:02}", key.first - kNoon, key.second));
                    const auto it = got.find(key);
                    const bool touched = key.second == 9 && key.first >= kNoon + 30.0 * kDamagedEpoch;
                    if (touched && field == l1) {
                        EXPECT_EQ(it, got.end());
                        continue;
                    }
                    ASSERT_NE(it, got.end());
                    EXPECT_EQ(it->second.p1, s.p1);
                    if (touched)
                        EXPECT_FALSE(it->second.p2);
                    else
                        EXPECT_EQ(it->second.p2, s.p2);
                }
            }
        }
    }
}

} // namespace
} // namespace vorn::gnss::damage_test
