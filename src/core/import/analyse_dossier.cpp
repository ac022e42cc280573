/*
 * Finds which recordings and videos of a folder overlap in time, and renames a video with its
 * companion files. A scan lists the folder once, splits the files by extension, turns each kept
 * file into an Element with a start and an end in Unix seconds, then pairs the Elements whose
 * spans overlap. Both analysis passes share one atomic counter and one total, so progress runs on
 * from recordings to videos. The scan can run on a detached thread that owns its folder and sender
 * and sends the result last. Renaming shares no state with the scan and lists the folder afresh.
 */
#include "core/import/analyse_dossier.h"
#include "base/sys_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/qvr/qvr_reader.h"
#include "core/text_case.h"
#include "platform/file_rename.h"
#include "tesk-gpmf/gopro.h"
#include "tesk-mp4/file.h"

namespace vorn::dossier {

namespace fs = std::filesystem;

namespace {

// Below this (2001-09-09) a clock was never set: such a start is not believed.
constexpr double kPlausibleUtc = 1'000'000'000.0;

// The part after the last dot of a name; none without a dot, or when the only
// dot opens the name (".hidden").
std::optional<std::string_view> name_extension(std::string_view name) {
    // "a.b.mp4" gives "mp4", while "clip." gives an empty extension rather than none. The result
    // is a view into `name`, which must outlive it.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The start the camera's GPS gives: the first fix of at least 2D with a UTC
// time, moved back by its time in the video. Only that fix is looked at;
// fixes whose values cannot be are not fixes.
std::optional<double> gps_start(tesk::mp4::Mp4Info info) {
    // `info` is used up here, so a caller must copy out the duration and creation time it needs
    // before handing it over.
    auto telemetry = tesk::gpmf::read_gpmf_telemetry(std::move(info));
    if (!telemetry) return std::nullopt;
    const auto fixes = telemetry->gps_series();
    if (!fixes) return std::nullopt;
    for (const tesk::gpmf::GpsFix& f : *fixes) {
        if (f.fix < 2 || !f.utc || !tesk::gpmf::gps_fix_possible(f)) continue;
        // A fix at UTC 1700000012.5 taken 12.5 s into the video puts the start at 1700000000.
        const double start = *f.utc - f.time;
        if (std::isfinite(start) && start > kPlausibleUtc) return start;
        // An implausible start ends the search instead of trying later fixes; describe_video_file
        // then falls back to the camera clock.
        return std::nullopt;
    }
    return std::nullopt;
}

template <class Describe>
std::vector<Element> analyse_files(std::span<const fs::path> paths, std::atomic<std::size_t>& done, std::size_t total,
                                   Sender<FolderScanMessage>& tx, Describe describe) {
    // One Element comes out for each path, in order, even for a file that could not be read, so
    // the counter reaches its share of `total`.
    std::vector<Element> out;
    out.reserve(paths.size());
    for (const fs::path& p : paths) out.push_back(count_and_report_progress(done, total, tx, describe(p)));
    return out;
}

} // namespace

std::optional<double> modification_time(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // The file clock's epoch depends on the platform. The system clock counts from the Unix epoch,
    // which makes this value comparable with GPS and camera times.
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

std::string_view file_name_stem(std::string_view name) {
    // Same dot rule as name_extension, so stem, dot and extension put together rebuild the name:
    // "a.b.mp4" gives "a.b". A view into `name` is returned.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

bool has_extension_ci(const fs::path& path, std::string_view ext) {
    // `name` has to be a named local because the extension tested below is a view into it.
    const std::string name = path.filename().string();
    const auto e = name_extension(name);
    return e && ascii_iequal(*e, ext);
}

std::vector<fs::path> list_folder_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    // To the caller, a folder that cannot be opened looks the same as an empty one.
    if (ec) return out;
    while (auto p = next_regular_file(listing)) out.push_back(std::move(*p));
    // One folder: comparing the names' bytes is comparing the paths.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return out;
}

std::vector<fs::path> list_folder_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // increment(ec) reports a failure through `ec` instead of throwing; the loop then stops and
    // the entries gathered so far are returned. Collecting them all first lets
    // rename_paired_videos rename files without disturbing a listing in progress.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
}

std::optional<fs::path> next_qvr_entry(std::span<const fs::path>& rest) {
    while (!rest.empty()) {
        const fs::path& p = rest.front();
        // The path is taken off before it is tested, so rejected paths are consumed too and the
        // loop must end. `p` stays valid because it refers to the underlying array, not to the
        // span.
        rest = rest.subspan(1);
        if (has_extension_ci(p, "qvr")) return p;
    }
    return std::nullopt;
}

bool is_video_path(const fs::path& p) {
    return has_extension_ci(p, "mp4") || has_extension_ci(p, "360") || has_extension_ci(p, "mov");
}

std::vector<fs::path> keep_video_files(std::vector<fs::path> paths) {
    std::erase_if(paths, [](const fs::path& p) { return !is_video_path(p); });
    return paths;
}

Element describe_qvr_file(const fs::path& path) {
    Element e;
    e.fichier = path.filename().string();
    Result<QvrSummary> summary = read_qvr_summary(path.string());
    if (!summary) {
        // With no times set, pair_elements passes over this Element, but it still appears in the
        // result with its error.
        e.read_error = summary.error();
        return e;
    }
    e.debut_utc = summary->utc_start;
    e.fin_utc = summary->utc_end;
    return e;
}

Element describe_video_file(const fs::path& path) {
    Element e;
    e.fichier = path.filename().string();
    auto info = tesk::mp4::open_mp4_file(path);
    if (!info) {
        const std::string why = info.error().text();
        e.read_error = fail(fmt::format("Vidéo illisible : {}", why), fmt::format("Unreadable video: {}", why));
        return e;
    }
    // The duration is in ticks: 900000 at a timescale of 90000 is 10 s. A zero timescale would
    // divide by zero; the length 0 used instead makes an empty span, which pairs with nothing.
    const double d = info->timescale ? double(info->duration) / double(info->timescale) : 0.0;
    // Copied now because `info` is moved away in the GPS attempt below.
    const std::optional<std::int64_t> camera = info->creation_time;  // already moved to the Unix epoch

    std::optional<double> start;
    // The sources are tried in order: GPS, the camera's clock, then the file's time. The first
    // that gives a start wins, and `heure` records which one it was.
    if (auto gps = gps_start(std::move(*info))) {
        start = *gps;
        e.heure = HeureSource::Gps;
    } else if (camera && *camera > std::int64_t(kPlausibleUtc)) {
        start = double(*camera);
        e.heure = HeureSource::Camera;
    } else if (auto mtime = modification_time(path)) {
        // The file was last written when the recording ended.
        start = *mtime - d;
        e.heure = HeureSource::Fichier;
    }
    // Without a start there is no end either, so the Element keeps its name alone and never pairs.
    if (!start) return e;
    e.debut_utc = start;
    e.fin_utc = *start + d;
    return e;
}

std::vector<Element> analyse_qvr_files(std::span<const fs::path> paths, std::atomic<std::size_t>& done,
                                       std::size_t total, Sender<FolderScanMessage>& tx) {
    return analyse_files(paths, done, total, tx, describe_qvr_file);
}

std::vector<Element> analyse_video_files(std::span<const fs::path> paths, std::atomic<std::size_t>& done,
                                         std::size_t total, Sender<FolderScanMessage>& tx) {
    return analyse_files(paths, done, total, tx, describe_video_file);
}

std::vector<Lien> pair_elements(std::span<const Element> recordings, std::span<const Element> videos) {
    // std::max and std::min would let a NaN through: such a span is no span.
    const auto span = [](const Element& e) {
        return e.debut_utc && e.fin_utc && !std::isnan(*e.debut_utc) && !std::isnan(*e.fin_utc);
    };
    std::vector<Lien> out;
    for (const Element& r : recordings) {
        if (!span(r)) continue;
        for (const Element& v : videos) {
            if (!span(v)) continue;
            // Recording 100–200 and video 150–260 pair, since 150 < 200. Against a video 200–260
            // the test is 200 < 200, so touching ends do not pair. A recording may get several
            // links, and so may a video.
            if (std::max(*r.debut_utc, *v.debut_utc) < std::min(*r.fin_utc, *v.fin_utc))
                out.push_back(Lien{r.fichier, v.fichier});
        }
    }
    return out;
}

Correspondances analyse_dossier_scan(const fs::path& folder, Sender<FolderScanMessage>& tx) {
    const std::vector<fs::path> files = list_folder_files(folder);
    std::vector<fs::path> recordings;
    // `rest` is a view that next_qvr_entry shortens from the front; `files` itself stays whole for
    // the video filter below.
    std::span<const fs::path> rest(files);
    while (auto p = next_qvr_entry(rest)) recordings.push_back(std::move(*p));
    const std::vector<fs::path> videos = keep_video_files(files);

    // Both lists are complete before any file is read, so the total reported with the progress
    // stays fixed.
    const std::size_t total = recordings.size() + videos.size();
    std::atomic<std::size_t> done{0};
    Correspondances c;
    c.qvr = analyse_qvr_files(recordings, done, total, tx);
    c.videos = analyse_video_files(videos, done, total, tx);
    c.liens = pair_elements(c.qvr, c.videos);
    return c;
}

Receiver<FolderScanMessage> start_folder_scan_thread(fs::path folder) {
    auto [tx, rx] = make_channel<FolderScanMessage>();
    // Not joined: a scan replaced by a newer one runs on and its messages are lost.
    std::thread([folder = std::move(folder), tx = std::move(tx)]() mutable {
        // Progress and Finished go through the same sender from this one thread, progress first.
        Correspondances result = analyse_dossier_scan(folder, tx);
        tx.send(FolderScanMessage{FolderScanMessage::Finished{std::move(result)}});
    }).detach();
    // `rx` is a structured binding, not an ordinary local that a return moves by itself, hence the
    // explicit move.
    return std::move(rx);
}

Result<std::string> rename_paired_videos(const fs::path& folder, std::string_view video_name, std::string_view new_stem,
                                         bool with_companions) {
    // The names may come from a links file written elsewhere: only plain
    // names of this folder are renamed.
    for (std::string_view name : {video_name, new_stem})
        if (!is_bare_file_name(name))
            return fail(fmt::format("Nom de fichier refusé : « {} »", name), fmt::format("File name refused: “{}”", name));
    // The comparison is exact, so a stem differing only in case goes on to the rename. When
    // nothing changes, companions are not looked at either.
    if (file_name_stem(video_name) == new_stem) return std::string(video_name);

    const std::optional<std::string_view> ext = name_extension(video_name);
    // For "GX010123.MP4" and the stem "ride", 1 gives "ride.MP4" and 2 gives "ride_2.MP4". The
    // extension keeps its case.
    const auto candidate = [&](unsigned n) {
        std::string name(new_stem);
        if (n >= 2) name += fmt::format("_{}", n);
        if (ext) name += fmt::format(".{}", *ext);
        return name;
    };
    // The video: the first free name, asked of the file system itself so that
    // a file appearing meanwhile is never replaced.
    std::string target = candidate(1);
    for (unsigned n = 2;; target = candidate(n++)) {
        std::error_code exists_ec;
        // symlink_status does not follow links, so a dangling link counts as a taken name.
        // `continue` runs the loop's step, which builds the next candidate.
        if (fs::exists(fs::symlink_status(folder / target, exists_ec))) continue;
        const std::error_code ec = platform::rename_no_replace(folder / video_name, folder / target);
        if (!ec) break;
        // The name was taken between the check and the rename: try the next number. Other errors
        // end the call before any companion is touched.
        if (ec == std::errc::file_exists) continue;
        const Msg why = sys_error(ec);
        return fail(fmt::format("« {} » non renommé (fichier ouvert ?) : {}", video_name, why.fr),
                    fmt::format("“{}” not renamed (file in use?): {}", video_name, why.en));
    }
    if (!with_companions) return target;

    const std::string_view old_stem = file_name_stem(video_name);
    // Taken from the final name, so that companions share the video's number: beside "ride_2.MP4",
    // "GX010123.THM" becomes "ride_2.THM". It is a view into `target`, which must not change from
    // here on.
    const std::string_view target_stem = file_name_stem(target);
    // A GoPro chapter "GX010123" has its low-resolution proxy as "GL010123".
    std::optional<std::string> proxy_stem;
    // The size test comes first because the digit check starts at the third character. The second
    // character is free: "GH010123" also leads to "GL010123".
    if (old_stem.size() == 8 && old_stem[0] == 'G' &&
        std::all_of(old_stem.begin() + 2, old_stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
        proxy_stem = fmt::format("GL{}", old_stem.substr(2));
    // The sidecar's name holds the video's full name, extension included:
    // "GX010123.MP4.vornviewer.json".
    const std::string old_sidecar = fmt::format("{}.vornviewer.json", video_name);

    for (const fs::path& entry : list_folder_entries(folder)) {
        const std::string name = entry.filename().string();
        const std::optional<std::string_view> e = name_extension(name);
        std::string new_name;
        // "GX010123.LRV" and "GL010123.LRV" would both become "ride.LRV"; the first one listed
        // gets the name.
        if (e && (ascii_iequal(*e, "thm") || ascii_iequal(*e, "lrv")) &&
            (ascii_iequal(file_name_stem(name), old_stem) || (proxy_stem && ascii_iequal(file_name_stem(name), *proxy_stem))))
            new_name = fmt::format("{}.{}", target_stem, *e);
        else if (ascii_iequal(name, old_sidecar))
            new_name = fmt::format("{}.vornviewer.json", target);
        else
            continue;
        // A companion whose new name is taken stays as it is.
        (void)platform::rename_no_replace(entry, folder / new_name);
    }
    return target;
}

} // namespace vorn::dossier
