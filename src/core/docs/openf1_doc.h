#pragma once
// The answers of the OpenF1 timing service: each one JSON array of records,
// read from the bytes received (or taken back from the download's cache).
// Read only; dates stay text, the download turns them into times. No range
// is checked: keys, car numbers and channel values are taken as they come.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_schema.h"

namespace vorn::openf1 {

struct Meeting {
    std::int64_t meeting_key = 0;
    std::string meeting_name;
    std::string circuit_short_name;
    std::string country_name;
    std::string date_start;
};

struct Session {
    std::int64_t session_key = 0;
    std::string session_name;
    std::string session_type;
    std::string circuit_short_name;
    std::string country_name;
    std::string date_start;
    std::int64_t year = 0;
};

struct Driver {
    std::int64_t driver_number = 0;
    std::string full_name;
    std::string name_acronym;
    std::string team_name;
    std::string team_colour;
};

// One sample of the car's channels; a channel the service left out or sent
// as null has no value.
struct CarData {
    std::string date;
    std::optional<double> speed{};
    std::optional<double> throttle{};
    std::optional<double> brake{};
    std::optional<double> drs{};
    std::optional<double> n_gear{};
    std::optional<double> rpm{};
};

struct LocRow {
    std::string date;
    std::optional<double> x{};
    std::optional<double> y{};
    std::optional<double> z{};
};

struct LapRow {
    std::optional<std::int64_t> lap_number;
    std::optional<double> lap_duration;  // s
    std::optional<std::string> date_start;
};

inline const auto& json_schema(json::Tag<Meeting>) {
    static const auto s = json::record<Meeting>("Meeting",  //
        json::required("meeting_key", &Meeting::meeting_key),
        json::field("meeting_name", &Meeting::meeting_name),
        json::field("circuit_short_name", &Meeting::circuit_short_name),
        json::field("country_name", &Meeting::country_name),
        json::field("date_start", &Meeting::date_start));
    return s;
}

inline const auto& json_schema(json::Tag<Session>) {
    static const auto s = json::record<Session>("Session",  //
        json::required("session_key", &Session::session_key),
        json::field("session_name", &Session::session_name),
        json::field("session_type", &Session::session_type),
        json::field("circuit_short_name", &Session::circuit_short_name),
        json::field("country_name", &Session::country_name),
        json::field("date_start", &Session::date_start),
        json::field("year", &Session::year));
    return s;
}

inline const auto& json_schema(json::Tag<Driver>) {
    static const auto s = json::record<Driver>("Driver",  //
        json::required("driver_number", &Driver::driver_number),
        json::field("full_name", &Driver::full_name),
        json::field("name_acronym", &Driver::name_acronym),
        json::field("team_name", &Driver::team_name),
        json::field("team_colour", &Driver::team_colour));
    return s;
}

inline const auto& json_schema(json::Tag<CarData>) {
    static const auto s = json::record<CarData>("CarData",  //
        json::required("date", &CarData::date),
        json::field("speed", &CarData::speed),
        json::field("throttle", &CarData::throttle),
        json::field("brake", &CarData::brake),
        json::field("drs", &CarData::drs),
        json::field("n_gear", &CarData::n_gear),
        json::field("rpm", &CarData::rpm));
    return s;
}

inline const auto& json_schema(json::Tag<LocRow>) {
    static const auto s = json::record<LocRow>("LocRow",  //
        json::required("date", &LocRow::date),
        json::field("x", &LocRow::x),
        json::field("y", &LocRow::y),
        json::field("z", &LocRow::z));
    return s;
}

inline const auto& json_schema(json::Tag<LapRow>) {
    static const auto s = json::record<LapRow>("LapRow",  //
        json::field("lap_number", &LapRow::lap_number),
        json::field("lap_duration", &LapRow::lap_duration),
        json::field("date_start", &LapRow::date_start));
    return s;
}

// One whole answer: a JSON array of records and nothing after it. One bad
// record fails the answer; the caller shows "Réponse OpenF1 illisible : {}".
inline json::Parsed<std::vector<Meeting>> deserialize_openf1_meetings(std::string_view bytes) {
    return json::from_bytes<std::vector<Meeting>>(bytes);
}
inline json::Parsed<std::vector<Session>> deserialize_openf1_sessions(std::string_view bytes) {
    return json::from_bytes<std::vector<Session>>(bytes);
}
inline json::Parsed<std::vector<Driver>> deserialize_openf1_drivers(std::string_view bytes) {
    return json::from_bytes<std::vector<Driver>>(bytes);
}
inline json::Parsed<std::vector<CarData>> deserialize_openf1_car_data(std::string_view bytes) {
    return json::from_bytes<std::vector<CarData>>(bytes);
}
inline json::Parsed<std::vector<LocRow>> deserialize_openf1_locations(std::string_view bytes) {
    return json::from_bytes<std::vector<LocRow>>(bytes);
}
inline json::Parsed<std::vector<LapRow>> deserialize_openf1_laps(std::string_view bytes) {
    return json::from_bytes<std::vector<LapRow>>(bytes);
}

} // namespace vorn::openf1
