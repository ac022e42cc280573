#pragma once
// The folder correspondences file ("correspondances.vornviewer.json") that a
// folder analysis writes beside its recordings and videos, and the choice of
// the videos linked to one opened recording.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/json_schema.h"

namespace vorn::dossier {

inline constexpr std::string_view kLinksFileName = "correspondances.vornviewer.json";

// Where a file's start time came from.
enum class HeureSource : std::uint8_t { Gps, Camera, Fichier };

// One analysed file of the folder (a recording or a video).
struct Element {
    std::string fichier;
    std::optional<double> debut_utc;  // s, UTC
    std::optional<double> fin_utc;
    std::optional<HeureSource> heure;
    std::optional<Msg> read_error = std::nullopt;  // why the file could not be read; never saved
};

// A recording linked to a video, both by file name.
struct Lien {
    std::string qvr;
    std::string video;
};

struct Correspondances {
    std::uint32_t format = 1;
    std::vector<Element> qvr;
    std::vector<Element> videos;
    std::vector<Lien> liens;

    // Every element and link side named `old_name` (exactly) takes `new_name`.
    void rename_file(std::string_view old_name, std::string_view new_name);
};

inline const auto& json_schema(json::Tag<HeureSource>) {
    static const auto s = json::enumeration<HeureSource>("HeureSource", "gps", "camera", "fichier");
    return s;
}

// The start and end may be left out of the object form; the array form must
// hold them (as null when unknown), so only "heure" may be missing there.
inline const auto& element_object_schema() {
    static const auto s = json::record<Element>("Element",  //
        json::required("fichier", &Element::fichier),
        json::field("debut_utc", &Element::debut_utc),
        json::field("fin_utc", &Element::fin_utc),
        json::field("heure", &Element::heure));
    return s;
}
inline const auto& element_array_schema() {
    static const auto s = json::record<Element>("Element",  //
        json::required("fichier", &Element::fichier),
        json::required("debut_utc", &Element::debut_utc),
        json::required("fin_utc", &Element::fin_utc),
        json::field("heure", &Element::heure));
    return s;
}

inline const auto& json_schema(json::Tag<Lien>) {
    static const auto s = json::record<Lien>("Lien",  //
        json::required("qvr", &Lien::qvr),
        json::required("video", &Lien::video));
    return s;
}

inline const auto& json_schema(json::Tag<Correspondances>) {
    static const auto s = json::record<Correspondances>("Correspondances",  //
        json::required("format", &Correspondances::format),
        json::required("qvr", &Correspondances::qvr),
        json::required("videos", &Correspondances::videos),
        json::required("liens", &Correspondances::liens));
    return s;
}

} // namespace vorn::dossier

namespace vorn::json {

template <>
struct Codec<dossier::Element> {
    static bool read(Reader& r, dossier::Element& out);
    static void write(Writer& w, const dossier::Element& v) { write_record(w, v, dossier::element_object_schema()); }
};

} // namespace vorn::json

namespace vorn::dossier {

json::Parsed<Correspondances> deserialize_Correspondances_str(std::string_view text);
std::string serialize_Correspondances_pretty(const Correspondances& c);
std::string serialize_dossier_Element_pretty(const Element& e);
std::string serialize_Lien_pretty(const Lien& l);

// The videos the file links to the recording named `recording` (its file
// name): links whose "qvr" names it, ASCII case aside, and whose "video" is
// exactly the "fichier" of one of the file's videos. The file may come from
// someone else's folder and its names choose files to open and rename, so a
// link naming anything but a bare file name in that folder is dropped and
// reported instead.
struct LinkChoice {
    std::vector<Element> videos;
    std::vector<Lien> dropped;
};
LinkChoice choose_links(const Correspondances& c, std::string_view recording);

// A name that stays inside the folder: no separator, not "." or "..", no NUL.
bool is_bare_file_name(std::string_view name);

} // namespace vorn::dossier
