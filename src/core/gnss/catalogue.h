#pragma once
// The public reference stations near a session, from three sources queried
// in turn: the EPN station-coordinate (SSC) file, the NOAA CORS feature
// service, and an NTRIP caster's sourcetable (real-time streams, listed for
// information only). Network calls block: worker threads only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/gnss/coords.h"
#include "core/gnss/fetch.h"

namespace vorn::gnss {

enum class BaseNetwork : std::uint8_t { EurefEpn = 0, NoaaCors = 1, Centipede = 2 };

// "EUREF/EPN", "NOAA CORS", "Centipede-RTK".
const char* network_name(BaseNetwork n);

struct BaseStation {
    std::optional<StationCoords> coords;  // EUREF/EPN stations only
    std::string id;                       // SSC name, lower-cased NOAA site id, or NTRIP mount point
    Msg info;                             // the table's info column
    double lat_deg = 0, lon_deg = 0;
    double distance_km = 0;               // from the session
    bool has_archive = false;             // observations can be downloaded
    BaseNetwork network = BaseNetwork::EurefEpn;
};

struct BaseCatalogue {
    std::vector<BaseStation> stations;  // nearest first, at most 12 with archives and 5 without
    std::vector<Msg> notes;             // one per source that failed or gave nothing
};

// The job's one message: the catalogue, or the text when no source answered.
using CatalogueMessage = std::variant<BaseCatalogue, Msg>;

// EPN station name → official coordinates (a later entry replaces an earlier one).
using EurefStationMap = std::map<std::string, StationCoords>;

// The SSC text: a position line (three numbers of norm in [6.2e6, 6.6e6) m
// after the name, the epoch "YY:DOY:SSSSS" last) stored only when the very
// next line holds a velocity (three numbers below 1 m/yr in fields 1-3).
EurefStationMap parse_ssc(std::string_view text);

// One archive station per map entry whose name may become a URL path.
std::vector<BaseStation> catalogue_to_base_list(const EurefStationMap& map);

// One page of the feature service's answer.
struct ArcgisPage {
    std::vector<BaseStation> stations;  // usable, not decommissioned
    std::size_t features = 0;           // elements of "features"
    bool exceeded = false;              // "exceededTransferLimit" is true
};
Result<ArcgisPage> parse_arcgis_page(std::string_view body);

// The caster's "STR;" lines with a position: streams, never archives.
std::vector<BaseStation> parse_sourcetable(std::string_view text);

// Great-circle distances from (lat0, lon0), nearest first (stable), then the
// first 12 stations with archives and the first 5 without.
std::vector<BaseStation> nearest_bases(std::vector<BaseStation> stations, double lat0, double lon0);

std::string ssc_url(const GnssHosts& h);
std::string arcgis_query_url(const GnssHosts& h, std::size_t offset);
std::string caster_url(const GnssHosts& h);

// The three sources, then the merge; fails only when none gives a station.
Result<BaseCatalogue> fetch_base_catalogue(const GnssClient& client, double lat, double lon);

// Runs fetch_base_catalogue on a thread of its own and sends its answer once.
Receiver<CatalogueMessage> start_catalogue_job(GnssClient client, double lat, double lon);

// Copies of the bases with archives whose id is not `id`, in list order: the
// neighbours a download falls back on when the chosen base has no data.
std::vector<BaseStation> flagged_base_entries(const std::vector<BaseStation>& bases, std::string_view id);
// The same list under the name the base tables of the windows use.
inline std::vector<BaseStation> flagged_base_entries_alt(const std::vector<BaseStation>& bases, std::string_view id) {
    return flagged_base_entries(bases, id);
}

// The chosen base, then the candidates with archives and another id, up to n in all.
std::vector<BaseStation> candidate_bases(const BaseStation& chosen, const std::vector<BaseStation>& candidates,
                                         std::size_t n);

} // namespace vorn::gnss
