// VBOX ".vbo" logs: sections, columns and units, the clock through midnight,
// GPS fixes, lap-timing lines, the video link and the real logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "support/testdata.h"
#include "tesk-vbo/vbo.h"

using namespace tesk::vbo;
namespace fs = std::filesystem;

namespace {

VboLog parse_ok(std::string_view text, const fs::path& path = "log.vbo") {
    auto r = parse_vbo(text, path);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? std::move(*r) : VboLog{};
}

// A folder of its own, removed when the test ends.
struct VboReaderTempDir {
    fs::path path = fs::temp_directory_path() / ("vorn_a08_vbo_" + std::to_string(::getpid()));
    VboReaderTempDir() { fs::create_directories(path); }
    ~VboReaderTempDir() { fs::remove_all(path); }
    fs::path write(const std::string& name, std::string_view bytes) const {
        std::ofstream(path / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path / name;
    }
};

} // namespace

TEST(VboReader, RowInMinutesWestPositive) {
    const VboLog log = parse_ok(
        "File created on 31/01/2024\r\n[column names]\r\nsats time lat long velocity heading height vert-vel\r\n"
        "[data]\r\n009 103200.50 +03000.00000 -00120.00000 123.4 90.0 100.0 0.5\r\n");
    EXPECT_EQ(log.title, "File created on 31/01/2024");
    ASSERT_EQ(log.clock.size(), 1u);
    EXPECT_DOUBLE_EQ(log.clock[0], 37920.5);
    EXPECT_EQ(log.time[0], 0.0);
    ASSERT_EQ(log.gps.size(), 1u);
    const GpsFix& f = log.gps[0];
    EXPECT_DOUBLE_EQ(f.lat, 50.0);
    EXPECT_DOUBLE_EQ(f.lon, 2.0);
    EXPECT_NEAR(f.speed2d, 34.2778, 1e-4);
    EXPECT_NEAR(f.speed3d, std::hypot(123.4 / 3.6, 0.5), 1e-9);
    EXPECT_EQ(f.alt, 100.0);
    EXPECT_EQ(f.fix, 3);
    EXPECT_FALSE(f.utc);
    // Columns keep their stored values, positions still in minutes; units from names.
    ASSERT_EQ(log.channels.size(), 8u);
    EXPECT_EQ(log.channels[2].values[0], 3000.0);
    EXPECT_EQ(log.channels[2].unit, "°");
    EXPECT_EQ(log.channels[4].unit, "km/h");
    EXPECT_EQ(log.channels[7].unit, "m/s");
}

TEST(VboReader, ClockThroughMidnight) {
    const VboLog log = parse_ok("[column names]\ntime x\n[data]\n235959.90 1\n000000.10 2\nbad 3\n000000.30 4\n");
    ASSERT_EQ(log.clock.size(), 4u);
    EXPECT_NEAR(log.clock[1], 86400.1, 1e-6);
    EXPECT_TRUE(std::isnan(log.clock[2]));
    EXPECT_NEAR(log.clock[3], 86400.3, 1e-6);
    EXPECT_NEAR(log.time[1], 0.2, 1e-6);
    EXPECT_NEAR(log.time[3], 0.4, 1e-6);
}

TEST(VboReader, SampleAxisWithoutTimeColumn) {
    struct Case {
        const char* text;
        double step;
    };
    for (const Case c : {Case{"[column names]\ntsample v\n[data]\n0.05 1\n0.05 2\n0.05 3\n", 0.05},
                         Case{"[column names]\ntsample v\n[data]\n0 1\n0 2\n0 3\n", 0.1},
                         Case{"[column names]\nv\n[data]\n1\n2\n3\n", 0.1}}) {
        const VboLog log = parse_ok(c.text);
        ASSERT_EQ(log.time.size(), 3u) << c.text;
        EXPECT_NEAR(log.time[2], 2 * c.step, 1e-12) << c.text;
        EXPECT_TRUE(log.gps.empty());
    }
}

TEST(VboReader, Errors) {
    struct Case {
        const char* text;
        VboError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"[column names]\na b\n", VboError::Kind::NoData, "no [data] section: this is not a VBO log"},
        {"[column names]\na b\n[ data]\n1 2\n", VboError::Kind::NoData, nullptr},
        {"[data]\n1 2\n", VboError::Kind::NoColumns, "no [column names] or [header] section to name the columns"},
        {"[column names]\na b\n[data]\n", VboError::Kind::NoRows, "the [data] section holds no usable rows"},
        {"[column names]\na b\n[data]\nx y\n", VboError::Kind::NoRows, nullptr},
    };
    for (const Case& c : cases) {
        auto r = parse_vbo(c.text, "x.vbo");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
        if (c.message) {
            EXPECT_EQ(r.error().text(), c.message);
        }
    }
    // Thousands of columns over rows that fill none of them: refused, not padded out.
    std::string wide = "[column names]\n";
    for (int i = 0; i < 200000; ++i) wide += "c ";
    wide += "\n[data]\n";
    for (int i = 0; i < 100; ++i) wide += "1\n";
    auto huge = parse_vbo(wide, "wide.vbo");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, VboError::Kind::NoRows);

    auto missing = read_vbo_file("/nonexistent/a08/log.vbo");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, VboError::Kind::Io);
    EXPECT_FALSE(missing.error().text().empty());
}

// A logger losing power, or a copy cut off, ends the file inside its last
// line: that line is no row when it lacks values or its last value is
// shorter than its column's (its cut "+52" would read as a longitude, a cut
// "+4.62767E" as a number ten times too large), and the log says so. A whole
// last line without its line end, as editors leave it, is a row. A line that
// ends carries its values as usual, unless it is damaged (fewer values than
// the lines around it).
TEST(VboReader, LastLineCutShortIsNotARow) {
    const std::string rows = "[column names]\ntime lat long velocity\n[data]\n"
                             "120000.00 +02627.83 +05279.39 164.88\n120000.04 +02627.84 +05279.40 164.90\n";
    struct Case {
        std::string text;
        std::size_t rows;
        std::optional<std::size_t> cut;
        std::size_t damaged;
    };
    const Case cases[] = {
        {rows + "120000.08 +02627.85 +52", 2, 3, 0},
        {rows + "12", 2, 1, 0},
        {rows + "120000.08 +02627.85 +05279.41 164.92", 3, std::nullopt, 0},  // whole, no line end: a row
        {rows + "120000.08 +02627.85 +05279.41 16", 2, 4, 0},
        {rows + "120000.08 +02627.85 +05279.41 164.9", 2, 4, 0},  // a decimal short
        {rows + "120000.08 +02627.85 +05279.41 164.", 2, 4, 0},
        {rows + "120000.08 +02627.85 +05279.41 164.92   ", 3, std::nullopt, 0},
        {rows + "120000.08 +02627.85 +05279.41 164.92\n", 3, std::nullopt, 0},
        {rows + "120000.08 +02627.85 +52\n", 2, std::nullopt, 1},  // ended, but short among full lines
        {rows + "120000.08 +02627.85 +52\r", 2, std::nullopt, 1},  // cut between CR and LF: the line was whole
        {rows + "   ", 2, std::nullopt, 0},                         // a last line of separators only
        {rows + "[laptiming]\nStart 1 2", 2, std::nullopt, 0},      // cut in another section
        {"[column names]\r\ntime lat long velocity\r\n[data]\r\n120000.00 +02627.83 +05279.39 164.88\r\n"
         "120000.04 +02627.84 +05279.40 164.90\r\n120000.08 +026",
         2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const VboLog log = parse_ok(c.text);
        EXPECT_EQ(log.cut_last_line, c.cut);
        EXPECT_EQ(log.damaged_lines, c.damaged);
        ASSERT_EQ(log.time.size(), c.rows);
        ASSERT_EQ(log.gps.size(), c.rows);
        for (const auto& ch : log.channels) EXPECT_EQ(ch.values.size(), c.rows) << ch.name;
        EXPECT_NEAR(log.gps[1].lon, -5279.40 / 60, 1e-9);
    }

    // Bad input: a cut line that was the only row, and files of one line.
    struct Bad {
        const char* text;
        VboError::Kind kind;
    };
    for (const Bad& b : {Bad{"[column names]\na b c\n[data]\n1 2", VboError::Kind::NoRows},
                         Bad{"[column names]\na b c\n[data]\n ", VboError::Kind::NoRows},
                         Bad{"[data]", VboError::Kind::NoColumns}, Bad{"120000.00 1 2", VboError::Kind::NoData}}) {
        auto r = parse_vbo(b.text, "x.vbo");
        ASSERT_FALSE(r) << b.text;
        EXPECT_EQ(r.error().kind, b.kind) << b.text;
    }
}

// A block lost inside a data line joins the head of one row to the tail of
// another: the joined line carries another number of values than the rows
// around it, and each value after the join would land in another column.
// Such lines are left out and counted; a log whose every line is short alike
// (a writer that drops its trailing columns), or whose lines disagree without
// a majority, reads as before.
TEST(VboReader, DamagedLinesAreLeftOut) {
    // Row i holds i·10 + k in column k, so a value in a wrong column shows.
    const auto row = [](int i, int values) {
        std::string line = std::to_string(i * 10);
        for (int k = 1; k < values; ++k) line += " " + std::to_string(i * 10 + k);
        return line + "\r\n";
    };
    const std::string head = "[column names]\ntsample a b c d\n[data]\n";
    std::string full;
    for (int i = 1; i <= 8; ++i) full += row(i, 5);
    const std::size_t third = full.find(row(3, 5)), sixth = full.find(row(6, 5));
    struct Case {
        const char* what;
        std::string data;
        std::size_t rows;
        std::size_t damaged;
    };
    const Case cases[] = {
        {"whole", full, 8, 0},
        // From inside row 3 to inside row 6: rows 4 and 5 gone, one joined line of 2 + 2 values.
        {"lost block", full.substr(0, third + 6) + full.substr(sixth + 9), 4, 1},
        {"one value more", full.substr(0, third) + "30 31 32 33 34 35\r\n" + full.substr(third + row(3, 5).size()), 7, 1},
        {"two values run together", full.substr(0, third) + "30 3132 33 34\r\n" + full.substr(third + row(3, 5).size()),
         7, 1},
        {"every line short", row(1, 3) + row(2, 3) + row(3, 3), 3, 0},
        {"no majority", row(1, 5) + row(2, 3) + row(3, 5) + row(4, 4), 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VboLog log = parse_ok(head + c.data);
        EXPECT_EQ(log.damaged_lines, c.damaged);
        EXPECT_FALSE(log.cut_last_line);
        ASSERT_EQ(log.time.size(), c.rows);
        for (std::size_t k = 0; k < log.channels.size(); ++k) {
            ASSERT_EQ(log.channels[k].values.size(), c.rows);
            for (const double v : log.channels[k].values)
                if (std::isfinite(v)) {
                    EXPECT_EQ(int(v) % 10, int(k)) << log.channels[k].name;
                }
        }
    }
    // Short lines of a file whose lines disagree are padded as before.
    const VboLog mixed = parse_ok(head + row(1, 5) + row(2, 3));
    EXPECT_TRUE(std::isnan(mixed.channels[4].values[1]));
}

namespace {

// A 25 Hz log whose rows hold their index in the second column, so that a
// row left out or a value in the wrong row shows.
std::string timed_log(const std::vector<std::string>& times) {
    std::string t = "[column names]\r\ntime row velocity\r\n[data]\r\n";
    for (std::size_t i = 0; i < times.size(); ++i) t += times[i] + " " + std::to_string(i) + " 100.0\r\n";
    return t;
}

// HHMMSS.ss text of a time of day in seconds (wrapped past midnight).
std::string hhmmss(double s) {
    s = std::fmod(s, 86400.0);
    const int cs = int(std::lround(s * 100));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d.%02d", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    return buf;
}

} // namespace

// One digit lost or one bit flipped in one row's time: that row is left out
// and counted, or (where the damage keeps it in sequence) it stays between its
// neighbours; never a day added to every later row. Run at every row and every
// digit of a log by day and of one that passes midnight, which still does.
TEST(VboReader, DamagedTimeIsOneRowNotADay) {
    for (const double start : {19 * 3600 + 53 * 60 + 35.0, 86400 - 0.2}) {
        constexpr int kRows = 12;
        std::vector<std::string> times;
        for (int i = 0; i < kRows; ++i) times.push_back(hhmmss(start + 0.04 * i));
        const VboLog intact = parse_ok(timed_log(times));
        ASSERT_EQ(intact.time.size(), std::size_t(kRows));
        EXPECT_NEAR(intact.time.back(), 0.44, 1e-6);
        EXPECT_EQ(intact.damaged_lines, 0u);

        for (int r = 0; r < kRows; ++r) {
            std::vector<std::string> variants;
            const std::string& t = times[std::size_t(r)];
            for (std::size_t p = 0; p < t.size(); ++p) {
                if (t[p] == '.') continue;
                variants.push_back(t.substr(0, p) + t.substr(p + 1));  // a digit lost
                for (int bit = 0; bit < 4; ++bit) {                     // a bit flipped into another digit
                    const char c = char(t[p] ^ (1 << bit));
                    if (c >= '0' && c <= '9') variants.push_back(t.substr(0, p) + c + t.substr(p + 1));
                }
            }
            for (const std::string& v : variants) {
                SCOPED_TRACE(t + " -> " + v + " at row " + std::to_string(r));
                std::vector<std::string> damaged = times;
                damaged[std::size_t(r)] = v;
                const VboLog log = parse_ok(timed_log(damaged));
                const auto& row = log.channels[1].values;
                ASSERT_GE(row.size(), std::size_t(kRows - 1));
                ASSERT_EQ(log.time.size(), row.size());
                EXPECT_EQ(log.damaged_lines, kRows - row.size());
                EXPECT_EQ(log.damaged_times, log.damaged_lines);
                // Every other row kept, in order, at its own clock.
                std::size_t i = 0;
                for (int want = 0; want < kRows; ++want) {
                    if (i < row.size() && row[i] == want) {
                        if (want != r) {
                            EXPECT_DOUBLE_EQ(log.clock[i], intact.clock[std::size_t(want)]) << want;
                        }
                        ++i;
                    } else {
                        EXPECT_EQ(want, r) << "row lost";
                    }
                }
                for (std::size_t i = 1; i < row.size(); ++i) EXPECT_GE(log.time[i], log.time[i - 1]);
                EXPECT_LT(log.time.back(), 1.5);
                EXPECT_EQ(log.gps.size(), 0u);
            }
        }
    }
}

namespace {

// A minute of a 10 Hz drive as a VBOX logger writes it, every column at its
// own width: out of the pits, a bend, a stop at a junction, away again.
// Cells are kept apart so that a case can damage one.
std::vector<std::vector<std::string>> drive_cells(int rows) {
    std::vector<std::vector<std::string>> out;
    double lat = 2628.19512345, lon = 5279.38692000, heading = 176.5, height = 331.7;
    for (int i = 0; i < rows; ++i) {
        const double t = i * 0.1;
        double kmh = t < 20 ? 4 * t : t < 30 ? 80 - 8 * (t - 20) : t < 35 ? 0 : 6 * (t - 35);
        kmh = std::max(0.0, kmh + 0.3 * std::sin(i * 1.7));
        heading = std::fmod(heading + (t > 10 && t < 20 ? 1.5 : 0.02) + 360, 360);
        const double step = kmh / 3.6 * 0.1 / 1852;  // minutes of arc
        lat += step * std::cos(heading * M_PI / 180);
        lon -= step * std::sin(heading * M_PI / 180);
        height += 0.02 * std::sin(t / 7);
        const double s = 19 * 3600 + 43 * 60 + 33.68 + t;
        out.push_back({fmt::format("{:03}", 11 + i % 3),
                       fmt::format("{:02}{:02}{:06.3f}", int(s / 3600), int(s / 60) % 60, std::fmod(s, 60)),
                       fmt::format("+{:013.8f}", lat), fmt::format("+{:013.8f}", lon), fmt::format("{:07.3f}", kmh),
                       fmt::format("{:07.3f}", heading), fmt::format("+{:08.2f}", height),
                       fmt::format("{:+08.2f}", 0.01 * std::cos(t))});
    }
    return out;
}

std::string drive_log(const std::vector<std::vector<std::string>>& cells) {
    std::string t = "File created on 01/08/2025 @ 14:43:32\r\n[column names]\r\n"
                    "sats time lat long velocity heading height vert-vel\r\n[data]\r\n";
    for (const auto& row : cells) {
        for (std::size_t k = 0; k < row.size(); ++k) t += (k ? " " : "") + row[k];
        t += "\r\n";
    }
    return t;
}

} // namespace

// A logger writes each column at one width. In a log that keeps them, a
// cell of another width (a digit lost or doubled) or one that holds no
// number (a letter for a digit) is a damaged line: left out and counted, so
// that a latitude short of a digit is never a position 2,000 km away. A
// missing sign is no damage, and a log whose widths vary is read as before.
TEST(VboReader, CellsOutOfTheirColumnWidthAreDamage) {
    constexpr int kRows = 600;
    const auto intact_cells = drive_cells(kRows);
    const VboLog intact = parse_ok(drive_log(intact_cells));
    ASSERT_EQ(intact.time.size(), std::size_t(kRows));
    EXPECT_EQ(intact.damaged_lines, 0u);
    EXPECT_NEAR(intact.gps[0].lat, 43.80, 0.01);

    const auto drop = [](std::size_t at) { return [at](std::string c) { return c.erase(at, 1); }; };
    const auto put = [](std::size_t at, char ch) { return [at, ch](std::string c) { c[at] = ch; return c; }; };
    struct Case {
        const char* what;
        int row;
        int col;
        std::function<std::string(std::string)> edit;
        bool left_out;
    };
    const Case cases[] = {
        {"latitude lost a digit", 250, 2, drop(3), true},
        {"longitude with a digit doubled", 251, 3, [](std::string c) { return c.insert(6, 1, c[6]); }, true},
        {"letter in the speed", 252, 4, put(1, 'j'), true},
        {"letter in the first time", 0, 1, put(0, 'q'), true},
        {"letter in a later time", 300, 1, put(2, 'I'), true},
        {"height lost a digit", 301, 6, drop(2), true},
        {"letter in the satellites", 302, 0, put(1, 'o'), true},
        {"no sign on a positive height", 303, 6, drop(0), false},
        {"no sign on a vertical speed", 304, 7, drop(0), false},
        {"sign on a speed", 305, 4, [](std::string c) { return "+" + c; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cells = intact_cells;
        std::string& cell = cells[std::size_t(c.row)][std::size_t(c.col)];
        cell = c.edit(cell);
        const VboLog log = parse_ok(drive_log(cells));
        const std::size_t rows = kRows - (c.left_out ? 1 : 0);
        ASSERT_EQ(log.time.size(), rows);
        EXPECT_EQ(log.damaged_lines, c.left_out ? 1u : 0u);
        EXPECT_EQ(log.damaged_cells, log.damaged_lines);
        // Every other row as in the intact log, the clock starting at the first row kept.
        for (std::size_t i = 0, j = 0; i < rows; ++i, ++j) {
            if (c.left_out && j == std::size_t(c.row)) ++j;
            ASSERT_DOUBLE_EQ(log.clock[i], intact.clock[j]) << i;
            ASSERT_DOUBLE_EQ(log.gps[i].lat, intact.gps[j].lat) << i;
            ASSERT_DOUBLE_EQ(log.gps[i].lon, intact.gps[j].lon) << i;
            ASSERT_DOUBLE_EQ(log.channels[6].values[i], intact.channels[6].values[j]) << i;
        }
        EXPECT_DOUBLE_EQ(log.time[0], 0);
        EXPECT_NEAR(log.time.back(), c.row == 0 ? 59.8 : 59.9, 1e-6);
    }

    // A log whose speed is written at no fixed width keeps every row; its
    // fixed columns still tell a lost digit.
    auto loose = intact_cells;
    for (auto& row : loose) row[4] = fmt::format("{}", std::stod(row[4]));
    const VboLog free_speed = parse_ok(drive_log(loose));
    ASSERT_EQ(free_speed.time.size(), std::size_t(kRows));
    EXPECT_EQ(free_speed.damaged_lines, 0u);
    auto lost = loose;
    lost[200][2].erase(3, 1);
    EXPECT_EQ(parse_ok(drive_log(lost)).damaged_cells, 1u);
    // A log whose rows never agree on widths is read as it stands.
    for (auto& row : loose)
        for (auto& cell : row) cell = fmt::format("{}", std::stod(cell));
    const VboLog free_all = parse_ok(drive_log(loose));
    EXPECT_EQ(free_all.time.size(), std::size_t(kRows));
    EXPECT_EQ(free_all.damaged_lines, 0u);
    // A cell with no number among numbers is damage there too.
    loose[100][4] = "x";
    const VboLog lettered = parse_ok(drive_log(loose));
    EXPECT_EQ(lettered.time.size(), std::size_t(kRows - 1));
    EXPECT_EQ(lettered.damaged_cells, 1u);
    EXPECT_EQ(lettered.channels[4].values[100], std::stod(loose[101][4]));
}

// A log whose first time holds no number starts its clock at the next row,
// the damaged row left out and counted, even where the widths tell nothing.
TEST(VboReader, FirstRowWithoutATimeIsLeftOut) {
    std::vector<std::string> times;
    for (int i = 0; i < 10; ++i) times.push_back(hhmmss(19 * 3600 + 13.04 + 0.04 * i));
    times[0] = "q" + times[0].substr(1);
    const VboLog log = parse_ok(timed_log(times));
    ASSERT_EQ(log.time.size(), 9u);
    EXPECT_EQ(log.damaged_lines, 1u);
    EXPECT_EQ(log.damaged_times, 1u);
    EXPECT_EQ(log.channels[1].values[0], 1);
    EXPECT_NEAR(log.clock[0], 19 * 3600 + 13.08, 1e-6);
    EXPECT_NEAR(log.time.back(), 0.32, 1e-6);
}

// What counts as a day change, and what is damage.
TEST(VboReader, DayChangeOnlyFromTheEndOfADay) {
    struct Case {
        const char* what;
        std::vector<std::string> times;
        std::vector<double> time;  // of the rows kept
        std::size_t damaged;
    };
    const Case cases[] = {
        {"through midnight", {"235959.90", "000000.10", "000000.30"}, {0, 0.2, 0.4}, 0},
        {"through midnight after a pause", {"234459.50", "234500.00", "001500.00", "001500.50"}, {0, 0.5, 1800.5, 1801}, 0},
        {"back ten seconds mid-day", {"195335.32", "195325.36", "195335.40", "195335.44"}, {0, 0.08, 0.12}, 1},
        {"back an hour mid-day", {"100000.00", "090000.50", "100001.00"}, {0, 1}, 1},
        {"not a time of day", {"120000.00", "1293.50", "120001.00", "120061.00", "250000.00"}, {0, 1}, 3},
        {"ahead and back again", {"120000.00", "120000.50", "120010.00", "120001.50", "120002.00"}, {0, 0.5, 1.5, 2}, 1},
        {"a pause is no damage", {"120000.00", "120000.50", "121000.00", "121000.50"}, {0, 0.5, 600, 600.5}, 0},
        {"equal times stay", {"120000.00", "120000.00", "120000.50"}, {0, 0, 0.5}, 0},
        {"first row far before", {"020000.00", "120000.00", "120000.50", "120001.00"}, {0, 0.5, 1}, 1},
        {"first row ahead", {"120010.00", "120000.00", "120000.50", "120001.00"}, {0, 0.5, 1}, 1},
        {"last row far after", {"120000.00", "120000.50", "120001.00", "130001.00"}, {0, 0.5, 1}, 1},
        {"no number keeps its place", {"120000.00", "x", "120001.00"}, {0, NAN, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VboLog log = parse_ok(timed_log(c.times));
        EXPECT_EQ(log.damaged_lines, c.damaged);
        EXPECT_EQ(log.damaged_times, c.damaged);
        ASSERT_EQ(log.time.size(), c.time.size());
        for (std::size_t i = 0; i < c.time.size(); ++i) {
            if (std::isnan(c.time[i])) {
                EXPECT_TRUE(std::isnan(log.time[i]));
            } else {
                EXPECT_NEAR(log.time[i], c.time[i], 1e-6) << i;
            }
        }
        for (const auto& ch : log.channels) EXPECT_EQ(ch.values.size(), c.time.size());
    }
    // Only damaged times: no rows, said as such.
    auto none = parse_vbo(timed_log({"1293.50", "1293.54", "250000.00"}), "x.vbo");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, VboError::Kind::NoRows);
}

// A units list shorter than the columns gives the units of the channels after
// the logger's own in [header] order. Where [column names] puts them in other
// places, each unit goes to its channel's column by name, and a column no line
// names keeps only the unit its own name implies.
TEST(VboReader, ShortUnitListFollowsTheHeader) {
    struct Case {
        const char* what;
        std::vector<std::string> header, columns, units;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"logger channels after the analogue ones in the columns",
         {"satellites", "time", "velocity kmh", "ref velocity", "ref heading", "Analog_1", "Analog_2", "Yaw rate"},
         {"sats", "time", "velocity", "Analog_1", "Analog_2", "ref_velocity", "ref_heading", "Yaw_rate"},
         {"V", "V", "deg/s"},
         {"", "s", "km/h", "V", "V", "", "", "deg/s"}},
        {"header and columns alike: the last columns",
         {"satellites", "time", "Analog_1", "Engine speed"},
         {"sats", "time", "Analog_1", "Engine_speed"},
         {"V", "RPM"},
         {"", "s", "V", "RPM"}},
        {"the last columns, confirmed where names tell",
         {"satellites", "time", "avisynctime", "Gear"},
         {"sats", "time", "avitime", "Gear"},
         {"s", "(null)"},
         {"", "s", "ms", ""}},
        {"a header without the columns' names: the last columns",
         {"satellites", "time", "Temperature (C)"},
         {"sats", "time", "temp"},
         {"\xC2\xB0" "C"},
         {"", "s", "\xC2\xB0" "C"}},
        {"the logger's own channels among the last columns keep their units",
         {"sats", "time", "lat", "long", "VB3i_AD1", "VB3i_AD2", "Ref_long", "Ref_velocity", "Ref_heading", "Ref_height"},
         {"sats", "time", "lat", "long", "VB3i_AD1", "VB3i_AD2", "Ref_long", "Ref_velocity", "Ref_heading", "Ref_height"},
         {"volts", "volts"},
         {"", "s", "\xC2\xB0", "\xC2\xB0", "volts", "volts", "\xC2\xB0", "km/h", "\xC2\xB0", "m"}},
        {"a channel that no unit line reaches has none",
         {"satellites", "time", "Analog_1", "Analog_2", "velocity"},
         {"sats", "time", "Analog_1", "Analog_2", "velocity"},
         {"V"},
         {"", "s", "", "V", "km/h"}},
        {"columns the header lacks get no other channel's unit",
         {"satellites", "time", "Analog_1", "Analog_2"},
         {"sats", "time", "Analog_1", "Analog_2", "extra_1", "extra_2"},
         {"V", "mV"},
         {"", "s", "V", "mV", "", ""}},
    };
    for (const Case& c : cases) {
        std::string text = "[header]\n";
        for (const auto& h : c.header) text += h + "\n";
        text += "[channel units]\n";
        for (const auto& u : c.units) text += u + "\n";
        text += "[column names]\n";
        std::string row;
        for (const auto& n : c.columns) text += n + " ", row += n == "time" ? "120000.00 " : "1 ";
        text += "\n[data]\n" + row + "\n";
        const VboLog log = parse_ok(text);
        std::vector<std::string> got;
        for (const auto& ch : log.channels) got.push_back(ch.unit);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(VboReader, SectionsColumnsAndUnits) {
    // Capitals open the same section; [header] names the columns without
    // [column names]; a short row is padded with NaN; one unit line goes to the last column.
    const VboLog log = parse_ok(
        "[HEADER]\n  Time  \nheight\nspeed thing\n[Channel Units]\nkph\n[comments]\n  kept as stored\n"
        "[unknown]\nignored\n[DATA]\n120000.00 +5.5 7\n120000.10 6\n");
    EXPECT_EQ(log.title, "");
    ASSERT_EQ(log.channels.size(), 3u);
    EXPECT_EQ(log.channels[0].name, "Time");
    EXPECT_EQ(log.channels[2].name, "speed thing");
    EXPECT_EQ(log.channels[0].unit, "s");
    EXPECT_EQ(log.channels[1].unit, "m");
    EXPECT_EQ(log.channels[2].unit, "kph");
    EXPECT_EQ(log.channels[1].values[0], 5.5);
    EXPECT_TRUE(std::isnan(log.channels[2].values[1]));
    EXPECT_EQ(log.comments, std::vector<std::string>{"  kept as stored"});

    // [column names] wins; [header] gives the long names; a full unit list applies
    // line by line, but avitime is always milliseconds.
    const VboLog named = parse_ok(
        "[header]\nsatellites\n[channel units]\n\n(null)\nsec\n[column names]\nsats avitime\n[data]\n5 100\n");
    ASSERT_EQ(named.channels.size(), 2u);
    EXPECT_EQ(named.channels[0].long_name, "satellites");
    EXPECT_EQ(named.channels[1].long_name, "avitime");
    EXPECT_EQ(named.channels[0].unit, "") << "a blank line is a channel without unit";
    EXPECT_EQ(named.channels[1].unit, "ms");
}

// VBOX software writes its units one line per channel, a blank line for a
// channel without one and "(null)" for others; blank lines just before the
// next header end the list. A list that still falls short goes to the last columns.
TEST(VboReader, UnitLinesKeepTheirBlanks) {
    struct Case {
        const char* name;
        const char* units;  // the [channel units] section's body
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"blank in the middle", "s\n\nkmh\n", {"s", "", "kmh"}},
        {"blank first", "\ns\nkmh\n", {"", "s", "kmh"}},
        {"blanks before the next header", "s\n\nkmh\n\n\n", {"s", "", "kmh"}},
        {"(null) is no unit", "(null)\n(null)\n\xC2\xB0" "C\n", {"", "", "\xC2\xB0" "C"}},
        {"short list: the last columns", "\nkmh\n\n", {"", "", "kmh"}},
        {"CRLF lines", "s\r\n\r\nkmh\r\n\r\n", {"s", "", "kmh"}},
    };
    for (const Case& c : cases) {
        for (const char* after : {"[column names]\nsats rate temp\n[data]\n5 1 2\n", "[data]\n5 1 2\n"}) {
            const std::string head = std::string(after).starts_with("[data]") ? "[column names]\nsats rate temp\n" : "";
            const VboLog log = parse_ok(head + "[channel units]\n" + c.units + after);
            ASSERT_EQ(log.channels.size(), 3u) << c.name;
            std::vector<std::string> got;
            for (const auto& ch : log.channels) got.push_back(ch.unit);
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
    // The units section last in the file: its trailing blanks end it too.
    const VboLog last = parse_ok("[column names]\nsats rate temp\n[data]\n5 1 2\n[channel units]\ns\n\nkmh\n\n");
    EXPECT_EQ(last.channels[1].unit, "");
    EXPECT_EQ(last.channels[2].unit, "kmh");
}

// Valid UTF-8 stays as it is; any other line is Windows-1252.
TEST(VboReader, TextIsUtf8ElseWindows1252) {
    struct Case {
        const char* name;
        std::string bytes, expected;
    };
    const Case cases[] = {
        {"degree byte", "\xB0" "C", "\xC2\xB0" "C"},
        {"UTF-8 degree", "\xC2\xB0" "C", "\xC2\xB0" "C"},
        {"euro and quotes", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"one bad byte makes its line 1252", "\xC3\xA9 \xB0", "\xC3\x83\xC2\xA9 \xC2\xB0"},
        {"a bad byte in a data line leaves the header UTF-8", "\xC2\xB0" "C\r\n1\xB0" "5\r\n\xC2\xB0" "F\n",
         "\xC2\xB0" "C\r\n1\xC2\xB0" "5\r\n\xC2\xB0" "F\n"},
        {"ASCII", "kmh", "kmh"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(vbo_text(c.bytes), c.expected) << c.name;
    VboReaderTempDir dir;
    const fs::path p = dir.write("deg.vbo", "[column names]\nsats temp\n[channel units]\n\n\xB0" "C\n[data]\n5 20\n");
    auto r = read_vbo_file(p);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->channels[1].unit, "\xC2\xB0" "C");
}

// Units written on one line, a word per column: each column takes its word.
// A line with another number of words stays one unit for the last column.
TEST(VboReader, UnitsOnOneLineGoColumnByColumn) {
    struct Case {
        const char* units;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"count  hhmmss.dd\tkmh", {"count", "hhmmss.dd", "kmh"}},
        {"hhmmss.dd kmh", {"", "s", "hhmmss.dd kmh"}},
        {"kmh", {"", "s", "kmh"}},
    };
    for (const Case& c : cases) {
        const VboLog log = parse_ok(std::string("[channel units]\n") + c.units +
                                    "\n[column names]\nsats time velocity\n[data]\n5 120000.00 12.5\n");
        ASSERT_EQ(log.channels.size(), 3u);
        std::vector<std::string> got;
        for (const auto& ch : log.channels) got.push_back(ch.unit);
        EXPECT_EQ(got, c.expected) << c.units;
    }
}

TEST(VboReader, MissingFieldsAreUnknownNotZero) {
    // No satellite, speed or height column: nothing says a fix is bad, and the
    // missing quantities are unknown rather than zero.
    const VboLog log = parse_ok("[column names]\ntime latitude longitude\n[data]\n100000.00 3000 -120\n100000.10 3000 -120\n");
    ASSERT_EQ(log.gps.size(), 2u);
    for (const GpsFix& f : log.gps) {
        EXPECT_EQ(f.fix, 3);
        EXPECT_TRUE(std::isnan(f.speed2d));
        EXPECT_TRUE(std::isnan(f.speed3d));
        EXPECT_TRUE(std::isnan(f.alt));
        EXPECT_TRUE(std::isnan(f.dop));
    }
    // With a satellite column, too few satellites or none recorded mark the fix invalid.
    const VboLog sats = parse_ok("[column names]\nsats lat long\n[data]\n3 1 1\nx 1 1\n4 1 1\n");
    ASSERT_EQ(sats.gps.size(), 3u);
    EXPECT_EQ(sats.gps[0].fix, 0);
    EXPECT_EQ(sats.gps[1].fix, 0);
    EXPECT_EQ(sats.gps[2].fix, 3);
}

TEST(VboReader, LapTimingLines) {
    auto named = parse_laptiming_line("Start +120 +3000 +121 +3001 \xC2\xAC  Line A ");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->label, "Line A");
    EXPECT_DOUBLE_EQ(named->a[0], 50.0);
    EXPECT_DOUBLE_EQ(named->a[1], -2.0);
    EXPECT_NEAR(named->b[0], 50.01667, 1e-5);
    EXPECT_NEAR(named->b[1], -2.01667, 1e-5);
    auto plain = parse_laptiming_line("Start 120 junk 3000 121 3001");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->label, "Start");
    EXPECT_DOUBLE_EQ(plain->b[1], 121 / -60.0);
    EXPECT_FALSE(parse_laptiming_line("Start 120 3000 121"));
    EXPECT_FALSE(parse_laptiming_line("   "));
}

TEST(VboReader, VideoLinkNamesAndOffset) {
    VboReaderTempDir dir;
    const std::string body = "[column names]\ntime avifileindex avitime\n[data]\n"
                             "100000.00 1 x\n100000.10 1 x\n100000.20 2 4000\n";
    const VboLog log = parse_ok("[avi]\nrun_\n.mp4\n" + body, dir.path / "log.vbo");
    ASSERT_TRUE(log.video);
    const auto files = log.video_files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (std::pair<std::uint32_t, std::string>{1, "run_0001.mp4"}));
    EXPECT_EQ(files[1].second, "run_0002.mp4");
    ASSERT_TRUE(log.video_offset());
    EXPECT_NEAR(*log.video_offset(), 3.8, 1e-9);

    EXPECT_FALSE(log.video_path());
    dir.write("run_0001.mp4", "x");
    ASSERT_TRUE(log.video_path());
    EXPECT_EQ(*log.video_path(), dir.path / "run_0001.mp4");

    // One [avi] line: extension "avi"; no index column: file 1.
    const VboLog single = parse_ok("[avi]\nclip\n[column names]\navitime\n[data]\n5\n");
    ASSERT_TRUE(single.video);
    EXPECT_EQ(single.video_files().at(0).second, "clip0001.avi");
    // No avitime column: no link.
    EXPECT_FALSE(parse_ok("[avi]\nrun_\n[column names]\ntime\n[data]\n1\n").video);
}

TEST(VboReader, VideoNameMustStayBesideTheLog) {
    // The name is free text from the file: anything but a plain file name is refused,
    // even when it points at an existing file.
    VboReaderTempDir dir;
    fs::create_directories(dir.path / "sub");
    dir.write("sub/x0001.mp4", "x");
    dir.write("x0001.mp4", "x");
    const std::string body = "[column names]\navitime\n[data]\n0\n";
    for (const char* prefix : {"sub/x", "sub\\x", "../" , "/tmp/x", "..x", "C:x"}) {
        const VboLog log = parse_ok(std::string("[avi]\n") + prefix + "\nmp4\n" + body, dir.path / "sub" / "log.vbo");
        EXPECT_FALSE(log.video_path()) << prefix;
    }
    const VboLog fine = parse_ok("[avi]\nx\nmp4\n" + body, dir.path / "log.vbo");
    EXPECT_TRUE(fine.video_path());
    EXPECT_FALSE(is_plain_file_name(".."));
    EXPECT_TRUE(is_plain_file_name("run_0001.mp4"));
}

TEST(VboReader, InvalidUtf8AndHostileBytes) {
    EXPECT_EQ(lossy_utf8("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
    VboReaderTempDir dir;
    const fs::path p = dir.write("bad.vbo", "T\xFFitle\n[column names]\nv\n[data]\n1\n2\n");
    auto r = read_vbo_file(p);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->title, "T\xC3\xBFitle") << "not UTF-8: read as Windows-1252";

    std::mt19937 rng(8);
    const std::string seed = "x\n[column names]\ntime lat long avitime avifileindex\n[avi]\nr\n[laptiming]\nS 1 2 3 4\n"
                             "[data]\n120000.0 3000 -120 10 1\n";
    for (int i = 0; i < 2000; ++i) {
        std::string s = seed;
        for (int k = 0; k < 4; ++k) s[rng() % s.size()] = char(rng() % 256);
        auto res = parse_vbo(lossy_utf8(s), "f.vbo");
        if (res) (void)res->video_files();
    }
}

TEST(VboReader, RealLogs) {
    const auto basic = vorn::test::testdata("vbo/basic.vbo");
    VORN_REQUIRE_TESTDATA(basic);
    auto b = read_vbo_file(basic);
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(b->title, "File created on 31/07/2006 at 09:55:20");
    EXPECT_EQ(b->channels.size(), 8u);
    std::vector<std::string> units;
    for (const auto& ch : b->channels) units.push_back(ch.unit);
    EXPECT_EQ(units, (std::vector<std::string>{"count", "hhmmss.dd", "ddmm.mmmmm", "dddmm.mmmmm", "kmh", "deg", "m",
                                               "kmh"}));
    ASSERT_GE(b->time.size(), 3u);
    EXPECT_NEAR(b->time[1], 0.5, 1e-6);  // 2 Hz
    EXPECT_NEAR(b->clock[0], 16 * 3600 + 22 * 60 + 35.4, 1e-6);
    ASSERT_EQ(b->gps.size(), b->time.size());
    EXPECT_NEAR(b->gps[0].lat, 3119.09973 / 60, 1e-9);
    EXPECT_NEAR(b->gps[0].lon, -58.49277 / 60, 1e-9);
    EXPECT_FALSE(b->video);

    const auto road = vorn::test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(road);
    auto r = read_vbo_file(road);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_GT(r->time.size(), 1000u);
    EXPECT_NEAR(r->time[1], 0.04, 1e-6);  // 25 Hz
    EXPECT_NEAR(r->time.back(), 416, 2);
    EXPECT_NEAR(r->gps[0].lat, 43.80, 0.01);  // Road America, Wisconsin
    EXPECT_NEAR(r->gps[0].lon, -87.99, 0.01);
    EXPECT_EQ(r->gps[0].fix, 3);
    ASSERT_EQ(r->gates.size(), 1u);
    EXPECT_EQ(r->gates[0].label, "Start / Finish");
    EXPECT_NEAR(r->gates[0].a[0], 43.80, 0.01);
    ASSERT_TRUE(r->video);
    EXPECT_EQ(r->video_files().at(0).second, "25IR05_RdAm_FP1_Run04_KO_0001.mp4");
    EXPECT_FALSE(r->video_path());  // the video is not shipped with the log
    EXPECT_TRUE(r->video_offset());
    // Its units: "(null)" is no unit, and the list is not shifted.
    std::size_t nulls = 0;
    for (const auto& ch : r->channels) nulls += ch.unit == "(null)";
    EXPECT_EQ(nulls, 0u);
    const auto unit_of = [&](std::string_view name) {
        for (const auto& ch : r->channels)
            if (ch.name == name) return ch.unit;
        return std::string("?");
    };
    EXPECT_EQ(unit_of("Ambient_Temperature"), "\xC2\xB0" "C");
    EXPECT_EQ(unit_of("Engine_Speed"), "RPM");
    EXPECT_EQ(unit_of("Brake_Pressure_Front"), "bar");
    EXPECT_EQ(unit_of("Vehicle_Speed"), "kmh");
    EXPECT_EQ(unit_of("Gear"), "");
}

namespace {

// A number as writers that print "%.3f" or "%d" give it: no leading zeros,
// no "+", "0.00" for a negative zero. Exponent forms and text stay.
std::string unpadded(const std::string& cell) {
    const std::size_t sign = !cell.empty() && (cell[0] == '+' || cell[0] == '-');
    std::string body = cell.substr(sign);
    if (body.empty() || body.find_first_not_of("0123456789.") != std::string::npos) return cell;
    const std::size_t point = std::min(body.find('.'), body.size());
    std::size_t lead = 0;
    while (lead + 1 < point && body[lead] == '0') ++lead;
    body.erase(0, lead);
    return cell[0] == '-' && std::stod(body) != 0 ? "-" + body : body;
}

std::string text_log(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& cells,
                     bool pad = true) {
    std::string t = "File created on 01/08/2025 @ 14:43:32\r\n[column names]\r\n";
    for (const auto& n : names) t += n + " ";
    t += "\r\n[data]\r\n";
    for (const auto& row : cells) {
        for (std::size_t k = 0; k < row.size(); ++k) t += (k ? " " : "") + (pad ? row[k] : unpadded(row[k]));
        t += "\r\n";
    }
    return t;
}

const std::vector<std::string> kDriveNames = {"sats", "time", "lat", "long", "velocity", "heading", "height", "vert-vel"};

void expect_same_read(const VboLog& a, const VboLog& b) {
    ASSERT_EQ(a.time.size(), b.time.size());
    EXPECT_EQ(a.damaged_lines, b.damaged_lines);
    EXPECT_EQ(a.cut_last_line, b.cut_last_line);
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t k = 0; k < a.channels.size(); ++k) {
        const auto& x = a.channels[k].values;
        const auto& y = b.channels[k].values;
        ASSERT_EQ(x.size(), y.size()) << a.channels[k].name;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(std::isnan(x[i]) && std::isnan(y[i]))) {
                ASSERT_EQ(x[i], y[i]) << a.channels[k].name << " row " << i;
            }
    }
    for (std::size_t i = 0; i < a.time.size(); ++i) ASSERT_DOUBLE_EQ(a.time[i], b.time[i]) << i;
}

} // namespace

// A log written without zero padding reads exactly as its padded twin: a
// width that differs is no damage by itself.
TEST(VboReader, UnpaddedLogReadsAsItsPaddedTwin) {
    constexpr int kRows = 600;
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&, std::vector<std::vector<std::string>>&)> edit;
    };
    const Case cases[] = {
        {"as the logger writes it", [](auto&, auto&) {}},
        {"nine satellites in a few rows among eleven",
         [](auto&, auto& cells) {
             for (int i = 0; i < kRows; ++i) cells[std::size_t(i)][0] = i >= 300 && i < 312 ? "009" : "011";
         }},
        {"an extra channel mostly 0.00, sometimes -12.50",
         [](auto& names, auto& cells) {
             names.push_back("brake");
             for (int i = 0; i < kRows; ++i) cells[std::size_t(i)].push_back(i % 40 == 7 ? "-012.50" : "+000.00");
         }},
        {"the hour passing ten, its time unpadded too",
         [](auto&, auto& cells) {
             for (int i = 0; i < kRows; ++i) cells[std::size_t(i)][1] = hhmmss(10 * 3600 - 20 + 0.1 * i);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto names = kDriveNames;
        auto cells = drive_cells(kRows);
        c.edit(names, cells);
        const VboLog padded = parse_ok(text_log(names, cells));
        EXPECT_EQ(padded.damaged_lines, 0u);
        ASSERT_EQ(padded.time.size(), std::size_t(kRows));
        std::string bare = text_log(names, cells, false);
        // The time of a "%d" writer: "95959.90" then "100000.00".
        if (std::string(c.what).find("hour") != std::string::npos) {
            EXPECT_NE(bare.find(" 95959.9"), std::string::npos);
            EXPECT_NE(bare.find(" 100000.0"), std::string::npos);
            for (auto& row : cells) row[1] = unpadded(row[1]);
            bare = text_log(names, cells, false);
        }
        expect_same_read(padded, parse_ok(bare));
        // And without its last line end, as an editor may leave it.
        bare.resize(bare.size() - 2);
        expect_same_read(padded, parse_ok(bare));
    }
}

// What a lost digit or decimal point does is damage in an unpadded log as in
// a padded one: that row is left out and said, every other row kept.
TEST(VboReader, DamageInAnUnpaddedLogIsSaid) {
    constexpr int kRows = 600;
    const auto cells = drive_cells(kRows);
    const VboLog intact = parse_ok(text_log(kDriveNames, cells, false));
    ASSERT_EQ(intact.time.size(), std::size_t(kRows));
    ASSERT_EQ(intact.damaged_lines, 0u);
    struct Case {
        const char* what;
        int row, col;
        std::function<std::string(std::string)> edit;
    };
    const auto erase = [](std::size_t at) { return [at](std::string c) { return c.erase(at, 1); }; };
    const Case cases[] = {
        {"speed lost its decimal point", 150, 4, [](std::string c) { return c.erase(c.find('.'), 1); }},
        {"speed lost its first digit", 151, 4, erase(0)},
        {"latitude lost a digit", 250, 2, erase(1)},
        {"longitude lost a digit", 251, 3, erase(2)},
        {"heading lost its last decimal", 252, 5, [](std::string c) { return c.substr(0, c.size() - 1); }},
        {"a letter in the speed", 253, 4, [](std::string c) { c[1] = 'j'; return c; }},
        {"a letter in the height", 254, 6, [](std::string c) { c[0] = 'o'; return c; }},
        {"speed with a digit doubled", 155, 4, [](std::string c) { return c.insert(0, 1, c[0]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bare = cells;
        for (auto& row : bare)
            for (auto& cell : row) cell = unpadded(cell);
        std::string& cell = bare[std::size_t(c.row)][std::size_t(c.col)];
        cell = c.edit(cell);
        const VboLog log = parse_ok(text_log(kDriveNames, bare));
        ASSERT_EQ(log.time.size(), std::size_t(kRows - 1));
        EXPECT_EQ(log.damaged_lines, 1u);
        EXPECT_EQ(log.damaged_cells, 1u);
        for (std::size_t i = 0, j = 0; i < log.time.size(); ++i, ++j) {
            if (j == std::size_t(c.row)) ++j;
            ASSERT_EQ(log.channels[4].values[i], intact.channels[4].values[j]) << i;
            ASSERT_EQ(log.clock[i], intact.clock[j]) << i;
        }
    }
}

// A receiver writes one time, often 000000.000, on every row until its
// first fix: however many such rows there are, they are left out and said,
// and the log starts at the first fix.
TEST(VboReader, RowsBeforeTheFirstFixAreLeftOut) {
    for (const int before : {1, 2, 5, 40}) {
        SCOPED_TRACE(before);
        std::vector<std::string> times(std::size_t(before), "000000.00");
        for (int i = 0; i < 100; ++i) times.push_back(hhmmss(14 * 3600 + 30 * 60 + 0.04 * i));
        const VboLog log = parse_ok(timed_log(times));
        ASSERT_EQ(log.time.size(), 100u);
        EXPECT_EQ(log.damaged_times, std::size_t(before));
        EXPECT_EQ(log.channels[1].values[0], before);
        EXPECT_NEAR(log.time.back(), 3.96, 1e-6);
    }
    // Rows that move on before a pause are the drive's own.
    const VboLog paused = parse_ok(timed_log({"120000.00", "120000.50", "121000.00", "121000.50", "121001.00"}));
    EXPECT_EQ(paused.time.size(), 5u);
    EXPECT_EQ(paused.damaged_lines, 0u);
}

// A byte-order mark before the first line is no part of it.
TEST(VboReader, ByteOrderMarkIsSkipped) {
    for (const char* head : {"[header]\nsats\ntime\nvelocity\n", "File created on 01/08/2025\n[header]\nsats\ntime\nvelocity\n"}) {
        const VboLog log = parse_ok(std::string("\xEF\xBB\xBF") + head + "[data]\n9 120000.00 40.1\n9 120000.10 40.2\n");
        ASSERT_EQ(log.channels.size(), 3u) << head;
        EXPECT_EQ(log.channels[0].name, "sats");
        EXPECT_EQ(log.time.size(), 2u);
        EXPECT_EQ(log.title, std::string(head).starts_with("File") ? "File created on 01/08/2025" : "");
    }
}

// A units list for the channels after the logger's own: satellite counts and
// status channels take no unit from it, whatever their place.
TEST(VboReader, ShortUnitListSkipsCountsAndStatus) {
    std::vector<std::string> names = {"sats", "time", "lat", "long", "velocity", "heading", "height", "vert-vel",
                                      "avifileindex", "avitime", "VB3i_AD1", "VB3i_AD2", "VB3i_AD3", "VB3i_AD4", "glonass_sats", "gps_sats",
                                      "imu_kalman_filter_status", "solution_type", "velocity_quality"};
    std::vector<std::string> units = {"volts", "volts", "volts", "volts"};
    for (int k = 0; k < 24; ++k) names.push_back(fmt::format("Can_{}", k)), units.push_back(fmt::format("u{}", k));
    for (const char* n : {"Ref_lat", "Ref_long", "Ref_velocity", "Ref_heading", "Ref_height", "Ref_vert-vel"})
        names.push_back(n);
    ASSERT_EQ(names.size(), 49u);
    ASSERT_EQ(units.size(), 28u);
    std::string text = "[header]\n";
    for (const auto& n : names) text += n + "\n";
    text += "[channel units]\n";
    for (const auto& u : units) text += u + "\n";
    text += "[column names]\n";
    std::string row;
    for (const auto& n : names) text += n + " ", row += n == "time" ? "120000.00 " : "1 ";
    const VboLog log = parse_ok(text + "\n[data]\n" + row + "\n");
    const auto unit_of = [&](std::string_view name) {
        for (const auto& ch : log.channels)
            if (ch.name == name) return ch.unit;
        return std::string("?");
    };
    for (const char* n : {"VB3i_AD1", "VB3i_AD2", "VB3i_AD3", "VB3i_AD4"}) EXPECT_EQ(unit_of(n), "volts") << n;
    for (const char* n : {"sats", "glonass_sats", "gps_sats", "imu_kalman_filter_status", "solution_type",
                          "velocity_quality", "avifileindex"})
        EXPECT_EQ(unit_of(n), "") << n;
    EXPECT_EQ(unit_of("Can_0"), "u0");
    EXPECT_EQ(unit_of("Can_23"), "u23");
    EXPECT_EQ(unit_of("Ref_velocity"), "km/h");
    EXPECT_EQ(unit_of("avitime"), "ms");
}

namespace {

// A number in its shortest form, as writers that print the fewest digits
// that read back give it: "0.1208014", "-11.8", "5" for "+5.000000E+00".
std::string shortest(const std::string& cell) {
    if (cell.empty() || cell.find_first_not_of("+-0123456789.eE") != std::string::npos) return cell;
    const double v = std::stod(cell);
    return v == 0 ? "0" : fmt::format("{}", v);
}

// Noise in [-1, 1] that is the same on every machine.
double noise(std::uint32_t i, std::uint32_t salt) {
    std::uint32_t x = i * 2654435761u ^ salt * 40503u;
    x ^= x >> 15, x *= 2246822519u, x ^= x >> 13, x *= 3266489917u, x ^= x >> 16;
    return double(x) / 2147483647.5 - 1;
}

const std::vector<std::string> kRestNames = {"sats",   "time",     "lat",   "long", "velocity",
                                             "heading", "height", "vert-vel", "brake", "rpm"};

// A 100 Hz log of a car standing still, as a logger writes it: every column
// at one width, the heading jumping about and through north (a receiver at
// rest has no direction), the brake tapped for one row now and then.
std::vector<std::vector<std::string>> rest_cells(int rows) {
    // Headings a real log at rest shows, row after row.
    const double seen[] = {206.10, 117.27, 128.97, 327.43, 32.91, 356.04, 3.5, 359.8, 181.0};
    std::vector<std::vector<std::string>> out;
    double heading = 206.10;
    for (int i = 0; i < rows; ++i) {
        const auto u = std::uint32_t(i);
        if (i % 97 < 9) heading = seen[i % 97];
        else if (noise(u, 1) > 0.6) heading = 180 + 180 * noise(u, 2);
        else heading = std::fmod(heading + 15 * noise(u, 3) + 360, 360);
        const double s = 14 * 3600 + 43 * 60 + 33.0 + 0.01 * i;
        out.push_back({fmt::format("{:03}", 11 + i / 400 % 2),
                       fmt::format("{:02}{:02}{:05.2f}", int(s / 3600), int(s / 60) % 60, std::fmod(s, 60)),
                       fmt::format("+{:013.8f}", 2628.19512345 + 2e-6 * noise(u, 4)),
                       fmt::format("+{:013.8f}", 5279.38692 + 2e-6 * noise(u, 5)),
                       fmt::format("{:07.3f}", 0.05 * std::fabs(noise(u, 6))), fmt::format("{:06.2f}", heading),
                       fmt::format("+{:08.2f}", 331.7 + 0.05 * noise(u, 7)), fmt::format("{:+08.2f}", 0.01 * noise(u, 8)),
                       i % 150 == 75 ? "10.00" : "00.00", fmt::format("{:05}", 850 + int(20 * noise(u, 9)))});
    }
    return out;
}

} // namespace

// The Road America run rewritten with the very same numbers unpadded, in
// their shortest form ("0.08442395", "2" for "+2.000000E+00"), or unpadded
// but for its two video columns, and each without its last line end, reads
// as the original.
TEST(VboReader, RealLogUnpaddedReadsTheSame) {
    const auto road = vorn::test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(road);
    std::ifstream in(road, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const VboLog original = parse_ok(vbo_text(text));
    ASSERT_EQ(original.time.size(), 10401u);
    EXPECT_EQ(original.damaged_lines, 0u);
    const std::size_t data = text.find("[data]");
    ASSERT_NE(data, std::string::npos);
    // The data lines with each word k rewritten by `write`.
    const auto rewritten = [&](const std::function<std::string(const std::string&, std::size_t)>& write) {
        std::string out = text.substr(0, data);
        for (std::size_t pos = data; pos < text.size();) {
            std::size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(pos, end - pos), eol;
            pos = end;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) eol.insert(0, 1, line.back()), line.pop_back();
            std::string words;
            std::size_t k = 0;
            for (std::size_t a = 0; a < line.size();) {
                const std::size_t b = std::min(line.find(' ', a), line.size());
                if (b > a) words += (words.empty() ? "" : " ") + write(line.substr(a, b - a), k++);
                a = b + 1;
            }
            out += words + eol;
        }
        return out;
    };
    struct Writer {
        const char* what;
        std::function<std::string(const std::string&, std::size_t)> write;
    };
    const Writer writers[] = {
        {"unpadded", [](const std::string& w, std::size_t) { return unpadded(w); }},
        {"shortest forms", [](const std::string& w, std::size_t) { return shortest(w); }},
        // avifileindex and avitime are the 11th and 12th columns.
        {"unpadded but the video columns",
         [](const std::string& w, std::size_t k) { return k == 10 || k == 11 ? w : unpadded(w); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        std::string bare = rewritten(w.write);
        ASSERT_NE(bare.find("\n9 "), std::string::npos);  // nine satellites, written "9" among "12"
        expect_same_read(original, parse_ok(vbo_text(bare)));
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
        expect_same_read(original, parse_ok(vbo_text(bare)));
    }
}

// A car at rest: its heading jumps about and wraps through north
// (327.43, 032.91, 356.04), its brake is tapped for one row among 0.00.
// Such values are data, however far from their neighbours: every row is
// kept, as the log writes it or unpadded or in shortest form. A digit lost,
// doubled or turned from a leading zero in that same log is still damage.
TEST(VboReader, ALogAtRestKeepsEveryRow) {
    constexpr int kRows = 1833;
    const auto cells = rest_cells(kRows);
    const VboLog intact = parse_ok(text_log(kRestNames, cells));
    ASSERT_EQ(intact.time.size(), std::size_t(kRows));
    EXPECT_EQ(intact.damaged_lines, 0u);
    const auto& heading = intact.channels[5].values;
    EXPECT_NE(std::find(heading.begin(), heading.end(), 32.91), heading.end());
    EXPECT_EQ(std::count(intact.channels[8].values.begin(), intact.channels[8].values.end(), 10.0), kRows / 150);

    // Other writers of the same numbers.
    auto bare = cells, short_form = cells;
    for (auto& row : bare)
        for (auto& cell : row) cell = unpadded(cell);
    for (auto& row : short_form)
        for (std::size_t k = 0; k < row.size(); ++k)
            if (k != 1) row[k] = shortest(row[k]);
    expect_same_read(intact, parse_ok(text_log(kRestNames, bare)));
    expect_same_read(intact, parse_ok(text_log(kRestNames, short_form)));

    struct Case {
        const char* what;
        int row, col;
        std::function<std::string(std::string)> edit;
    };
    const Case cases[] = {
        {"latitude lost a digit", 500, 2, [](std::string c) { return c.erase(3, 1); }},
        {"heading lost its leading zero", 97 * 3 + 4, 5, [](std::string c) { return c.erase(0, 1); }},
        {"a brake tap with a digit doubled", 75, 8, [](std::string c) { return c.insert(0, 1, '1'); }},
        {"engine speed with its first digit turned to 0", 700, 9, [](std::string c) { c[2] = '0'; return c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto damaged = cells;
        std::string& cell = damaged[std::size_t(c.row)][std::size_t(c.col)];
        cell = c.edit(cell);
        const VboLog log = parse_ok(text_log(kRestNames, damaged));
        ASSERT_EQ(log.time.size(), std::size_t(kRows - 1));
        EXPECT_EQ(log.damaged_cells, 1u);
        for (std::size_t i = 0, j = 0; i < log.time.size(); ++i, ++j) {
            if (j == std::size_t(c.row)) ++j;
            ASSERT_EQ(log.channels[5].values[i], heading[j]) << i;
            ASSERT_EQ(log.clock[i], intact.clock[j]) << i;
        }
    }
}

// Writers that print numbers in their shortest form, or pad a few columns
// only (here the video columns), write a log that reads as the logger's own.
// Their damage is still said.
TEST(VboReader, ShortestFormsAndPartlyPaddedLogsReadAsTheirTwin) {
    constexpr int kRows = 600;
    auto names = kDriveNames;
    names.insert(names.end(), {"avifileindex", "avitime", "brake", "lateral"});
    auto cells = drive_cells(kRows);
    for (int i = 0; i < kRows; ++i) {
        auto& row = cells[std::size_t(i)];
        row[0] = i >= 300 && i < 312 ? "009" : "012";
        row.push_back("0001");
        row.push_back(fmt::format("{:09}", 31066 + 40 * i));
        row.push_back(fmt::format("{:+.6E}", i % 40 == 7 ? 12.5 : 0.0));
        row.push_back(fmt::format("{:+.6E}", 0.12080140 + 0.3 * std::sin(i * 0.05)));
    }
    const VboLog logger = parse_ok(text_log(names, cells));
    ASSERT_EQ(logger.time.size(), std::size_t(kRows));
    ASSERT_EQ(logger.damaged_lines, 0u);
    struct Case {
        const char* what;
        std::function<std::string(const std::string&, std::size_t)> write;
    };
    const Case cases[] = {
        {"shortest forms", [](const std::string& c, std::size_t k) { return k == 1 ? c : shortest(c); }},
        {"padded video columns only",
         [](const std::string& c, std::size_t k) { return k == 8 || k == 9 ? c : unpadded(c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = cells;
        for (auto& row : written)
            for (std::size_t k = 0; k < row.size(); ++k) row[k] = c.write(row[k], k);
        expect_same_read(logger, parse_ok(text_log(names, written)));
        // A latitude that lost a digit.
        written[250][2].erase(2, 1);
        const VboLog damaged = parse_ok(text_log(names, written));
        EXPECT_EQ(damaged.time.size(), std::size_t(kRows - 1));
        EXPECT_EQ(damaged.damaged_cells, 1u);
    }
}

// A last line cut inside a whole number of varying width ("226966" cut to
// "2269", the video time in milliseconds) is cut, said and left out; a
// whole last value narrower than the one before and in line with it, or
// far from it with no longer twin in line, is a row.
TEST(VboReader, ALastLineCutInsideAWholeNumberIsNotARow) {
    // The video time counts from 0 at 25 Hz: "0" to "226926" in the rows before.
    constexpr int kRows = 5674;
    std::string text = "[column names]\r\ntime velocity avitime\r\n[data]\r\n";
    for (int i = 0; i < kRows; ++i) text += fmt::format("{} 40.0 {}\r\n", hhmmss(43200 + 0.04 * i), 40 * i);
    ASSERT_NE(text.find(" 226920\r\n"), std::string::npos);
    const std::string last = hhmmss(43200 + 0.04 * kRows) + " 40.0 ";
    struct Case {
        std::string value;
        bool cut;
    };
    for (const Case& c : {Case{"2269", true}, Case{"22696", true}, Case{"226960", false}, Case{"2", true},
                          Case{"5", false}}) {
        SCOPED_TRACE(c.value);
        const VboLog log = parse_ok(text + last + c.value);
        EXPECT_EQ(log.cut_last_line.has_value(), c.cut);
        ASSERT_EQ(log.time.size(), std::size_t(c.cut ? kRows : kRows + 1));
        EXPECT_EQ(log.channels[2].values.back(), c.cut ? 226920 : std::stod(c.value));
    }
    // A counter stepping down to fewer digits keeps its last row.
    const VboLog down = parse_ok("[column names]\ntime n\n[data]\n120000.00 12\n120000.04 11\n120000.08 10\n120000.12 9");
    EXPECT_FALSE(down.cut_last_line);
    EXPECT_EQ(down.time.size(), 4u);
}
