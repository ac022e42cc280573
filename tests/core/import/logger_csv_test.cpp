#include "core/import/logger_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "support/testdata.h"
#include "support/language.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using test::English;

// A file in the test's own temporary folder, removed afterwards.
class CsvFile {
public:
    explicit CsvFile(const std::string& text) {
        static int n = 0;
        path_ = (fs::temp_directory_path() /
                 ("vorn_csv_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".csv"))
                    .string();
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~CsvFile() { fs::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

Result<Dataset> read_text(const std::string& text, unsigned threads = 1) {
    CsvFile f(text);
    return read_csv_log(f.path(), CsvReadOptions{threads});
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(LoggerCsv, ClockJumpRepairAndStartUtc) {
    auto ds = read_text("time,speed\n"
                        "2000-01-01 00:00:00.00,1\n2000-01-01 00:00:00.01,2\n2000-01-01 00:00:00.02,3\n"
                        "2024-05-01 10:00:00.00,4\n2024-05-01 10:00:00.01,5\n");
    ASSERT_TRUE(ds) << ds.error().en;
    ASSERT_EQ(ds->time.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(ds->time[i], 0.01 * double(i), 1e-12);
    const double may1 = double(days_from_civil(2024, 5, 1)) * 86400;
    ASSERT_TRUE(ds->start_utc);
    EXPECT_NEAR(*ds->start_utc, may1 + 36000 - 0.03, 1e-6);
    EXPECT_TRUE(ds->warnings.empty());
    ASSERT_EQ(ds->channels.size(), 1u);
    EXPECT_EQ(ds->channels[0].values, (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ds->source.find("vorn_csv_"), ds->source.rfind('/') + 1);
}

TEST(LoggerCsv, ShortAndLongRows) {
    auto ds = read_text("time,a,b\n2024-05-01 10:00:00,1.5\n2024-05-01 10:00:01,1,2,3\n");
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->channels[0].values, (std::vector<double>{1.5, 1}));
    EXPECT_TRUE(std::isnan(ds->channels[1].values[0]));
    EXPECT_EQ(ds->channels[1].values[1], 2);
}

TEST(LoggerCsv, ValueCells) {
    auto ds = read_text("t,v\nx, 12.5 \nx,\nx,word\nx,\"12,5\"\nx,nan\nx,-inf\nx,\" 3 \"\nx,\xC2\xA0" "7\n"
                        "x,+2\nx,1e\n");
    ASSERT_TRUE(ds);
    const std::vector<double> want = {12.5, NAN, NAN, NAN, NAN, -INFINITY, 3, 7, 2, NAN};
    ASSERT_EQ(ds->channels.size(), 2u);  // "x" is no date-time: the first column stays
    const auto& got = ds->channels[1].values;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << i << ": " << got[i];
}

// A first column without a single date-time is no clock: the rows are
// numbered, the user is told, and the column is kept as a channel.
TEST(LoggerCsv, WithoutAClockTheRowsAreNumberedAndTheFirstColumnStays) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<double> first;  // the first column's channel; empty: none
        bool told;
    };
    const Case cases[] = {
        {"plain seconds", "t,v\n0.01,1\n0.02,2\n0.03,3\n", {0.01, 0.02, 0.03}, true},
        {"empty first cells", "t,v\n,1\n 7 ,2\nx,3\n", {NAN, 7, NAN}, true},
        {"quoted", "t,v\n\"1\",1\n\"2,5\",2\n3,3\n", {1, NAN, 3}, true},
        {"one date-time among them", "t,v\n,1\n2024-05-01 10:00:00,2\n0.5,3\n", {}, false},
    };
    for (unsigned threads : {1u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " / " + std::to_string(threads));
            English en;
            auto ds = read_text(c.text, threads);
            ASSERT_TRUE(ds) << ds.error().en;
            EXPECT_EQ(ds->start_utc.has_value(), !c.told);
            if (c.told) {
                EXPECT_EQ(ds->time, (std::vector<double>{0, 1, 2}));
                EXPECT_EQ(ds->warnings,
                          std::vector<std::string>{"No date-time in the first column: time is the row number (1 row = 1 s)."});
            } else {
                EXPECT_EQ(ds->warnings.size(), 1u);  // the other rows' stamps are interpolated, and said so
            }
            ASSERT_EQ(ds->channels.size(), c.first.empty() ? 1u : 2u);
            EXPECT_EQ(ds->channels.back().name, "v");
            EXPECT_EQ(ds->channels.back().values, (std::vector<double>{1, 2, 3}));
            if (c.first.empty()) continue;
            EXPECT_EQ(ds->channels[0].name, "t");
            ASSERT_EQ(ds->channels[0].values.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(same(ds->channels[0].values[i], c.first[i])) << i;
        }
    }
    set_language(0);
    auto fr = read_text("t,v\n1,1\n");
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->warnings,
              std::vector<std::string>{"Pas de date-heure dans la première colonne : le temps est le numéro de ligne "
                                       "(1 ligne = 1 s)."});
}

TEST(LoggerCsv, StampsBefore2000HaveNoStartUtc) {
    auto ds = read_text("t,v\n1999-12-31 23:59:59,1\n1999-12-31 23:59:59.5,2\n");
    ASSERT_TRUE(ds);
    EXPECT_FALSE(ds->start_utc);
    EXPECT_EQ(ds->time, (std::vector<double>{0, 0.5}));
}

TEST(LoggerCsv, TwoHourGapIsKept) {
    auto ds = read_text("t,v\n2024-05-01 10:00:00,1\n2024-05-01 10:00:01,1\n2024-05-01 12:00:01,1\n");
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->time, (std::vector<double>{0, 1, 7201}));
}

// Mended fault: the reader used to give an unreadable time cell its row number as a
// time, and kept backward stamps, so the axis could go back. The fixture's
// short and long rows, among rows that fill every column, are damaged lines.
TEST(LoggerCsv, UnreadableAndBackwardStampsAreInterpolatedWithAWarning) {
    English en;
    auto ds = read_csv_log(test::fixture("csv/logger_faults.csv").string());
    ASSERT_TRUE(ds) << ds.error().en;
    const std::vector<double> axis = {0, 0.01, 0.02, 0.03, 0.045, 0.06, 0.08};
    ASSERT_EQ(ds->time.size(), axis.size());
    for (std::size_t i = 0; i < axis.size(); ++i) EXPECT_NEAR(ds->time[i], axis[i], 1e-9) << i;
    EXPECT_EQ(ds->warnings,
              (std::vector<std::string>{
                  "Partial import: 2 damaged lines left out (a number of values other than the 3 of the other lines).",
                  "2 row(s) with an unreadable or backward time stamp: time interpolated between the neighbouring "
                  "rows."}));
    const auto& a = ds->channels[0].values;
    const auto& b = ds->channels[1].values;
    EXPECT_EQ(a[5], 7.5);           // quoted cell with blanks
    EXPECT_TRUE(std::isnan(b[5]));  // quoted decimal comma
    EXPECT_EQ(a[6], 9);
    EXPECT_TRUE(std::isnan(b[6]));
}

TEST(LoggerCsv, ZoneLetterOrTSeparatorIsUnreadable) {
    auto ds = read_text("t,v\n2024-05-01 10:00:00,1\n2024-05-01T10:00:01,2\n2024-05-01 10:00:02Z,3\n"
                        "2024-05-01 10:00:03,4\n");
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->time, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(ds->warnings.size(), 1u);
}

TEST(LoggerCsv, HeaderAndRecordSyntax) {
    auto ds = read_text("\xEF\xBB\xBFtime,\"a,b\",\"say \"\"hi\"\"\", c \r\n\r\n"
                        "2024-05-01 10:00:00,1,\"2\r\n\",3\r2024-05-01 10:00:01,4,5,6");
    ASSERT_TRUE(ds) << ds.error().en;
    ASSERT_EQ(ds->channels.size(), 3u);
    EXPECT_EQ(ds->channels[0].name, "a,b");
    EXPECT_EQ(ds->channels[1].name, "say \"hi\"");
    EXPECT_EQ(ds->channels[2].name, " c ");  // header cells are not trimmed
    EXPECT_EQ(ds->channels[1].values, (std::vector<double>{2, 5}));
    EXPECT_EQ(ds->time, (std::vector<double>{0, 1}));
    EXPECT_TRUE(ds->warnings.empty());  // a whole last row without a line end is a row
}

TEST(LoggerCsv, Failures) {
    English en;
    EXPECT_EQ(read_text("").error().en, "The CSV needs a time column and at least one channel.");
    EXPECT_EQ(read_text("\n\r\n").error().en, "The CSV needs a time column and at least one channel.");
    EXPECT_EQ(read_text("time\n2024-05-01 10:00:00\n").error().en,
              "The CSV needs a time column and at least one channel.");
    EXPECT_EQ(read_text("time,a\n").error().en, "No usable data in the file.");
    EXPECT_EQ(read_text("time,a\n\n\n").error().en, "No usable data in the file.");
    EXPECT_EQ(read_text("time,\xFF\n1,2\n").error().en, "Unreadable header: invalid UTF-8");
    EXPECT_EQ(read_text("time,a\n1,2,\xFF\n").error().en, "No usable data in the file.");  // its only row damaged
    auto missing = read_csv_log("/nonexistent/folder/log.csv");
    EXPECT_EQ(missing.error().en, "Cannot open file: No such file or directory");
    set_language(0);
    EXPECT_EQ(read_text("time,a\n").error().text(), "Aucune donnée exploitable dans le fichier.");
    EXPECT_EQ(missing.error().fr, "Ouverture impossible : fichier ou dossier absent");
}

// A file that ends inside its last record (no line end, or a quote left
// open) may have been cut off: a record that lacks values, or whose last
// value is shorter than its column's, or empty where the column holds
// numbers, would read a wrong number ("25" of an altitude of 250) or none, so
// it is left out and the import says so; one cut just after its last comma
// keeps its whole values. A whole record without its line
// end, as writers and editors leave it, is a row.
TEST(LoggerCsv, ARecordCutShortAtTheEndIsLeftOutWithANotice) {
    English en;
    const std::string head = "time,a,b\n2024-05-01 10:00:00,1,250\n";
    const auto notice = [](int values) {
        return fmt::format("Partial import: last line cut short ({} of 3 values), left out — truncated file.", values);
    };
    struct Case {
        std::string tail;
        std::vector<double> b;  // channel b, one value per row read
        std::vector<std::string> warnings;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"2024-05-01 10:00:01,3", {250}, {notice(2)}},
        {"2024-05-01 10:0", {250}, {notice(1)}},
        {",", {250}, {notice(2)}},
        {"2024-05-01 10:00:01,3,\"4", {250}, {notice(3)}},
        {"2024-05-01 10:00:01,3,\"4\n", {250}, {notice(3)}},  // the line end is inside the quote
        {"2024-05-01 10:00:01,3,25", {250}, {notice(3)}},
        {"2024-05-01 10:00:01,3,251", {250, 251}, {}},          // whole, no line end: a row
        {"2024-05-01 10:00:01,3,\"251\"", {250, 251}, {}},
        {"2024-05-01 10:00:01,3, 251  ", {250, 251}, {}},
        // Cut just after its last comma: every value but the last is whole.
        {"2024-05-01 10:00:01,3,", {250, nan},
         {"Partial import: the last line stops just after its last comma, without its line end: its value \"b\" "
          "is missing (the file may be truncated)."}},
        {"2024-05-01 10:00:01,3,250\n", {250, 250}, {}},
        {"2024-05-01 10:00:01,3\n", {250, nan}, {}},  // ended: a short record, as any other
        {"2024-05-01 10:00:01,3\r", {250, nan}, {}},
        {"2024-05-01 10:00:01,3,4\n  ", {250, 4}, {notice(1)}},  // blanks after the last line end
    };
    // However the file's lines end, and with or without a byte-order mark.
    const auto written = [](std::string text, const std::string& eol) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + eol.size()))
            text.replace(at, 1, eol);
        return text;
    };
    for (const char* bom : {"", "\xEF\xBB\xBF"})
        for (const std::string eol : {"\n", "\r\n", "\r"})
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.tail << " / " << std::strlen(bom) << " / " << eol.size());
                auto ds = read_text(bom + written(head + c.tail, eol));
                ASSERT_TRUE(ds) << ds.error().en;
                ASSERT_EQ(ds->time.size(), c.b.size());
                ASSERT_EQ(ds->channels.size(), 2u);
                EXPECT_EQ(ds->channels[0].values.size(), c.b.size());
                for (std::size_t i = 0; i < c.b.size(); ++i) EXPECT_TRUE(same(ds->channels[1].values[i], c.b[i])) << i;
                EXPECT_EQ(ds->warnings, c.warnings);
            }

    // A column of whole numbers of varying width: a last value cut inside
    // ("119" of "11990") reads far from the rows before, where the digits it
    // lost would put it beside them; a column that holds empty cells keeps
    // an empty last one.
    const std::string counts = "time,a,b\n2024-05-01 10:00:00,1,9\n2024-05-01 10:00:01,1,11975\n"
                               "2024-05-01 10:00:02,1,11980\n2024-05-01 10:00:03,,11985\n";
    struct Tail {
        std::string tail;
        double last;  // channel b's last value read
        bool said;
    };
    for (const Tail& t : {Tail{"2024-05-01 10:00:04,1,119", 11985, true},
                          Tail{"2024-05-01 10:00:04,1,11990", 11990, false},
                          Tail{"2024-05-01 10:00:04,1,11", 11985, true},
                          Tail{"2024-05-01 10:00:04,1,9", 9, false},
                          Tail{"2024-05-01 10:00:04,,1", 11985, true}}) {
        SCOPED_TRACE(t.tail);
        auto ds = read_text(counts + t.tail);
        ASSERT_TRUE(ds) << ds.error().en;
        EXPECT_EQ(ds->channels[1].values.back(), t.last);
        EXPECT_EQ(ds->warnings.size(), t.said ? 1u : 0u);
    }
    auto empty_a = read_text("time,b,a\n2024-05-01 10:00:00,1,2\n2024-05-01 10:00:01,3,\n2024-05-01 10:00:02,4,");
    ASSERT_TRUE(empty_a);
    EXPECT_EQ(empty_a->time.size(), 3u);
    EXPECT_TRUE(empty_a->warnings.empty());

    // Without a date-time the first column is a channel; it loses the cut
    // record too.
    auto rows = read_text("t,a,b\n0.01,1,2\n0.02,3,4\n0.03,5");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->time.size(), 2u);
    for (const Channel& ch : rows->channels) EXPECT_EQ(ch.values.size(), 2u) << ch.name;
    EXPECT_EQ(rows->channels[0].values, (std::vector<double>{0.01, 0.02}));
    ASSERT_FALSE(rows->warnings.empty());
    EXPECT_EQ(rows->warnings[0], notice(2));

    // The only data record cut short, or a lone header: a message, no recording.
    EXPECT_EQ(read_text("time,a,b\n2024-05-01 10:00:00,1").error().en,
              "No usable data in the file: its only data line is cut short (2 of 3 values).");
    EXPECT_EQ(read_text("time,a,b").error().en, "No usable data in the file.");
    set_language(0);
    EXPECT_EQ(read_text("time,a,b\n,").error().text(),
              "Aucune donnée exploitable dans le fichier : sa seule ligne de données est coupée (2 valeur(s) sur 3).");
    EXPECT_EQ(read_text(head + "2024-05-01 10:00:01,3")->warnings,
              std::vector<std::string>{"Import partiel : dernière ligne coupée (2 valeur(s) sur 3), ignorée — fichier "
                                       "tronqué."});
}

// A block lost inside a line joins the head of one record to the tail of
// another, and every cell after the join would land in another column. In
// a file whose records fill the header's columns, a record with fewer or
// more fields is left out and counted; a file whose records are all short
// alike, or disagree without a majority, reads as before.
TEST(LoggerCsv, DamagedRecordsAreLeftOut) {
    English en;
    // Record i holds i·10 + k in column k, so a cell in a wrong column shows.
    const auto record = [](int i, int fields) {
        std::string r = fmt::format("2024-05-01 10:00:{:02}", i);
        for (int k = 1; k < fields; ++k) r += fmt::format(",{}", i * 10 + k);
        return r + "\n";
    };
    std::string full = "time,a,b,c,d\n";
    for (int i = 1; i <= 8; ++i) full += record(i, 5);
    const std::size_t third = full.find(record(3, 5)), sixth = full.find(record(6, 5));
    const auto notice = [](int n) {
        return n == 1 ? std::string("Partial import: 1 damaged line left out (a number of values other than the 5 "
                                    "of the other lines).")
                      : fmt::format("Partial import: {} damaged lines left out (a number of values other than the 5 "
                                    "of the other lines).",
                                    n);
    };
    struct Case {
        const char* what;
        std::string text;
        std::size_t rows;
        std::vector<std::string> warnings;
    };
    const std::string short_head = "time,a,b,c,d\n";
    const Case cases[] = {
        {"whole", full, 8, {}},
        // From inside record 3 to inside record 6: 4 and 5 gone, 3 and 6 joined into 4 fields.
        {"lost block", full.substr(0, third + 23) + full.substr(sixth + 26), 4, {notice(1)}},
        {"a field more and one less",
         full.substr(0, third) + record(3, 6) + record(4, 4) + full.substr(third + 2 * record(3, 5).size()), 6,
         {notice(2)}},
        {"every record short", short_head + record(1, 3) + record(2, 3) + record(3, 3), 3, {}},
        {"no majority", short_head + record(1, 5) + record(2, 3) + record(3, 5) + record(4, 4), 4, {}},
    };
    for (unsigned threads : {1u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " / " + std::to_string(threads));
            auto ds = read_text(c.text, threads);
            ASSERT_TRUE(ds) << ds.error().en;
            EXPECT_EQ(ds->warnings, c.warnings);
            ASSERT_EQ(ds->time.size(), c.rows);
            for (std::size_t k = 0; k < ds->channels.size(); ++k) {
                ASSERT_EQ(ds->channels[k].values.size(), c.rows);
                for (const double v : ds->channels[k].values)
                    if (!std::isnan(v)) {
                        EXPECT_EQ(int(v) % 10, int(k) + 1) << ds->channels[k].name;
                    }
            }
        }
    }
    set_language(0);
    EXPECT_EQ(read_text(full.substr(0, third) + record(3, 6) + full.substr(third + record(3, 5).size()))->warnings,
              std::vector<std::string>{"Import partiel : 1 ligne abîmée ignorée (nombre de valeurs différent des 5 des "
                                       "autres lignes)."});
}

// A byte that makes a record no UTF-8 text (a bit flipped, a byte added, bytes
// appended after the last line) damages that record only: it is left out and
// said, and every other record read, on one thread or several, with quoted
// cells or without.
TEST(LoggerCsv, ARecordThatIsNotTextIsLeftOutAlone) {
    English en;
    constexpr int kRows = 60000;
    for (const bool quoted : {false, true}) {
        std::string text = "time,a,b\n";
        std::vector<std::size_t> starts;
        for (int i = 0; i < kRows; ++i) {
            starts.push_back(text.size());
            text += fmt::format("2024-05-01 10:{:02}:{:02}.{:02},{},{}\n", i / 6000, i / 100 % 60, i % 100,
                                quoted && i == 7 ? "\"1.5\"" : "1.5", i);
        }
        struct Case {
            const char* what;
            std::string text;
            std::vector<int> lost;  // rows left out
        };
        const auto flipped = [&](int row, std::size_t at, unsigned char bit) {
            std::string t = text;
            t[starts[std::size_t(row)] + at] = char(t[starts[std::size_t(row)] + at] ^ bit);
            return t;
        };
        const auto added = [&](int row, std::size_t at, char byte) {
            return std::string(text).insert(starts[std::size_t(row)] + at, 1, byte);
        };
        const Case cases[] = {
            {"a bit flipped in a value", flipped(100, 24, 0x80), {100}},
            {"a byte added in a time", added(kRows / 2, 5, '\xDF'), {kRows / 2}},
            {"a quoted value of another row and a time", flipped(7, 25, 0x80), {7}},
            {"two rows", flipped(kRows - 3, 2, 0x80).insert(starts[40000] + 27, 1, '\xF2'), {40000, kRows - 3}},
            {"bytes appended", text + "\xB9q\xFA", {}},
        };
        for (unsigned threads : {1u, 4u})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (quoted ? " / quoted / " : " / ") + std::to_string(threads));
                auto ds = read_text(c.text, threads);
                ASSERT_TRUE(ds) << ds.error().en;
                ASSERT_EQ(ds->time.size(), kRows - c.lost.size());
                const auto& row = ds->channels[1].values;
                for (std::size_t i = 0, want = 0; i < row.size(); ++i, ++want) {
                    while (std::find(c.lost.begin(), c.lost.end(), int(want)) != c.lost.end()) ++want;
                    ASSERT_EQ(row[i], double(want)) << i;
                    ASSERT_NEAR(ds->time[i], 0.01 * double(want), 1e-9) << i;
                }
                const std::size_t said = c.lost.empty() ? 1 : c.lost.size();
                EXPECT_EQ(ds->warnings,
                          std::vector<std::string>{c.lost.empty()
                                                       ? "Partial import: last line cut short (1 of 3 values), left "
                                                         "out — truncated file."
                                                       : fmt::format("Partial import: {} damaged line(s) left out "
                                                                     "(text that is not UTF-8).",
                                                                     said)});
            }
    }
}

// A file large enough to be parsed in pieces on several threads, with and
// without quoted cells, cut inside its last record.
TEST(LoggerCsv, ACutRecordIsLeftOutWhenReadOnSeveralThreads) {
    English en;
    for (const bool quoted : {false, true}) {
        SCOPED_TRACE(quoted);
        std::string text = "time,a,b\n";
        constexpr int kRows = 80000;
        for (int i = 0; i < kRows; ++i)
            text += fmt::format("2024-05-01 10:{:02}:{:02}.{:02},{},{}\n", i / 6000, i / 100 % 60, i % 100,
                                quoted && i == kRows / 2 ? "\"7\"" : "1.5", i);
        auto ds = read_text(text + "2024-05-01 10:13:20.00,1.", 4);
        ASSERT_TRUE(ds) << ds.error().en;
        ASSERT_EQ(ds->time.size(), std::size_t(kRows));
        EXPECT_EQ(ds->channels[1].values.back(), kRows - 1);
        EXPECT_EQ(ds->warnings,
                  std::vector<std::string>{"Partial import: last line cut short (2 of 3 values), left out — "
                                           "truncated file."});
    }
}

// A file larger than one block of the reader, whose last line starts in one
// block and ends in the next: the rows of the earlier block judge it, so a
// whole line without its line end is a row and a cut one is left out.
TEST(LoggerCsv, ALastLineAcrossTwoBlocksIsJudgedByTheRowsBefore) {
    English en;
    std::string text = "time,a,b\n";
    constexpr std::size_t kBlock = std::size_t(4) << 20;  // the reader's smallest block
    const auto row = [](int i, std::size_t zeros) {
        return fmt::format("2024-05-01 10:{:02}:{:02}.{:02},1.5{},{:.3f}\n", i / 6000 % 60, i / 100 % 60, i % 100,
                           std::string(zeros, '0'), 100.0 + 0.001 * (i % 1000));
    };
    int i = 0;
    for (; text.size() + 2 * row(i, 0).size() < kBlock; ++i) text += row(i, 0);
    text += row(i, kBlock - 10 - text.size() - row(i, 0).size());  // the last line starts 10 bytes before the block's end
    const std::string last = "2024-05-01 11:00:00.00,1.5,164.925";
    struct Case {
        std::string tail;
        bool kept;
    };
    const Case cases[] = {
        {last, true},
        {last.substr(0, last.size() - 1), false},
        {last.substr(0, last.size() - 4), false},
        {last + "\n", true},
    };
    for (unsigned threads : {1u, 4u})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.tail + " / " + std::to_string(threads));
            ASSERT_LT(text.size(), kBlock);
            ASSERT_GT(text.size() + c.tail.size(), kBlock);
            auto ds = read_text(text + c.tail, threads);
            ASSERT_TRUE(ds) << ds.error().en;
            const std::size_t rows = std::size_t(std::count(text.begin(), text.end(), '\n')) - 1 + c.kept;
            ASSERT_EQ(ds->time.size(), rows);
            if (c.kept) {
                EXPECT_EQ(ds->channels[1].values.back(), 164.925);
            }
            EXPECT_EQ(ds->warnings.size(), c.kept ? 0u : 1u);
        }
}

// Every prefix of the fixtures reads to a recording or a message, never a
// crash. A prefix of the clean sample, cut anywhere (header, first line,
// middle, last value, just after a comma), keeps exactly the whole file's
// first rows, and says so when it ends inside a line, unless that line is
// whole up to its line end.
TEST(LoggerCsv, EveryTruncationGivesARecordingOrAMessage) {
    for (const char* name : {"csv/logger_sample.csv", "csv/logger_faults.csv"}) {
        std::ifstream in(test::fixture(name), std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(whole.empty()) << name;
        const bool clean = std::string_view(name).ends_with("sample.csv");
        auto all = read_csv_log(test::fixture(name).string(), CsvReadOptions{1});
        ASSERT_TRUE(all);
        CsvFile f("");
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            std::ofstream(f.path(), std::ios::binary | std::ios::trunc) << whole.substr(0, n);
            auto ds = read_csv_log(f.path(), CsvReadOptions{1});
            if (!ds) {
                EXPECT_FALSE(ds.error().en.empty()) << name << " " << n;
                continue;
            }
            for (std::size_t i = 1; i < ds->time.size(); ++i) ASSERT_LE(ds->time[i - 1], ds->time[i]) << name << n;
            for (const Channel& ch : ds->channels) ASSERT_EQ(ch.values.size(), ds->time.size());
            if (!clean) continue;
            const std::size_t line = whole.find_last_of("\r\n", n - 1) + 1;
            const std::size_t line_end = whole.find_first_of("\r\n", line);
            const bool inside_a_line = n > line && n != line_end;
            // Cut just after its last comma, the line keeps every value but
            // its last.
            const bool empty_last = n > line && n == whole.rfind(',', line_end) + 1;
            EXPECT_EQ(ds->warnings.size(), inside_a_line ? 1u : 0u) << n;
            for (std::size_t c = 0; c < ds->channels.size(); ++c)
                for (std::size_t i = 0; i < ds->time.size(); ++i) {
                    const bool lost = empty_last && c + 1 == ds->channels.size() && i + 1 == ds->time.size();
                    ASSERT_TRUE(same(ds->channels[c].values[i], lost ? std::nan("") : all->channels[c].values[i]))
                        << n << " " << c << " " << i;
                }
        }
    }
}

TEST(LoggerCsv, SampleFixture) {
    auto ds = read_csv_log(test::fixture("csv/logger_sample.csv").string());
    ASSERT_TRUE(ds) << ds.error().en;
    EXPECT_EQ(ds->channels.size(), 5u);
    EXPECT_EQ(ds->channels[0].name, "ax_g");  // the byte-order mark is not part of the header
    EXPECT_EQ(ds->time.size(), 60u);
    EXPECT_NEAR(ds->time.back(), 0.59, 1e-9);
    const double may1 = double(days_from_civil(2024, 5, 1)) * 86400;
    EXPECT_NEAR(*ds->start_utc, may1 + 36000 - 0.03, 1e-6);
    EXPECT_TRUE(ds->warnings.empty());
}

void expect_same_recording(const Dataset& one, const Dataset& many) {
    EXPECT_EQ(one.time, many.time);
    ASSERT_EQ(one.channels.size(), many.channels.size());
    for (std::size_t c = 0; c < one.channels.size(); ++c) {
        const auto& x = one.channels[c].values;
        const auto& y = many.channels[c].values;
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(same(x[i], y[i])) << c << " " << i;
    }
    EXPECT_EQ(one.warnings, many.warnings);
}

// Several threads split the file at record boundaries (quoted line ends
// included) and must give exactly what one thread gives.
TEST(LoggerCsv, ThreadsGiveTheSameRecording) {
    std::string text = "time,a,b,c\n";
    for (int i = 0; i < 120000; ++i) {
        const int cs = i % 100, s = (i / 100) % 60, m = (i / 6000) % 60;
        text += fmt::format("2024-05-01 10:{:02}:{:02}.{:02},{},{}", m, s, cs, i * 0.5, -i);
        if (i % 997 == 0) text += ",\"multi\nline, quoted\"";
        else if (i % 1013 == 0) text += ",";
        else text += fmt::format(",{}e-3", i);
        text += i % 3 ? "\n" : "\r\n";
    }
    CsvFile f(text);
    auto one = read_csv_log(f.path(), CsvReadOptions{1});
    auto many = read_csv_log(f.path(), CsvReadOptions{8});
    ASSERT_TRUE(one && many);
    ASSERT_EQ(one->time.size(), 120000u);
    expect_same_recording(*one, *many);
    EXPECT_TRUE(std::isnan(one->channels[2].values[0]));
    EXPECT_EQ(one->channels[2].values[1], 1e-3);
}

// Without quotes each piece is counted and parsed straight into the columns:
// blank lines, lone CRs, short and long rows, unreadable stamps and cells
// must come out as one thread reads them.
TEST(LoggerCsv, ThreadsGiveTheSameRecordingWithoutQuotes) {
    std::string text = "time,a,b,c\n";
    for (int i = 0; i < 120000; ++i) {
        const int cs = i % 100, s = (i / 100) % 60, m = (i / 6000) % 60;
        if (i % 1009 == 0) text += "not a time";
        else text += fmt::format("2024-05-01 10:{:02}:{:02}.{:02}", m, s, cs);
        text += fmt::format(",{},{}", i * 0.5, i % 811 == 0 ? std::string("n/a") : std::to_string(-i));
        if (i % 1013 == 0) text += "";                 // short row: c missing
        else if (i % 1021 == 0) text += ",1,2,3";      // fields past the last channel
        else text += fmt::format(",{}e-3", i);
        text += i % 7 == 0 ? "\r" : i % 3 ? "\n" : "\r\n";
        if (i % 499 == 0) text += "\n\n";             // blank lines
    }
    CsvFile f(text);
    auto one = read_csv_log(f.path(), CsvReadOptions{1});
    ASSERT_TRUE(one) << one.error().en;
    // The short and long rows, among rows that fill every column, are left out.
    std::size_t damaged = 0, before_811 = 0;
    for (int i = 0; i < 120000; ++i)
        if (i % 1013 == 0 || i % 1021 == 0) {
            ++damaged;
            before_811 += i < 811;
        }
    ASSERT_EQ(one->time.size(), 120000u - damaged);
    for (unsigned threads : {2u, 3u, 8u}) {
        auto many = read_csv_log(f.path(), CsvReadOptions{threads});
        ASSERT_TRUE(many) << many.error().en;
        SCOPED_TRACE(threads);
        expect_same_recording(*one, *many);
    }
    for (const double c : one->channels[2].values) ASSERT_FALSE(std::isnan(c));
    EXPECT_TRUE(std::isnan(one->channels[1].values[811 - before_811]));
}

// Without a clock, rows split over threads keep their first-column numbers
// in their places, with or without quotes in the text.
TEST(LoggerCsv, ThreadsKeepTheFirstColumnOfAFileWithoutAClock) {
    for (const bool quotes : {false, true}) {
        SCOPED_TRACE(quotes);
        std::string text = "n,a\n";
        for (int i = 0; i < 120000; ++i) {
            if (i % 1009 == 0) text += "";
            else if (quotes && i % 997 == 0) text += "\"q\"";
            else text += std::to_string(i);
            text += fmt::format(",{}\n", i);
        }
        CsvFile f(text);
        auto one = read_csv_log(f.path(), CsvReadOptions{1});
        ASSERT_TRUE(one) << one.error().en;
        ASSERT_EQ(one->channels.size(), 2u);
        ASSERT_EQ(one->channels[0].values.size(), 120000u);
        EXPECT_TRUE(std::isnan(one->channels[0].values[1009]));
        EXPECT_EQ(one->channels[0].values[119999], 119999);
        EXPECT_EQ(one->time[119999], 119999);
        for (unsigned threads : {2u, 3u, 8u}) {
            auto many = read_csv_log(f.path(), CsvReadOptions{threads});
            ASSERT_TRUE(many) << many.error().en;
            SCOPED_TRACE(threads);
            expect_same_recording(*one, *many);
        }
    }
}

} // namespace
} // namespace vorn
