#pragma once
// The answers of the two ground-elevation services, read from the received
// bytes. The readers never compare counts with the request: the lookup does.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_schema.h"

namespace vorn::elevation {

// Open-Meteo's elevations, one per requested point. Unlike a plain number
// field, a null here fails the answer: the service never sends one, and a
// hole would shift every later point onto the wrong elevation.
struct Elevations : std::vector<double> {
    using std::vector<double>::vector;
};

struct OpenMeteoResp {
    Elevations elevation;  // m
};

// One OpenTopoData point; no elevation where the service has none.
struct TopoResult {
    std::optional<double> elevation;  // m
};

struct TopoResp {
    std::vector<TopoResult> results;
    std::optional<std::string> status;  // "OK" when the service succeeded
};

inline const auto& json_schema(json::Tag<OpenMeteoResp>) {
    static const auto s = json::record<OpenMeteoResp>("OpenMeteoResp",  //
        json::required("elevation", &OpenMeteoResp::elevation));
    return s;
}

inline const auto& json_schema(json::Tag<TopoResp>) {
    static const auto s = json::record<TopoResp>("TopoResp",  //
        json::required("results", &TopoResp::results),
        json::field("status", &TopoResp::status));
    return s;
}

// A point's "elevation" may be left out of the object form, but an empty
// array form is a short record, as for every other record.
inline const auto& topo_result_object_schema() {
    static const auto s = json::record<TopoResult>("TopoResult",  //
        json::field("elevation", &TopoResult::elevation));
    return s;
}
inline const auto& topo_result_array_schema() {
    static const auto s = json::record<TopoResult>("TopoResult",  //
        json::required("elevation", &TopoResult::elevation));
    return s;
}

} // namespace vorn::elevation

namespace vorn::json {

template <>
struct Codec<elevation::Elevations> {
    static bool read(Reader& r, elevation::Elevations& out) {
        if (r.peek_ws() != '[') return r.invalid_type("a sequence");
        if (!r.take_level()) return false;
        r.bump();
        out.clear();
        bool first = true, more = false;
        for (;;) {
            if (!r.next_element(first, more)) return false;
            if (!more) break;
            const int c = r.peek_ws();
            if (c != '-' && !(c >= '0' && c <= '9')) return r.invalid_type("f64");
            Number n;
            if (!r.read_number(n)) return false;
            out.push_back(n.as_f64());
        }
        if (!r.end_array()) return false;
        r.give_level();
        return true;
    }
    static void write(Writer& w, const elevation::Elevations& v) {
        w.begin_array();
        for (double e : v) w.f64(e);
        w.end_array();
    }
};

template <>
struct Codec<elevation::TopoResult> {
    static bool read(Reader& r, elevation::TopoResult& out) {
        return read_record_by_form(r, out, elevation::topo_result_object_schema(),
                                   elevation::topo_result_array_schema(), Label{"struct ", {}, "TopoResult"});
    }
    static void write(Writer& w, const elevation::TopoResult& v) {
        write_record(w, v, elevation::topo_result_object_schema());
    }
};

} // namespace vorn::json

namespace vorn::elevation {

// Whole answers: one value, nothing but whitespace after it. The lookup shows
// a failure as "Réponse illisible : {}".
inline json::Parsed<OpenMeteoResp> deserialize_OpenMeteoResp_slice(std::string_view bytes) {
    return json::from_bytes<OpenMeteoResp>(bytes);
}
inline json::Parsed<TopoResp> deserialize_TopoResp_slice(std::string_view bytes) {
    return json::from_bytes<TopoResp>(bytes);
}

} // namespace vorn::elevation
