// The studio library: its writers byte for byte, the tagged content in both
// forms with its errors, the library's defaults, and a NaN round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/docs/studio_doc.h"

namespace {

using namespace vorn;
using namespace vorn::studio;

// Shared by the two error tables below, one for a single content and one for the whole library.
struct DocErrCase {
    const char* text;
    const char* error;  // the start of the error text
};

// Reads one content on its own, so the tagged forms can be tested without wrapping them in a
// layout and a library. Failure is carried in the returned result, which callers must test with
// ok() before taking the value.
json::Parsed<Contenu> contenu(std::string_view text) { return json::from_bytes<Contenu>(text); }

TEST(StudioDoc, ElementAndContentWriters) {
    // The frame holds floats, and the expected text is the short form of a float: 0.02f widened to
    // double would print as 0.019999999552965164. The writer must therefore format it at float
    // precision. The absent bounds appear as null, and the tag "type" comes before the fields of
    // the variant.
    const studio::Element dial{{0.02f, 0.6f, 0.2f, 0.35f}, Compteur{"gps_speed_kmh", StyleCompteur::Analogique, "Vitesse",
                                                             std::nullopt, std::nullopt, 0}};
    EXPECT_EQ(serialize_studio_Element_pretty(dial),
              "{\n"
              "  \"cadre\": [\n    0.02,\n    0.6,\n    0.2,\n    0.35\n  ],\n"
              "  \"contenu\": {\n"
              "    \"type\": \"compteur\",\n"
              "    \"canal\": \"gps_speed_kmh\",\n"
              "    \"style\": \"analogique\",\n"
              "    \"libelle\": \"Vitesse\",\n"
              "    \"min\": null,\n"
              "    \"max\": null,\n"
              "    \"decimales\": 0\n"
              "  }\n"
              "}");
    // A variant without fields is still an object, holding nothing but its tag.
    EXPECT_EQ(serialize_Contenu_pretty(Plan{}), "{\n  \"type\": \"plan\"\n}");
    EXPECT_EQ(serialize_Contenu_pretty(Video{10.0f, -5.5f, 100.0f}),
              "{\n  \"type\": \"video\",\n  \"lacet\": 10.0,\n  \"tangage\": -5.5,\n  \"champ\": 100.0\n}");
    EXPECT_EQ(serialize_Contenu_pretty(Gg{"acc_y", "acc_x", 2.0}),
              "{\n  \"type\": \"gg\",\n  \"lateral\": \"acc_y\",\n  \"longitudinal\": \"acc_x\",\n  \"g_max\": 2.0\n}");
    // An empty list stays on one line as [], with no line break between the brackets.
    EXPECT_EQ(serialize_MiseEnPage_pretty(MiseEnPage{"Vide", {}}), "{\n  \"nom\": \"Vide\",\n  \"elements\": []\n}");
    // 4294967295 is the largest u32, so a writer that went through a signed 32-bit number would
    // print -1. The words of an enumerator are joined by an underscore, as in QuatreK and
    // "quatre_k".
    EXPECT_EQ(serialize_ReglagesExport_pretty(
                  ReglagesExport{Definition::QuatreK, Codec::Hevc, Encodeur::Processeur, Plage::Film, 4294967295u}),
              "{\n  \"definition\": \"quatre_k\",\n  \"codec\": \"hevc\",\n  \"encodeur\": \"processeur\",\n"
              "  \"plage\": \"film\",\n  \"debit_mbps\": 4294967295\n}");
}

TEST(StudioDoc, ContentReader) {
    // The tag stands second here, so the reader must keep "lacet" until it knows which variant the
    // field belongs to. The unknown "note" is skipped together with its nested values, and the
    // integers 0 and 100 are accepted for float fields.
    auto v = contenu(R"({"lacet": 0, "type": "video", "tangage": -5.5, "champ": 100, "note": [1, {"y": 2}]})");
    ASSERT_TRUE(v.ok()) << v.error().text();
    const auto& video = std::get<Video>(v.value());
    EXPECT_EQ(video.tangage, -5.5f);
    EXPECT_EQ(video.champ, 100.0f);
    // In the array form the tag comes first and the fields follow in their declared order, without
    // names.
    auto va = contenu(R"(["video", 10, -5, 100])");
    ASSERT_TRUE(va.ok()) << va.error().text();
    EXPECT_EQ(std::get<Video>(va.value()).lacet, 10.0f);

    for (const char* text : {R"({"type": "plan"})", R"({"type": "plan", "x": [1, {"y": 2}]})", R"(["plan"])",
                             R"({"\u0074ype": "plan"})"}) {
        auto p = contenu(text);
        ASSERT_TRUE(p.ok()) << text << ": " << p.error().text();
        EXPECT_TRUE(std::holds_alternative<Plan>(p.value())) << text;
    }
    // Only the channel is required. The remaining fields take their defaults whether the keys are
    // missing from an object or the array simply ends early.
    for (const char* text : {R"({"type": "compteur", "canal": "rpm"})", R"(["compteur", "rpm"])"}) {
        auto c = contenu(text);
        ASSERT_TRUE(c.ok()) << text << ": " << c.error().text();
        const auto& k = std::get<Compteur>(c.value());
        EXPECT_EQ(k.canal, "rpm");
        EXPECT_EQ(k.style, StyleCompteur::Analogique);
        EXPECT_TRUE(k.libelle.empty());
        EXPECT_FALSE(k.min || k.max);
        EXPECT_EQ(k.decimales, 0);
    }
    // A style may be a plain name or a map with that name as its single key, whose value must be
    // null or an empty map.
    for (const char* style : {R"("numerique")", R"({"numerique": null})", R"({"numerique": {}})"}) {
        auto c = contenu(std::string(R"({"type": "compteur", "canal": "a", "style": )") + style + "}");
        ASSERT_TRUE(c.ok()) << style << ": " << c.error().text();
        EXPECT_EQ(std::get<Compteur>(c.value()).style, StyleCompteur::Numerique) << style;
    }
    // 255 is the largest value the 8-bit field can hold; 256 is refused in the error table below.
    for (auto [d, want] : {std::pair{"3", 3}, {"255", 255}}) {
        auto c = contenu(std::string(R"({"type": "compteur", "canal": "a", "decimales": )") + d + "}");
        ASSERT_TRUE(c.ok()) << d;
        EXPECT_EQ(std::get<Compteur>(c.value()).decimales, want);
    }
    // Without a third value the scale is 1.5 in both forms. The explicit 2 in the next check shows
    // that a given value replaces it.
    for (const char* text : {R"({"type": "gg", "lateral": "acc_y", "longitudinal": "acc_x"})",
                             R"(["gg", "acc_y", "acc_x"])"}) {
        auto g = contenu(text);
        ASSERT_TRUE(g.ok()) << text;
        EXPECT_EQ(std::get<Gg>(g.value()).g_max, 1.5);
    }
    auto g2 = contenu(R"(["gg", "acc_y", "acc_x", 2])");
    ASSERT_TRUE(g2.ok());
    EXPECT_EQ(std::get<Gg>(g2.value()).g_max, 2.0);
    // A non-finite angle is saved as null; it must read back rather than fail the library.
    auto n = contenu(R"({"type": "video", "lacet": null, "tangage": 0, "champ": 90})");
    ASSERT_TRUE(n.ok()) << n.error().text();
    // NaN is not equal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(std::get<Video>(n.value()).lacet));

    // Lengths in the array form do not count the tag: ["video", 0, 0] has length 2 and ["video",
    // 0, 0, 100, 7] has length 4. Too few and too many values give different messages. Variant
    // names and styles are case-sensitive, 256 and -1 lie just outside the u8 range, and 2.0 is
    // refused because it is written as floating point. In the last case the fault sits inside an
    // unknown key, which shows that skipped values are still checked for syntax.
    const DocErrCase cases[] = {
        {R"(["plan", 1])", "invalid length 1, expected 0 elements in sequence"},
        {R"({"type": "video", "lacet": 0, "tangage": 0})", "missing field `champ`"},
        {R"(["video", 0, 0])", "invalid length 2, expected struct variant Contenu::Video with 3 elements"},
        {R"(["video", 10])", "invalid length 1, expected struct variant Contenu::Video with 3 elements"},
        {R"(["video", 0, 0, 100, 7])", "invalid length 4, expected 3 elements in sequence"},
        {R"({"type": "compteur"})", "missing field `canal`"},
        {R"(["compteur"])", "invalid length 0, expected struct variant Contenu::Compteur with 6 elements"},
        {R"({"type": "compteur", "canal": "a", "style": "Numerique"})",
         "unknown variant `Numerique`, expected `analogique` or `numerique`"},
        {R"({"type": "compteur", "canal": "a", "style": {}})", "invalid value: map, expected map with a single key"},
        {R"({"type": "compteur", "canal": "a", "style": {"analogique": null, "numerique": null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"type": "compteur", "canal": "a", "style": {"numerique": 1}})", "invalid type: integer `1`, expected unit"},
        {R"({"type": "compteur", "canal": "a", "style": {"numerique": {"x": 1}}})", "invalid type: map, expected unit"},
        {R"({"type": "compteur", "canal": "a", "style": 1})", "invalid type: integer `1`, expected string or map"},
        {R"({"type": "compteur", "canal": "a", "decimales": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"type": "compteur", "canal": "a", "decimales": -1})", "invalid value: integer `-1`, expected u8"},
        {R"({"type": "compteur", "canal": "a", "decimales": 2.0})", "invalid type: floating point `2.0`, expected u8"},
        {R"({"type": "compteur", "canal": "a", "canal": "b"})", "duplicate field `canal`"},
        {R"({"type": "gg", "longitudinal": "acc_x"})", "missing field `lateral`"},
        {R"({"type": "Video"})", "unknown variant `Video`, expected one of `video`, `compteur`, `gg`, `plan`"},
        {R"({"type": 2})", "invalid type: integer `2`, expected variant identifier"},
        {"{}", "missing field `type`"},
        {R"({"canal": "rpm"})", "missing field `type`"},
        {"[]", "missing field `type`"},
        {R"({"type": "gg", "type": "gg"})", "duplicate field `type`"},
        {R"("video")", "invalid type: string \"video\", expected internally tagged enum Contenu"},
        {"3", "invalid type: integer `3`, expected internally tagged enum Contenu"},
        {"true", "invalid type: boolean `true`, expected internally tagged enum Contenu"},
        {"null", "invalid type: null, expected internally tagged enum Contenu"},
        {"x", "expected value"},
        {"", "EOF while parsing a value"},
        {R"({"type": "plan", "x": [1})", "expected `,` or `]`"},
    };
    for (const DocErrCase& c : cases) {
        auto got = contenu(c.text);
        ASSERT_FALSE(got.ok()) << c.text;
        EXPECT_EQ(got.error().text().rfind(c.error, 0), 0u) << c.text << ": " << got.error().text();
        // The position must be present as well. It is tested apart from the prefix so that the
        // table need not hold exact lines and columns.
        EXPECT_NE(got.error().text().find(" at line "), std::string::npos) << got.error().text();
    }
}

TEST(StudioDoc, Library) {
    // Four ways to say nothing: no keys, an empty array, an empty export and a null layout. Unlike
    // a content, for which [] lacks its tag, the library has no required field, so each of them
    // reads as the defaults.
    for (const char* text : {"{}", "[]", R"({"export": {}})", R"({"courante": null})"}) {
        auto b = deserialize_Bibliotheque_slice(text);
        ASSERT_TRUE(b.ok()) << text << ": " << b.error().text();
        const auto& l = b.value();
        EXPECT_FALSE(l.courante);
        EXPECT_TRUE(l.enregistrees.empty() && l.canaux_gpmf.empty());
        // The member carries a trailing underscore because export is a C++ keyword; the key in the
        // document is plain "export".
        EXPECT_EQ(l.export_.definition, Definition::Hd);
        EXPECT_EQ(l.export_.codec, Codec::H264);
        EXPECT_EQ(l.export_.encodeur, Encodeur::Carte);
        EXPECT_EQ(l.export_.plage, Plage::Tours);
        EXPECT_EQ(l.export_.debit_mbps, 0u);
    }
    // Defaults apply field by field: setting the range leaves the definition at Hd instead of
    // requiring the full set.
    auto film = deserialize_Bibliotheque_slice(R"({"export": {"plage": "film"}})");
    ASSERT_TRUE(film.ok());
    EXPECT_EQ(film.value().export_.plage, Plage::Film);
    EXPECT_EQ(film.value().export_.definition, Definition::Hd);

    // A frame takes exactly four numbers: three report an invalid length, and a fifth is reported
    // as trailing characters. Even the variant without fields must be an object or an array, so
    // the bare string "plan" is refused. A null list is an error although a null "courante" is
    // accepted, because the list is not optional.
    const DocErrCase cases[] = {
        {R"({"courante": {"elements": []}})", "missing field `nom`"},
        {R"({"courante": {"nom": "a", "elements": [{"cadre": [0, 0, 1], "contenu": {"type": "plan"}}]}})",
         "invalid length 3, expected an array of length 4"},
        {R"({"courante": {"nom": "a", "elements": [{"cadre": [0, 0, 1, 1, 1], "contenu": {"type": "plan"}}]}})",
         "trailing characters"},
        {R"({"enregistrees": [{"nom": "a", "elements": [{"cadre": [0, 0, 1, 1]}]}]})", "missing field `contenu`"},
        {R"({"enregistrees": [{"nom": "a", "elements": [{"cadre": [0, 0, 1, 1], "contenu": "plan"}]}]})",
         "invalid type: string \"plan\", expected internally tagged enum Contenu"},
        {R"({"export": {"debit_mbps": -1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"export": {"debit_mbps": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"export": {"debit_mbps": 1.5}})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"export": {"codec": "H264"}})", "unknown variant `H264`"},
        {R"({"canaux_gpmf": null})", "invalid type: null, expected a sequence"},
    };
    for (const DocErrCase& c : cases) {
        auto got = deserialize_Bibliotheque_slice(c.text);
        ASSERT_FALSE(got.ok()) << c.text;
        // The prefix test lets entries such as the one for `H264` stop before the list of accepted
        // names.
        EXPECT_EQ(got.error().text().rfind(c.error, 0), 0u) << c.text << ": " << got.error().text();
    }
}

TEST(StudioDoc, RoundTripsWithNaN) {
    // The seed is fixed, so a failing round comes back on the next run with the same library.
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> f(-400.0f, 400.0f);
    for (int round = 0; round < 30; ++round) {
        Bibliotheque b;
        // The name holds quotes and a two-byte UTF-8 letter, so escaping is exercised in each
        // round.
        MiseEnPage m{"page \"" + std::to_string(round) + "\"\xc3\xa9", {}};
        m.elements.push_back(studio::Element{{f(rng), f(rng), f(rng), f(rng)}, Video{f(rng), f(rng), f(rng)}});
        // The lower bound is absent about half the time, and a number is drawn for it only when it
        // is present. The bounds are floats widened to double, so their text can be longer than
        // that of the frame's floats. The last cast keeps the low 8 bits, which covers the full
        // range from 0 to 255.
        m.elements.push_back(studio::Element{{0, 0, 1, 1}, Compteur{"c", static_cast<StyleCompteur>(rng() % 2), "l",
                                                           rng() % 2 ? std::optional<double>(f(rng)) : std::nullopt,
                                                           std::optional<double>(f(rng)),
                                                           static_cast<std::uint8_t>(rng())}});
        m.elements.push_back(studio::Element{{0, 0, 0.5f, 0.5f}, Gg{"y", "x", f(rng)}});
        m.elements.push_back(studio::Element{{0, 0, 0, 0}, Plan{}});
        b.courante = m;
        // The same layout is stored as current and as saved, next to an empty one, so both places
        // and the empty list go through the reader.
        b.enregistrees = {m, MiseEnPage{"vide", {}}};
        // The remainders must match the number of enumerators: 0 to 3 for the definition and 0 or
        // 1 for the other three. A value beyond them would have no name to write.
        b.export_ = ReglagesExport{static_cast<Definition>(rng() % 4), static_cast<Codec>(rng() % 2),
                                   static_cast<Encodeur>(rng() % 2), static_cast<Plage>(rng() % 2),
                                   static_cast<std::uint32_t>(rng())};
        b.canaux_gpmf = {"a", "b"};
        const std::string text = serialize_Bibliotheque_pretty(b);
        auto back = deserialize_Bibliotheque_slice(text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        // Comparing the two texts covers each written field at once, including the variants,
        // without equality operators on the types. A number that lost digits on the way would
        // change the second text.
        EXPECT_EQ(serialize_Bibliotheque_pretty(back.value()), text);
    }
    // One non-finite number in each kind of field: the library still loads.
    Bibliotheque b;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values cover a frame, two angles and the scale of the Gg content, which is a double and
    // not a float. Each is written as null, so the reader has to accept null in all of these
    // places.
    b.courante = MiseEnPage{"n", {studio::Element{{nan, 0, 1, 1}, Video{nan, std::numeric_limits<float>::infinity(), 90}},
                                  studio::Element{{0, 0, 1, 1}, Gg{"y", "x", std::nan("")}}}};
    auto back = deserialize_Bibliotheque_slice(serialize_Bibliotheque_pretty(b));
    ASSERT_TRUE(back.ok()) << back.error().text();
    const auto& els = back.value().courante->elements;
    EXPECT_TRUE(std::isnan(els[0].cadre[0]));
    // This angle went in as infinity and comes back as NaN: null does not record which non-finite
    // value it stood for.
    EXPECT_TRUE(std::isnan(std::get<Video>(els[0].contenu).tangage));
    EXPECT_TRUE(std::isnan(std::get<Gg>(els[1].contenu).g_max));
}

} // namespace
