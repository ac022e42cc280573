/*
 * Finds a base with enough observations around the session and turns them into a smoothed position
 * error over time. Candidate bases are tried in turn, and the first with enough epochs goes on to
 * ephemerides, reference coordinates, single-point fixes, outlier removal and smoothing. A missing
 * file or a base with too little data leads to the next choice, while a download or decoding error
 * ends the run. Times stay on the GPS scale from the download window to the smoothing and are
 * turned into UTC at the end. One Downloads object serves the whole run, sharing directory
 * listings between bases and adding its timings straight into the solution.
 */
#include "core/gnss/rtk_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "core/gnss/archive.h"
#include "core/gnss/crinex.h"
#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_obs.h"
#include "core/gnss/rtk_model.h"
#include "core/gnss/spp.h"
#include "core/import/cells.h"

namespace vorn::gnss {
namespace {

using Clock = std::chrono::steady_clock;

// Added to session times to reach the observations' scale and subtracted from epoch times to get
// back. shift_times_minus_18s holds its own 18.0, so the two must change together.
constexpr double kGpsUtc = 18.0;  // GPS − UTC, seconds (no leap-second table)
// Applied three times: to the epochs read for a base, to the fixes solved from them, and to the
// fixes left after outlier removal.
constexpr std::size_t kMinEpochs = 10;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A bilingual text with its numbers in the French form on the French side.
Msg numbers(std::string fr, std::string en) { return {localize_number_text(std::move(fr)), std::move(en)}; }

Msg join(const Msg& a, const std::string& sep, const Msg& b) { return {a.fr + sep + b.fr, a.en + sep + b.en}; }

// One run's downloads: the client, the memory of directory listings, the
// clock that says which days are over, and the time spent.
struct Downloads {
    // The client and the timings are references, so both must outlive this object; the timings are
    // those inside the solution being built.
    const GnssClient& client;
    double now;
    RtkTimings& timings;
    std::map<std::string, std::string> listings;

    // A listing's text; a missing directory lists nothing.
    Result<std::string> listing(const std::string& url) {
        // Neighbouring bases often need the same directory, so a text once fetched is reused for
        // the rest of the run. A missing directory is remembered too, as empty text, while an
        // error is not stored.
        if (auto it = listings.find(url); it != listings.end()) return it->second;
        const auto t0 = Clock::now();
        auto r = http_get_retry(client, url);
        timings.download_ms += ms_since(t0);
        if (!r) return r.error();
        std::string text = r->not_found ? std::string() : lossy_utf8(r->body);
        listings.emplace(url, text);
        return text;
    }

    // A gzip file as text: none when the server has no such file.
    Result<std::optional<std::string>> gz_text(const std::string& url, const std::string& name, bool cache) {
        auto t0 = Clock::now();
        auto r = fetch_rinex_cached(client, cache, url, name);
        timings.download_ms += ms_since(t0);
        if (!r) return r.error();
        // Absence is a success with an empty optional, which lets callers try another file name;
        // only a real failure comes back as an error.
        if (r->not_found) return std::optional<std::string>();
        t0 = Clock::now();
        auto text = gunzip_bytes(r->body);
        timings.decode_ms += ms_since(t0);
        if (!text) return text.error();
        return std::optional<std::string>(lossy_utf8(text.value()));
    }

    // A Compact RINEX file as RINEX text; what a damaged file lost goes to `notes`.
    Result<std::optional<std::string>> crx_text(const std::string& url, const std::string& name, bool cache,
                                                int generation, std::vector<Msg>& notes) {
        auto crx = gz_text(url, name, cache);
        // Both an error and a missing file are passed on unchanged, so the decoders below see
        // existing text only.
        if (!crx || !crx->has_value()) return crx;
        const auto t0 = Clock::now();
        CrinexStats stats;
        auto rnx = generation == 1 ? decode_crinex_v1(**crx, &stats) : decode_crinex_v3(**crx, &stats);
        timings.decode_ms += ms_since(t0);
        if (!rnx) return rnx.error();
        // Damage that the decoder could get past is reported as a note and does not fail the file.
        if (auto note = crinex_damage_note(stats, name)) notes.push_back(std::move(*note));
        return std::optional<std::string>(std::move(rnx).value());
    }
};

// Day of year counts from 1, hence the − 1: day 32 of 2024 is 31 days after 1 January, so 1
// February at 0 h, 1706745600.
double day_start(const DayRecord& d) { return double(days_from_civil(d.year, 1, 1) + d.doy - 1) * 86400.0; }

struct Candidate {
    // In reading order, across all days and files of one base; they are sorted only once the base
    // has been accepted.
    std::vector<ObsEpoch> epochs;
    std::optional<std::array<double, 3>> approx;
    std::vector<Msg> notes;  // what damaged files lost, one note a file
};

// The texts in turn (each named for its note), as parse_rinex_obs_files reads them.
Result<void> read_texts(const std::vector<std::string>& texts, const std::vector<std::string>& names,
                        double win_start, double win_end, Candidate& c, RtkTimings& timings) {
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto r = parse_rinex_obs(texts[i], win_start, win_end);
        if (!r) {
            timings.parse_ms += ms_since(t0);
            return r.error();
        }
        // The first file that states an approximate position decides it; later files do not
        // replace it.
        if (!c.approx) c.approx = r->approx;
        if (auto note = obs_damage_note(r->damage))
            c.notes.push_back({names[i] + " : " + note->fr, names[i] + ": " + note->en});
        // Appends, so several hourly files and several days build up one list. The epochs are
        // moved out because the parse result is discarded after this pass.
        c.epochs.insert(c.epochs.end(), std::make_move_iterator(r->epochs.begin()),
                        std::make_move_iterator(r->epochs.end()));
    }
    timings.parse_ms += ms_since(t0);
    return {};
}

// Step 5 for one candidate and one day: the daily file, else the hourly ones.
Result<void> gather_day(Downloads& dl, const BaseStation& b, const DayRecord& d, double win_start, double win_end,
                        Candidate& c, Sender<RtkJobMessage>& tx) {
    const GnssHosts& h = dl.client.hosts;
    auto progress = [&](Msg m) { tx.send({RtkJobMessage::Kind::Progress, std::move(m), nullptr}); };
    std::optional<std::string> daily;
    std::string daily_name;
    // The plain observation file is tried first and the Compact RINEX one, generation 1, only when
    // that is absent. Both names can be built from the station id and the day, so no listing is
    // needed here.
    if (b.network == BaseNetwork::NoaaCors) {
        const std::string o = cors_file_name(b.id, d.year, d.doy, 'o');
        auto r = dl.gz_text(cors_url(h, b.id, d.year, d.doy, o), o, true);
        if (!r) return r.error();
        daily = std::move(r).value();
        daily_name = o;
        if (!daily) {
            const std::string dn = cors_file_name(b.id, d.year, d.doy, 'd');
            auto rd = dl.crx_text(cors_url(h, b.id, d.year, d.doy, dn), dn, true, 1, c.notes);
            if (!rd) return rd.error();
            daily = std::move(rd).value();
            daily_name = dn;
        }
    } else if (b.network == BaseNetwork::EurefEpn) {
        // Passed as the cache flag for this day's files: a day still in progress may yet gain
        // data, so its files must not be kept as final.
        const bool over = is_day_over(d.year, d.doy, dl.now);
        const std::string dir = euref_daily_dir(h, d.year, d.doy);
        auto listing = dl.listing(dir);
        if (!listing) return listing.error();
        // The suffix covers only part of the name, so the full name has to be looked up in the
        // directory listing before anything can be fetched.
        if (auto name = find_listing_file_name(listing.value(), b.id, euref_daily_suffix(d.year, d.doy))) {
            auto r = dl.crx_text(dir + *name, *name, over, 3, c.notes);
            if (!r) return r.error();
            daily = std::move(r).value();
            daily_name = *name;
        }
        // Reached both when the listing shows no daily file and when a listed one turns out to be
        // missing on download.
        if (!daily) {
            const std::vector<int> hours = rtk_hour_slots(day_start(d), win_start, win_end);
            std::vector<std::string> texts, names;
            for (int hour : hours) {
                const std::string hdir = euref_hourly_dir(h, d.doy, hour);
                auto hl = dl.listing(hdir);
                if (!hl) return hl.error();
                auto name = find_listing_file_name(hl.value(), b.id, euref_hourly_suffix(d.year, d.doy, hour));
                // A missing hour leaves a gap instead of failing the day; the progress text then
                // shows, for example, 5/7 hours.
                if (!name) continue;
                auto r = dl.crx_text(hdir + *name, *name, over, 3, c.notes);
                if (!r) return r.error();
                if (r->has_value()) {
                    texts.push_back(std::move(**r));
                    names.push_back(*name);
                }
            }
            if (!texts.empty()) {
                progress(numbers(fmt::format("Heures NRT récupérées : {}/{} — analyse…", texts.size(), hours.size()),
                                 fmt::format("NRT hours retrieved: {}/{} — parsing…", texts.size(), hours.size())));
                return read_texts(texts, names, win_start, win_end, c, dl.timings);
            }
            // Nothing found is still a success: the caller counts the epochs over all days and
            // decides whether the base is good enough.
            return {};
        }
    } else {
        return {};  // real-time streams have no archive
    }
    if (!daily) return {};
    progress({"Analyse des observations…", "Parsing observations…"});
    return read_texts({std::move(*daily)}, {daily_name}, win_start, win_end, c, dl.timings);
}

// Step 8: the first of the three daily broadcast files that exists, per day.
Result<void> gather_ephemerides(Downloads& dl, const std::vector<DayRecord>& days, EphemerisTable& table,
                                Sender<RtkJobMessage>& tx) {
    for (const DayRecord& d : days) {
        tx.send({RtkJobMessage::Kind::Progress,
                 {fmt::format("Téléchargement des éphémérides {}/{:03}…", d.year, d.doy),
                  fmt::format("Downloading ephemerides {}/{:03}…", d.year, d.doy)},
                 nullptr});
        const bool over = is_day_over(d.year, d.doy, dl.now);
        // The order is the preference. The break below stops at the first file that exists, so the
        // variants are not merged, and one that exists but cannot be parsed fails the run instead
        // of falling through to the next.
        for (const char* prefix : {"BRDC00IGS_R", "BRDC00WRD_S", "BRDC00WRD_R"}) {
            const std::string name = brdc_file_name(prefix, d.year, d.doy);
            auto r = dl.gz_text(brdc_url(dl.client.hosts, d.year, d.doy, name), name, over);
            if (!r) return r.error();
            if (!r->has_value()) continue;
            const auto t0 = Clock::now();
            auto nav = parse_rinex_nav(**r);
            dl.timings.parse_ms += ms_since(t0);
            if (!nav) return nav.error();
            for (auto& [prn, list] : nav.value()) {
                // Lists grow across days for the same satellite key, which leaves them in file
                // order until the sort after the loop.
                auto& dst = table[prn];
                dst.insert(dst.end(), list.begin(), list.end());
            }
            break;
        }
    }
    // Must follow the last day, since each day appends to the lists. A day without any file adds
    // nothing and is not an error here; the caller rejects only a wholly empty table.
    sort_by_toe(table);
    return {};
}

// An empty list gives 0 instead of dividing by zero.
double mean_of(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

// Divides by n, not n − 1: {1, 3} has mean 2 and deviation 1.
double population_std(const std::vector<double>& v) {
    const double m = mean_of(v);
    double s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}

} // namespace

Result<RtkSolution> rtk_download_and_solve(const GnssClient& client, const BaseStation& base,
                                           const std::vector<BaseStation>& neighbours, const RtkSession& session,
                                           Sender<RtkJobMessage>& tx, double now) {
    auto progress = [&](Msg m) { tx.send({RtkJobMessage::Kind::Progress, std::move(m), nullptr}); };
    if (!base.has_archive)
        return fail("Cette base n'a pas d'archive téléchargeable (temps réel seulement).",
                    "This base has no downloadable archive (real-time only).");
    // Ten minutes of margin on each side give the smoothing data beyond the session's ends. With
    // start_utc 1000000, first_s 0 and last_s 3600 the window runs from 999418 to 1004218.
    const double win_start = session.start_utc + session.first_s - 600 + kGpsUtc;
    const double win_end = session.start_utc + session.last_s + 600 + kGpsUtc;
    // Written as a negated comparison so that a NaN bound is refused as well.
    if (!(win_start < win_end)) return fail("Fenêtre temporelle vide.", "Empty time window.");
    // The limit applies to the window with its margins, so first_s to last_s may span at most
    // 258000 s.
    if (win_end - win_start > 259200)
        return fail("Session de plus de 3 jours : recalage non prévu.", "Session longer than 3 days: not supported.");
    const std::vector<DayRecord> days = rtk_days(win_start, win_end);

    RtkSolution sol;
    Downloads dl{client, now, sol.timings, {}};
    // The entry at index 0 is treated as the chosen base: the notes and progress texts below call
    // the later ones nearby bases.
    const std::vector<BaseStation> candidates = candidate_bases(base, neighbours, 12);
    Candidate accepted;
    const BaseStation* used = nullptr;
    std::vector<Msg> chosen_notes;  // the chosen base's damaged files, said when it fails
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const BaseStation& b = candidates[k];
        // Fresh for each base, so that epochs of two stations never mix in one solution.
        Candidate c;
        // Only ids that may become addresses and file names are asked for.
        if (valid_station_id(b.id))
            for (const DayRecord& d : days) {
                progress({fmt::format("Téléchargement des observations de {} — {}/{:03}…", b.id, d.year, d.doy),
                          fmt::format("Downloading observations of {} — {}/{:03}…", b.id, d.year, d.doy)});
                // A failed download or an unreadable file ends the whole run here. Only a shortage
                // of epochs moves on to the next base.
                if (auto r = gather_day(dl, b, d, win_start, win_end, c, tx); !r) return r.error();
            }
        // Counted over all days together, so a base that lacks one day can still be accepted.
        if (c.epochs.size() >= kMinEpochs) {
            if (k > 0)
                sol.notes.push_back(numbers(
                    fmt::format("Pas de données pour la période sur {} → {} ({:.0f} km).", base.id, b.id, b.distance_km),
                    fmt::format("No data for the period on {} → {} ({:.0f} km).", base.id, b.id, b.distance_km)));
            sol.notes.insert(sol.notes.end(), c.notes.begin(), c.notes.end());
            accepted = std::move(c);
            // Points into `candidates`, which must therefore stay unchanged until the solution has
            // been filled in.
            used = &b;
            break;
        }
        if (k == 0) chosen_notes = std::move(c.notes);
        if (k == 0 && candidates.size() >= 2)
            progress({"Pas assez de données sur cette base — essai des bases voisines…",
                      "Not enough data on this base — trying nearby bases…"});
    }
    if (!used) {
        Msg m{"Trop peu d'époques de base dans la fenêtre de la session — vérifiez la date/heure de session.",
              "Too few base epochs inside the session window — check the session date/time."};
        // True when the session ended less than two hours before `now`, or lies in the future: the
        // archives may simply not have the data yet.
        if (now - 7200 < session.start_utc + session.last_s)
            m = join(m, " ",
                     {"NB : les archives des bases sont publiées en différé (EUREF : quelques minutes après chaque "
                      "heure UTC révolue ; NOAA CORS : le lendemain). Pour une session qui vient d'être enregistrée, "
                      "réessayez un peu plus tard.",
                      "Note: base archives are published with a delay (EUREF: a few minutes after each full UTC "
                      "hour; NOAA CORS: the next day). For a just-recorded session, try again a bit later."});
        for (const Msg& note : chosen_notes) m = join(m, " ", note);
        return m;
    }
    std::vector<ObsEpoch>& epochs = accepted.epochs;
    // Files can overlap or arrive out of order, and the sliding windows of robust_smooth need
    // ascending times. Epochs with equal times keep their reading order, and strong_order gives a
    // NaN time a fixed place too.
    std::stable_sort(epochs.begin(), epochs.end(),
                     [](const ObsEpoch& a, const ObsEpoch& b) { return std::strong_order(a.t, b.t) < 0; });

    EphemerisTable table;
    if (auto r = gather_ephemerides(dl, days, table, tx); !r) return r.error();
    if (table.empty()) return fail("Éphémérides broadcast indisponibles.", "Broadcast ephemerides unavailable.");

    // Official coordinates, carried to the session's middle.
    const double t_year = decimal_year(session.start_utc + (session.first_s + session.last_s) / 2);
    std::optional<StationCoords> official = used->coords;
    // Coordinates that came with the base are preferred. A failed lookup costs only a note,
    // because the run can go on with a relative correction.
    if (!official && used->network == BaseNetwork::NoaaCors) {
        progress({"Coordonnées officielles (NGS)…", "Official coordinates (NGS)…"});
        auto t0 = Clock::now();
        auto c = fetch_official_coordinates(client, used->id);
        sol.timings.download_ms += ms_since(t0);
        if (c)
            official = c.value();
        else
            sol.notes.push_back(join({"Coordonnées officielles indisponibles :", "Official coordinates unavailable:"},
                                     " ", c.error()));
    }
    std::optional<std::array<double, 3>> official_pos;
    // Moves each coordinate by its yearly velocity: with vx 0.02, epoch 2010.0 and t_year 2024.5,
    // x shifts by 0.02 × 14.5 = 0.29.
    if (official)
        official_pos = std::array<double, 3>{official->x + official->vx * (t_year - official->epoch),
                                             official->y + official->vy * (t_year - official->epoch),
                                             official->z + official->vz * (t_year - official->epoch)};

    progress(numbers(fmt::format("Calcul SPP de la base ({} époques)…", epochs.size()),
                     fmt::format("Base SPP solve ({} epochs)…", epochs.size())));
    // Official coordinates serve as the solver's starting point even when the session does not
    // want to be measured against them; the position from the observation files is the fallback.
    const auto start = official_pos ? official_pos : accepted.approx;
    if (!start) return fail("Position approchée de la base introuvable.", "No approximate base position available.");
    auto t0 = Clock::now();
    const std::vector<SppFix> fixes = solve_spp(epochs, table, *start);
    sol.timings.solve_ms += ms_since(t0);
    if (fixes.size() < kMinEpochs)
        return numbers(fmt::format("Trop peu de solutions SPP valides ({}/{}).", fixes.size(), epochs.size()),
                       fmt::format("Too few valid SPP solutions ({}/{}).", fixes.size(), epochs.size()));

    t0 = Clock::now();
    const bool against_official = session.use_official && official_pos;
    // Without official coordinates the base is compared with the median of its own fixes. A
    // constant offset then cannot be seen, only the variation around it.
    const std::array<double, 3> ref = against_official ? *official_pos : median_position(fixes);
    const Geodetic g = ecef_to_geodetic(ref[0], ref[1], ref[2]);
    std::vector<double> e, n, u;
    for (const SppFix& f : fixes) {
        // East, north and up are taken at the reference point, so one latitude and longitude hold
        // for all fixes.
        const Enu d = ecef_delta_to_enu({f.x - ref[0], f.y - ref[1], f.z - ref[2]}, g.lat, g.lon);
        e.push_back(d.e);
        n.push_back(d.n);
        u.push_back(d.u);
    }
    sol.absolute = false;
    if (against_official) {
        const double me = median_of(e), mn = median_of(n), mu = median_of(u);
        // Medians keep a few wild fixes from deciding this. Medians of 10, 10 and 6 m give a
        // distance of about 15.4 m, just over the limit, so the official position is not believed.
        if (std::sqrt(me * me + mn * mn + mu * mu) > 15) {
            sol.notes.push_back({"Coordonnées officielles incohérentes avec les observations : correction relative.",
                                 "Official coordinates inconsistent with observations: relative correction."});
            // Taking the medians out leaves the drift only, as if the reference had been the
            // fixes' own centre, so `absolute` stays false.
            for (std::size_t i = 0; i < e.size(); ++i) {
                e[i] -= me;
                n[i] -= mn;
                u[i] -= mu;
            }
        } else {
            sol.absolute = true;
        }
    } else if (session.use_official) {
        sol.notes.push_back({"Pas de coordonnées officielles : correction relative (dérive seulement).",
                             "No official coordinates: relative correction (drift only)."});
    }

    // Has to come after the offset removal above: the flags test absolute size, and a wrong
    // reference position would otherwise get nearly every epoch rejected.
    const std::vector<bool> ok = collect_rtk_epoch_ok_flags(e, n, u, fixes);
    std::vector<double> kt, ke, kn, ku;
    for (std::size_t i = 0; i < fixes.size(); ++i)
        if (ok[i]) {
            // The four lists are filled together so that index i means the same epoch in each of
            // them.
            kt.push_back(fixes[i].t);
            ke.push_back(e[i]);
            kn.push_back(n[i]);
            ku.push_back(u[i]);
        }
    if (kt.size() < kMinEpochs) return fail("Erreur de base trop dispersée (aberrants).", "Base error too scattered (outliers).");

    // The spreads describe the kept errors before smoothing, whereas the means further down are
    // taken from the smoothed series.
    sol.std_e = population_std(ke);
    sol.std_n = population_std(kn);
    sol.std_u = population_std(ku);
    // A requested window of 5 s becomes 10 s and one of 3600 s becomes 900 s.
    const double w = std::clamp(session.smoothing_s, 10.0, 900.0);
    sol.de = robust_smooth(kt, ke, w);
    sol.dn = robust_smooth(kt, kn, w);
    sol.du = robust_smooth(kt, ku, w);
    sol.mean_e = mean_of(sol.de);
    sol.mean_n = mean_of(sol.dn);
    sol.mean_u = mean_of(sol.du);

    // Epoch times are still on the GPS scale here and must be brought to UTC before they are
    // compared with the session.
    const double first = kt.front() - kGpsUtc, last = kt.back() - kGpsUtc;
    const double s0 = session.start_utc + session.first_s, s1 = session.start_utc + session.last_s;
    // A gap of up to a minute at either end is tolerated without a note.
    if (first > s0 + 60 || last < s1 - 60) {
        // For a session from 0 to 3600 s and epochs from 900 s on, the share is 2700 / 3600 = 75
        // %. The inner max turns a lack of overlap into 0, and the outer one avoids dividing by
        // zero for a session of no length.
        const double share = std::max(std::min(last, s1) - std::max(first, s0), 0.0) / std::max(s1 - s0, 1.0) * 100;
        sol.notes.push_back(numbers(fmt::format("La base ne couvre qu'une partie de la session ({:.0f} % ).", share),
                                    fmt::format("The base only covers part of the session ({:.0f} % ).", share)));
    }
    // From here the solution is in UTC, the scale that apply_rtk_correction looks up.
    sol.t = shift_times_minus_18s(kt);
    sol.base_id = used->id;
    sol.network = network_name(used->network);
    sol.distance_km = used->distance_km;
    sol.epochs_kept = kt.size();
    sol.timings.model_ms += ms_since(t0);
    return sol;
}

Receiver<RtkJobMessage> start_rtk_job(GnssClient client, BaseStation base, std::vector<BaseStation> neighbours,
                                      RtkSession session) {
    auto [tx, rx] = make_channel<RtkJobMessage>();
    // Not joined and not cancellable: a run nobody waits for any more ends on
    // its own and its messages are dropped.
    std::thread([client = std::move(client), base = std::move(base), neighbours = std::move(neighbours), session,
                 tx = std::move(tx)]() mutable {
        // Wall-clock time is needed to compare with session dates; the steady clock used for the
        // timings has no calendar meaning.
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        auto r = rtk_download_and_solve(client, base, neighbours, session, tx, now);
        // Sent last on either path, so a receiver can stop at the first message that is not
        // Progress. The client, base, neighbours and sender were moved into the closure, so the
        // detached thread refers to nothing on the starter's stack.
        if (r)
            tx.send({RtkJobMessage::Kind::Done, {}, std::make_unique<RtkSolution>(std::move(r).value())});
        else
            tx.send({RtkJobMessage::Kind::Failed, r.error(), nullptr});
    }).detach();
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(rx);
}

} // namespace vorn::gnss
