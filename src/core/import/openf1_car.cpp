/*
 * Turns the OpenF1 service's rows for one driver into a dataset of channels, with laps if asked
 * for. The earliest readable date among the car and location rows becomes t0, and channel and lap
 * times are then seconds from it, so laps can only be built once the dataset has fixed t0 and the
 * recording's end. openf1_download_job runs that load driver by driver and sends each outcome
 * through a channel, closing with a done message.
 */
#include "core/import/openf1_car.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/import/cells.h"

namespace vorn {
namespace {

// On success `p` stands just past the digits. On failure `out` is untouched but `p` may have moved
// part of the way, so a caller has to give up rather than try another form from there.
bool read_fixed(const char*& p, const char* end, int digits, int& out) {
    if (end - p < digits) return false;
    int v = 0;
    for (int i = 0; i < digits; ++i, ++p) {
        // Going through unsigned lets one comparison reject both sides: '/' gives -1, which wraps
        // to a huge value above 9.
        const unsigned d = unsigned(*p - '0');
        if (d > 9) return false;
        v = v * 10 + int(d);
    }
    out = v;
    return true;
}

bool expect(const char*& p, const char* end, char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
}

std::optional<double> unix_seconds(std::string_view date) {
    const std::optional<std::int64_t> us = parse_rfc3339_micros(date);
    if (!us) return std::nullopt;
    // A present-day count of microseconds, about 1.7e15, is below 2^53 and converts exactly; the
    // seconds that result are spaced about 0.24 µs apart, so neighbouring microseconds stay
    // distinct.
    return double(*us) / 1'000'000.0;
}

struct ChannelSpec {
    const char* name;
    const char* unit;  // empty: no calibration
};

// Builds one channel from one optional field of the rows. Rows without a value or a readable date
// are skipped, so each channel gets its own time base, with `times` and `values` growing in pairs.
// Stamps 0.0, 0.2, 0.2, 0.1, 0.4 keep 0.0, 0.2, 0.4.
template <class Row>
void add_channel(std::vector<Channel>& out, const std::vector<Row>& rows, std::optional<double> Row::*field,
                 double t0, const ChannelSpec& spec) {
    std::vector<double> times, values;
    for (const Row& row : rows) {
        const std::optional<double>& v = row.*field;
        if (!v) continue;
        const std::optional<double> s = unix_seconds(row.date);
        if (!s) continue;
        const double t = *s - t0;
        // Repeated or backward stamps are dropped, not sorted: the service's order stands.
        if (!std::isfinite(t) || (!times.empty() && !(t > times.back()))) continue;
        times.push_back(t);
        values.push_back(*v);
    }
    // A field with no usable row adds no channel, so a channel in the list has at least one sample
    // and its last time can be read without a check.
    if (times.empty()) return;
    Channel ch;
    ch.name = spec.name;
    ch.values = std::move(values);
    ch.time = std::move(times);
    if (*spec.unit) ch.cal = ChannelCal{1.0, 0.0, spec.unit};
    out.push_back(std::move(ch));
}

// Doubles in their total order (-0 before +0), as a sortable integer.
std::int64_t total_order_key(double v) {
    const std::int64_t bits = std::bit_cast<std::int64_t>(v);
    // Negative doubles grow in magnitude as their lower bits grow, so those 63 bits are flipped to
    // reverse their order. -0 becomes -1, just below the 0 of +0.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

} // namespace

// Gives microseconds since the Unix epoch in UTC, or nothing unless the whole text matches. A zone
// is required, either Z or a signed hh:mm; a date without one is refused rather than taken as UTC.
std::optional<std::int64_t> parse_rfc3339_micros(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    int y, mo, d, h, mi, s;
    if (!read_fixed(p, end, 4, y) || !expect(p, end, '-') || !read_fixed(p, end, 2, mo) || !expect(p, end, '-') ||
        !read_fixed(p, end, 2, d))
        return std::nullopt;
    if (p == end || (*p != 'T' && *p != 't' && *p != ' ')) return std::nullopt;
    ++p;
    if (!read_fixed(p, end, 2, h) || !expect(p, end, ':') || !read_fixed(p, end, 2, mi) || !expect(p, end, ':') ||
        !read_fixed(p, end, 2, s))
        return std::nullopt;
    const std::optional<std::int64_t> micros_read = read_micro_fraction(p, end);
    if (!micros_read) return std::nullopt;
    const std::int64_t micros = *micros_read;
    int offset_min = 0;
    if (p < end && (*p == 'Z' || *p == 'z')) {
        ++p;
    } else if (p < end && (*p == '+' || *p == '-')) {
        const int sign = *p++ == '-' ? -1 : 1;
        int oh, om;
        if (!read_fixed(p, end, 2, oh) || !expect(p, end, ':') || !read_fixed(p, end, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset_min = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (p != end) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes kDays.
    if (mo < 1 || mo > 12 || d < 1) return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // A leap second (:60) lands on the next minute's :00.
    if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0) || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const std::int64_t days = days_from_civil(y, unsigned(mo), unsigned(d));
    // The offset is subtracted to get back to UTC: 01:30 at +01:00 on day 0 gives 90 - 60 = 30
    // minutes.
    const std::int64_t minutes = (days * 24 + h) * 60 + mi - offset_min;
    return minutes * 60'000'000 + std::int64_t(s) * 1'000'000 + micros;
}

// Both lists count towards the minimum, so no channel starts before 0. Unreadable dates are
// ignored, and `initial` comes back when no row is earlier.
double earliest_record_time(const std::vector<openf1::CarData>& car, const std::vector<openf1::LocRow>& loc,
                            double initial) {
    double t0 = initial;
    for (const openf1::CarData& r : car)
        if (const std::optional<double> s = unix_seconds(r.date)) t0 = std::min(t0, *s);
    for (const openf1::LocRow& r : loc)
        if (const std::optional<double> s = unix_seconds(r.date)) t0 = std::min(t0, *s);
    return t0;
}

Result<OpenF1Recording> openf1_to_dataset(const openf1::Session& session, const openf1::Driver& driver,
                                          const std::vector<openf1::CarData>& car,
                                          const std::vector<openf1::LocRow>& loc) {
    const double t0 = earliest_record_time(car, loc, std::numeric_limits<double>::infinity());
    // Infinity is still there only when no row had a readable date.
    if (!std::isfinite(t0))
        return fail("Aucune donnée horodatée pour ce pilote.", "No time-stamped data for this driver.");
    std::vector<Channel> channels;
    using C = openf1::CarData;
    using L = openf1::LocRow;
    // The units are what the program shows; "tr/min" stays in English too.
    add_channel(channels, car, &C::speed, t0, {"speed", "km/h"});
    add_channel(channels, car, &C::throttle, t0, {"throttle", "%"});
    add_channel(channels, car, &C::brake, t0, {"brake", "%"});
    add_channel(channels, car, &C::n_gear, t0, {"n_gear", ""});
    add_channel(channels, car, &C::rpm, t0, {"rpm", "tr/min"});
    add_channel(channels, car, &C::drs, t0, {"drs", ""});
    add_channel(channels, loc, &L::x, t0, {"pos_x", ""});
    add_channel(channels, loc, &L::y, t0, {"pos_y", ""});
    add_channel(channels, loc, &L::z, t0, {"pos_z", ""});
    if (channels.empty())
        return fail("Aucun canal exploitable pour ce pilote.", "No usable channel for this driver.");
    double span = 0.0;
    // Times within a channel strictly increase, so its last one is its greatest.
    for (const Channel& ch : channels) span = std::max(span, ch.time->back());
    OpenF1Recording out;
    out.t0 = t0;
    out.dataset.start_utc = t0;
    out.dataset.source = fmt::format("OpenF1:{}:{}", session.session_key, driver.driver_number);
    // The shared axis is just the two ends of the recording; samples keep their times in their
    // channels. The floor of one microsecond keeps the ends apart when every sample falls at 0.
    out.dataset.time = {0.0, std::max(span, 0.000001)};
    out.dataset.channels = std::move(channels);
    return out;
}

// A lap runs to the start of the next one; only the last uses its own duration, or failing that
// the recording's end. With starts -5, 85 and 172, a last duration of 90 and a recording of 300 s,
// the laps are 0 to 85, 85 to 172 and 172 to 262.
std::vector<Lap> openf1_laps(const std::vector<openf1::LapRow>& rows, double t0, double recording_end) {
    struct Item {
        std::int64_t number;
        double start;
        std::optional<double> duration;
    };
    std::vector<Item> items;
    for (const openf1::LapRow& r : rows) {
        if (!r.date_start) continue;
        const std::optional<double> s = unix_seconds(*r.date_start);
        if (!s || !std::isfinite(*s - t0)) continue;
        items.push_back({std::max<std::int64_t>(r.lap_number.value_or(0), 0), *s - t0, r.lap_duration});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return total_order_key(a.start) < total_order_key(b.start);
    });
    std::vector<Lap> laps;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        const double start = std::max(it.start, 0.0);
        // The duration counts from the unclamped start: a lone lap starting at -5 and lasting 90
        // ends at 85, not 90.
        double end = i + 1 < items.size() ? items[i + 1].start
                     : it.duration        ? it.start + *it.duration
                                          : recording_end;
        end = std::min(end, recording_end);
        // Drops laps that lie wholly outside the recording, and the earlier of two rows with the
        // same start, whose length is 0.
        if (!(end > start)) continue;
        // A missing, zero or negative number becomes 1, so lap numbers need not be unique.
        laps.push_back({std::uint64_t(std::max<std::int64_t>(it.number, 1)), start, end, false});
    }
    return laps;
}

std::string openf1_label(const openf1::Session& session, const openf1::Driver& driver) {
    const std::string car =
        driver.name_acronym.empty() ? fmt::format("#{}", driver.driver_number) : driver.name_acronym;
    return fmt::format("{} \u2014 {} {} {}", car, session.circuit_short_name, session.year, session.session_name);
}

// Any failed request ends the load with its error, and nothing partial is returned. Without
// positions `loc` stays empty, which simply leaves out the pos channels and their dates from t0.
Result<OpenF1DriverData> load_openf1_driver(const net::OpenF1Client& client, const openf1::Session& session,
                                            const openf1::Driver& driver, bool with_positions, bool with_laps) {
    const std::int64_t key = session.session_key, number = driver.driver_number;
    auto car = net::openf1_get_list(client, client.car_data_url(key, number), net::parse_openf1_car_data);
    if (!car) return car.error();
    std::vector<openf1::LocRow> loc;
    if (with_positions) {
        auto got = net::openf1_get_list(client, client.location_url(key, number), net::parse_openf1_locations);
        if (!got) return got.error();
        loc = std::move(got.value());
    }
    Result<OpenF1Recording> rec = openf1_to_dataset(session, driver, *car, loc);
    if (!rec) return rec.error();
    OpenF1DriverData out;
    if (with_laps) {
        auto rows = net::openf1_get_list(client, client.laps_url(key, number), net::parse_openf1_laps);
        if (!rows) return rows.error();
        // Has to come before the dataset is moved out below, since the laps are cut at the end of
        // its axis.
        out.laps = openf1_laps(*rows, rec->t0, rec->dataset.time.back());
    }
    out.dataset = std::move(rec->dataset);
    out.start_unix = rec->t0;
    out.label = openf1_label(session, driver);
    out.driver_name = driver.full_name;
    out.session_name = session.session_name;
    out.circuit = session.circuit_short_name;
    out.team_name = driver.team_name;
    out.session_date = session.date_start;
    return out;
}

// Sends one message per driver in list order, either the data or an error naming the car, and a
// failure does not stop the drivers after it. The done message follows the last driver, but is not
// sent when the receiver has gone.
void openf1_download_job(net::OpenF1Client client, openf1::Session session, std::vector<openf1::Driver> drivers,
                         bool with_positions, bool with_laps, Sender<F1DownloadMessage> tx) {
    for (const openf1::Driver& driver : drivers) {
        Result<OpenF1DriverData> car = load_openf1_driver(client, session, driver, with_positions, with_laps);
        F1DownloadMessage msg;
        if (car) {
            msg = std::make_unique<OpenF1DriverData>(std::move(car.value()));
        } else {
            msg = Msg{fmt::format("Voiture {} : {}", driver.name_acronym, car.error().fr),
                      fmt::format("Car {}: {}", driver.name_acronym, car.error().en)};
        }
        if (!tx.send(std::move(msg))) return;  // nobody listens any more
    }
    (void)tx.send(F1DownloadDone{});
}

} // namespace vorn
