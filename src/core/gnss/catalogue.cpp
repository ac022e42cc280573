/*
 * Gathers GNSS base stations from the EUREF coordinate file, the NOAA CORS ArcGIS service and the
 * Centipede caster, and keeps those nearest a given position. Each source has its own parser, and
 * all of them end in the same station type. A source that fails leaves a note and the search goes
 * on; the whole search fails when no station is left. The job runs this on its own thread and
 * sends back one message. The last functions choose, from such a list, the stations to use besides
 * a chosen one.
 */
#include "core/gnss/catalogue.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <thread>

#include <fmt/format.h>

#include "core/gnss/rinex_text.h"
#include "core/gnss/spp.h"
#include "core/import/cells.h"
#include "core/json/buffered_value.h"
#include "core/text_case.h"

namespace vorn::gnss {
namespace {

// Runs of blanks count as one separator, so no field is empty. The views point into the line and
// last as long as its text.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t b = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > b) out.push_back(line.substr(b, i - b));
    }
    return out;
}

// "YY:DOY:SSSSS" → decimal year; 2010.0 when the first two parts are not numbers.
double ssc_epoch(std::string_view field) {
    const auto parts = split_at(field, ':');
    if (parts.size() < 2) return 2010.0;
    const auto year = read_decimal(parts[0]), day = read_decimal(parts[1]);
    if (!year || !day) return 2010.0;
    // Two-digit years below 80 belong to the 2000s, the others to the 1900s. "05:183:00000" gives
    // 2005 + 182 / 365.25, about 2005.498; the seconds are not used.
    return *year + (*year < 80 ? 2000 : 1900) + (*day - 1) / 365.25;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

Msg labelled(std::string_view label, const Msg& m) {
    return {fmt::format("{} : {}", label, m.fr), fmt::format("{} : {}", label, m.en)};
}
// For texts that exist in French alone: both languages get the same string.
Msg labelled_fr(std::string_view label, std::string_view fr) {
    const std::string t = fmt::format("{} : {}", label, fr);
    return {t, t};
}

} // namespace

const char* network_name(BaseNetwork n) {
    switch (n) {
    case BaseNetwork::EurefEpn: return "EUREF/EPN";
    case BaseNetwork::NoaaCors: return "NOAA CORS";
    case BaseNetwork::Centipede: return "Centipede-RTK";
    }
    return "";
}

// A station takes two lines, its position and then its velocity. The position waits in `pending`
// until the next line confirms it with a velocity, and only then enters the map. A position
// without a velocity right after it is therefore left out, and a later record of the same name
// replaces an earlier one.
EurefStationMap parse_ssc(std::string_view text) {
    struct Pending {
        std::string name;
        StationCoords c;
    };
    EurefStationMap map;
    std::optional<Pending> pending;
    LineCursor lines(text);
    std::string_view line;
    while (lines.next(line)) {
        const auto f = split_blanks(line);
        const std::size_t n = f.size();
        std::optional<std::size_t> at;
        // The columns before the coordinates vary, so the position is found by value: the first
        // three neighbouring numbers whose length is that of a point near the Earth's surface,
        // 6,200 to 6,600 km in metres. Starting at index 2 leaves room for the name before them,
        // and the last field, read as the epoch, may not be the only thing after a short line.
        if (n >= 8)
            for (std::size_t i = 2; i + 2 < n; ++i) {
                const auto x = read_decimal(f[i]), y = read_decimal(f[i + 1]), z = read_decimal(f[i + 2]);
                if (!x || !y || !z) continue;
                const double r = std::sqrt(*x * *x + *y * *y + *z * *z);
                if (r >= 6.2e6 && r < 6.6e6) {
                    at = i;
                    break;
                }
            }
        if (at) {
            // The field just before the coordinates is taken as the station name. With three
            // characters or fewer it is not, and the line is skipped.
            if (f[*at - 1].size() <= 3) continue;
            StationCoords c;
            c.x = *read_decimal(f[*at]);
            c.y = *read_decimal(f[*at + 1]);
            c.z = *read_decimal(f[*at + 2]);
            c.epoch = ssc_epoch(f[n - 1]);
            pending = Pending{std::string(f[*at - 1]), c};
            continue;
        }
        if (!pending) continue;
        std::vector<double> v;
        // Field 0 is passed over and the next three must all be numbers below 1 in size, which
        // tells a velocity line from other text.
        for (std::size_t k = 1; k <= 3 && k < n; ++k)
            if (auto d = read_decimal(f[k])) v.push_back(*d);
        if (v.size() == 3 && std::all_of(v.begin(), v.end(), [](double x) { return std::abs(x) < 1.0; })) {
            pending->c.vx = v[0];
            pending->c.vy = v[1];
            pending->c.vz = v[2];
            map[pending->name] = pending->c;
        }
        // Cleared whether or not the velocity was good, so that a line further down cannot be
        // paired with this position.
        pending.reset();
    }
    return map;
}

std::vector<BaseStation> catalogue_to_base_list(const EurefStationMap& map) {
    std::vector<BaseStation> out;
    for (const auto& [name, c] : map) {
        // The name becomes part of archive addresses and cache file names.
        if (!valid_station_id(name)) continue;
        BaseStation b;
        b.coords = c;
        b.id = name;
        b.info = {"30 s", "30 s"};
        // The conversion gives radians, while a base station holds degrees.
        const Geodetic g = ecef_to_geodetic(c.x, c.y, c.z);
        b.lat_deg = g.lat * 57.29577951308232;
        b.lon_deg = g.lon * 57.29577951308232;
        b.has_archive = true;
        b.network = BaseNetwork::EurefEpn;
        out.push_back(std::move(b));
    }
    return out;
}

// Invalid JSON is an error, but a document without a feature list gives an empty page. Rows
// lacking a text id, a latitude or a longitude are skipped one by one and do not spoil the page.
Result<ArcgisPage> parse_arcgis_page(std::string_view body) {
    auto parsed = json::value_from_bytes(body);
    if (!parsed) {
        const std::string t = fmt::format("JSON ArcGIS : {}", parsed.error().text());
        return fail(t, t);
    }
    const json::BufferedValue& root = parsed.value();
    ArcgisPage page;
    if (const json::BufferedValue* more = root.find("exceededTransferLimit")) {
        const bool* b = std::get_if<bool>(&more->node);
        page.exceeded = b && *b;
    }
    const json::BufferedValue* features = root.find("features");
    const json::BufferedValue::Array* list = features ? features->array() : nullptr;
    if (!list) return page;
    // Counts the rows received, including those skipped below, because the caller moves its offset
    // by this number. With the count of stations kept instead, the next request would ask for some
    // rows again.
    page.features = list->size();
    for (const json::BufferedValue& f : *list) {
        const json::BufferedValue* attr = f.find("attributes");
        if (!attr) continue;
        const json::BufferedValue* site = attr->find("SITEID");
        const json::BufferedValue* lat = attr->find("LAT");
        const json::BufferedValue* lon = attr->find("LON");
        const std::string* id = site ? site->text() : nullptr;
        const auto la = lat ? lat->number() : std::nullopt;
        const auto lo = lon ? lon->number() : std::nullopt;
        if (!id || !la || !lo) continue;
        const json::BufferedValue* status = attr->find("STATUS");
        const std::string* st = status ? status->text() : nullptr;
        // Part of the word is enough, so "Decommissioned" is caught in any case. A row without a
        // status text is kept, with an empty info message.
        if (st && ascii_lower(*st).find("decommission") != std::string::npos) continue;
        // The id becomes part of archive addresses and cache file names.
        if (!valid_station_id(*id)) continue;
        BaseStation b;
        b.id = ascii_lower(*id);
        b.info = st ? Msg{*st, *st} : Msg{};
        b.lat_deg = *la;
        b.lon_deg = *lo;
        b.has_archive = true;
        b.network = BaseNetwork::NoaaCors;
        page.stations.push_back(std::move(b));
    }
    return page;
}

// Reads the stream lines of an NTRIP source table: field 1 is the mount point, fields 9 and 10 its
// latitude and longitude. Other lines, and streams with an unreadable position or one of exactly
// 0, 0, are left out.
std::vector<BaseStation> parse_sourcetable(std::string_view text) {
    std::vector<BaseStation> out;
    LineCursor lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (line.size() < 4 || !line.starts_with("STR;")) continue;
        const auto f = split_at(line, ';');
        if (f.size() < 11) continue;
        const auto lat = read_decimal(trim(f[9])), lon = read_decimal(trim(f[10]));
        if (!lat || !lon || (*lat == 0.0 && *lon == 0.0)) continue;
        BaseStation b;
        b.id = std::string(f[1]);
        b.info = {"temps réel (NTRIP) seulement", "real-time (NTRIP) only"};
        b.lat_deg = *lat;
        b.lon_deg = *lon;
        b.has_archive = false;
        b.network = BaseNetwork::Centipede;
        out.push_back(std::move(b));
    }
    return out;
}

// Distances follow the haversine formula on a sphere, 12742 being the Earth's mean diameter in
// kilometres. One degree along a meridian comes to about 111.2 km.
std::vector<BaseStation> nearest_bases(std::vector<BaseStation> stations, double lat0, double lon0) {
    constexpr double kRad = 0.017453292519943295;
    for (BaseStation& b : stations) {
        const double dphi = (b.lat_deg - lat0) * kRad, dlam = (b.lon_deg - lon0) * kRad;
        const double s = std::sin(dphi / 2) * std::sin(dphi / 2) +
                         std::cos(lat0 * kRad) * std::cos(b.lat_deg * kRad) * std::sin(dlam / 2) * std::sin(dlam / 2);
        b.distance_km = 12742.0 * std::asin(std::sqrt(s));
    }
    std::stable_sort(stations.begin(), stations.end(), [](const BaseStation& a, const BaseStation& b) {
        // A total order even when a distance is NaN; a plain less-than would then break what the
        // sort requires of its comparison.
        return std::strong_order(a.distance_km, b.distance_km) < 0;
    });
    std::vector<BaseStation> kept;
    std::size_t archives = 0, streams = 0;
    for (BaseStation& b : stations) {
        // Stations with an archive and live streams have separate quotas, 12 and 5, so many close
        // streams cannot push out the archives. A sixth stream is passed over while a more distant
        // archive station can still be kept. The result stays in order of distance.
        std::size_t& count = b.has_archive ? archives : streams;
        if (count >= (b.has_archive ? 12u : 5u)) continue;
        ++count;
        kept.push_back(std::move(b));
    }
    return kept;
}

std::string ssc_url(const GnssHosts& h) { return h.ssc + "/pub/station/coord/EPN/EPN_A_IGS14.SSC"; }

std::string arcgis_query_url(const GnssHosts& h, std::size_t offset) {
    // The encoded condition is 1=1, which selects every row; the offset tells the service how many
    // rows to pass over.
    return fmt::format("{}/arcgis/rest/services/NOAA_CORS_Network_Test/FeatureServer/0/query"
                       "?where=1%3D1&outFields=SITEID,LAT,LON,STATUS&returnGeometry=false&resultOffset={}&f=json",
                       h.arcgis, offset);
}

std::string caster_url(const GnssHosts& h) { return h.caster + "/"; }

Result<BaseCatalogue> fetch_base_catalogue(const GnssClient& client, double lat, double lon) {
    BaseCatalogue cat;
    std::vector<BaseStation> stations;

    if (auto r = http_get_retry(client, ssc_url(client.hosts)); !r) {
        cat.notes.push_back(labelled("EUREF", r.error()));
    } else if (r->not_found) {
        cat.notes.push_back(labelled("EUREF", {"fichier SSC introuvable", "SSC file not found"}));
    } else {
        const EurefStationMap map = parse_ssc(lossy_utf8(r->body));
        // An empty map adds a note and nothing else; the loop below then has no station to add.
        if (map.empty()) cat.notes.push_back(labelled("EUREF", {"SSC EPN illisible.", "Unreadable EPN SSC."}));
        for (BaseStation& b : catalogue_to_base_list(map)) stations.push_back(std::move(b));
    }

    std::vector<BaseStation> noaa;
    std::optional<Msg> noaa_note;
    // Asks for page after page, moving the offset by the rows received. It stops when the service
    // no longer reports more rows, when a page is empty, since the offset would then stay the same
    // for ever, or once the offset passes 20000.
    for (std::size_t offset = 0;;) {
        auto r = http_get_retry(client, arcgis_query_url(client.hosts, offset));
        // A failed request, a missing service and an unreadable body all become one failed page,
        // so a single branch below handles them.
        Result<ArcgisPage> page = !r              ? Result<ArcgisPage>(r.error())
                                  : r->not_found ? Result<ArcgisPage>(Msg{"service ArcGIS introuvable",
                                                                         "service ArcGIS introuvable"})
                                                 : parse_arcgis_page(r->body);
        if (!page) {
            // A page lost in the middle leaves an incomplete list: none of it is shown.
            noaa.clear();
            noaa_note = page.error();
            break;
        }
        for (BaseStation& b : page->stations) noaa.push_back(std::move(b));
        offset += page->features;
        if (!(page->exceeded && page->features > 0 && offset <= 20000)) break;
    }
    if (noaa_note)
        cat.notes.push_back(labelled("NOAA CORS", *noaa_note));
    else if (noaa.empty())
        cat.notes.push_back(labelled_fr("NOAA CORS", "catalogue vide."));
    for (BaseStation& b : noaa) stations.push_back(std::move(b));

    if (auto r = http_get_retry(client, caster_url(client.hosts), true); !r) {
        cat.notes.push_back(labelled("Centipede", r.error()));
    } else if (r->not_found) {
        cat.notes.push_back(labelled_fr("Centipede", "caster injoignable"));
    } else {
        auto streams = parse_sourcetable(lossy_utf8(r->body));
        if (streams.empty()) cat.notes.push_back(labelled_fr("Centipede", "sourcetable vide."));
        for (BaseStation& b : streams) stations.push_back(std::move(b));
    }

    // With nothing to show, the notes of the sources become the error text: a space before the
    // first and a dash between the others. When at least one station was found, they travel with
    // the catalogue instead.
    if (stations.empty()) {
        Msg m{"Aucun catalogue de bases accessible.", "No base catalogue reachable."};
        for (std::size_t i = 0; i < cat.notes.size(); ++i) {
            m.fr += (i == 0 ? " " : " — ") + cat.notes[i].fr;
            m.en += (i == 0 ? " " : " — ") + cat.notes[i].en;
        }
        return m;
    }
    cat.stations = nearest_bases(std::move(stations), lat, lon);
    return cat;
}

// The thread owns its copies of the client and the position and its end of the channel, so it
// depends on nothing the caller may destroy. The receiver gets either a catalogue or the error
// message.
Receiver<CatalogueMessage> start_catalogue_job(GnssClient client, double lat, double lon) {
    auto [tx, rx] = make_channel<CatalogueMessage>();
    // Not joined: a search the window no longer waits for ends on its own
    // and its answer is dropped.
    std::thread([client = std::move(client), lat, lon, tx = std::move(tx)]() mutable {
        auto r = fetch_base_catalogue(client, lat, lon);
        if (r)
            tx.send(CatalogueMessage(std::move(r).value()));
        else
            tx.send(CatalogueMessage(r.error()));
    }).detach();
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(rx);
}

// The chosen station comes first and counts towards `n`, whether or not it has an archive. The
// others follow in the order of the candidates, so a list sorted by distance yields the nearest:
// `n` = 3 gives the chosen one and up to two more.
std::vector<BaseStation> candidate_bases(const BaseStation& chosen, const std::vector<BaseStation>& candidates,
                                         std::size_t n) {
    std::vector<BaseStation> out;
    if (n == 0) return out;
    out.push_back(chosen);
    for (BaseStation& b : flagged_base_entries(candidates, chosen.id)) {
        if (out.size() >= n) break;
        out.push_back(std::move(b));
    }
    return out;
}

// Keeps the order of the input and leaves out live streams, as well as any entry with the given
// id, so that the chosen station is not listed twice.
std::vector<BaseStation> flagged_base_entries(const std::vector<BaseStation>& bases, std::string_view id) {
    std::vector<BaseStation> out;
    for (const BaseStation& b : bases)
        if (b.has_archive && b.id != id) out.push_back(b);
    return out;
}

} // namespace vorn::gnss
