// The computed channels the user asks for: delta time, distance, vehicle
// dynamics and GPS accelerations.
#include <fmt/format.h>

#include "app/app.h"
#include "base/i18n.h"
#include "core/analysis/delta_time.h"
#include "core/analysis/derived_store.h"
#include "core/analysis/gps_accel.h"
#include "core/analysis/lap_series.h"
#include "core/analysis/vehicle.h"
#include "core/formula/computed_channels.h"
#include "core/laps/track_path.h"

namespace vorn {

namespace {

// Computes channels from the open recording on request and stores them in it. Each action follows
// the same path: it computes its series, reports an error and stops if the inputs are missing,
// then hands the result to store_derived and announces success only if that returned true. Storing
// runs inside rebind_all_window_curves, so plots keep pointing at the right channels while the
// list changes. Outcomes are reported through status_.
DerivedChannel from_series(std::string name, std::string unit, TimeSeries series) {
    return {std::move(name), std::move(unit), std::move(series.values), std::move(series.times)};
}

} // namespace

// Every action stores through here. `store` writes all of its channels or
// none; then formula channels that read the new ones follow, and each curve
// finds its channel again by name (a layout may name one that only now exists).
bool App::store_derived(const std::function<Result<void>(Dataset&)>& store) {
    // This test also protects the result: rebind_all_window_curves skips its callback without a
    // recording, and stored would then keep its initial value instead of reporting a real store.
    if (!recording_) return false;
    Result<void> stored;
    rebind_all_window_curves([&](Dataset& rec) {
        stored = store(rec);
        // Done inside the callback so that the formula channels are up to date before the curves
        // are bound again, and skipped when the store failed.
        if (stored) recompute_virtual_channels(rec);
    });
    if (!stored) {
        status_.error = stored.error().text();
        return false;
    }
    refresh_curves();
    return true;
}

// The channels of one action, all or none.
bool App::store_derived(std::vector<DerivedChannel> channels) {
    // The move empties the captured vector, so this callback is good for a single run;
    // rebind_all_window_curves calls it once.
    return store_derived([&](Dataset& rec) { return store_derived_channels(rec, std::move(channels)); });
}

void App::add_delta_time_channels(bool by_gps) {
    if (!recording_) return;
    const std::vector<Lap>& laps = laps_.laps;
    if (laps.empty()) {
        status_.error = tr("Aucun tour : découpez d'abord (Séance → Laps).", "No laps: split first (Session → Laps).");
        return;
    }
    // The optional is read without a test because an empty lap list has already returned above.
    const std::size_t reference = *default_reference_lap(laps, laps_.reference_lap);
    // The distance profile is required for the distance-matched delta. The GPS-matched one merely
    // passes it on to the reference path, as null when there is none.
    const std::optional<TimeSeries> profile = distance_series(*recording_);
    const ReferencePath path = build_reference_path(*recording_, laps[reference], profile ? &*profile : nullptr);

    std::optional<TimeSeries> delta;
    if (by_gps) {
        delta = compute_delta_time_by_position(*recording_, laps, path);
        if (!delta) {
            status_.error = tr("Pas de position GPS exploitable sur le tour de référence : écart par GPS impossible.",
                               "No usable GPS position on the reference lap: GPS-matched delta impossible.");
            return;
        }
    } else {
        // The delta stays empty both when there is no profile and when the computation gives
        // nothing, so one message below covers the two cases.
        if (profile) delta = compute_delta_time_by_distance(laps, *profile, path);
        if (!delta) {
            status_.error = tr("Ni vitesse ni GPS, ou tour de référence trop court : delta-temps impossible.",
                               "Neither speed nor GPS, or reference lap too short: delta-time impossible.");
            return;
        }
    }
    std::vector<DerivedChannel> channels;
    // The names differ by method so that the two deltas can be told apart;
    // show_compare_deltas_window looks its curves up by these exact names.
    channels.push_back(from_series(by_gps ? "delta_gps" : "delta_t", "s", std::move(*delta)));
    // On failure store_derived has already set the error, so returning here keeps it from being
    // cleared below.
    if (!store_derived(std::move(channels))) return;
    status_.error.reset();
    status_.replace(by_gps ? tr("Canal « delta_gps » ajouté (s) : écart au tour de référence apparié par position GPS "
                                "(positif = plus lent).",
                                "Channel delta_gps added (s): delta vs reference lap matched by GPS position "
                                "(positive = slower).")
                           : tr("Canal « delta_t » ajouté (s) : temps perdu/gagné vs tour de référence "
                                "(positif = plus lent).",
                                "Channel delta_t added (s): time lost/gained vs reference lap (positive = slower)."),
                    false);
}

void App::add_distance_channel() {
    if (!recording_) return;
    // Not const, unlike the profile in add_delta_time_channels, because its values and times are
    // moved into the channel.
    std::optional<TimeSeries> profile = distance_series(*recording_);
    if (!profile) {
        status_.error = tr("Ni vitesse ni GPS : impossible de calculer la distance.",
                           "Neither speed nor GPS: cannot compute distance.");
        return;
    }
    std::vector<DerivedChannel> channels;
    channels.push_back(from_series("distance", "m", std::move(*profile)));
    if (!store_derived(std::move(channels))) return;
    // An earlier error line stays: this success does not answer it.
    status_.replace(tr("Canal « distance » ajouté (m). Axe X d'une fenêtre X/Y pour superposer par distance.",
                       "Channel \u201cdistance\u201d added (m). Use it as an X/Y window's X axis to overlay by distance."),
                    false);
}

void App::add_vehicle_dynamics_channels() {
    const VehicleConfig vehicle = vehicle_;
    if (!recording_) return;
    std::optional<VehicleChannels> computed = compute_vehicle_channels(*recording_, vehicle);
    if (!computed) {
        status_.error = tr("Trace GPS inexploitable : les canaux de dynamique en dépendent (courbure de la trajectoire).",
                           "Unusable GPS track: the vehicle dynamics channels depend on it (trajectory curvature).");
        return;
    }
    const std::optional<std::vector<double>> path_times = whole_track_path(*recording_);
    // The values are paired with the track path's times when there is a path, otherwise with the
    // recording's own. This is a reference, so path_times has to live until the loop has copied
    // the times into each channel.
    const std::vector<double>& times = path_times ? *path_times : recording_->time;
    std::string names;
    std::vector<DerivedChannel> channels;
    for (VehicleChannel& ch : computed->channels) {
        // The separator goes in front of every name but the first: channels a and b give "a", then
        // "a, b".
        names += (names.empty() ? "" : ", ") + ch.name;
        channels.push_back({ch.name, ch.unit, std::move(ch.values), times});
    }
    // Counted before the vector is moved into the store, since the message below still needs the
    // number.
    const std::size_t count = channels.size();
    if (!store_derived(std::move(channels))) return;
    // The format text is picked by language at run time, hence fmt::runtime. Both translations
    // must take the same three arguments in the same order: count, names, source.
    status_.replace(fmt::format(fmt::runtime(tr("{} canaux de dynamique ajoutés ({}) — accélérations issues de : {}.",
                                                "{} vehicle dynamics channels added ({}) — accelerations from: {}.")),
                                count, names, accel_source_label(computed->source)),
                    false);
}

void App::add_gps_acceleration_channels() {
    if (!recording_) return;
    std::optional<GpsAccel> accel = compute_gps_accel(*recording_);
    if (!accel) {
        status_.error = tr("Trace GPS inexploitable : les accélérations GPS en dépendent.",
                           "Unusable GPS track: the GPS accelerations depend on it.");
        return;
    }
    // Built before the store because accel is moved away there, while the success message still
    // has to say where the slope came from.
    const std::string slope =
        accel->altitude_channel
            ? fmt::format(fmt::runtime(tr("pente tirée de « {} »", "slope from \u201c{}\u201d")), *accel->altitude_channel)
            : std::string(tr("sans altitude : pente nulle", "no altitude: zero slope"));
    // Uses the callback form of store_derived, as add_gps_accel_channels writes to the dataset
    // itself instead of returning a list of channels.
    if (!store_derived([&](Dataset& rec) { return add_gps_accel_channels(rec, std::move(*accel)); })) return;
    status_.error.reset();
    status_.replace(fmt::format(fmt::runtime(tr("Canaux « gps_a_long », « gps_a_lat » (g) et « gps_slope » (%) calculés — {}.",
                                                "Channels gps_a_long, gps_a_lat (g) and gps_slope (%) computed — {}.")),
                                slope),
                    false);
}

} // namespace vorn
