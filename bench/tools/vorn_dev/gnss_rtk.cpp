// vorn_dev gnss bases / gnss rtk: the base-station catalogue and the
// base-error job against any server (--base-url points every host at it;
// HOME gives the download cache). Messages are English unless --lang fr.
//   gnss bases LAT LON --base-url URL   one "BASE network=euref|noaa|centipede id= km= archive=yes|no info="
//                                       per row, one "NOTE <text>" per note, or "ERR <text>" (exit 1)
//   gnss rtk --base-url URL --base NET:ID[:KM] [--neighbour NET:ID[:KM]]... --start ISO8601 --first S
//            --last S [--smoothing S] [--relative]
//                                       "PROGRESS <text>" per progress message, then "DONE base= network=
//                                       epochs= absolute=yes|no mean_e= mean_n= mean_u= std_e= std_n= std_u=",
//                                       "NOTE <text>" per note and "PHASES download_ms= decode_ms= parse_ms=
//                                       solve_ms= model_ms="; or "FAILED <text>" (exit 1)
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/i18n.h"
#include "common.h"
#include "core/gnss/catalogue.h"
#include "core/gnss/rinex_text.h"
#include "core/gnss/rtk_job.h"

namespace vorn::dev {
namespace {

// Gives the network word that read_base accepts, so a printed name can be passed back to --base.
// The switch has no default, and a value outside the three cases falls through to the empty
// string.
const char* short_network(gnss::BaseNetwork n) {
    switch (n) {
    case gnss::BaseNetwork::EurefEpn: return "euref";
    case gnss::BaseNetwork::NoaaCors: return "noaa";
    case gnss::BaseNetwork::Centipede: return "centipede";
    }
    return "";
}

// "NET:ID[:KM]" with NET one of euref, noaa, centipede.
std::optional<gnss::BaseStation> read_base(std::string_view text) {
    std::vector<std::string> p;
    std::size_t b = 0;
    // The loop runs one step past the last character so that the end of the text closes the final
    // piece just as a colon does. The end test comes first, which keeps text[i] in range.
    // "noaa:ABCD:12.5" gives "noaa", "ABCD" and "12.5"; an empty text gives one empty piece,
    // refused below.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == ':') {
            p.emplace_back(text.substr(b, i - b));
            b = i + 1;
        }
    // KM is optional, so two or three pieces are accepted. A colon can't be part of an ID: it
    // would make an extra piece, taken as KM or refused.
    if (p.size() < 2 || p.size() > 3 || p[1].empty()) return std::nullopt;
    gnss::BaseStation s;
    s.id = p[1];
    // Assumed for euref and noaa, since nothing is looked up here; the centipede branch turns it
    // off.
    s.has_archive = true;
    if (p[0] == "euref")
        s.network = gnss::BaseNetwork::EurefEpn;
    else if (p[0] == "noaa")
        s.network = gnss::BaseNetwork::NoaaCors;
    else if (p[0] == "centipede") {
        s.network = gnss::BaseNetwork::Centipede;
        s.has_archive = false;
    } else
        return std::nullopt;
    // Without KM, distance_km keeps the default of BaseStation.
    if (p.size() == 3) {
        const auto km = read_number(p[2]);
        if (!km) return std::nullopt;
        s.distance_km = *km;
    }
    return s;
}

// Starts the catalogue job and polls its channel every 5 ms until a message arrives or the channel
// ends. The answer is either a Msg, which is the failure text, or the catalogue itself.
int bases(const gnss::GnssClient& client, double lat, double lon) {
    auto rx = gnss::start_catalogue_job(client, lat, lon);
    gnss::CatalogueMessage m;
    RecvStatus st;
    while ((st = rx.try_recv(m)) == RecvStatus::Empty) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Empty was ruled out by the loop, so a status other than Value means that no message will
    // come and m holds no answer. The comma expression prints, then makes 1 the return value.
    if (st != RecvStatus::Value) return std::printf("ERR catalogue job ended without an answer\n"), 1;
    // The error alternative has to be tested first: std::get on the next line throws if the
    // message holds a Msg.
    if (const Msg* e = std::get_if<Msg>(&m)) return std::printf("ERR %s\n", e->text().c_str()), 1;
    const gnss::BaseCatalogue& cat = std::get<gnss::BaseCatalogue>(m);
    for (const gnss::BaseStation& b : cat.stations) print_base_row(b, false);
    for (const Msg& n : cat.notes) std::printf("NOTE %s\n", n.text().c_str());
    return 0;
}

// Polls the job until its closing message. Empty waits 5 ms and Progress prints a line, and both
// go round again; a disconnect, Failed or a solution ends the run with 1, 1 or 0.
int rtk(const gnss::GnssClient& client, const gnss::BaseStation& base, std::vector<gnss::BaseStation> neighbours,
        const gnss::RtkSession& session) {
    auto rx = gnss::start_rtk_job(client, base, std::move(neighbours), session);
    while (true) {
        gnss::RtkJobMessage m;
        const RecvStatus st = rx.try_recv(m);
        if (st == RecvStatus::Empty) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (st == RecvStatus::Disconnected) return std::printf("FAILED job ended without an answer\n"), 1;
        if (m.kind == gnss::RtkJobMessage::Kind::Progress) {
            std::printf("PROGRESS %s\n", m.text.text().c_str());
            continue;
        }
        if (m.kind == gnss::RtkJobMessage::Kind::Failed) return std::printf("FAILED %s\n", m.text.text().c_str()), 1;
        // Progress and Failed have already left this path, so what remains is the finished job,
        // whose solution must be set. The reference points into m, which lives for this turn of
        // the loop, so everything is printed before returning.
        const gnss::RtkSolution& s = *m.solution;
        // The short name, as --base takes it (the display name has a blank).
        const char* net = "";
        // The solution carries its network as display text, so the enum value is found by
        // comparing that text with network_name of the three networks. With no match, net stays
        // empty and the line shows "network=" with nothing after it.
        for (auto n : {gnss::BaseNetwork::EurefEpn, gnss::BaseNetwork::NoaaCors, gnss::BaseNetwork::Centipede})
            if (std::string_view(gnss::network_name(n)) == s.network) net = short_network(n);
        std::printf("DONE base=%s network=%s epochs=%llu absolute=%s mean_e=%.3f mean_n=%.3f mean_u=%.3f std_e=%.3f "
                    "std_n=%.3f std_u=%.3f\n",
                    s.base_id.c_str(), net, static_cast<unsigned long long>(s.epochs_kept),
                    s.absolute ? "yes" : "no", s.mean_e, s.mean_n, s.mean_u, s.std_e, s.std_n, s.std_u);
        for (const Msg& n : s.notes) std::printf("NOTE %s\n", n.text().c_str());
        std::printf("PHASES download_ms=%.1f decode_ms=%.1f parse_ms=%.1f solve_ms=%.1f model_ms=%.1f\n",
                    s.timings.download_ms, s.timings.decode_ms, s.timings.parse_ms, s.timings.solve_ms,
                    s.timings.model_ms);
        return 0;
    }
}

} // namespace

// Reads fields at fixed positions, as in "2024-03-10T12:00:00Z": year at 0, month at 5, day at 8,
// hour at 11, minute at 14, seconds from 17. The closing Z may be left out, and the result is the
// same.
std::optional<double> read_iso8601(std::string_view t) {
    if (t.ends_with("Z")) t.remove_suffix(1);
    // The length test must stay first, because it makes the indexes up to 16 valid. 19 is the
    // length of the form with whole seconds and no Z; a blank may stand in for the T.
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    const auto y = gnss::read_i64(t.substr(0, 4)), mo = gnss::read_i64(t.substr(5, 2)), d = gnss::read_i64(t.substr(8, 2));
    const auto h = gnss::read_i64(t.substr(11, 2)), mi = gnss::read_i64(t.substr(14, 2));
    // Takes the whole rest of the text, so seconds may have a fraction, such as "00.250".
    const auto s = gnss::read_decimal(t.substr(17));
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    return gnss::calendar_seconds(*y, *mo, *d, *h, *mi, *s);
}

// Also used by the window verb, which marks its chosen row; the catalogue listing passes false.
void print_base_row(const gnss::BaseStation& b, bool selected) {
    std::printf("BASE network=%s id=%s km=%.1f archive=%s info=%s%s\n", short_network(b.network), b.id.c_str(),
                b.distance_km, b.has_archive ? "yes" : "no", b.info.text().c_str(), selected ? " selected" : "");
}

// Reads all options first, then checks that the needed ones are there, and starts a job last.
// Options are tied to their verb, so --start after bases is refused as an unexpected argument.
int gnss_base_main(const std::string& verb, Args args) {
    gnss::GnssClient client;
    std::uint8_t lang = 1;
    std::vector<double> position;
    std::optional<gnss::BaseStation> base;
    std::vector<gnss::BaseStation> neighbours;
    std::optional<double> start, first, last;
    gnss::RtkSession session;
    bool base_url = false;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--lang") {
            const auto l = lang_value(args);
            if (!l) return usage("gnss --lang needs fr or en");
            lang = *l;
        } else if (a == "--base-url") {
            const auto v = args.value();
            if (!v) return usage("gnss --base-url needs a URL");
            const std::string u(*v);
            // All six host entries get the same address, so one server stands in for every
            // archive.
            client.hosts = {u, u, u, u, u, u};
            base_url = true;
        } else if (verb == "rtk" && (a == "--base" || a == "--neighbour")) {
            const auto v = args.value();
            const auto b = v ? read_base(*v) : std::nullopt;
            if (!b) return usage(fmt::format("gnss rtk {} needs NET:ID[:KM] (euref, noaa or centipede)", a));
            (a == "--base" ? (void)(base = *b) : neighbours.push_back(*b));
        } else if (verb == "rtk" && a == "--start") {
            const auto v = args.value();
            start = v ? read_iso8601(*v) : std::nullopt;
            if (!start) return usage("gnss rtk --start needs an ISO 8601 UTC time");
        } else if (verb == "rtk" && (a == "--first" || a == "--last" || a == "--smoothing")) {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n) return usage(fmt::format("gnss rtk {} needs seconds", a));
            if (a == "--first") first = *n;
            else if (a == "--last") last = *n;
            else session.smoothing_s = *n;
        } else if (verb == "rtk" && a == "--relative") {
            session.use_official = false;
        } else if (verb == "bases" && !a.starts_with("--") && position.size() < 2) {
            const auto n = read_number(a);
            if (!n) return usage("gnss bases needs LAT LON in degrees");
            position.push_back(*n);
        } else {
            return usage("gnss: unexpected argument " + std::string(a));
        }
    }
    // Checked before a job starts, so a run can't go on with the hosts the client was built with.
    if (!base_url) return usage("gnss " + verb + ": --base-url is needed");
    set_language(lang);
    if (verb == "bases") {
        if (position.size() != 2) return usage("gnss bases needs LAT LON in degrees");
        return bases(client, position[0], position[1]);
    }
    // These four are dereferenced below and must be set; neighbours may stay empty, and
    // --smoothing and --relative leave the session's defaults when absent.
    if (!base || !start || !first || !last) return usage("gnss rtk needs --base, --start, --first and --last");
    session.start_utc = *start;
    session.first_s = *first;
    session.last_s = *last;
    return rtk(client, *base, std::move(neighbours), session);
}

} // namespace vorn::dev
