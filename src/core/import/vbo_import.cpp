/*
 * Turns a parsed VBOX log into channels, a dataset with warnings and, when the log names one, a
 * video placement. vbo_telemetry_read does the work: it builds GPS channels on the times of the
 * fixes, then row channels on the log's own time, and asks vbo_start_utc to date the log from its
 * title. That start, when found, adds a gps_unix channel and goes into both the dataset and the
 * video placement. read_vbo_recording runs the same path and keeps the dataset alone.
 */
#include "core/import/vbo_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "tesk-vbo/vbo.h"
#include "base/i18n.h"
#include "core/import/reader_blocks.h"
#include "core/text_case.h"

namespace vorn {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }


// The first word holding exactly two `sep` and starting with a digit.
std::optional<std::string_view> first_word_with(std::string_view title, char sep) {
    // Each pass skips blanks, then takes one word; trailing blanks yield an empty word, which the
    // test below rejects before reading its first character.
    std::size_t i = 0;
    while (i < title.size()) {
        while (i < title.size() && is_blank(title[i])) ++i;
        const std::size_t a = i;
        while (i < title.size() && !is_blank(title[i])) ++i;
        const std::string_view w = title.substr(a, i - a);
        // Exactly two separators means the word splits into three parts, which is what lets
        // vbo_start_utc index parts 0 to 2 without checking. In "Log 12/03/2021 at 10:15:30", '/'
        // finds the date and ':' the time.
        if (!w.empty() && w[0] >= '0' && w[0] <= '9' && std::count(w.begin(), w.end(), sep) == 2) return w;
    }
    return std::nullopt;
}

template <class T>
std::optional<T> parse_whole(std::string_view s) {
    s = trim_ascii(s);
    T v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so the end pointer is checked too:
    // "12a" is refused rather than read as 12.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool date_exists(std::int64_t y, std::int64_t m, std::int64_t d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDays.
    if (m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// One value per fix, in the order of `times`, which must therefore come from the same list of
// fixes.
Channel gps_channel(const char* name, const std::vector<tesk::vbo::GpsFix>& fixes, double (*pick)(const tesk::vbo::GpsFix&),
                    const std::vector<double>& times, std::string_view unit) {
    std::vector<double> v;
    v.reserve(fixes.size());
    for (const auto& f : fixes) v.push_back(pick(f));
    return make_telemetry_channel(name, std::move(v), times, unit);
}

} // namespace

std::optional<double> vbo_start_utc(std::string_view title, double first_clock) {
    const auto date = first_word_with(title, '/');
    if (!date || !std::isfinite(first_clock)) return std::nullopt;
    const auto parts = split_at(*date, '/');
    const auto a = parse_whole<std::int64_t>(parts[0]);
    const auto b = parse_whole<std::int64_t>(parts[1]);
    const auto c = parse_whole<std::int64_t>(parts[2]);
    if (!a || !b || !c) return std::nullopt;
    std::int64_t day = *a, month = *b, year = *c;
    // 03/25/2021 is swapped to 25 March, while 05/04/2021 could be read both ways and stays 5
    // April. When both numbers exceed 12 nothing is swapped and the range check below refuses the
    // date.
    if (*a < 13 && *b > 12) day = *b, month = *a;  // only readable as month/day
    // Two-digit years land in this century: 21 becomes 2021.
    if (year < 100) year += 2000;
    // date_exists catches what the plain ranges let through, such as 31 April or 29 February 2023.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year > 1000000 || !date_exists(year, month, day))
        return std::nullopt;
    // Midnight of the title's date plus the first row's seconds since midnight; the day may still
    // be off by one until the check below.
    double t0 = double(days_from_civil(year, month, day)) * 86400.0 + first_clock;

    // The title's time of day tells which day the first row belongs to when
    // the log was started just before or after midnight.
    if (const auto hms = first_word_with(title, ':')) {
        const auto p = split_at(*hms, ':');
        const auto h = parse_whole<double>(p[0]);
        const auto m = parse_whole<double>(p[1]);
        const auto s = parse_whole<double>(p[2]);
        if (h && m && s) {
            // More than half a day apart means midnight lies between the two. Title 23:59:58 with
            // a first clock of 3 gives 86395, so the row belongs to the next day; title 00:00:01
            // with 86399 gives −86398, so it belongs to the day before. An unreadable time of day
            // leaves the title's date as it is.
            const double diff = *h * 3600 + *m * 60 + *s - first_clock;
            if (diff > 43200) t0 += 86400;
            else if (diff < -43200) t0 -= 86400;
        }
    }
    return t0;
}

namespace {

// The reader's fault in both languages; a system error is the system's text in either.
std::pair<std::string, std::string> vbo_error_texts(const tesk::vbo::VboError& e) {
    using Kind = tesk::vbo::VboError::Kind;
    switch (e.kind) {
    case Kind::Io: break;
    case Kind::NoData: return {"pas de section [data] : ce n'est pas un journal VBO", e.text()};
    case Kind::NoColumns: return {"aucune section [column names] ni [header] pour nommer les colonnes", e.text()};
    case Kind::NoRows: return {"la section [data] ne contient aucune ligne exploitable", e.text()};
    }
    return {e.text(), e.text()};
}

// The lines left out, in one notice: those whose value count differs are
// said as every reader says them; those whose time is out of sequence or
// whose value breaks its column's layout, why.
std::string damaged_lines_text(const tesk::vbo::VboLog& log) {
    const std::size_t times = log.damaged_times, cells = log.damaged_cells;
    // The total includes the two special kinds, so the remainder is the lines with a wrong value
    // count: 5 damaged, 2 by time and 1 by cell leave 2.
    const std::size_t counts = log.damaged_lines - times - cells;
    if (times == 0 && cells == 0) return damaged_lines_notice(counts, log.channels.size());
    if (counts == 0 && cells == 0)
        return times == 1 ? tr("Import partiel : 1 ligne abîmée ignorée (heure hors de la suite des lignes voisines).",
                               "Partial import: 1 damaged line left out (its time is out of sequence with the lines "
                               "around it).")
                          : fmt::format(fmt::runtime(tr("Import partiel : {} lignes abîmées ignorées (heure hors de la "
                                                        "suite des lignes voisines).",
                                                        "Partial import: {} damaged lines left out (their time is out "
                                                        "of sequence with the lines around them).")),
                                        times);
    if (counts == 0 && times == 0)
        return cells == 1 ? tr("Import partiel : 1 ligne abîmée ignorée (une valeur hors de la largeur de sa colonne, "
                               "ou qui n'est pas un nombre).",
                               "Partial import: 1 damaged line left out (a value that breaks its column's width, or "
                               "is no number).")
                          : fmt::format(fmt::runtime(tr("Import partiel : {} lignes abîmées ignorées (une valeur hors "
                                                        "de la largeur de sa colonne, ou qui n'est pas un nombre).",
                                                        "Partial import: {} damaged lines left out (a value that "
                                                        "breaks its column's width, or is no number).")),
                                        cells);
    std::string fr, en;
    // Builds the French and English lists side by side, skipping kinds with no lines so that no "0
    // with…" appears; the language is picked only at the end.
    const auto part = [&](std::size_t n, const std::string& f, const std::string& e) {
        if (n == 0) return;
        fr += (fr.empty() ? "" : ", ") + f;
        en += (en.empty() ? "" : ", ") + e;
    };
    part(times, fmt::format("{} à l'heure hors de la suite des lignes voisines", times),
         fmt::format("{} with a time out of sequence with the lines around them", times));
    part(counts, fmt::format("{} au nombre de valeurs différent des {} des autres lignes", counts, log.channels.size()),
         fmt::format("{} with a number of values other than the {} of the other lines", counts, log.channels.size()));
    part(cells, fmt::format("{} à une valeur hors de la largeur de sa colonne, ou qui n'est pas un nombre", cells),
         fmt::format("{} with a value that breaks its column's width, or is no number", cells));
    // At least two kinds are present once the single-kind cases have returned, so the total is 2
    // or more and the plural is right.
    return fmt::format(fmt::runtime(tr("Import partiel : {} lignes abîmées ignorées ({}).",
                                       "Partial import: {} damaged lines left out ({}).")),
                       log.damaged_lines, is_english() ? en : fr);
}

} // namespace

Result<VideoTelemetry> vbo_telemetry_read(const std::string& path) {
    auto read = tesk::vbo::read_vbo_file(std::filesystem::path(path));
    if (!read) {
        const auto [why_fr, why_en] = vbo_error_texts(read.error());
        return fail(fmt::format("Journal VBOX illisible « {} » : {}", path, why_fr),
                    fmt::format("Unreadable VBOX log “{}”: {}", path, why_en));
    }
    const tesk::vbo::VboLog& log = *read;
    const std::size_t rows = log.time.size();
    // A single row spans no time, so it is refused along with an empty log.
    if (rows < 2) return fail(fmt::format("Journal VBOX vide « {} ».", path), fmt::format("Empty VBOX log “{}”.", path));

    std::vector<Channel> channels;
    if (!log.gps.empty()) {
        std::vector<double> t;
        t.reserve(log.gps.size());
        // Fixes carry their own times and need not match the rows in number, so the GPS channels
        // do not use log.time.
        for (const auto& f : log.gps) t.push_back(f.time);
        using F = tesk::vbo::GpsFix;
        channels.push_back(gps_channel("gps_lat", log.gps, [](const F& f) { return f.lat; }, t, "°"));
        channels.push_back(gps_channel("gps_lng", log.gps, [](const F& f) { return f.lon; }, t, "°"));
        channels.push_back(gps_channel("gps_alt", log.gps, [](const F& f) { return f.alt; }, t, "m"));
        // The factor 3.6 turns metres per second into km/h: 10 becomes 36.
        channels.push_back(gps_channel("gps_speed_kmh", log.gps, [](const F& f) { return f.speed2d * 3.6; }, t, "km/h"));
        channels.push_back(gps_channel("gps_valid", log.gps, [](const F& f) { return f.fix >= 2 ? 1.0 : 0.0; }, t, ""));
    }
    // Added only when there is one clock value per row; otherwise values and times would not pair
    // up.
    if (log.clock.size() == rows) channels.push_back(make_telemetry_channel("gps_utc", log.clock, log.time, "s"));

    static const char* const kCarried[] = {"lat",      "long",     "time",      "sats",   "avitime",
                                           "height",   "latitude", "velocity", "longitude", "avifileindex"};
    for (const auto& c : log.channels) {
        const std::string name = lower_ascii(c.name);
        // Names are compared after lowering, so entries of kCarried must be lower case. The same
        // lowered name is the one the channel keeps.
        if (std::find(std::begin(kCarried), std::end(kCarried), name) != std::end(kCarried)) continue;
        // A column shorter or longer than the time axis cannot be paired with it and is left out.
        if (c.values.size() != rows) continue;
        channels.push_back(make_telemetry_channel(name, c.values, log.time, c.unit));
    }
    if (channels.empty())
        return fail(fmt::format("Aucun canal exploitable dans « {} ».", path), fmt::format("No usable channel in “{}”.", path));

    // The emptiness test guards clock[0]. Without a readable date t0 stays empty, and the log is
    // still imported, only without an absolute start.
    const std::optional<double> t0 = log.clock.empty() ? std::nullopt : vbo_start_utc(log.title, log.clock[0]);
    if (t0) {
        std::vector<double> unix_s(rows);
        // Adding the start to each relative time gives Unix seconds: a row at 2.5 s becomes t0 +
        // 2.5.
        for (std::size_t i = 0; i < rows; ++i) unix_s[i] = log.time[i] + *t0;
        channels.push_back(make_telemetry_channel("gps_unix", std::move(unix_s), log.time, "s"));
    }

    VideoTelemetry out;
    // The channels are moved away here, so the notices below count columns from the log instead.
    out.dataset = build_telemetry_dataset(path, std::move(channels), t0);
    if (log.cut_last_line) out.dataset.warnings.push_back(cut_last_line_notice(*log.cut_last_line, log.channels.size()));
    if (log.damaged_lines) out.dataset.warnings.push_back(damaged_lines_text(log));
    if (const auto video = log.video_path())
        out.video = VideoPlacement{t0, video->string(), log.video_offset().value_or(0.0), false};
    return out;
}

Result<Dataset> read_vbo_recording(const std::string& path) {
    auto tel = vbo_telemetry_read(path);
    if (!tel) return tel.error();
    // The video placement is dropped; the warnings sit inside the dataset and still reach the
    // caller.
    return std::move(tel->dataset);
}

} // namespace vorn
