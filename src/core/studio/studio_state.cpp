/*
 * Loads and saves the layout library, builds a default layout from a recording, and reads from
 * that recording the values the layout's elements show. Dial and diagram channels are looked up
 * with find_channel_suffix, and a name that matches nothing gives a fallback or an empty result
 * instead of an error. StudioState caches the track outline and dial ranges behind a key that
 * refresh_track compares on each call. Saving first copies the edited layout into the library, and
 * contents that do not parse or writes that fail become notices in both languages.
 */
#include "core/studio/studio_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/geo/map_track.h"
#include "core/gps_pairs.h"
#include "core/interp.h"
#include "core/io/atomic_file.h"
#include "platform/paths.h"

namespace vorn::studio {

namespace fs = std::filesystem;

namespace {

constexpr float kMinSide = 0.03f;
constexpr std::size_t kTrackPoints = 2000;

// clamp that sends NaN to the lower bound.
float clamp_or_low(float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; }

// The first of `names` the recording has, by its full name.
std::optional<std::string> first_found(const Dataset* rec, std::initializer_list<std::string_view> names) {
    if (!rec) return std::nullopt;
    for (std::string_view n : names)
        if (const auto i = rec->find_channel_suffix(n)) return rec->channels[*i].name;
    return std::nullopt;
}

// Rounds |v| up to a step of a power of ten, or half of one when the
// leading digit is 5 or less: 187 → 200, 7200 → 8000, 23 → 25.
double round_out(double v) {
    // Zero has no leading digit: log10 would give minus infinity and no usable step.
    if (v == 0) return 0;
    const double a = std::fabs(v);
    const double p = std::pow(10.0, std::floor(std::log10(a)));
    // The half step applies up to exactly 5: 50 is rounded in steps of 5 and stays 50, while 53
    // gives 5.3, takes steps of 10 and becomes 60.
    const double step = a / p > 5 ? p : p / 2;
    return step * std::ceil(v / step);
}

Element element(Frame f, Contenu c) { return Element{f, std::move(c)}; }

} // namespace

Frame normalise_frame(Frame f) {
    // The sides must be clamped before the corner, whose upper bound depends on them. A frame at
    // left 0.8 with width 0.5 keeps its width and moves to left 0.5.
    f[2] = clamp_or_low(f[2], kMinSide, 1.0f);
    f[3] = clamp_or_low(f[3], kMinSide, 1.0f);
    f[0] = clamp_or_low(f[0], 0.0f, 1.0f - f[2]);
    f[1] = clamp_or_low(f[1], 0.0f, 1.0f - f[3]);
    return f;
}

bool frame_is_finite(const Frame& f) {
    return std::all_of(f.begin(), f.end(), [](float v) { return std::isfinite(v); });
}

std::optional<fs::path> studio_file_path() {
    auto home = platform::home_dir();
    if (!home) return std::nullopt;
    return *home / ".vornviewer" / "studio.json";
}

LibraryLoad load_studio_library() {
    const auto path = studio_file_path();
    if (!path) return {};
    return load_studio_library(*path);
}

LibraryLoad load_studio_library(const fs::path& path) {
    auto bytes = read_file_text(path);
    // When no text comes back, the result is the default library without a notice, unlike contents
    // that do not parse.
    if (!bytes) return {};
    auto parsed = deserialize_Bibliotheque_slice(*bytes);
    if (parsed) return {std::move(parsed).value(), LibraryLoad::From::File, std::nullopt};
    const std::string why = parsed.error().text();
    LibraryLoad out;
    out.from = LibraryLoad::From::Unreadable;
    // Whether or not this succeeds, the returned library stays default-constructed; only the
    // notice differs.
    auto aside = keep_aside_as_bad(path);
    if (!aside) {
        out.notice = fail("Mises en page du studio illisibles (" + why + ") et impossibles à mettre de côté : " +
                              aside.error().fr + " Le prochain enregistrement les remplacera.",
                          "Unreadable studio layouts (" + why + ") that could not be set aside: " + aside.error().en +
                              " The next save will replace them.");
        return out;
    }
    const std::string kept = aside->filename().string();
    out.notice = fail("Mises en page du studio illisibles (" + why + ") : mises de côté sous « " + kept +
                          " », le studio repart de sa mise en page par défaut.",
                      "Unreadable studio layouts (" + why + "): set aside as \"" + kept +
                          "\", the studio starts from its default layout.");
    return out;
}

MiseEnPage default_studio_layout(const Dataset* rec) {
    MiseEnPage m;
    // The video goes in first because element_at searches from the end: added last, its
    // full-picture frame would take every click meant for a dial.
    m.elements.push_back(element({0, 0, 1, 1}, Video{0, 0, 100}));

    Compteur speed;
    speed.canal = first_found(rec, {"gps_speed_kmh", "fus_speed_kmh", "speed_kmh", "GoPro:gps_speed_kmh"})
                      .value_or("gps_speed_kmh");
    speed.libelle = tr("Vitesse", "Speed");
    speed.min = 0.0;
    // The height is 0.2 × 16 / 9 = 0.3555556, which makes the frame square on a 16:9 picture, and
    // the top leaves a margin of 0.03 below it.
    m.elements.push_back(element({0.02f, 0.6144444f, 0.2f, 0.3555556f}, speed));

    if (auto rpm = first_found(rec, {"rpm", "RPM", "engine_rpm", "nmot", "n_mot", "RPM_VIDEO"})) {
        Compteur digits;
        digits.canal = std::move(*rpm);
        digits.style = StyleCompteur::Numerique;
        digits.libelle = tr("Régime", "Engine speed");
        m.elements.push_back(element({0.24f, 0.85f, 0.14f, 0.12f}, digits));
    }

    Gg gg{"gps_a_lat", "gps_a_long", 1.5};
    if (rec) {
        const std::pair<std::string_view, std::string_view> pairs[] = {
            {"fus_glat", "fus_glon"}, {"gps_a_lat", "gps_a_long"}, {"acc_y", "acc_x"}};
        // The first pair with both channels present wins; a recording that has only one of a pair
        // moves on to the next. If none is complete, the names set above stay.
        for (const auto& [lat, lon] : pairs) {
            const auto a = rec->find_channel_suffix(lat), b = rec->find_channel_suffix(lon);
            if (!a || !b) continue;
            gg.lateral = rec->channels[*a].name;
            gg.longitudinal = rec->channels[*b].name;
            break;
        }
    }
    m.elements.push_back(element({0.78f, 0.6144444f, 0.2f, 0.3555556f}, gg));
    m.elements.push_back(element({0.78f, 0.03f, 0.2f, 0.3555556f}, Plan{}));
    return m;
}

std::pair<double, double> automatic_range(const Dataset& rec, std::string_view channel) {
    const auto i = rec.find_channel_suffix(channel);
    if (!i) return {0, 1};
    const Channel& ch = rec.channels[*i];
    // The inverted infinities make `lo <= hi` false until a finite value has been seen, which is
    // how the test after the loop detects an empty channel.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double raw : ch.values) {
        if (!std::isfinite(raw)) continue;
        const double v = calibrate(ch, raw);
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!(lo <= hi)) return {0, 1};
    const double high = round_out(hi);
    // Without negative values the scale starts at zero: 40 to 187 gives 0 to 200, while -23 to 187
    // gives -25 to 200. A channel holding only zeros has an empty span and falls back to 0 to 1.
    const double low = lo >= 0 ? 0.0 : -round_out(-lo);
    return high > low ? std::pair{low, high} : std::pair{0.0, 1.0};
}

std::optional<ChannelValue> channel_value_at(const Dataset& rec, std::string_view channel, double t) {
    const auto idx = rec.find_channel_suffix(channel);
    if (!idx) return std::nullopt;
    const Channel& ch = rec.channels[*idx];
    const std::vector<double>& times = ch.time_base(rec.time);
    // Only the samples that have both a time and a value are used, so the indices below stay
    // inside both vectors.
    const std::size_t n = std::min(times.size(), ch.values.size());
    if (n == 0) return std::nullopt;
    // Finds the first sample at or after `t`; the binary search needs the times in ascending
    // order.
    const std::size_t i = std::size_t(std::lower_bound(times.begin(), times.begin() + std::ptrdiff_t(n), t) -
                                      times.begin());
    double v;
    if (i == 0) {
        v = ch.values[0];
    } else if (i >= n) {
        v = ch.values[n - 1];
    } else {
        const double t0 = times[i - 1], t1 = times[i], v0 = ch.values[i - 1], v1 = ch.values[i];
        // With samples 10 at 1 s and 20 at 3 s, 1.5 s gives 10 + 10 × 0.5 / 2 = 12.5. The `t1 >
        // t0` test also prevents a division by zero on repeated times. Next to a non-finite sample
        // the nearer one is taken, so a finite value reaches at most halfway into a gap.
        if (t1 > t0 && std::isfinite(v0) && std::isfinite(v1)) v = v0 + (v1 - v0) * (t - t0) / (t1 - t0);
        else v = t1 - t < t - t0 ? v1 : v0;
    }
    if (!std::isfinite(v)) return std::nullopt;
    // Interpolation works on raw samples, and calibration is applied once to its result.
    ChannelValue out{calibrate(ch, v), ch.cal ? ch.cal->unit : std::string()};
    return out;
}

Dataset studio_export_recording(const Dataset& rec, const MiseEnPage& layout,
                                const std::optional<std::pair<std::string, std::string>>& track_channels,
                                const std::vector<std::string>& gpmf_channels) {
    // These views point into the arguments' strings, which outlive them because they are used only
    // during this call.
    std::vector<std::string_view> wanted(gpmf_channels.begin(), gpmf_channels.end());
    for (const Element& e : layout.elements) {
        if (const auto* c = std::get_if<Compteur>(&e.contenu)) {
            wanted.push_back(c->canal);
        } else if (const auto* g = std::get_if<Gg>(&e.contenu)) {
            wanted.push_back(g->lateral);
            wanted.push_back(g->longitudinal);
        }
    }
    if (track_channels) {
        wanted.push_back(track_channels->first);
        wanted.push_back(track_channels->second);
    }
    const auto read = [&](std::string_view name) {
        return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view w) {
            if (w.empty()) return false;
            // "speed" matches "GoPro:speed" but not "gps_speed", because the character before the
            // suffix must be a colon. The strict size test comes first so that the index of that
            // character cannot wrap below zero.
            return name == w || (name.size() > w.size() && name.ends_with(w) && name[name.size() - w.size() - 1] == ':');
        });
    };
    Dataset out;
    out.start_utc = rec.start_utc;
    out.utc_hint = rec.utc_hint;
    out.source = rec.source;
    bool on_axis = false;
    for (const Channel& ch : rec.channels) {
        if (!read(ch.name)) continue;
        out.channels.push_back(ch);
        on_axis = on_axis || !ch.time;
    }
    if (on_axis) out.time = rec.time;
    return out;
}

void StudioState::refresh_track(const Dataset* rec, std::uint64_t channel_revision) {
    // Without a recording the key is empty, so going from a recording to none also clears the
    // caches.
    const std::string key =
        rec ? fmt::format("{}|{}|{}", rec->source, rec->channels.size(), channel_revision) : std::string();
    if (key != track_key) {
        track_key = key;
        auto_ranges.clear();
        track_points.clear();
        track_channels.reset();
        if (rec) {
            auto [lat, lng] = gps_channel_names(*rec);
            track_points = decimate_points(extract_gps_track(*rec, lat, lng).pairs, kTrackPoints);
            track_channels = std::pair{std::move(lat), std::move(lng)};
        }
    }
    if (!rec) return;
    // This runs even when the key is unchanged, so a dial newly added or pointed at another
    // channel gets its range on the next call. The `contains` test spares a rescan of channels
    // already measured.
    for (const Element& e : current.elements)
        if (const auto* c = std::get_if<Compteur>(&e.contenu); c && !auto_ranges.contains(c->canal))
            auto_ranges.emplace(c->canal, automatic_range(*rec, c->canal));
}

Result<void> save_studio_library(StudioState& s) {
    s.library.courante = s.current;
    const auto path = studio_file_path();
    if (!path) {
        // With no home folder there is nowhere to write: the change stays in the in-memory
        // library, and clearing the mark ends the pending save.
        s.dirty_since.reset();
        return {};
    }
    return save_studio_library(s, *path);
}

Result<void> save_studio_library(StudioState& s, const fs::path& path) {
    s.library.courante = s.current;
    s.dirty_since.reset();
    std::error_code ec;
    // The error code keeps this from throwing and is not examined, because a folder that is still
    // missing makes the write below fail, and that failure is reported.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    Result<void> written = write_file_atomic(path, serialize_Bibliotheque_pretty(s.library));
    s.save_failed = !written.ok();
    if (written.ok()) {
        s.library_notice.reset();
        return written;
    }
    s.library_notice = fail("Mises en page du studio non enregistrées : " + written.error().fr,
                            "Studio layouts not saved: " + written.error().en);
    return written;
}

MiseEnPage opening_layout(const Bibliotheque& library, const Dataset* rec) {
    // A stored layout with no elements counts as none, so a layout saved after everything was
    // deleted reopens as the default.
    if (library.courante && !library.courante->elements.empty()) return *library.courante;
    return default_studio_layout(rec);
}

} // namespace vorn::studio
