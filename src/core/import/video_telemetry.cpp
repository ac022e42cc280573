/*
 * Turns a video's embedded telemetry into a Dataset whose channels each keep their own time base.
 * The parsed GoPro file yields GPS channels, one channel per component of its other streams, and
 * warnings for what was damaged; the first valid dated fix gives the Unix time of the video's time
 * 0. That one value feeds both the dataset's start and the VideoPlacement, so a clock correction
 * has to move both. Opening a GoPro file as a recording, reading a linked video's channels and
 * merging them all go through gopro_telemetry_read; the last two then re-time the channels onto
 * the recording's timeline.
 */
#include "core/import/video_telemetry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/import/reader_blocks.h"
#include "core/import/vbo_import.h"
#include "tesk-gpmf/gopro.h"
#include "tesk-gpmf/klv.h"
#include "base/i18n.h"
#include "base/numbers.h"
#include "core/text_case.h"

namespace vorn {

namespace {

// The key holds its first character in the top byte, so 0x47505335 unpacks as 47 50 53 35, "GPS5".
std::string fourcc_text(std::uint32_t key) {
    const std::uint8_t b[4] = {std::uint8_t(key >> 24), std::uint8_t(key >> 16), std::uint8_t(key >> 8),
                               std::uint8_t(key)};
    return tesk::FourCc::from(b).to_string();
}

// The name of component k of a series of `stride` values per sample.
std::string component_name(const std::string& base, std::uint64_t stride, std::size_t k) {
    // The comparisons expect a lower-case base, and k must be below stride. Three values of "accl"
    // give accl_x, accl_y, accl_z; four of "cori" give cori_w first; a stride with no known axes
    // falls back to numbers, such as abcd_c0 and abcd_c1.
    if (stride == 1) return base;
    if (stride == 4 && (base == "cori" || base == "iori")) return base + "_" + "wxyz"[k];
    if (stride == 3 && base == "wrgb") return base + "_" + "rgb"[k];
    if (stride == 3) return base + "_" + "xyz"[k];
    return fmt::format("{}_c{}", base, k);
}

// Seconds of the UTC day, in [0, 86400).
double seconds_of_day(double unix_s) {
    // fmod keeps the sign of its input, so -1 gives -1 and becomes 86399. A tiny negative
    // remainder can round up to exactly 86400 after the addition, which the last line folds back
    // to 0 to keep the range half open.
    if (!std::isfinite(unix_s)) return kNaN;
    double r = std::fmod(unix_s, 86400.0);
    if (r < 0) r += 86400.0;
    return r >= 86400.0 ? 0.0 : r;
}

// One notice per kind of damage and block, in the order first met: what was
// left out, how often, and from when.
std::vector<std::string> gpmf_fault_notices(const std::vector<tesk::gpmf::GpmfFault>& faults) {
    using Kind = tesk::gpmf::GpmfFault::Kind;
    struct Seen {
        Kind kind;
        std::uint32_t key;
        double first;
        std::size_t count;
        std::uint32_t read_as = 0;
    };
    // A linear search keeps the notices in the order the faults were met, which a map sorted by
    // key would lose.
    std::vector<Seen> seen;
    // Streams lost inside payloads are said together: which, in how many
    // payloads, and from when.
    std::vector<std::uint32_t> lost_keys;
    // Distinct times stand for distinct payloads: two streams lost at 3.0 s and one at 5.0 s give
    // two entries here, hence "2 damaged payloads".
    std::vector<double> lost_times;
    for (const auto& f : faults) {
        if (f.kind == Kind::LostStream) {
            if (std::find(lost_keys.begin(), lost_keys.end(), f.key) == lost_keys.end()) lost_keys.push_back(f.key);
            if (std::find(lost_times.begin(), lost_times.end(), f.time) == lost_times.end()) lost_times.push_back(f.time);
            // One entry with key 0 and count 0 only holds the place of the joint notice in the
            // list; its figures come from lost_keys and lost_times.
            if (std::none_of(seen.begin(), seen.end(), [](const Seen& s) { return s.kind == Kind::LostStream; }))
                seen.push_back({f.kind, 0, f.time, 0});
            continue;
        }
        // A repeated fault raises the count but keeps the first one's time and read_as, so the
        // notice tells when the damage began.
        auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.kind == f.kind && s.key == f.key; });
        if (it == seen.end()) seen.push_back({f.kind, f.key, f.time, 1, f.read_as});
        else ++it->count;
    }
    std::vector<std::string> out;
    for (const Seen& s : seen) {
        const std::string block = fourcc_text(s.key);
        switch (s.kind) {
        case Kind::BadItem:
            out.push_back(fmt::format(
                fmt::runtime(tr("Télémétrie GoPro : bloc « {} » illisible, ignoré ({} fois, dès {:.2f} s).",
                                "GoPro telemetry: unreadable “{}” block left out ({} time(s), first at {:.2f} s).")),
                block, s.count, s.first));
            break;
        case Kind::ZeroScale:
        case Kind::BadScale:
            out.push_back(fmt::format(
                fmt::runtime(s.kind == Kind::ZeroScale
                                 ? tr("Télémétrie GoPro : échelle nulle pour « {} », ses valeurs sont ignorées (dès "
                                      "{:.2f} s).",
                                      "GoPro telemetry: “{}” has a scale of 0, its values are left out (from {:.2f} s).")
                                 : tr("Télémétrie GoPro : échelle abîmée pour « {} », ses valeurs sont ignorées (dès "
                                      "{:.2f} s).",
                                      "GoPro telemetry: “{}” has a damaged scale, its values are left out (from "
                                      "{:.2f} s).")),
                block, s.first));
            break;
        case Kind::MendedKey:
            out.push_back(fmt::format(
                fmt::runtime(tr("Télémétrie GoPro : bloc « {} » à la clé abîmée, lu comme « {} » ({} fois, dès {:.2f} s).",
                                "GoPro telemetry: “{}” block with a damaged key read as “{}” ({} time(s), first at "
                                "{:.2f} s).")),
                block, fourcc_text(s.read_as), s.count, s.first));
            break;
        case Kind::LostPayload:
            out.push_back(fmt::format(
                fmt::runtime(tr("Télémétrie GoPro : {} bloc(s) de données illisible(s) (dès {:.2f} s), laissé(s) en "
                                "trou.",
                                "GoPro telemetry: {} unreadable payload(s) (first at {:.2f} s), left as a gap.")),
                s.count, s.first));
            break;
        case Kind::LostStream: {
            // Both languages are built because their quotation marks differ; the one matching the
            // interface is picked below. lost_times can't be empty here, since a time is stored
            // before the LostStream entry is added, so the minimum exists.
            std::string fr, en;
            for (const std::uint32_t k : lost_keys) {
                fr += fmt::format("{}« {} »", fr.empty() ? "" : ", ", fourcc_text(k));
                en += fmt::format("{}“{}”", en.empty() ? "" : ", ", fourcc_text(k));
            }
            out.push_back(fmt::format(
                fmt::runtime(tr("Télémétrie GoPro : flux {} perdu(s) dans {} bloc(s) de données abîmé(s) (dès {:.2f} s), "
                                "laissé(s) en trou.",
                                "GoPro telemetry: stream(s) {} lost in {} damaged payload(s) (first at {:.2f} s), left "
                                "as a gap.")),
                is_english() ? en : fr, lost_times.size(), *std::min_element(lost_times.begin(), lost_times.end())));
            break;
        }
        }
    }
    return out;
}

} // namespace

Channel make_telemetry_channel(std::string name, std::vector<double> values, std::vector<double> times,
                               std::string_view unit) {
    Channel ch;
    ch.name = std::move(name);
    ch.values = std::move(values);
    ch.time = std::move(times);
    // Trimming serves only the test: a blank unit leaves the channel without a calibration, and
    // merge_gopro_channels then doesn't list it, while any other unit is stored as given.
    if (!trim_ascii(unit).empty()) ch.cal = ChannelCal{1.0, 0.0, std::string(unit)};
    return ch;
}

// Gives the dataset a two-point axis spanning its channels, which keep their own times. Each
// channel is scanned from both ends to its first non-NaN time, so times must be ascending for
// these to be its extremes. Channels running 0.1 to 10 and 0 to 9.9 give the axis 0 to 10.
Dataset build_telemetry_dataset(const std::string& path, std::vector<Channel> channels,
                                std::optional<double> start_utc) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Channel& ch : channels) {
        if (!ch.time) continue;
        for (const double t : *ch.time)
            if (!std::isnan(t)) {
                lo = std::min(lo, t);
                break;
            }
        for (auto it = ch.time->rbegin(); it != ch.time->rend(); ++it)
            if (!std::isnan(*it)) {
                hi = std::max(hi, *it);
                break;
            }
    }
    // Without a usable time, or with a single instant such as one sample at 5 s, the axis becomes
    // 0 to 1 µs, so that its end stays after its start.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) lo = 0, hi = 0.000001;
    Dataset ds;
    ds.start_utc = start_utc;
    ds.source = path;
    ds.time = {lo, hi};
    ds.channels = std::move(channels);
    return ds;
}

// Reads the file once and builds the GPS channels first, then the other streams. Damage inside the
// file becomes warnings; the call fails only when the file can't be parsed or gives no channel at
// all.
Result<VideoTelemetry> gopro_telemetry_read(const std::string& path) {
    auto tel = tesk::gpmf::read_gpmf_file_str(path);
    if (!tel) {
        const std::string why = tel.error().text();
        return fail(fmt::format("Télémétrie GoPro illisible dans « {} » : {}", path, why),
                    fmt::format("Unreadable GoPro telemetry in “{}”: {}", path, why));
    }
    std::vector<Channel> channels;
    std::optional<double> utc_offset;
    std::vector<std::string> warnings = gpmf_fault_notices(tel->faults);

    if (const auto fixes = tel->gps_series()) {
        // A fix whose stream says nothing of its quality is no reason to call
        // it invalid, and a precision nobody gave is unknown, not zero. A fix
        // that cannot be is never valid, whatever its stream says.
        const auto valid = [](const tesk::gpmf::GpsFix& f) {
            return (!f.fix_known || f.fix >= 2) && tesk::gpmf::gps_fix_possible(f);
        };

        // The first valid fix carrying a UTC time decides alone. A fix dated 1700000010 at video
        // time 10 puts time 0 at 1700000000; if the difference isn't finite and positive, the
        // clock stays unknown and later fixes aren't tried.
        for (const auto& f : *fixes) {
            if (!valid(f) || !f.utc) continue;
            const double off = *f.utc - f.time;
            if (std::isfinite(off) && off > 0) utc_offset = off;
            break;
        }
        const std::size_t n = fixes->size();
        std::vector<double> t(n), lat(n), lng(n), alt(n), kmh(n), ok(n), dop(n);
        std::size_t impossible = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& f = (*fixes)[i];
            t[i] = f.time;
            // The row stays in place with NaN values and validity 0, because the GPS channels
            // share one time vector and must all keep n samples.
            if (!tesk::gpmf::gps_fix_possible(f)) {
                // Damaged: none of its values is read. A row that is NaN
                // throughout closes a lost payload and is said with it.
                if (!(std::isnan(f.lat) && std::isnan(f.lon) && std::isnan(f.speed2d))) ++impossible;
                lat[i] = lng[i] = alt[i] = kmh[i] = dop[i] = kNaN;
                ok[i] = 0.0;
                continue;
            }
            lat[i] = f.lat;
            lng[i] = f.lon;
            alt[i] = f.alt;
            // Metres per second to km/h: 10 m/s gives 36.
            kmh[i] = f.speed2d * 3.6;
            ok[i] = valid(f) ? 1.0 : 0.0;
            dop[i] = f.dop_known ? f.dop : kNaN;
        }
        if (impossible > 0)
            warnings.push_back(fmt::format(
                fmt::runtime(tr("Télémétrie GoPro : {} point(s) GPS impossible(s) (latitude, longitude ou vitesse hors "
                                "limites), marqué(s) non valide(s).",
                                "GoPro telemetry: {} impossible GPS sample(s) (latitude, longitude or speed out of "
                                "range), marked not valid.")),
                impossible));
        channels.push_back(make_telemetry_channel("gps_lat", std::move(lat), t, "°"));
        channels.push_back(make_telemetry_channel("gps_lng", std::move(lng), t, "°"));
        channels.push_back(make_telemetry_channel("gps_alt", std::move(alt), t, "m"));
        channels.push_back(make_telemetry_channel("gps_speed_kmh", std::move(kmh), t, "km/h"));
        channels.push_back(make_telemetry_channel("gps_valid", std::move(ok), t, ""));
        channels.push_back(make_telemetry_channel("gps_dop", std::move(dop), t, ""));
        // The clock channels exist only with a known offset. Each row is dated from that offset
        // and its own time, so a fix without a UTC time gets one too, and the clock runs evenly
        // with video time. 1700000000 gives 80000 s in the UTC day.
        if (utc_offset) {
            std::vector<double> utc(n), unix_s(n);
            for (std::size_t i = 0; i < n; ++i) {
                unix_s[i] = *utc_offset + t[i];
                utc[i] = seconds_of_day(unix_s[i]);
            }
            channels.push_back(make_telemetry_channel("gps_utc", std::move(utc), t, "s"));
            // t may be moved here because this is its last use; the channels pushed before it each
            // took a copy.
            channels.push_back(make_telemetry_channel("gps_unix", std::move(unix_s), std::move(t), "s"));
        }
    }

    for (const auto& s : tel->series) {
        const std::string text = lower_ascii(fourcc_text(s.fourcc));
        // The raw GPS streams are left out because the gps_ channels above stand for them. A
        // stream without components or times has nothing to plot.
        if (text == "gps5" || text == "gps9" || s.stride == 0 || s.times.empty()) continue;
        std::string base = text;
        // The program's own video export stores its channels under "QVnn" keys with their names.
        if (text.rfind("qv", 0) == 0 && !trim_ascii(s.name).empty()) base = "QVR_" + std::string(trim_ascii(s.name));
        for (std::size_t k = 0; k < s.stride; ++k) {
            auto values = s.component(k);
            // A component whose length differs from the time vector is dropped, which keeps one
            // time per value in each channel pushed here.
            if (values.size() != s.times.size()) continue;
            std::string_view unit;
            // A single unit covers all components; otherwise component k takes the k-th, and one
            // beyond the list gets no unit. The view points into s.units and is copied when the
            // channel is made.
            if (s.units.size() == 1) unit = s.units[0];
            else if (k < s.units.size()) unit = s.units[k];
            channels.push_back(make_telemetry_channel(component_name(base, s.stride, k), std::move(values), s.times, unit));
        }
    }

    if (channels.empty())
        return fail(fmt::format("Aucune télémétrie exploitable dans « {} ».", path),
                    fmt::format("No usable telemetry in “{}”.", path));

    VideoTelemetry out;
    out.dataset = build_telemetry_dataset(path, std::move(channels), utc_offset);
    out.dataset.warnings = std::move(warnings);
    // Dataset and video start on the same clock, so the placement's offset is 0. Without camera
    // information the video counts as not 360.
    out.video = VideoPlacement{utc_offset, path, 0.0, tel->camera && tel->camera->is_360};
    return out;
}

// The extension is lowered first, so RUN.VBO takes the VBOX route as well.
Result<VideoTelemetry> read_video_telemetry(const std::string& path) {
    const std::string ext = lower_ascii(std::filesystem::path(path).extension().string());
    if (ext == ".vbo") return vbo_telemetry_read(path);
    return gopro_telemetry_read(path);
}

// Drops the video placement, so the caller gets the telemetry as a plain recording; its warnings
// and start time stay in the dataset.
Result<Dataset> read_gopro_recording(const std::string& path) {
    auto tel = gopro_telemetry_read(path);
    if (!tel) return tel.error();
    return std::move(tel->dataset);
}

// Unlike merge_gopro_channels, unreadable telemetry is passed on as an error here.
Result<std::vector<Channel>> read_gopro_channels(const VideoPlacement& video, std::optional<double> start_utc) {
    auto tel = gopro_telemetry_read(video.path);
    if (!tel) return tel.error();
    return relabel_gopro_channels(std::move(tel->dataset.channels), video.offset_s, video.utc_start, start_utc);
}

// Hours become seconds, so 1.5 moves the clock by 5400 s. The test comes after the multiplication,
// so a product that overflows is refused too. Only absolute times move: the dataset's axis and the
// channels' time vectors stay as they are.
void shift_utc_hours(Dataset& ds, double hours) {
    const double shift = hours * 3600.0;
    if (shift == 0 || !std::isfinite(shift)) return;
    if (ds.start_utc) *ds.start_utc += shift;
    if (ds.utc_hint) *ds.utc_hint += shift;
    if (const auto i = ds.find_channel("gps_unix"))
        for (double& v : ds.channels[*i].values) v += shift;
}

GoProMerge merge_gopro_channels(Dataset& recording, const VideoPlacement& video) {
    GoProMerge merged;
    auto tel = gopro_telemetry_read(video.path);
    if (!tel) return merged;  // a video without telemetry is linked all the same
    std::vector<Channel> channels = relabel_gopro_channels(std::move(tel->dataset.channels), video.offset_s,
                                                           video.utc_start, recording.start_utc);
    // The count and the calibrations must be taken before upsert_channels, which receives the
    // channels by move.
    merged.count = channels.size();
    for (const Channel& c : channels)
        if (c.cal) merged.calibrations.emplace_back(c.name, *c.cal);
    recording.upsert_channels(std::move(channels));
    // What the video's telemetry left out is shown with the recording.
    for (std::string& w : tel->dataset.warnings) recording.warnings.push_back(std::move(w));
    return merged;
}

} // namespace vorn
