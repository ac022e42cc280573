/*
 * Turns a folder analysis into table rows and cell texts, and carries out the rename asked from a
 * row. A row holds indices, not names, so it means something only with the document whose lists it
 * was built from; the other functions take both together. Times pass through the calendar check
 * before they are formatted, and one outside it becomes none or an empty text. Apart from the
 * rename, which changes names on disk, in the document and in the links file, the functions here
 * change nothing.
 */
#include "core/import/folder_table.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/import/analyse_dossier.h"
#include "core/import/cells.h"
#include "core/import/folder_links.h"
#include "core/name_order.h"
#include "core/text_format.h"

namespace vorn::dossier {

namespace fs = std::filesystem;

namespace {

// About ±262 000 years: past that no calendar date exists to write.
constexpr double kCalendarLimit = 8.2e12;

// None stands both for a missing index and for an element without a start; a caller that must tell
// the two apart has to look at the index itself.
std::optional<double> start_of(const std::vector<Element>& list, std::optional<std::size_t> i) {
    return i ? list[*i].debut_utc : std::nullopt;
}

// The whole second at or before the instant taken to the nearest millisecond.
std::optional<double> second_of_nearest_ms(double t) {
    // Written as a negated "within" test so that NaN, for which the comparison is false, is turned
    // away too.
    if (!(std::abs(t) <= kCalendarLimit)) return std::nullopt;
    // Rounding comes before the floor: 12.9996 becomes 13000 ms and so second 13, the same second
    // format_utc_date_time shows, where a floor alone would give 12.
    const double ms = std::round(t * 1000.0);
    return std::floor(ms / 1000.0);
}

std::string stem_text(std::string_view name) { return lossy_utf8(file_name_stem(name)); }

} // namespace

std::vector<FolderRow> folder_links_rows(const Correspondances& doc) {
    std::vector<FolderRow> rows;
    std::vector<bool> qvr_used(doc.qvr.size()), video_used(doc.videos.size());
    // Names are compared byte for byte and the first match wins; a later element of the same name
    // is never marked used and so gets a row of its own.
    const auto find = [](const std::vector<Element>& list, const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].fichier == name) return i;
        return std::nullopt;
    };
    // A recording named by several links gets one row for each; the flags only keep it from
    // appearing again alone.
    for (const Lien& l : doc.liens) {
        const auto q = find(doc.qvr, l.qvr), v = find(doc.videos, l.video);
        // A link with one name not found gives no row, and the side that was found stays unmarked,
        // so the loops below still show it alone.
        if (!q || !v) continue;
        rows.push_back(FolderRow{q, v});
        qvr_used[*q] = video_used[*v] = true;
    }
    for (std::size_t i = 0; i < doc.qvr.size(); ++i)
        if (!qvr_used[i]) rows.push_back(FolderRow{i, std::nullopt});
    for (std::size_t i = 0; i < doc.videos.size(); ++i)
        if (!video_used[i]) rows.push_back(FolderRow{std::nullopt, i});

    // Presence goes along with the start, so that the comparison can tell a missing side from one
    // whose time is unknown.
    const auto starts = [&](const FolderRow& r) {
        return FolderLinkRowStarts{{r.qvr.has_value(), start_of(doc.qvr, r.qvr)},
                                   {r.video.has_value(), start_of(doc.videos, r.video)}};
    };
    // The sort must be stable: rows that compare equal keep the order built above, links first in
    // document order, then lone recordings, then lone videos.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const FolderRow& a, const FolderRow& b) { return folder_link_rows_less(starts(a), starts(b)); });
    return rows;
}

std::optional<std::string> format_utc_seconds(double t) {
    if (!(std::abs(t) <= kCalendarLimit)) return std::nullopt;
    // The floor is taken on the time itself, without the rounding of the time cells: 12.9996 gives
    // second 12 here and 13 there. Before 1970 it still goes down, -0.5 becoming second -1.
    std::string text = format_chrono_datetime(std::floor(t), "%Y-%m-%d_%Hh%Mm%S");
    // An empty text becomes none, so that dated_name_offer never hands out an empty stem.
    if (text.empty()) return std::nullopt;
    return text;
}

std::string format_utc_date_time(double t) {
    if (!(std::abs(t) <= kCalendarLimit)) return {};
    const double ms = std::round(t * 1000.0);
    const double s = std::floor(ms / 1000.0);
    const std::string date = format_chrono_datetime(s, "%Y-%m-%d %H:%M:%S");
    if (date.empty()) return {};
    // Both values are whole and below 2^53 within the calendar limit, so the difference is exact
    // and lies in 0 to 999, before 1970 too: -0.25 gives ms = -250, s = -1 and a remainder of 750.
    return fmt::format("{}.{:03}", date, int(ms - s * 1000.0));
}

std::string format_utc_time_of_day(double t) {
    const auto s = second_of_nearest_ms(t);
    return s ? format_chrono_datetime(*s, "%H:%M:%S") : std::string();
}

std::string time_source_label(const Element& e) {
    std::string text;
    // A range needs both ends: an element with a start but no end reads "no time" as well, though
    // its source is still added below.
    if (e.debut_utc && e.fin_utc)
        text = fmt::format("{} \u2192 {} \u00b7 {}", format_utc_time_of_day(*e.debut_utc),
                           format_utc_time_of_day(*e.fin_utc), format_duration_short(*e.fin_utc - *e.debut_utc));
    else
        text = tr("sans heure", "no time");
    if (e.heure) {
        const char* label = "";
        switch (*e.heure) {
        case HeureSource::Gps: label = tr("GPS de la vidéo", "video GPS"); break;
        case HeureSource::Camera: label = tr("horloge de la caméra", "camera clock"); break;
        case HeureSource::Fichier: label = tr("date du fichier", "file date"); break;
        }
        text += fmt::format(" \u00b7 {}", label);
    }
    return text;
}

std::optional<double> folder_row_start(const FolderRow& row, const Correspondances& doc) {
    if (auto s = start_of(doc.qvr, row.qvr)) return s;
    return start_of(doc.videos, row.video);
}

std::string folder_row_start_text(const FolderRow& row, const Correspondances& doc) {
    const auto s = folder_row_start(row, doc);
    return s ? format_utc_date_time(*s) : std::string("\u2014");
}

std::optional<std::string> same_name_offer(const FolderRow& row, const Correspondances& doc) {
    if (!row.qvr || !row.video) return std::nullopt;
    std::string recording = stem_text(doc.qvr[*row.qvr].fichier);
    // Only the stems count, not the extensions: "run.qvr" beside "run.mp4" offers nothing, while
    // "Run.mp4" is offered "run".
    if (stem_text(doc.videos[*row.video].fichier) == recording) return std::nullopt;
    return recording;
}

std::optional<std::string> dated_name_offer(const FolderRow& row, const Correspondances& doc) {
    const auto s = start_of(doc.videos, row.video);
    return s ? format_utc_seconds(*s) : std::nullopt;
}

bool paths_equal(const fs::path& a, const fs::path& b) {
    const auto normal = [](const fs::path& p) {
        std::error_code ec;
        // Works on the text of the paths and follows no links, so a file reached through a
        // symbolic link compares as different. When the absolute form cannot be had, the path is
        // normalised as given.
        fs::path abs = fs::absolute(p, ec);
        return (ec ? p : abs).lexically_normal();
    };
    return normal(a).native() == normal(b).native();
}

std::string format_link_pairs(const std::vector<std::pair<std::string, std::string>>& renamed) {
    std::string out;
    for (const auto& [from, to] : renamed) {
        if (!out.empty()) out += " \u00b7 ";
        out += fmt::format("{} \u2192 {}", from, to);
    }
    return out;
}

std::optional<FolderRenameOutcome> apply_folder_rename(const fs::path& folder, Correspondances& doc,
                                                       const FolderRow& row, VideoNaming naming) {
    // A row of an older analysis than `doc` names nothing here.
    if ((row.qvr && *row.qvr >= doc.qvr.size()) || (row.video && *row.video >= doc.videos.size())) return std::nullopt;
    // Either way only the video (and its companions) is renamed: the
    // recording keeps the name the user gave it.
    if (!row.video) return std::nullopt;
    std::optional<std::string> stem;
    // A dated name without a start ends in none below; it does not fall back on the recording's
    // stem.
    if (naming == VideoNaming::DatedName) stem = dated_name_offer(row, doc);
    else if (row.qvr) stem = stem_text(doc.qvr[*row.qvr].fichier);
    if (!stem) return std::nullopt;
    const std::vector<std::string> files = {doc.videos[*row.video].fichier};

    FolderRenameOutcome out;
    std::optional<Msg> failure;
    for (const std::string& name : files) {
        Result<std::string> done = rename_paired_videos(folder, name, *stem, true);
        if (!done) {
            failure = done.error();
            break;
        }
        // A name that comes back unchanged is no rename; with nothing else to report it leads to
        // the "Already named so." status.
        if (*done != name) out.renamed.emplace_back(name, *done);
    }
    // The document follows the disk before it is saved, since the saved file is made from it. This
    // also runs after a failure, for the names changed before it. If the save fails, the new names
    // stay on disk and in `doc`.
    for (const auto& [from, to] : out.renamed) doc.rename_file(from, to);
    std::optional<Msg> links_failure;
    if (!out.renamed.empty())
        if (Result<void> saved = save_folder_links(doc, folder); !saved) links_failure = saved.error();

    if (failure || links_failure) {
        // When both steps failed, the rename's message is the one shown; `renamed` is still filled
        // with what was done.
        out.status = (failure ? *failure : *links_failure).text();
        out.status_is_error = true;
    } else if (!out.renamed.empty()) {
        out.status = format_link_pairs(out.renamed);
    } else {
        out.status = tr("Déjà à ce nom.", "Already named so.");
    }
    return out;
}

} // namespace vorn::dossier
