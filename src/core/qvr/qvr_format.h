#pragma once
// The records of a QVR file's metadata, shared by the reader and the writer.
// File layout (all integers little-endian, all compression zlib):
//   "QVR1" | version u32 | C u32 | U u32 | C bytes of zlib(compact JSON Meta)
//   | blob count u32 | blobs: c u32, d u32, c bytes of zlib inflating to d bytes
// Blobs: the dataset axis as f64 when `time` is Array, then one per channel:
// its n values in `enc`, followed by n f64 times when its `time` is Array.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/docs/lap_doc.h"
#include "core/docs/channel_doc.h"

namespace vorn {

inline constexpr std::uint32_t kQvrVersion = 1;
inline constexpr unsigned kQvrBuild = 299;  // written as "app_version" "0299"

namespace qvr {

// Stored value = offset + scale × raw, raw an unsigned integer of `Bits`.
template <int Bits>
struct IntEnc {
    double scale = 1.0;
    double offset = 0.0;
    bool operator==(const IntEnc&) const = default;
};
using U8 = IntEnc<8>;
using U16 = IntEnc<16>;
using U32 = IntEnc<32>;
struct F32 {
    bool operator==(const F32&) const = default;
};
struct F64 {
    bool operator==(const F64&) const = default;
};

struct Shared {
    bool operator==(const Shared&) const = default;
};
// [start, step, count]: count times start + step × j.
using Segment = std::tuple<double, double, std::uint32_t>;
struct Segments {
    std::vector<Segment> value;
    bool operator==(const Segments&) const = default;
};
struct Array {
    bool operator==(const Array&) const = default;
};

template <class E>
const auto& int_enc_schema(const char* name) {
    static const auto s = json::record<E>(name,  //
        json::required("scale", &E::scale),
        json::required("offset", &E::offset));
    return s;
}
inline const auto& json_schema(json::Tag<U8>) { return int_enc_schema<U8>("U8"); }
inline const auto& json_schema(json::Tag<U16>) { return int_enc_schema<U16>("U16"); }
inline const auto& json_schema(json::Tag<U32>) { return int_enc_schema<U32>("U32"); }

} // namespace qvr

using ValEnc = std::variant<qvr::U8, qvr::U16, qvr::U32, qvr::F32, qvr::F64>;
using TimeAxis = std::variant<qvr::Shared, qvr::Segments, qvr::Array>;

struct VideoLien {
    std::string source;
    std::string camera;
    std::string folder;
    std::string file;
    std::optional<double> rec_time_s;
    std::optional<double> start_utc;
    std::string model;
    std::string firmware;
    std::optional<bool> spherical;

    bool operator==(const VideoLien&) const = default;
};

struct ChanMeta {
    std::string name;
    bool is_virtual = false;
    std::optional<ChannelCal> cal;
    Filter filter;
    std::optional<std::string> formula;
    std::uint32_t n = 0;
    ValEnc enc = qvr::F32{};
    TimeAxis time = qvr::Shared{};
};

struct Meta {
    std::uint32_t format = 1;
    std::string app_version;
    std::string source;
    TimeAxis time = qvr::Segments{};
    std::vector<ChanMeta> channels;
    std::optional<LapConfig> laps;
    std::vector<AliasConfig> aliases;
    std::optional<double> epoch_utc;
    std::optional<double> epoch_hint_utc;
    std::optional<VideoLien> video;
};

namespace qvr {
inline const auto& json_schema(json::Tag<ValEnc>) {
    static const auto s = json::enumeration<ValEnc>("ValEnc", "U8", "U16", "U32", "F32", "F64");
    return s;
}
inline const auto& json_schema(json::Tag<TimeAxis>) {
    static const auto s = json::enumeration<TimeAxis>("TimeAxis", "Shared", "Segments", "Array");
    return s;
}
} // namespace qvr

inline const auto& json_schema(json::Tag<VideoLien>) {
    using V = VideoLien;
    static const auto s = json::record<V>("VideoLien",  //
        json::field("source", &V::source),
        json::field("camera", &V::camera).omitted_when_empty(),
        json::field("folder", &V::folder).omitted_when_empty(),
        json::field("file", &V::file),
        json::field("rec_time_s", &V::rec_time_s),
        json::field("start_utc", &V::start_utc).omitted_when_empty(),
        json::field("model", &V::model).omitted_when_empty(),
        json::field("firmware", &V::firmware).omitted_when_empty(),
        json::field("spherical", &V::spherical));
    return s;
}
inline const auto& json_schema(json::Tag<ChanMeta>) {
    using C = ChanMeta;
    static const auto s = json::record<C>("ChanMeta",  //
        json::required("name", &C::name),
        json::field("is_virtual", &C::is_virtual),
        json::field("cal", &C::cal),
        json::required("filter", &C::filter),
        json::field("formula", &C::formula),
        json::required("n", &C::n),
        json::required("enc", &C::enc),
        json::required("time", &C::time));
    return s;
}
inline const auto& json_schema(json::Tag<Meta>) {
    static const auto s = json::record<Meta>("Meta",  //
        json::required("format", &Meta::format),
        json::required("app_version", &Meta::app_version),
        json::field("source", &Meta::source),
        json::required("time", &Meta::time),
        json::required("channels", &Meta::channels),
        json::field("laps", &Meta::laps),
        json::field("aliases", &Meta::aliases),
        json::field("epoch_utc", &Meta::epoch_utc),
        json::field("epoch_hint_utc", &Meta::epoch_hint_utc),
        json::field("video", &Meta::video).omitted_when_empty());
    return s;
}

} // namespace vorn
