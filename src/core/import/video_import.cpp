/*
 * Decides how a video's telemetry joins an open recording and describes the result. Extension
 * tests recognise the files; park_if_disjoint then compares the UTC spans of both and, when they
 * do not overlap, sets the telemetry aside with a proposed clock shift in hours, the unit
 * shift_telemetry_clock applies. The remaining helpers name the video, word the import message,
 * build the saved link and compare file paths.
 */
#include "core/import/video_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/import/merge.h"

namespace vorn {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

bool is_video_import_path(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    // The list is compared with a lowered extension without its dot, so its entries must have that
    // form.
    return std::any_of(std::begin(kVideoImportExtensions), std::end(kVideoImportExtensions),
                       [&](const char* e) { return ext == e; });
}

bool is_vbo_path(const std::filesystem::path& path) { return lower_extension(path) == "vbo"; }

std::optional<UtcSpan> utc_span(const Dataset& ds) {
    if (!ds.start_utc || !std::isfinite(*ds.start_utc) || ds.time.empty()) return std::nullopt;
    const double first = ds.time.front(), last = ds.time.back();
    // Written as a negation so that a NaN at either end is refused as well as a reversed axis.
    if (!(first <= last)) return std::nullopt;
    return UtcSpan{*ds.start_utc + first, *ds.start_utc + last};
}

std::optional<PendingVideoImport> park_if_disjoint(const Dataset* recording, VideoTelemetry& telemetry,
                                                   const std::string& video_name, bool is_vbox) {
    if (!recording) return std::nullopt;
    const std::optional<UtcSpan> rec = utc_span(*recording), vid = utc_span(telemetry.dataset);
    if (!rec || !vid) return std::nullopt;
    // Recording 1000–1600 and video 4600–5200 give 1600 − 4600 = −3000: a gap of 3000 s. Spans
    // that merely touch give 0 and count as disjoint.
    const double overlap = std::min(rec->second, vid->second) - std::max(rec->first, vid->first);
    if (overlap > 0) return std::nullopt;
    const double d = vid->first - rec->first;
    // Counted in quarter hours, the grain of time zones. Starts 3600 s apart give q = 4, hence a
    // proposed shift of −1 hour.
    double q = std::round(d / 900.0);  // halves away from zero
    // No clock is set further than ±14 h from UTC: a larger gap is two
    // different days, not a time zone, and gets no proposal.
    if (!(std::abs(q / 4.0) <= kMaxClockShiftH)) q = 0;
    std::string rec_name = std::filesystem::path(recording->source).filename().string();
    if (rec_name.empty()) rec_name = recording->source;
    // The telemetry is moved only on this path; after an empty result the caller's object is
    // untouched. Both spans were computed earlier, so the move does not affect them.
    return PendingVideoImport{.telemetry = std::move(telemetry),
                              .recording_span = rec,
                              .video_span = vid,
                              .video_name = video_name,
                              .recording_name = std::move(rec_name),
                              .gap = -overlap,
                              .shift = q == 0 ? 0.0 : -q / 4.0,
                              .is_vbox = is_vbox,
                              .remember_offset = is_vbox};
}

void shift_telemetry_clock(VideoTelemetry& telemetry, double hours) {
    const double shift = hours * 3600.0;
    if (shift == 0 || !std::isfinite(shift)) return;
    shift_utc_hours(telemetry.dataset, hours);
    // The placement holds its own copy of the start and must move with the dataset, or the video
    // would drift from its telemetry.
    if (telemetry.video && telemetry.video->utc_start) *telemetry.video->utc_start += shift;
}

std::string video_file_name(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    return name.empty() ? "video" : name;
}

std::string video_source_name(const Dataset& telemetry) {
    const std::string stem = std::filesystem::path(telemetry.source).stem().string();
    return stem.empty() ? "video" : sanitize_source_name(stem);
}

std::string video_import_message(const std::string& video_name, std::size_t channels, bool has_clock,
                                 const std::optional<VideoPlacement>& video) {
    const std::string clock = has_clock ? tr("alignement automatique sur l'heure GPS", "automatic alignment on GPS time")
                                        : tr("pas d'heure GPS absolue : décalage manuel à régler",
                                             "no absolute GPS clock: manual offset to set");
    std::string note;
    if (video) note = video->is_360 ? tr(" · vidéo 360 détectée", " · 360 video detected")
                                    : tr(" · vidéo détectée", " · video detected");
    return fmt::format(fmt::runtime(tr("« {} » : {} canaux importés — {}{}.", "\u201c{}\u201d: {} channels imported — {}{}.")),
                       video_name, channels, clock, note);
}

std::optional<VideoLien> video_link_for_qvr(const VideoPlacement& video, std::optional<double> recording_start) {
    const std::filesystem::path p(video.path);
    if (video.path.empty() || !p.has_filename()) return std::nullopt;
    VideoLien link;
    link.source = "vornviewer";
    link.file = p.filename().string();
    // With a video start of 1000, an offset of 3 and a recording start of 990 the link stores 7.
    // Without both clocks only the negated offset remains; subtracting from 0.0 keeps a zero
    // offset from becoming −0.
    link.rec_time_s = (video.utc_start && recording_start) ? *video.utc_start - video.offset_s - *recording_start
                                                          : 0.0 - video.offset_s;
    link.spherical = video.is_360;
    return link;
}

bool same_video_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ea, eb;
    // canonical resolves symbolic links and relative parts but fails when a file does not exist;
    // the paths are then compared as written.
    const std::filesystem::path ca = std::filesystem::canonical(a, ea), cb = std::filesystem::canonical(b, eb);
    if (!ea && !eb) return ca == cb;
    return a == b;
}

} // namespace vorn
