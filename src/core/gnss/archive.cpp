/*
 * Inflates gzip data in memory, recognises compressed files by their first bytes, and builds the
 * names and addresses under which GNSS archives keep their files. A name is either computed in
 * full from station and date or, where part of it is not known, looked up in a directory listing
 * by its suffix. The address builders take the hosts as a parameter, so another set of servers can
 * be used without changing them. Day numbers count from 1.
 */
#include "core/gnss/archive.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <zlib.h>

#include "core/import/cells.h"

namespace vorn::gnss {
namespace {

Msg gzip_failure(const std::string& fr, const std::string& en) {
    return fail(fmt::format("gzip : {}", fr), fmt::format("gzip: {}", en));
}

std::string ascii_case(std::string_view s, bool upper) {
    std::string out(s);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}
std::string ascii_upper(std::string_view s) { return ascii_case(s, true); }
std::string ascii_lower(std::string_view s) { return ascii_case(s, false); }

// Owns the zlib state, so that each early return of the inflating loop releases it. The flag is
// set after a successful initialisation, because there is nothing to end before that.
struct Inflater {
    z_stream zs{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
};

} // namespace

// Inflates into one string that starts at a guessed size and doubles when full. The limit has to
// be at least 4095, since the first size is clamped between 4096 and one byte above the limit.
Result<std::string> gunzip_bytes(std::string_view bytes, std::uint64_t limit, bool* cut) {
    if (cut) *cut = false;
    Inflater inf;
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer and refuse a bare
    // zlib stream.
    if (inflateInit2(&inf.zs, 16 + MAX_WBITS) != Z_OK) return gzip_failure("initialisation", "initialisation");
    inf.ready = true;
    std::string out;
    // The trailer's size (modulo 4 GiB) is a good first guess, when deflate
    // could reach it at all (about 1,032 to 1) and the trailer is not garbage.
    std::uint64_t guess = std::uint64_t(bytes.size()) * 4;
    // A gzip member has at least a 10-byte header and an 8-byte trailer; anything shorter has no
    // size field to read.
    if (bytes.size() >= 18) {
        const auto* t = reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size() - 4);
        const std::uint64_t isize = t[0] | t[1] << 8 | t[2] << 16 | std::uint64_t(t[3]) << 24;
        // The spare byte keeps the buffer from being full when the stream ends, which could
        // otherwise cost a needless doubling.
        if (isize > 0 && isize <= std::uint64_t(bytes.size()) * 1032) guess = isize + 1;
    }
    // One byte above the limit is allowed on purpose: filling it is how data that is too long
    // shows itself.
    out.resize(std::size_t(std::clamp<std::uint64_t>(guess, 4096, limit + 1)));
    inf.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    std::size_t produced = 0;
    while (true) {
        if (produced == out.size()) {
            if (out.size() > limit)
                return gzip_failure(fmt::format("données décompressées au-delà de {} Mio", limit >> 20),
                                    fmt::format("inflated data beyond {} MiB", limit >> 20));
            out.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(out.size()) * 2, limit + 1)));
        }
        // zlib counts in 32-bit integers, so input and output are handed over in pieces of at most
        // 1 GiB. The input pointer is set once before the loop, as inflate moves it forward
        // itself.
        const uInt in_chunk = uInt(std::min<std::size_t>(in_left, 1u << 30));
        const uInt out_chunk = uInt(std::min<std::size_t>(out.size() - produced, 1u << 30));
        inf.zs.avail_in = in_chunk;
        inf.zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        inf.zs.avail_out = out_chunk;
        const int rc = inflate(&inf.zs, Z_NO_FLUSH);
        in_left -= in_chunk - inf.zs.avail_in;
        produced += out_chunk - inf.zs.avail_out;
        if (rc == Z_STREAM_END) break;
        // No input left while output room remains means the stream stopped early. Without the room
        // test, a buffer that is merely full would pass for a cut. Up to 10 bytes consumed is no
        // more than the fixed header, so there is nothing to keep.
        if (rc == Z_BUF_ERROR && in_left == 0 && inf.zs.avail_out > 0) {
            // A stream cut after its header keeps what inflated before the cut.
            if (!cut || inf.zs.total_in <= 10)
                return gzip_failure("fin de flux inattendue", "unexpected end of stream");
            *cut = true;
            break;
        }
        // A buffer error that gets here is no failure: the next pass grows the output or supplies
        // more input.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const std::string detail = inf.zs.msg ? inf.zs.msg : fmt::format("zlib {}", rc);
            return gzip_failure(detail, detail);
        }
    }
    // A stream can end just as it fills the extra byte, leaving the loop before the size test at
    // its top, so the limit is checked once more.
    if (produced > limit)
        return gzip_failure(fmt::format("données décompressées au-delà de {} Mio", limit >> 20),
                            fmt::format("inflated data beyond {} MiB", limit >> 20));
    out.resize(produced);
    return out;
}

Msg gzip_cut_note(std::string_view file) {
    return {fmt::format("Lecture partielle : {} est coupé, seul ce qui précède la coupure est lu.", file),
            fmt::format("Partial read: {} is cut short, only what comes before the cut is read.", file)};
}

std::optional<Msg> compressed_file_message(std::string_view b) {
    // Reading past the end gives 0, so a short or empty input matches none of the signatures.
    const auto at = [&](std::size_t i) { return i < b.size() ? std::uint8_t(b[i]) : 0u; };
    if (at(0) == 0x1f && at(1) == 0x9d)
        return fail("Fichier compressé Unix (.Z) : décompressez-le d'abord (gzip -d le lit), puis ouvrez le texte.",
                    "Unix compress file (.Z): decompress it first (gzip -d reads it), then open the text.");
    // The second pair of bytes, 5 and 6, is how an empty zip archive starts.
    if (at(0) == 'P' && at(1) == 'K' && ((at(2) == 3 && at(3) == 4) || (at(2) == 5 && at(3) == 6)))
        return fail("Archive zip : extrayez-en d'abord le fichier RINEX, puis ouvrez-le.",
                    "Zip archive: extract the RINEX file from it first, then open that.");
    if (is_gzip(b))
        return fail("Fichier gzip : à décompresser avant lecture.", "Gzip file: to be inflated before reading.");
    return std::nullopt;
}

GnssHosts default_gnss_hosts() {
    return {VORN_EUREF_HOST, VORN_CORS_HOST, VORN_COORDS_HOST, VORN_SSC_HOST, VORN_ARCGIS_BASE, VORN_CASTER_HOST};
}

std::string euref_daily_dir(const GnssHosts& h, int year, int doy) {
    return fmt::format("{}/root_ftp/EUREF/obs/{}/{:03}/", h.euref, year, doy);
}
std::string euref_hourly_dir(const GnssHosts& h, int doy, int hour) {
    return fmt::format("{}/root_ftp/EUREF/nrt/{:03}/{:02}/", h.euref, doy, hour);
}
// Year 2024 and day 7 give "_20240070000_01D_30S_MO.crx.gz"; the day is padded to three digits.
std::string euref_daily_suffix(int year, int doy) { return fmt::format("_{}{:03}0000_01D_30S_MO.crx.gz", year, doy); }
std::string euref_hourly_suffix(int year, int doy, int hour) {
    return fmt::format("_{}{:03}{:02}00_01H_30S_MO.crx.gz", year, doy, hour);
}
std::string brdc_file_name(std::string_view name, int year, int doy) {
    return fmt::format("{}_{}{:03}0000_01D_MN.rnx.gz", name, year, doy);
}
std::string brdc_url(const GnssHosts& h, int year, int doy, std::string_view file_name) {
    return fmt::format("{}/root_ftp/IGS/BRDC/{}/{:03}/{}", h.euref, year, doy, file_name);
}
// Station "ABCD", year 2024, day 7 and kind 'd' give "abcd0070.24d.gz".
std::string cors_file_name(std::string_view station, int year, int doy, char kind) {
    return fmt::format("{}{:03}0.{:02}{}.gz", ascii_lower(station), doy, year % 100, kind);
}
std::string cors_url(const GnssHosts& h, std::string_view station, int year, int doy, std::string_view file_name) {
    const std::string dir = fmt::format("/rinex/{}/{:03}/{}", year, doy, ascii_lower(station));
    return fmt::format("{}{}/{}", h.cors, dir, file_name);
}

// Searches for the suffix and checks the 11 characters before it: nine letters or digits, an
// underscore, then R or S. With "abcd" as the id, "ABCD00XYZ_R" plus the suffix is accepted. A
// candidate that fails moves the search on to the next place the suffix occurs.
std::optional<std::string> find_listing_file_name(std::string_view listing, std::string_view station_id,
                                                  std::string_view suffix) {
    // An id longer than the nine-character name cannot match, and an empty suffix would be found
    // at every position.
    if (station_id.size() > 9 || suffix.empty()) return std::nullopt;
    const std::string id = ascii_upper(station_id);
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (std::size_t b = listing.find(suffix); b != std::string_view::npos; b = listing.find(suffix, b + 1)) {
        if (b < 11) continue;
        const std::string_view cand = listing.substr(b - 11, 11);
        if (!std::all_of(cand.begin(), cand.begin() + 9, alnum)) continue;
        if (cand[9] != '_' || (cand[10] != 'R' && cand[10] != 'S')) continue;
        if (ascii_upper(cand.substr(0, id.size())) != id) continue;
        return std::string(cand) + std::string(suffix);
    }
    return std::nullopt;
}

bool is_day_over(int year, int doy, double now) {
    // Adding the day number to 1 January, without subtracting 1, gives the start of the following
    // day: day 1 leads to 2 January.
    const double next_day = double(days_from_civil(year, 1, 1) + doy) * 86400.0;
    return next_day < now;
}

bool is_day_over(int year, int doy) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return is_day_over(year, doy, std::chrono::duration<double>(now).count());
}

} // namespace vorn::gnss
