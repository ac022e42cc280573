// Intact text recordings, written the way other tools and editors write
// them (CR LF line ends, an empty last line, no end on the last line, a
// UTF-8 byte-order mark, numbers without zero padding), read exactly as they
// were first written: the same rows, epochs and values, and no warning.
// Every text recording of the tests is held to it: the fixtures, the shared
// real recordings and recordings like those the tests write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/gnss/crinex.h"
#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_obs.h"
#include "core/import/logger_csv.h"
#include "core/import/vbo_import.h"
#include "gnss/gnss_text.h"
#include "support/crinex_writer.h"
#include "support/gnss_sim.h"
#include "support/testdata.h"

namespace vorn::intact_text_test {
namespace {

namespace fs = std::filesystem;

enum class Kind { LoggerCsv, Vbox, RinexObs, RinexNav };

struct Recording {
    std::string name;  // file name: the readers choose nothing by it, the warnings show it
    std::string text;
    Kind kind;
};

using Reading = std::vector<std::string>;

std::string num(double v) { return fmt::format("{:.17g}", v); }
std::string num(const std::optional<double>& v) { return v ? num(*v) : "none"; }

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); !from.empty() && at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

Reading dataset_reading(const Result<Dataset>& r, const std::string& path) {
    if (!r) return {"ERR " + r.error().en};
    const Dataset& ds = r.value();
    Reading out = {"start " + num(ds.start_utc) + " hint " + num(ds.utc_hint),
                   fmt::format("time {}", fmt::join(ds.time, " "))};
    for (const Channel& ch : ds.channels) {
        std::string l = ch.name + (ch.cal ? " [" + ch.cal->unit + "]" : "");
        for (double v : ch.values) l += " " + num(v);
        if (ch.time)
            for (double t : *ch.time) l += " @" + num(t);
        out.push_back(std::move(l));
    }
    for (std::string w : ds.warnings) {
        replace_all(w, path, "FILE");
        out.push_back("WARN " + w);
    }
    return out;
}

Reading obs_reading(std::string_view text) {
    std::string decoded;
    std::optional<Msg> crx_note;
    if (gnss::is_compact_rinex(text)) {
        const double v = gnss::crinex_version(text);
        gnss::CrinexStats stats;
        auto d = v >= 1 && v < 2 ? gnss::decode_crinex_v1(text, &stats) : gnss::decode_crinex_v3(text, &stats);
        if (!d) return {"ERR " + d.error().en};
        crx_note = gnss::crinex_damage_note(stats, "FILE");
        decoded = std::move(d).value();
        text = decoded;
    }
    const auto r = gnss::parse_rinex_obs(text, -INFINITY, INFINITY);
    if (!r) return {"ERR " + r.error().en};
    Reading out = {fmt::format("epochs {}", r->epochs.size())};
    if (r->approx) out.push_back(fmt::format("approx {}", fmt::join(*r->approx, " ")));
    for (const gnss::ObsEpoch& e : r->epochs) {
        std::string l = "t " + num(e.t);
        for (const gnss::SatObs& s : e.sats) l += fmt::format(" G{:02} {} {}", s.prn, num(s.p1), num(s.p2));
        out.push_back(std::move(l));
    }
    if (crx_note) out.push_back("NOTE " + crx_note->en);
    if (const auto note = gnss::obs_damage_note(r->damage)) out.push_back("NOTE " + note->en);
    return out;
}

Reading nav_reading(std::string_view text) {
    const auto r = gnss::parse_rinex_nav(text);
    if (!r) return {"ERR " + r.error().en};
    Reading out = {fmt::format("satellites {}", r->size())};
    for (const auto& [prn, list] : r.value())
        for (const gnss::GpsEphemeris& e : list)
            out.push_back(fmt::format("G{:02} {} {} {} {} {} {} {}", prn, num(e.toc), num(e.toe), num(e.af0),
                                      num(e.sqrt_a), num(e.m0), num(e.omega), num(e.health)));
    return out;
}

struct Scratch {
    fs::path dir = fs::temp_directory_path() / fmt::format("vorn_intact_text_{}", ::getpid());
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

// Reads a recording through its reader's own entry point: the file readers
// from a file (in a folder of the variant's own, under the same name).
Reading read_recording(const Recording& rec, const std::string& text, const fs::path& folder) {
    switch (rec.kind) {
    case Kind::RinexObs: return obs_reading(text);
    case Kind::RinexNav: return nav_reading(text);
    case Kind::LoggerCsv:
    case Kind::Vbox: break;
    }
    fs::create_directories(folder);
    const std::string path = (folder / rec.name).string();
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    return dataset_reading(rec.kind == Kind::Vbox ? read_vbo_recording(path) : read_csv_log(path), path);
}

std::string eol_of(const std::string& text) { return text.find("\r\n") != std::string::npos ? "\r\n" : "\n"; }

// A VBOX cell as a writer without zero padding or "+" would print the same
// number: "9" for "009", "40.123" for "+040.123", "-0.5" for "-000.5". Only
// the way the number is written changes, never its value or sign: a negative
// zero ("-000.00") stays negative, as printf's "%.2f" writes it ("-0.00").
std::string intact_text_unpadded_cell(const std::string& cell) {
    const bool signed_ = !cell.empty() && (cell[0] == '+' || cell[0] == '-');
    const std::size_t i = signed_ ? 1 : 0;
    if (i == cell.size() || !std::isdigit(static_cast<unsigned char>(cell[i]))) return cell;
    bool point = false;
    for (std::size_t k = i; k < cell.size(); ++k) {
        if (cell[k] == '.' && !point) point = true;
        else if (!std::isdigit(static_cast<unsigned char>(cell[k]))) return cell;
    }
    std::size_t b = i;
    while (b + 1 < cell.size() && cell[b] == '0' && std::isdigit(static_cast<unsigned char>(cell[b + 1]))) ++b;
    return (cell[0] == '-' ? "-" : "") + cell.substr(b);
}

// A VBOX log's [data] rows with every number but the time written without
// zero padding or "+".
std::optional<std::string> unpadded_vbox(const std::string& text) {
    const std::string eol = eol_of(text);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = text.find(eol, at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + eol.size();
    }
    std::size_t time_cell = 1;
    std::size_t data = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "[column names]" && i + 1 < lines.size()) {
            std::istringstream names(lines[i + 1]);
            std::string name;
            for (std::size_t k = 0; names >> name; ++k)
                if (name == "time") time_cell = k;
        }
        if (lines[i] == "[data]") {
            data = i + 1;
            break;
        }
    }
    if (data >= lines.size()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string l = lines[i];
        if (i >= data) {
            std::string row;
            std::size_t k = 0;
            for (std::size_t at = 0; at <= l.size(); ++k) {
                const std::size_t sp = std::min(l.find(' ', at), l.size());
                const std::string cell = l.substr(at, sp - at);
                row += (k ? " " : "") + (k == time_cell ? cell : intact_text_unpadded_cell(cell));
                at = sp + 1;
            }
            l = row;
        }
        out += l;
        if (i + 1 < lines.size()) out += eol;
    }
    return out;
}

struct Variant {
    const char* what;
    std::function<std::optional<std::string>(const Recording&)> make;  // none: does not apply
};

const Variant kVariants[] = {
    {"CR LF line ends",
     [](const Recording& r) -> std::optional<std::string> {
         if (r.text.find("\r\n") != std::string::npos) return std::nullopt;
         std::string out;
         for (char c : r.text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return out;
     }},
    {"an empty last line", [](const Recording& r) -> std::optional<std::string> { return r.text + eol_of(r.text); }},
    {"no end on the last line",
     [](const Recording& r) -> std::optional<std::string> {
         const std::string eol = eol_of(r.text);
         // A text whose last line is empty would lose that line; a CSV line
         // that ends in an empty cell, without its line end, is one cut just
         // after its last comma (kept, and said).
         if (!r.text.ends_with(eol) || r.text.ends_with(eol + eol)) return std::nullopt;
         if (r.kind == Kind::LoggerCsv && r.text.ends_with("," + eol)) return std::nullopt;
         return r.text.substr(0, r.text.size() - eol.size());
     }},
    {"a byte-order mark",
     [](const Recording& r) -> std::optional<std::string> {
         if (r.text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
         return "\xEF\xBB\xBF" + r.text;
     }},
    {"numbers without zero padding",
     [](const Recording& r) -> std::optional<std::string> {
         if (r.kind != Kind::Vbox) return std::nullopt;
         auto u = unpadded_vbox(r.text);
         if (u && *u == r.text) return std::nullopt;
         return u;
     }},
};

void expect_read_alike(const std::vector<Recording>& recordings) {
    set_language(1);
    Scratch scratch;
    for (const Recording& rec : recordings) {
        SCOPED_TRACE(rec.name);
        const Reading original = read_recording(rec, rec.text, scratch.dir / "original");
        ASSERT_FALSE(original.empty());
        for (const Variant& v : kVariants) {
            const auto text = v.make(rec);
            if (!text) continue;
            SCOPED_TRACE(v.what);
            const Reading got = read_recording(rec, *text, scratch.dir / v.what);
            if (got == original) continue;
            std::size_t i = 0;
            while (i < got.size() && i < original.size() && got[i] == original[i]) ++i;
            ADD_FAILURE() << "reads otherwise from line " << i << " of the reading:\n  original: "
                          << (i < original.size() ? original[i].substr(0, 300) : "(end)")
                          << "\n  variant:  " << (i < got.size() ? got[i].substr(0, 300) : "(end)");
        }
    }
    set_language(0);
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text recordings among files, by name as the program's callers choose
// their reader: RINEX by its extensions (".rnx", ".obs", ".crx", RINEX 2's
// ".24o", ".24d" and ".24n"), navigation or observations by the header's type.
std::optional<Kind> kind_of(const fs::path& path, const std::string& text) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".csv") return Kind::LoggerCsv;
    if (ext == ".vbo") return Kind::Vbox;
    const bool rinex2 = ext.size() == 4 && std::isdigit(static_cast<unsigned char>(ext[1])) &&
                        std::isdigit(static_cast<unsigned char>(ext[2])) &&
                        (ext[3] == 'o' || ext[3] == 'd' || ext[3] == 'n');
    if (ext == ".rnx" || ext == ".obs" || ext == ".crx" || rinex2) {
        if (gnss::is_compact_rinex(text)) return Kind::RinexObs;
        const std::size_t nl = text.find('\n');
        const std::string first = text.substr(0, nl);
        return first.size() > 20 && first[20] == 'N' ? Kind::RinexNav : Kind::RinexObs;
    }
    return std::nullopt;
}

std::vector<Recording> recordings_in(const fs::path& folder) {
    std::vector<Recording> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || !kind_of(entry.path(), "")) continue;  // no reader's name: not read
        std::string text = file_text(entry.path());
        if (const auto kind = kind_of(entry.path(), text))
            out.push_back({entry.path().filename().string(), std::move(text), *kind});
    }
    std::sort(out.begin(), out.end(), [](const Recording& a, const Recording& b) { return a.name < b.name; });
    return out;
}

TEST(IntactText, FixturesReadAlikeHoweverWritten) {
    const std::vector<Recording> all = recordings_in(test::fixture(""));
    std::vector<std::string> names;
    for (const Recording& r : all) names.push_back(r.name);
    // The scan finds the fixtures of every text reader.
    for (const char* name : {"logger_sample.csv", "rtk_session.csv", "base_v1.crx", "base_v3.crx", "brdc_v3.rnx",
                             "spp_base.rnx", "spp_no_approx.rnx"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    expect_read_alike(all);
}

TEST(IntactText, SharedRecordingsReadAlikeHoweverWritten) {
    for (const char* name : {"vbo/RoadAmerica_Run04.vbo", "vbo/basic.vbo"}) VORN_REQUIRE_TESTDATA(test::testdata(name));
    const std::vector<Recording> all = recordings_in(test::testdata(""));
    ASSERT_GE(all.size(), 2u);
    expect_read_alike(all);
}

// Recordings like those the tests write: logger CSVs (100 Hz; quoted cells
// and a column mostly left empty), padded VBOX logs (satellites, speed,
// heading and an extra channel changing width; a channel in exponent form),
// RINEX 2 (a satellite list over two lines, blank observation lines inside
// epochs), RINEX 3 observations and navigation, Compact RINEX 1 and 3.
std::vector<Recording> written_recordings() {
    using namespace test::gnss;
    std::vector<Recording> out;

    std::string csv = "time,acc_x,acc_y,gps_speed_kmh,gps_lat,gps_lng\n";
    for (int i = 0; i < 300; ++i)
        csv += fmt::format("2024-05-01 10:00:{:05.2f},{:.3f},{:.3f},{:.2f},{:.7f},{:.7f}\n", 0.01 * i,
                           0.2 * std::sin(0.05 * i), -0.1 * std::cos(0.03 * i), 8.0 + 0.2 * i, 47.2 + 1e-6 * i,
                           5.1 + 2e-6 * i);
    out.push_back({"logger.csv", csv, Kind::LoggerCsv});

    // Quoted cells, a marker column mostly left empty, CR LF line ends.
    std::string quoted = "\"time\",\"speed, km/h\",\"note\",marker\r\n";
    for (int i = 0; i < 120; ++i)
        quoted += fmt::format("2024-05-01 10:00:{:05.2f},\"{:.1f}\",\"pit \"\"{}\"\"\",{}\r\n", 0.1 * i, 50.0 + 0.5 * i,
                              i / 40, i % 25 == 3 ? "1" : "");
    out.push_back({"quoted.csv", quoted, Kind::LoggerCsv});

    std::string vbo = "File created on 01/05/2024 @ 09:59:59\r\n[header]\r\nsatellites\r\ntime\r\nlatitude\r\n"
                      "longitude\r\nvelocity kmh\r\nheading\r\nbrake\r\n\r\n[column names]\r\n"
                      "sats time lat long velocity heading brake\r\n\r\n[data]\r\n";
    for (int i = 0; i < 200; ++i) {
        // hhmmss.ss from 09:59:59.00, past 10:00:00 midway.
        const double sod = 35999.0 + 0.05 * i;
        const int h = int(sod / 3600), m = int(sod / 60) % 60;
        const double hhmmss = h * 10000 + m * 100 + (sod - h * 3600 - m * 60);
        vbo += fmt::format("{:03} {:09.2f} +{:011.5f} -{:012.5f} {:07.3f} {:06.2f} {:+07.2f}\r\n", i < 40 ? 9 : 11,
                           hhmmss, 3000.0 + 0.001 * i, 120.0 + 0.002 * i, i < 10 ? 4.0 + i : 40.0 + 0.1 * i,
                           i < 100 ? 95.2 + 0.1 * i : 120.4, i % 50 == 7 ? -12.5 : 0.0);
    }
    out.push_back({"padded.vbo", vbo, Kind::Vbox});

    // LF line ends, capitals in a section name, a channel in exponent form.
    std::string vbo_exp = "[header]\nsatellites\ntime\nlatitude\nlongitude\nvelocity kmh\ncombined_acc\n\n"
                          "[Column Names]\nsats time lat long velocity combined_acc\n\n[data]\n";
    for (int i = 0; i < 150; ++i)
        vbo_exp += fmt::format("{:03} {:09.2f} +{:011.5f} -{:012.5f} {:07.3f} {:+.6E}\n", 12, 123000.0 + 0.1 * i,
                               2900.0 + 0.001 * i, 5.0 + 0.002 * i, 60.0 + 0.05 * i, 0.46 * std::sin(0.1 * i) - 0.002);
    out.push_back({"exponent.vbo", vbo_exp, Kind::Vbox});

    constexpr double kRange = 20000000.0;
    auto range = [&](int prn, int e) { return kRange + prn * 123456.789 + 512.25 * e; };
    std::string v2 = obs2_header({"C1", "L1", "L2", "P1", "P2", "S1", "S2"});
    std::string v2wide = obs2_header({"C1", "L1", "L2", "P1", "P2", "S1", "S2", "D1", "D2", "C2", "L5", "C5"});
    std::string v3 = obs3_header({"C1C", "L1C", "S1C", "C2W", "L2W"});
    std::vector<test::crx::Epoch> crx_epochs;
    for (int e = 0; e < 6; ++e) {
        std::vector<std::string> sats;
        std::string values, wide, sat_lines;
        test::crx::Epoch ce;
        ce.year = 2024;
        ce.month = 3;
        ce.day = 10;
        ce.hour = 12;
        ce.minute = e / 2;
        ce.second = 30.0 * (e % 2);
        for (int k = 0; k < 14; ++k) {
            const int prn = 2 + 2 * k;
            const double p = range(prn, e);
            sats.push_back(fmt::format("G{:02}", prn));
            values += obs2_values({p, p / 0.19, p / 0.24, p + 0.5, p + 4.5, 44.0, 38.0});
            // The middle line blank: only code, phase and the L5 phase.
            wide += obs2_values({p, p / 0.19, p / 0.24, p + 0.5, p + 4.5, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, p / 0.25});
            sat_lines += obs_values(sats.back(), {p, p / 0.19, 45.0, p + 4.5, p / 0.24});
            ce.sats.push_back({sats.back(), {std::llround(p * 1000), std::llround(p / 0.19 * 1000), 45000,
                                             std::llround((p + 4.5) * 1000)}});
        }
        v2 += obs2_epoch(24, e / 2, 30.0 * (e % 2), 0, sats) + values;
        v2wide += obs2_epoch(24, e / 2, 30.0 * (e % 2), 0, sats) + wide;
        v3 += fmt::format("> 2024 03 10 12 {:02}{:11.7f}  0{:3}\n", e / 2, 30.0 * (e % 2), sats.size()) + sat_lines;
        crx_epochs.push_back(ce);
    }
    out.push_back({"station.24o", v2, Kind::RinexObs});
    out.push_back({"wide.24o", v2wide, Kind::RinexObs});
    out.push_back({"station.rnx", v3, Kind::RinexObs});
    const std::vector<std::string> types2 = {"C1", "L1", "S1", "P2"}, types3 = {"C1C", "L1C", "S1C", "C2W"};
    out.push_back({"station1.crx", test::crx::encode(1, types2, crx_epochs).crx, Kind::RinexObs});
    out.push_back({"station3.crx", test::crx::encode(3, types3, crx_epochs).crx, Kind::RinexObs});
    out.push_back({"flags3.crx", test::crx::encode(3, types3, crx_epochs, true).crx, Kind::RinexObs});
    std::vector<test::crx::Epoch> one(crx_epochs.begin(), crx_epochs.begin() + 1);
    out.push_back({"one_epoch1.crx", test::crx::encode(1, types2, one).crx, Kind::RinexObs});

    // A receiver's RINEX 3 observations with Galileo lines after the GPS ones,
    // and the navigation file of its sky.
    namespace sim = test::gnss_sim;
    constexpr double kNoon = 1710072000.0;  // 2024-03-10 12:00:00
    const auto rx = sim::geodetic_to_ecef(48.7, 2.2, 160);
    const auto sky = sim::constellation(kNoon - 1800);
    const auto seen = sim::visible(sky, rx, kNoon, 10);
    std::vector<sim::Epoch> sim_epochs;
    for (int i = 0; i < 10; ++i) sim_epochs.push_back(sim::observe(seen, rx, 1500.0 + 3.0 * i, kNoon + i, 2));
    out.push_back({"receiver.rnx", sim::obs_file(sim_epochs, rx), Kind::RinexObs});
    out.push_back({"sky.rnx", sim::nav_file(sky), Kind::RinexNav});
    return out;
}

TEST(IntactText, WrittenRecordingsReadAlikeHoweverWritten) { expect_read_alike(written_recordings()); }

} // namespace
} // namespace vorn::intact_text_test
