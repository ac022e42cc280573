// vorn_dev gnss VERB FILE …: the GNSS file readers, timed. FILE may be gzip
// (inflated first); Compact RINEX is known by its first line. Messages are
// English unless --lang fr; a failure prints "ERR <text>" and exits 1.
//   gnss crx2rnx FILE                  the RINEX text on stdout; on stderr
//                                      "CRX version= epochs= in_bytes= out_bytes= inflate_ms= decode_ms="
//   gnss obs FILE [--from T] [--to T]  "OBS version= epochs= sats= p2= p1_sum= p12_max= approx= first_t= last_t= ms="
//                                      (T in GPS seconds since 1970), then "NOTE <text>" for what a damaged
//                                      file lost (crx2rnx and spp print the same lines last, crx2rnx on stderr)
//   gnss nav FILE                      "NAV version= sats= ephemerides="
//   gnss get URL [--cache NAME]        "GOT bytes= requests= cached=yes|no", "NOTFOUND requests=" (through the
//                                      download cache of HOME with --cache; a NAME ending ".gz" is inflated)
//   gnss coords ID --base-url URL      "COORDS x= y= z= vx= vy= vz= epoch="
//   gnss spp OBS NAV [--init X,Y,Z]    one "FIX t= x= y= z= sats= rms=" per solved epoch, then
//                                      "OK fixes= epochs= inflate_ms= read_ms= solve_ms=" (from --init, else the
//                                      header's approximate position); no epoch solved: "ERR <why>", exit 1
// --base-url URL points every archive address at URL.
// in_bytes counts the Compact RINEX text (after inflation), out_bytes the RINEX text.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "base/i18n.h"
#include "common.h"
#include "core/gnss/archive.h"
#include "core/gnss/crinex.h"
#include "core/gnss/fetch.h"
#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_obs.h"
#include "core/gnss/rinex_text.h"
#include "core/gnss/spp.h"
#include "core/import/cells.h"
#include "core/io/atomic_file.h"

namespace vorn::dev {
namespace {

using Clock = std::chrono::steady_clock;

struct Loaded {
    std::string text;  // the file as text, inflated when it was gzip
    double inflate_ms = 0;
    std::string name;  // the file's name, for the notes
    bool cut = false;  // a gzip file cut short: only what inflated before the cut
};

Result<Loaded> load(const std::string& path) {
    auto bytes = read_file_text(path);
    if (!bytes) return bytes.error();
    Loaded l;
    l.name = std::filesystem::path(path).filename().string();
    if (gnss::is_gzip(bytes.value())) {
        const auto t0 = Clock::now();
        auto inflated = gnss::gunzip_bytes(bytes.value(), gnss::kGunzipLimit, &l.cut);
        l.inflate_ms = ms_since(t0);
        if (!inflated) return inflated.error();
        l.text = lossy_utf8(inflated.value());
    } else if (auto packed = gnss::compressed_file_message(bytes.value())) {
        return *packed;
    } else {
        l.text = lossy_utf8(bytes.value());
    }
    return l;
}

struct Decoded {
    std::string text;
    int generation = 0;
    gnss::CrinexStats stats;
};

// What a damaged file lost, as the program says it.
void print_note(std::FILE* to, const std::optional<Msg>& note) {
    if (note) std::fprintf(to, "NOTE %s\n", note->text().c_str());
}

std::optional<Msg> cut_note(const Loaded& in) {
    return in.cut ? std::optional<Msg>(gnss::gzip_cut_note(in.name)) : std::nullopt;
}

Result<Decoded> decode(std::string_view crx) {
    Decoded d;
    const double v = gnss::crinex_version(crx);
    d.generation = v >= 1 && v < 2 ? 1 : 3;
    auto r = d.generation == 1 ? gnss::decode_crinex_v1(crx, &d.stats) : gnss::decode_crinex_v3(crx, &d.stats);
    if (!r) return r.error();
    d.text = std::move(r).value();
    return d;
}

std::string fixed3(std::optional<double> v) { return v ? fmt::format("{:.3f}", *v) : "none"; }

int crx2rnx(const Loaded& in) {
    const auto t0 = Clock::now();
    auto d = decode(in.text);
    const double decode_ms = ms_since(t0);
    if (!d) return error(d.error().text());
    std::fwrite(d->text.data(), 1, d->text.size(), stdout);
    std::fprintf(stderr, "CRX version=%d epochs=%zu in_bytes=%zu out_bytes=%zu inflate_ms=%.1f decode_ms=%.1f\n",
                 d->generation, d->stats.epochs, in.text.size(), d->text.size(), in.inflate_ms, decode_ms);
    print_note(stderr, cut_note(in));
    print_note(stderr, gnss::crinex_damage_note(d->stats, in.name));
    return 0;
}

int obs(const Loaded& in, double from, double to) {
    std::string decoded;
    std::string_view text = in.text;
    std::optional<Msg> crx_note;
    if (gnss::is_compact_rinex(text)) {
        auto d = decode(text);
        if (!d) return error(d.error().text());
        crx_note = gnss::crinex_damage_note(d->stats, in.name);
        decoded = std::move(d->text);
        text = decoded;
    }
    const auto t0 = Clock::now();
    auto r = gnss::parse_rinex_obs(text, from, to);
    const double ms = ms_since(t0);
    if (!r) return error(r.error().text());
    std::size_t sats = 0, p2 = 0;
    double p1_sum = 0;
    std::optional<double> p12_max;
    for (const gnss::ObsEpoch& e : r->epochs)
        for (const gnss::SatObs& s : e.sats) {
            ++sats;
            p1_sum += s.p1;
            if (!s.p2) continue;
            ++p2;
            p12_max = std::max(p12_max.value_or(0.0), std::abs(s.p1 - *s.p2));
        }
    const std::string approx =
        r->approx ? fmt::format("{:.4f},{:.4f},{:.4f}", (*r->approx)[0], (*r->approx)[1], (*r->approx)[2]) : "none";
    std::optional<double> first, last;
    if (!r->epochs.empty()) {
        first = r->epochs.front().t;
        last = r->epochs.back().t;
    }
    std::printf("OBS version=%s epochs=%zu sats=%zu p2=%zu p1_sum=%.3f p12_max=%s approx=%s first_t=%s last_t=%s ms=%.1f\n",
                gnss::shortest_number(gnss::rinex_header_version(text)).c_str(), r->epochs.size(), sats, p2, p1_sum,
                fixed3(p12_max).c_str(), approx.c_str(), fixed3(first).c_str(), fixed3(last).c_str(), ms);
    print_note(stdout, cut_note(in));
    print_note(stdout, crx_note);
    print_note(stdout, gnss::obs_damage_note(r->damage));
    return 0;
}

int nav(const Loaded& in) {
    auto r = gnss::parse_rinex_nav(in.text);
    if (!r) return error(r.error().text());
    std::size_t count = 0;
    for (const auto& [prn, list] : r.value()) count += list.size();
    std::printf("NAV version=%s sats=%zu ephemerides=%zu\n",
                gnss::shortest_number(gnss::rinex_header_version(in.text)).c_str(), r->size(), count);
    return 0;
}

int get(const gnss::GnssClient& client, const std::string& url, const std::optional<std::string>& cache) {
    auto r = cache ? gnss::fetch_rinex_cached(client, true, url, *cache) : gnss::http_get_retry(client, url);
    if (!r) return error(r.error().text());
    if (r->not_found) {
        std::printf("NOTFOUND requests=%d\n", r->requests);
        return 0;
    }
    std::size_t bytes = r->body.size();
    if (cache && cache->ends_with(".gz")) {
        auto inflated = gnss::gunzip_bytes(r->body);
        if (!inflated) return error(inflated.error().text());
        bytes = inflated->size();
    }
    std::printf("GOT bytes=%zu requests=%d cached=%s\n", bytes, r->requests, r->requests == 0 ? "yes" : "no");
    return 0;
}

int coords(const gnss::GnssClient& client, const std::string& id) {
    auto r = gnss::fetch_official_coordinates(client, id);
    if (!r) return error(r.error().text());
    std::printf("COORDS x=%.4f y=%.4f z=%.4f vx=%.4f vy=%.4f vz=%.4f epoch=%s\n", r->x, r->y, r->z, r->vx, r->vy, r->vz,
                gnss::shortest_number(r->epoch).c_str());
    return 0;
}

int spp(const std::string& obs_path, const std::string& nav_path, const std::optional<std::array<double, 3>>& init) {
    auto obs_in = load(obs_path);
    if (!obs_in) return error(obs_in.error().text());
    auto nav_in = load(nav_path);
    if (!nav_in) return error(nav_in.error().text());
    auto t0 = Clock::now();
    std::string decoded;
    std::string_view text = obs_in->text;
    std::optional<Msg> crx_note;
    if (gnss::is_compact_rinex(text)) {
        auto d = decode(text);
        if (!d) return error(d.error().text());
        crx_note = gnss::crinex_damage_note(d->stats, obs_in->name);
        decoded = std::move(d->text);
        text = decoded;
    }
    auto obs = gnss::parse_rinex_obs(text, -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity());
    if (!obs) return error(obs.error().text());
    auto table = gnss::parse_rinex_nav(nav_in->text);
    if (!table) return error(table.error().text());
    const double read_ms = ms_since(t0);
    const auto start = init ? init : obs->approx;
    if (!start) return error(tr("Position approchée de la base introuvable.", "No approximate base position available."));
    t0 = Clock::now();
    const std::vector<gnss::SppFix> fixes = gnss::solve_spp(obs->epochs, table.value(), *start);
    const double solve_ms = ms_since(t0);
    // A run that solves nothing is a failure, whatever the reason.
    if (fixes.empty()) return error(gnss::spp_no_fix_reason(obs->epochs, table.value()).text());
    for (const gnss::SppFix& f : fixes)
        std::printf("FIX t=%.3f x=%.4f y=%.4f z=%.4f sats=%llu rms=%.3f\n", f.t, f.x, f.y, f.z,
                    static_cast<unsigned long long>(f.sats), f.rms);
    std::printf("OK fixes=%zu epochs=%zu inflate_ms=%.1f read_ms=%.1f solve_ms=%.1f\n", fixes.size(),
                obs->epochs.size(), obs_in->inflate_ms + nav_in->inflate_ms, read_ms, solve_ms);
    print_note(stdout, cut_note(*obs_in));
    print_note(stdout, crx_note);
    print_note(stdout, gnss::obs_damage_note(obs->damage));
    return 0;
}

} // namespace

int gnss_main(Args args) {
    if (args.done()) return usage("gnss: a verb is needed (crx2rnx, obs, nav, get, coords, spp, bases, rtk)");
    const std::string verb(args.next());
    if (verb == "bases" || verb == "rtk") return gnss_base_main(verb, args);
    if (verb == "apply") return gnss_apply_main(args);
    if (verb == "window") return gnss_window_main(args);
    if (verb == "archive") return gnss_archive_main();
    if (verb != "crx2rnx" && verb != "obs" && verb != "nav" && verb != "get" && verb != "coords" && verb != "spp")
        return usage("gnss: unknown verb " + verb);
    std::optional<std::string> file, file2, cache;
    std::optional<std::array<double, 3>> init;
    gnss::GnssClient client;
    std::uint8_t lang = 1;
    double from = -std::numeric_limits<double>::infinity(), to = std::numeric_limits<double>::infinity();
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--lang") {
            const auto l = lang_value(args);
            if (!l) return usage("gnss --lang needs fr or en");
            lang = *l;
        } else if (verb == "obs" && (a == "--from" || a == "--to")) {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n) return usage(fmt::format("gnss obs {} needs a time in GPS seconds", a));
            (a == "--from" ? from : to) = *n;
        } else if (a == "--base-url") {
            const auto v = args.value();
            if (!v) return usage("gnss --base-url needs a URL");
            client.hosts = {std::string(*v), std::string(*v), std::string(*v), std::string(*v), std::string(*v), std::string(*v)};
        } else if (verb == "get" && a == "--cache") {
            const auto v = args.value();
            if (!v) return usage("gnss get --cache needs a file name");
            cache = std::string(*v);
        } else if (verb == "spp" && a == "--init") {
            const auto v = args.value();
            const auto xyz = v ? read_number_list(*v) : std::nullopt;
            if (!xyz || xyz->size() != 3) return usage("gnss spp --init needs X,Y,Z in metres");
            init = std::array<double, 3>{(*xyz)[0], (*xyz)[1], (*xyz)[2]};
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else if (verb == "spp" && !a.starts_with("--") && !file2) {
            file2 = std::string(a);
        } else {
            return usage("gnss: unexpected argument " + std::string(a));
        }
    }
    if (!file) return usage("gnss " + verb + ": FILE is needed");
    if (verb == "spp" && !file2) return usage("gnss spp: OBS and NAV are needed");
    set_language(lang);
    if (verb == "spp") return spp(*file, *file2, init);
    if (verb == "get") return get(client, *file, cache);
    if (verb == "coords") return coords(client, *file);
    auto in = load(*file);
    if (!in) return error(in.error().text());
    if (verb == "crx2rnx") return crx2rnx(in.value());
    if (verb == "obs") return obs(in.value(), from, to);
    return nav(in.value());
}

} // namespace vorn::dev
