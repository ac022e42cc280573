/*
 * Looks in a recording's folder for the video that goes with it and describes where that video
 * sits in time. The search goes by name when the link stores one, or when the recording's own
 * source was a video; otherwise it goes by shooting time, reading the movie header of the folder's
 * videos and keeping the closest. Both ways build their result with build_video_source. Callers
 * get three answers: none when there was nothing to look for, a lookup without a video when the
 * search failed, and a lookup with one.
 */
#include "core/import/linked_video_lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/import/analyse_dossier.h"
#include "core/text_case.h"
#include "core/text_format.h"
#include "tesk-mp4/file.h"

namespace vorn {
namespace fs = std::filesystem;

namespace {

// Decides whether a recording's source can serve as the name to look for: "lap.mp4" can, while
// "lap.csv" sends find_linked_file to the shooting time.
bool is_source_video_name(const std::string& name) {
    constexpr std::array<std::string_view, 5> kKinds = {"360", "avi", "lrv", "mov", "mp4"};
    return std::any_of(kKinds.begin(), kKinds.end(),
                       [&](std::string_view ext) { return dossier::has_extension_ci(name, ext); });
}

std::optional<fs::path> find_in_folder(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    const fs::path exact = folder / name;
    // The exact name is tried before the folder is listed, so it wins over an entry that differs
    // only in case.
    if (fs::is_regular_file(exact, ec)) return exact;
    // A bare "a.qvr" has an empty parent path, which cannot be listed; "." stands for it.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, which ends the loop: an entry that cannot be examined is passed
        // over and the walk goes on.
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec) && ascii_iequal(it->path().filename().string(), name)) return it->path();
    }
    return std::nullopt;
}

// Shooting times before mid-2017 come from unset camera clocks: not searched.
constexpr double kSearchableShotUtc = 1'500'000'000.0;
constexpr double kCreationSlack = 5.0;
constexpr double kWriteSlack = 10.0;

// None without a readable movie header. The creation time and the last write are both optional,
// and shot_time_score uses whichever is there.
std::optional<ShotCandidate> read_candidate(const fs::path& path) {
    // The movie header alone: a folder of camera clips answers at once.
    auto info = tesk::mp4::read_movie_times(path);
    if (!info) return std::nullopt;
    ShotCandidate c;
    if (info->creation_time) c.creation_utc = double(*info->creation_time);
    // The header counts its duration in units of 1/timescale second: 90000 at a timescale of 1000
    // is 90 s. A zero timescale gives 0 instead of a division by zero.
    c.duration_s = info->timescale ? double(info->duration) / double(info->timescale) : 0.0;
    c.modified_utc = dossier::modification_time(path);
    c.path = path;
    return c;
}

// Camera clocks never set read 1970 or 1904.
constexpr double kSetClockUtc = 946'684'800.0;  // 2000-01-01

// The folder's video that started closest to `shot_utc`; on equal distances
// the name first in byte order. Fails only when the folder cannot be listed.
std::optional<std::optional<fs::path>> closest_shot(const fs::path& folder, double shot_utc) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    // The outer none means the folder could not be opened, the inner one that no video was close
    // enough. An error later in the walk only ends it, and the best video so far is returned.
    if (ec) return std::nullopt;
    std::optional<fs::path> best;
    double best_score = 0.0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec) || !dossier::is_video_path(it->path())) continue;
        const std::optional<ShotCandidate> c = read_candidate(it->path());
        if (!c) continue;
        const std::optional<double> score = shot_time_score(*c, shot_utc);
        if (!score) continue;
        // The tie on names makes the choice independent of the order in which the folder is
        // listed.
        const bool better = !best || *score < best_score ||
                            (*score == best_score && c->path.filename().native() < best->filename().native());
        if (better) {
            best = c->path;
            best_score = *score;
        }
    }
    return best;
}

std::optional<VideoLookup> search_by_shot_time(const std::optional<VideoLien>& link,
                                               std::optional<double> recording_start_utc, const fs::path& folder) {
    // The negated comparison also turns away NaN, along with times at or before the limit.
    if (!link || !link->start_utc || !(*link->start_utc > kSearchableShotUtc)) return std::nullopt;
    const double shot = *link->start_utc;
    const std::optional<std::optional<fs::path>> found = closest_shot(folder, shot);
    VideoLookup lookup;
    // With a folder that cannot be listed, the lookup carries the date alone, without the "tournée
    // le" wording.
    if (!found) {
        lookup.expected_name = format_shot_date(shot);
        return lookup;
    }
    lookup.expected_name = fmt::format("tournée le {}", format_shot_date(shot));
    if (*found) lookup.found = build_video_source(recording_start_utc, **found, link);
    return lookup;
}

} // namespace

std::string format_shot_date(double utc_seconds) {
    std::string text = format_chrono_datetime(utc_seconds, "%Y-%m-%d %H:%M:%S UTC");
    return text.empty() ? fmt::format("{:.0f}", utc_seconds) : text;
}

VideoPlacement build_video_source(std::optional<double> recording_start_utc, const fs::path& path,
                                  const std::optional<VideoLien>& link) {
    VideoPlacement v;
    v.utc_start = recording_start_utc;
    v.path = path.string();
    // The sign turns over: a link made at 12.5 s of the recording gives an offset of -12.5 s.
    // Without a stored time the video starts with the recording.
    v.offset_s = link && link->rec_time_s ? -*link->rec_time_s : 0.0;
    // What the link says wins, even "not spherical" for a ".360" file; the extension counts only
    // when the link says nothing.
    v.is_360 = link && link->spherical ? *link->spherical : is_360_video_path(path);
    return v;
}

std::optional<double> shot_time_score(const ShotCandidate& candidate, double shot_utc) {
    std::optional<double> score;
    if (candidate.creation_utc) {
        const double d = std::abs(*candidate.creation_utc - shot_utc);
        if (d <= kCreationSlack) score = d;
    }
    if (candidate.modified_utc) {
        // The last write stands for the end of the shooting, so the duration is taken off to get
        // the start. For a shot at 1000, a creation time of 1003 scores 3; a last write at 1062
        // with 60 s of video gives 1002 and scores 2, which is kept.
        const double d = std::abs(*candidate.modified_utc - candidate.duration_s - shot_utc);
        if (d <= kWriteSlack && (!score || d < *score)) score = d;
    }
    return score;
}

bool is_360_video_path(const fs::path& path) { return dossier::has_extension_ci(path, "360"); }

// Works on text because fs::path does not split at "\" on Linux: "C:\clips\lap.mp4" gives
// "lap.mp4". A text that is only a separator gives an empty name.
std::string last_path_component(std::string_view text) {
    if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    const std::size_t cut = text.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::optional<VideoLookup> find_linked_file(const std::optional<VideoLien>& link, const std::string& recording_source,
                                            std::optional<double> recording_start_utc, const fs::path& qvr_path) {
    std::string name = link ? std::string(trim_unicode(last_path_component(link->file))) : std::string();
    const bool by_link = !name.empty();
    if (!by_link) {
        name = std::string(trim_unicode(last_path_component(recording_source)));
        // A link may be present without a file name, so it is passed on here for its shooting
        // time.
        if (!is_source_video_name(name)) return search_by_shot_time(link, recording_start_utc, qvr_path.parent_path());
    }
    VideoLookup lookup;
    lookup.expected_name = name;
    if (std::optional<fs::path> found = find_in_folder(qvr_path.parent_path(), name))
        lookup.found = build_video_source(recording_start_utc, *found, by_link ? link : std::nullopt);
    return lookup;
}

std::optional<double> movie_creation_utc(const fs::path& path) {
    const std::optional<ShotCandidate> c = read_candidate(path);
    // A header date at or before 2000 comes from a clock that was never set and counts as no date.
    if (!c || !c->creation_utc || !(*c->creation_utc > kSetClockUtc)) return std::nullopt;
    return c->creation_utc;
}

} // namespace vorn
