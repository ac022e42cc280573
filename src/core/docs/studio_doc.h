#pragma once
// The video studio's library ("studio.json" in the user's ".vornviewer"
// folder): the overlay layouts, the export settings and the channels added to
// the exported telemetry track. No range is checked: a frame outside the
// picture or a bit rate of 0 is kept as read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_schema.h"

namespace vorn::studio {

enum class StyleCompteur : std::uint8_t { Analogique, Numerique };

// The session's video; for a 360-degree one, the view (degrees).
struct Video {
    float lacet = 0.0f;
    float tangage = 0.0f;
    float champ = 0.0f;

    bool operator==(const Video&) const = default;
};
// One channel's value at the instant of the picture.
struct Compteur {
    std::string canal;
    StyleCompteur style = StyleCompteur::Analogique;
    std::string libelle{};
    std::optional<double> min{};  // absent: automatic scale
    std::optional<double> max{};
    std::uint8_t decimales = 0;

    bool operator==(const Compteur&) const = default;
};
// A G-G diagram of two acceleration channels.
struct Gg {
    std::string lateral;
    std::string longitudinal;
    double g_max = 1.5;  // g

    bool operator==(const Gg&) const = default;
};
// The track and the car.
struct Plan {
    bool operator==(const Plan&) const = default;
};

// Saved as one object whose "type" names the variant, among its fields.
using Contenu = std::variant<Video, Compteur, Gg, Plan>;

struct Element {
    std::array<float, 4> cadre{};  // left, top, width, height: fractions of the picture
    Contenu contenu;

    bool operator==(const Element&) const = default;
};

struct MiseEnPage {
    std::string nom;
    std::vector<Element> elements;  // drawn in this order

    bool operator==(const MiseEnPage&) const = default;
};

enum class Definition : std::uint8_t { Hd720, Hd, TroisK, QuatreK };
enum class Codec : std::uint8_t { H264, Hevc };
enum class Encodeur : std::uint8_t { Carte, Processeur };
enum class Plage : std::uint8_t { Film, Tours };

struct ReglagesExport {
    Definition definition = Definition::Hd;
    Codec codec = Codec::H264;
    Encodeur encodeur = Encodeur::Carte;
    Plage plage = Plage::Tours;
    std::uint32_t debit_mbps = 0;

    bool operator==(const ReglagesExport&) const = default;
};

struct Bibliotheque {
    std::optional<MiseEnPage> courante;
    std::vector<MiseEnPage> enregistrees;
    ReglagesExport export_;  // key "export"
    std::vector<std::string> canaux_gpmf;
};

inline const auto& json_schema(json::Tag<Definition>) {
    static const auto s = json::enumeration<Definition>("Definition", "hd720", "hd", "trois_k", "quatre_k");
    return s;
}
inline const auto& json_schema(json::Tag<Codec>) {
    static const auto s = json::enumeration<Codec>("Codec", "h264", "hevc");
    return s;
}
inline const auto& json_schema(json::Tag<Encodeur>) {
    static const auto s = json::enumeration<Encodeur>("Encodeur", "carte", "processeur");
    return s;
}
inline const auto& json_schema(json::Tag<Plage>) {
    static const auto s = json::enumeration<Plage>("Plage", "film", "tours");
    return s;
}

inline const auto& json_schema(json::Tag<ReglagesExport>) {
    static const auto s = json::record<ReglagesExport>("ReglagesExport",  //
        json::field("definition", &ReglagesExport::definition),
        json::field("codec", &ReglagesExport::codec),
        json::field("encodeur", &ReglagesExport::encodeur),
        json::field("plage", &ReglagesExport::plage),
        json::field("debit_mbps", &ReglagesExport::debit_mbps));
    return s;
}

inline const auto& json_schema(json::Tag<Element>) {
    static const auto s = json::record<Element>("Element",  //
        json::required("cadre", &Element::cadre),
        json::required("contenu", &Element::contenu));
    return s;
}

inline const auto& json_schema(json::Tag<MiseEnPage>) {
    static const auto s = json::record<MiseEnPage>("MiseEnPage",  //
        json::required("nom", &MiseEnPage::nom),
        json::field("elements", &MiseEnPage::elements));
    return s;
}

inline const auto& json_schema(json::Tag<Bibliotheque>) {
    static const auto s = json::record<Bibliotheque>("Bibliotheque",  //
        json::field("courante", &Bibliotheque::courante),
        json::field("enregistrees", &Bibliotheque::enregistrees),
        json::field("export", &Bibliotheque::export_),
        json::field("canaux_gpmf", &Bibliotheque::canaux_gpmf));
    return s;
}

} // namespace vorn::studio

namespace vorn::json {

template <>
struct Codec<studio::StyleCompteur> {
    static bool read(Reader& r, studio::StyleCompteur& out);
    static void write(Writer& w, studio::StyleCompteur v);
};

template <>
struct Codec<studio::Contenu> {
    static bool read(Reader& r, studio::Contenu& out);
    static void write(Writer& w, const studio::Contenu& v);
};

} // namespace vorn::json

namespace vorn::studio {

// The whole library from the file's bytes. Any failure: the studio starts
// from the default library, Bibliotheque{}.
json::Parsed<Bibliotheque> deserialize_Bibliotheque_slice(std::string_view bytes);
std::string serialize_Bibliotheque_pretty(const Bibliotheque& b);
std::string serialize_MiseEnPage_pretty(const MiseEnPage& m);
std::string serialize_studio_Element_pretty(const Element& e);
std::string serialize_Contenu_pretty(const Contenu& c);
std::string serialize_ReglagesExport_pretty(const ReglagesExport& r);

} // namespace vorn::studio
