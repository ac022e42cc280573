// VBOX logs as recording channels: GPS and column channels, the log's date
// and its midnight rules, the video placement, and the real logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/import/vbo_import.h"
#include "core/import/video_telemetry.h"
#include "support/language.h"
#include "support/testdata.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

struct VboTempDir {
    fs::path path = fs::temp_directory_path() / ("vorn_a08_vboimp_" + std::to_string(::getpid()));
    VboTempDir() { fs::create_directories(path); }
    ~VboTempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, std::string_view text) const {
        std::ofstream(path / name, std::ios::binary).write(text.data(), std::streamsize(text.size()));
        return (path / name).string();
    }
};

const Channel& channel(const Dataset& ds, std::string_view name) {
    static const Channel none;
    const auto i = ds.find_channel(name);
    EXPECT_TRUE(i) << name;
    return i ? ds.channels[*i] : none;
}

constexpr double k31Jan2024 = 1706659200;  // 2024-01-31 00:00 UTC

} // namespace

TEST(VboImport, StartFromTitleDate) {
    struct Case {
        const char* title;
        double first_clock;
        std::optional<double> t0;
    };
    const Case cases[] = {
        {"File created on 31/01/2024 at 23:50:00", 30, k31Jan2024 + 30 + 86400},  // started before midnight
        {"31/01/24 00:10:00", 86000, k31Jan2024 + 86000 - 86400},                 // clock still on the day before
        {"31/01/2024 12:00:00", 43000, k31Jan2024 + 43000},
        {"31/01/2024", 43000, k31Jan2024 + 43000},
        {"01/13/2024", 0, 1705104000},  // only readable as month/day: 13 January
        {"29/02/2024", 0, 1709164800},
        {"13/13/2024", 0, std::nullopt},
        {"29/02/2023", 0, std::nullopt},
        {"00/01/2024", 0, std::nullopt},
        {"31/01/20x4 31/01/2024", 0, std::nullopt},  // only the first date-like word counts
        {"x31/01/2024 no date", 0, std::nullopt},
        {"31/01/2024", NAN, std::nullopt},
        {"1/2/3/4", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t0 = vbo_start_utc(c.title, c.first_clock);
        EXPECT_EQ(t0.has_value(), c.t0.has_value()) << c.title;
        if (t0 && c.t0) {
            EXPECT_DOUBLE_EQ(*t0, *c.t0) << c.title;
        }
    }
}

TEST(VboImport, ChannelsDateAndVideo) {
    VboTempDir dir;
    dir.write("run_0001.mp4", "x");
    const std::string path = dir.write(
        "Log.VBO", "File created on 31/01/2024 @ 23:50:00\n[header]\nsatellites\n[avi]\nrun_\nmp4\n"
                   "[column names]\nsats time Latitude longitude velocity Heading avitime rpm\n"
                   "[channel units]\nrev/min\n"
                   "[data]\n9 000030.00 3000 -120 36 90 x 5000\n2 000030.10 3000.6 -120 72 91 1100 5100\n");
    auto r = read_video_telemetry(path);
    ASSERT_TRUE(r) << r.error().en;
    const Dataset& ds = r->dataset;
    std::vector<std::string> names;
    for (const auto& ch : ds.channels) names.push_back(ch.name);
    EXPECT_EQ(names, (std::vector<std::string>{"gps_lat", "gps_lng", "gps_alt", "gps_speed_kmh", "gps_valid", "gps_utc",
                                               "heading", "rpm", "gps_unix"}));
    EXPECT_EQ(channel(ds, "gps_lat").values, (std::vector<double>{50, 50.01}));
    EXPECT_EQ(channel(ds, "gps_lng").values[0], 2.0);
    EXPECT_NEAR(channel(ds, "gps_speed_kmh").values[1], 72, 1e-9);
    EXPECT_EQ(channel(ds, "gps_valid").values, (std::vector<double>{1, 0}));
    EXPECT_TRUE(std::isnan(channel(ds, "gps_alt").values[0]));
    EXPECT_EQ(channel(ds, "gps_utc").values[0], 30.0);
    EXPECT_EQ(channel(ds, "heading").cal->unit, "°");
    EXPECT_EQ(channel(ds, "rpm").cal->unit, "rev/min");
    ASSERT_EQ(channel(ds, "rpm").time->size(), 2u);
    EXPECT_NEAR(channel(ds, "rpm").time->at(1), 0.1, 1e-9);

    const double t0 = k31Jan2024 + 30 + 86400;
    ASSERT_TRUE(ds.start_utc);
    EXPECT_DOUBLE_EQ(*ds.start_utc, t0);
    EXPECT_DOUBLE_EQ(channel(ds, "gps_unix").values[0], t0);

    ASSERT_TRUE(r->video);
    EXPECT_EQ(r->video->path, (dir.path / "run_0001.mp4").string());
    EXPECT_NEAR(r->video->offset_s, 1.0, 1e-9);  // 1100 ms on the row at 0.1 s
    EXPECT_EQ(r->video->utc_start, t0);
    EXPECT_FALSE(r->video->is_360);

    // The same log through the importer route gives the same dataset.
    auto rec = read_vbo_recording(path);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->channels.size(), ds.channels.size());
}

TEST(VboImport, Errors) {
    VboTempDir dir;
    const std::string one_row = dir.write("one.vbo", "[column names]\ntime v\n[data]\n120000.00 1\n");
    auto e = read_video_telemetry(one_row);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().en, "Empty VBOX log “" + one_row + "”.");
    EXPECT_EQ(e.error().fr, "Journal VBOX vide « " + one_row + " ».");

    const std::string no_data = dir.write("nodata.vbo", "[column names]\ntime v\n");
    auto n = read_vbo_recording(no_data);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().en, "Unreadable VBOX log “" + no_data + "”: no [data] section: this is not a VBO log");
    EXPECT_EQ(n.error().fr,
              "Journal VBOX illisible « " + no_data + " » : pas de section [data] : ce n'est pas un journal VBO");
    const std::string no_names = dir.write("nonames.vbo", "[data]\n1 2\n");
    auto c = read_vbo_recording(no_names);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().fr, "Journal VBOX illisible « " + no_names +
                                " » : aucune section [column names] ni [header] pour nommer les colonnes");
    EXPECT_FALSE(read_vbo_recording((dir.path / "absent.vbo").string()));
}

TEST(VboImport, RealLogs) {
    const auto road = vorn::test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(road);
    auto r = read_video_telemetry(road.string());
    ASSERT_TRUE(r) << r.error().en;
    const Dataset& ds = r->dataset;
    // "01/08/2025 @ 14:43:32" with a first row at 19:43:33.68: 1 August 2025.
    ASSERT_TRUE(ds.start_utc);
    EXPECT_NEAR(*ds.start_utc, 1754006400 + 19 * 3600 + 43 * 60 + 33.68, 1e-3);
    EXPECT_NEAR(ds.time[1], 416, 2);
    EXPECT_FALSE(ds.find_channel("latitude"));
    EXPECT_FALSE(ds.find_channel("avitime"));
    EXPECT_EQ(channel(ds, "engine_speed").cal->unit, "RPM");
    EXPECT_EQ(channel(ds, "ambient_temperature").cal->unit, "°C");
    EXPECT_NEAR(channel(ds, "gps_lat").values[0], 43.797, 1e-3);
    EXPECT_NEAR(channel(ds, "gps_lng").values[0], -87.990, 1e-3);
    for (double v : channel(ds, "gps_valid").values) ASSERT_EQ(v, 1.0);
    const auto& lap = channel(ds, "lap_number").values;
    EXPECT_EQ(*std::max_element(lap.begin(), lap.end()), 3.0);
    EXPECT_FALSE(r->video);  // the video file is not beside the log

    const auto basic = vorn::test::testdata("vbo/basic.vbo");
    VORN_REQUIRE_TESTDATA(basic);
    auto b = read_vbo_recording(basic.string());
    ASSERT_TRUE(b) << b.error().en;
    ASSERT_TRUE(b->start_utc);  // 31 July 2006
    EXPECT_NEAR(*b->start_utc, 1154304000 + 16 * 3600 + 22 * 60 + 35.4, 1e-3);
    EXPECT_TRUE(b->find_channel("vertvel"));
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every row of `part` is a row of `whole` with the same values in every
// channel, in order (rows matched by their clock): a damaged or cut file
// may lose rows, never change one.
void expect_rows_of(const Dataset& part, const Dataset& whole) {
    const auto& clock = channel(part, "gps_utc").values;
    const auto& whole_clock = channel(whole, "gps_utc").values;
    std::size_t j = 0;
    for (std::size_t i = 0; i < clock.size(); ++i, ++j) {
        while (j < whole_clock.size() && whole_clock[j] != clock[i]) ++j;
        ASSERT_LT(j, whole_clock.size()) << "row " << i << " is no row of the whole log";
        for (const Channel& ch : part.channels) {
            const auto& w = channel(whole, ch.name).values;
            ASSERT_EQ(ch.values.size(), clock.size()) << ch.name;
            const double a = ch.values[i], b = w[j];
            ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << ch.name << " row " << i << ": " << a << " vs " << b;
        }
    }
}

// The real logs cut where an interrupted copy or a full card leaves them:
// inside a value of the last line, inside the last value of a line in the
// middle ("+4.62767" of "+4.627670E-01"), inside the first data line, inside
// the header. Each gives a clear message, or the rows before the cut exactly
// as the whole log has them and a notice that the last line was left out.
// Ended after its last value without a line end, as editors leave it, the
// log reads whole.
TEST(VboImport, RealLogsCutAnywhere) {
    for (const char* rel : {"vbo/RoadAmerica_Run04.vbo", "vbo/basic.vbo"}) {
        SCOPED_TRACE(rel);
        const auto src = vorn::test::testdata(rel);
        VORN_REQUIRE_TESTDATA(src);
        const std::string whole = file_text(src);
        VboTempDir dir;
        auto full = read_vbo_recording(dir.write("whole.vbo", whole));
        ASSERT_TRUE(full) << full.error().en;
        EXPECT_TRUE(full->warnings.empty());
        const std::size_t rows = channel(*full, "gps_utc").values.size();
        const std::size_t columns = std::string_view(rel).ends_with("basic.vbo") ? 8 : 33;

        std::string ended = whole;
        while (!ended.empty() && (ended.back() == '\n' || ended.back() == '\r')) ended.pop_back();
        const std::size_t last_line = ended.find_last_of('\n') + 1;
        std::size_t fourth = last_line;
        for (int word = 0; word < 3; ++word) fourth = ended.find_first_not_of(' ', ended.find(' ', fourth));
        const std::size_t data = whole.find("[data]");
        const std::size_t first_line = whole.find('\n', data) + 1;
        // A line in the middle, cut inside its last value: before its
        // exponent when it has one, else before its last digit.
        const std::size_t middle = whole.find('\n', data + (whole.size() - data) / 2) + 1;
        const std::size_t middle_end = whole.find_first_of("\r\n", middle);
        const std::size_t last_value = whole.rfind(' ', middle_end) + 1;
        const std::size_t exponent = whole.find_first_of("Ee", last_value);
        const std::size_t middle_cut = exponent < middle_end ? exponent : middle_end - 1;
        struct Case {
            const char* what;
            std::size_t size;
            std::size_t values;  // on the line left out; 0: no recording
        };
        const Case cases[] = {
            {"inside the fourth value of the last line", fourth + 3, 4},
            {"inside the last value of a middle line", middle_cut, columns},
            {"inside the first data line", first_line + 12, 0},
            {"inside the header", data / 2, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto cut = read_vbo_recording(dir.write("cut.vbo", whole.substr(0, c.size)));
            if (c.values == 0) {
                ASSERT_FALSE(cut);
                EXPECT_NE(cut.error().en.find("VBOX"), std::string::npos) << cut.error().en;
                continue;
            }
            ASSERT_TRUE(cut) << cut.error().en;
            expect_rows_of(*cut, *full);
            const std::size_t kept = channel(*cut, "gps_utc").values.size();
            const std::size_t lines_before = std::size_t(std::count(whole.begin() + std::ptrdiff_t(first_line),
                                                                    whole.begin() + std::ptrdiff_t(c.size), '\n'));
            EXPECT_EQ(kept, lines_before);
            EXPECT_LT(kept, rows);
            EXPECT_EQ(cut->warnings, std::vector<std::string>{fmt::format(
                                         "Import partiel : dernière ligne coupée ({} valeur(s) sur {}), ignorée — "
                                         "fichier tronqué.",
                                         c.values, columns)});
        }
        auto no_eol = read_vbo_recording(dir.write("cut.vbo", ended));
        ASSERT_TRUE(no_eol) << no_eol.error().en;
        expect_rows_of(*no_eol, *full);
        EXPECT_EQ(channel(*no_eol, "gps_utc").values.size(), rows);
        EXPECT_TRUE(no_eol->warnings.empty());
        vorn::test::English en;
        auto again = read_vbo_recording(dir.write("cut.vbo", whole.substr(0, fourth + 3)));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->warnings, std::vector<std::string>{fmt::format(
                                       "Partial import: last line cut short (4 of {} values), left out — truncated file.",
                                       columns)});
    }
}

// A block of 512 bytes lost inside a data line of the 25 Hz log: the rows
// it held are gone and the line it leaves joined is left out, so no value
// lands in another column (the engine speed read as the driver's id), and
// the import counts the damaged line.
TEST(VboImport, RealLogWithALostBlock) {
    const auto src = vorn::test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(src);
    const std::string whole = file_text(src);
    VboTempDir dir;
    auto full = read_vbo_recording(dir.write("whole.vbo", whole));
    ASSERT_TRUE(full) << full.error().en;
    const std::size_t at = whole.find('\n', whole.size() * 2 / 5) + 40;
    auto lost = read_vbo_recording(dir.write("lost.vbo", whole.substr(0, at) + whole.substr(at + 512)));
    ASSERT_TRUE(lost) << lost.error().en;
    expect_rows_of(*lost, *full);
    const std::size_t whole_rows = channel(*full, "gps_utc").values.size();
    const std::size_t lines_lost = std::size_t(std::count(whole.begin() + std::ptrdiff_t(at),
                                                          whole.begin() + std::ptrdiff_t(at + 512), '\n'));
    EXPECT_EQ(channel(*lost, "gps_utc").values.size(), whole_rows - lines_lost - 1);
    EXPECT_EQ(lost->warnings, std::vector<std::string>{"Import partiel : 1 ligne abîmée ignorée (nombre de valeurs "
                                                       "différent des 33 des autres lignes)."});
    vorn::test::English en;
    auto again = read_vbo_recording(dir.write("lost.vbo", whole.substr(0, at) + whole.substr(at + 512)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->warnings, std::vector<std::string>{"Partial import: 1 damaged line left out (a number of values "
                                                        "other than the 33 of the other lines)."});
}

// One digit lost or one bit flipped in one row's time: that row is left out
// and said, and every other row keeps its time (never a day later).
TEST(VboImport, RealLogWithADamagedTime) {
    const auto src = vorn::test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(src);
    const std::string whole = file_text(src);
    VboTempDir dir;
    auto full = read_vbo_recording(dir.write("whole.vbo", whole));
    ASSERT_TRUE(full) << full.error().en;
    // Row 1,863 holds 194448.160.
    const std::size_t at = whole.find(" 194448.160 ");
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* what;
        std::string time;
        const char* said;
    };
    const char* const out_of_sequence = "Import partiel : 1 ligne abîmée ignorée (heure hors de la suite des lignes "
                                        "voisines).";
    // A digit lost also breaks the column's width, but the time shows no
    // zeros of its own (a writer may pad other columns only): its sequence
    // judges it.
    const Case cases[] = {{"digit lost", " 14448.160 ", out_of_sequence},
                          {"bit flipped back", " 194438.160 ", out_of_sequence},
                          {"bit flipped ahead", " 194458.160 ", out_of_sequence},
                          {"not a time of day", " 199448.160 ", out_of_sequence}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = whole.substr(0, at) + c.time + whole.substr(at + 12);
        auto r = read_vbo_recording(dir.write("damaged.vbo", text));
        ASSERT_TRUE(r) << r.error().en;
        expect_rows_of(*r, *full);
        EXPECT_EQ(channel(*r, "gps_utc").values.size(), channel(*full, "gps_utc").values.size() - 1);
        EXPECT_DOUBLE_EQ(r->time[1], full->time[1]);
        EXPECT_EQ(r->warnings, std::vector<std::string>{c.said});
    }
    vorn::test::English en;
    auto again = read_vbo_recording(dir.write("damaged.vbo", whole.substr(0, at) + " 194438.160 " + whole.substr(at + 12)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->warnings, std::vector<std::string>{"Partial import: 1 damaged line left out (its time is out of "
                                                        "sequence with the lines around it)."});
}

// Damage that keeps every line's value count but breaks a column's layout,
// in the 25 Hz log: the damaged line is left out and said, the rest reads
// as the whole log (the latitude never 4.47° for 43.80°, the clock kept
// when the first time is damaged, the header's units whatever a data line
// holds).
TEST(VboImport, RealLogWithADamagedCell) {
    const auto src = vorn::test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(src);
    const std::string whole = file_text(src);
    VboTempDir dir;
    auto full = read_vbo_recording(dir.write("whole.vbo", whole));
    ASSERT_TRUE(full) << full.error().en;
    const std::size_t first_row = whole.find("[data]\r\n") + 8;
    const std::size_t later_row = whole.find("\n", whole.size() / 2) + 1;
    struct Case {
        const char* what;
        std::size_t row;     // start of the damaged line
        std::size_t offset;  // of the byte changed in it
        std::string bytes;   // what stands there instead ("" to lose the byte)
        std::size_t left_out;
    };
    const Case cases[] = {
        {"latitude lost a digit", later_row, 17, "", 1},
        {"letter in the first time", first_row, 4, "q", 1},
        {"letter in a speed", later_row, 48, "o", 1},
        {"a byte above 0x7F in a CAN value", later_row, 130, "\xB0", 1},
        {"a sign lost", later_row, 104, " ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = whole;
        text.replace(c.row + c.offset, 1, c.bytes);
        auto r = read_vbo_recording(dir.write("damaged.vbo", text));
        ASSERT_TRUE(r) << r.error().en;
        if (c.row == first_row) {
            // The clock starts one row later: the Unix times are the same to rounding.
            for (const char* name : {"gps_utc", "gps_lat", "engine_speed"}) {
                const auto& whole_values = channel(*full, name).values;
                EXPECT_EQ(channel(*r, name).values, std::vector<double>(whole_values.begin() + 1, whole_values.end()))
                    << name;
            }
        } else {
            expect_rows_of(*r, *full);
        }
        EXPECT_EQ(channel(*r, "gps_utc").values.size(), channel(*full, "gps_utc").values.size() - c.left_out);
        for (const double lat : channel(*r, "gps_lat").values) ASSERT_NEAR(lat, 43.8, 0.05);
        EXPECT_NEAR(channel(*r, "gps_unix").values.back(), channel(*full, "gps_unix").values.back(), 1e-5);
        EXPECT_NEAR(r->time.back() - r->time.front(), full->time.back() - full->time.front() - (c.row == first_row ? 0.04 : 0),
                    1e-6);
        const auto temp = r->find_channel("ambient_temperature");
        ASSERT_TRUE(temp);
        EXPECT_EQ(r->channels[*temp].cal->unit, "\xC2\xB0" "C");
        if (c.left_out)
            EXPECT_EQ(r->warnings, std::vector<std::string>{"Import partiel : 1 ligne abîmée ignorée (une valeur hors de "
                                                            "la largeur de sa colonne, ou qui n'est pas un nombre)."});
        else
            EXPECT_TRUE(r->warnings.empty());
    }
    // Damage of several kinds in one log, said in one notice.
    vorn::test::English en;
    std::string text = whole;
    text.replace(later_row + 17, 1, "");
    const std::size_t next = text.find("\n", later_row) + 1;
    text.replace(next + 4, 1, "8");  // hour 89: no time of day
    text.erase(text.find("\n", next + 2000) + 1, 60);
    auto mixed = read_vbo_recording(dir.write("mixed.vbo", text));
    ASSERT_TRUE(mixed) << mixed.error().en;
    EXPECT_EQ(mixed->warnings, std::vector<std::string>{
                                   "Partial import: 3 damaged lines left out (1 with a time out of sequence with the "
                                   "lines around them, 1 with a number of values other than the 33 of the other lines, "
                                   "1 with a value that breaks its column's width, or is no number)."});
}
