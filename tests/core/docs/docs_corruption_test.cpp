// Every saved document and web answer, cut short at every byte and corrupted
// a few thousand times: each read ends in a value or in an error that says
// where (line and column), never in a crash.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/docs/elevation_doc.h"
#include "core/docs/links_doc.h"
#include "core/docs/openf1_doc.h"
#include "core/docs/studio_doc.h"
#include "core/geo/circuits.h"

namespace {

using namespace vorn;

// Turns a reader's result into plain text so that readers with different result types fit one
// signature. The empty string stands for success, and the tests below rely on that.
template <class P>
std::string error_of(P parsed) {
    return parsed.ok() ? std::string() : parsed.error().text();
}

struct Golden {
    const char* name;
    // An intact document. The mutations start from it, so it must itself read without an error.
    std::string text;
    std::function<std::string(std::string_view)> read;  // the error text, empty on success
};

// The first three texts come from the program's own writers, so they follow the format when it
// changes. The web answers are literals, and some carry odd rows such as an array among objects,
// an empty object or a null, which the readers must accept.
std::vector<Golden> goldens() {
    studio::Bibliotheque lib;
    studio::MiseEnPage page{"Piste", {}};
    page.elements.push_back({{0.02f, 0.6f, 0.2f, 0.35f}, studio::Compteur{"speed", studio::StyleCompteur::Numerique,
                                                                            "V", 0.0, 300.0, 1}});
    page.elements.push_back({{0, 0, 1, 1}, studio::Video{10, -5, 100}});
    page.elements.push_back({{0, 0, 0.3f, 0.3f}, studio::Gg{"acc_y", "acc_x", 2.0}});
    page.elements.push_back({{0.7f, 0, 0.3f, 0.3f}, studio::Plan{}});
    lib.courante = page;
    lib.enregistrees = {page};
    lib.canaux_gpmf = {"rpm"};

    dossier::Correspondances links;
    links.qvr = {{"a.qvr", 1.5, 2.5, dossier::HeureSource::Gps}};
    links.videos = {{"v.mp4", std::nullopt, 3.0, std::nullopt}};
    links.liens = {{"a.qvr", "v.mp4"}};

    Library circuits;
    Circuit c;
    c.name = "Croix";
    c.bbox = {45.0, 45.1, 5.0, 5.1};
    c.finish = Seg{{45.05, 5.05}, {45.06, 5.06}};
    c.splits = {Seg{{45.01, 5.01}, {45.02, 5.02}}};
    c.georef = GeoTransform{45.0, 5.0, 12.0, 0.1};
    // The second circuit has no finish, splits or georeference, so the text also covers the absent
    // form of those fields.
    circuits.circuits = {c, Circuit{"Vide", {1, 2, 3, 4}, std::nullopt, {}, std::nullopt}};

    return {
        {"studio", studio::serialize_Bibliotheque_pretty(lib),
         [](std::string_view b) { return error_of(studio::deserialize_Bibliotheque_slice(b)); }},
        {"links", dossier::serialize_Correspondances_pretty(links),
         [](std::string_view b) { return error_of(dossier::deserialize_Correspondances_str(b)); }},
        {"circuits", circuit_library_to_text(circuits),
         [](std::string_view b) { return error_of(circuit_library_from_bytes(b)); }},
        {"meetings", R"([{"meeting_key": 1219, "meeting_name": "Monza", "date_start": "2023-09-01"}, [1, "a"]])",
         [](std::string_view b) { return error_of(openf1::deserialize_openf1_meetings(b)); }},
        {"car_data", R"([{"date": "2023-09-03T13:00:00", "speed": 312, "n_gear": 8, "drs": null, "rpm": 1.1e4}])",
         [](std::string_view b) { return error_of(openf1::deserialize_openf1_car_data(b)); }},
        {"laps", R"([{"lap_number": 3, "lap_duration": 81.5, "date_start": null}, {}])",
         [](std::string_view b) { return error_of(openf1::deserialize_openf1_laps(b)); }},
        {"openmeteo", R"({"elevation": [38.0, 39.5, 40]})",
         [](std::string_view b) { return error_of(elevation::deserialize_OpenMeteoResp_slice(b)); }},
        {"topo", R"({"results": [{"elevation": 512.3}, {"elevation": null}, [4]], "status": "OK"})",
         [](std::string_view b) { return error_of(elevation::deserialize_TopoResp_slice(b)); }},
    };
}

// Success is accepted here, because a changed byte can leave a valid document, for instance when
// one digit replaces another.
void expect_located(const std::string& error, const char* name, std::string_view input) {
    if (error.empty()) return;
    EXPECT_NE(error.find(" at line "), std::string::npos) << name << ": " << error << " for " << input;
}

TEST(DocsCorruption, TruncationsAndByteFlips) {
    // The fixed seed gives the same damage on each run, so a failure can be replayed. Plain
    // remainders are used because the engine's output is set by the standard, while that of the
    // library's distributions is not.
    std::mt19937 rng(47);
    // Mostly bytes with a meaning in JSON, which reach more of a parser's branches than random
    // ones would. The zero byte and 0xff stand for bytes that do not belong in such a text.
    const char bytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', '0', '-', 'e', '.', 'n', ' ', '\n', '\0', '\xff', 'x'};
    for (const Golden& g : goldens()) {
        ASSERT_EQ(g.read(g.text), "") << g.name;
        // Each cut is a strict prefix, from the empty text to one byte short, and must fail. This
        // needs a golden text that ends on its closing bracket: with a newline after it, the
        // longest cut would still be complete.
        for (std::size_t n = 0; n < g.text.size(); ++n) {
            const std::string cut = g.text.substr(0, n);
            const std::string e = g.read(cut);
            EXPECT_FALSE(e.empty()) << g.name << " cut at " << n;
            expect_located(e, g.name, cut);
        }
        for (int k = 0; k < 3000; ++k) {
            std::string t = g.text;
            // One to three changes. They may hit the same place or write back the byte that was
            // there, so the text can come out unchanged.
            const int flips = 1 + static_cast<int>(rng() % 3);
            for (int f = 0; f < flips; ++f) {
                const std::size_t at = rng() % t.size();
                t[at] = rng() % 2 ? bytes[rng() % sizeof bytes] : static_cast<char>(rng());
            }
            // The text reader is handed only text that was checked as UTF-8.
            if (std::string_view(g.name) == "links" && !json::valid_utf8(t)) continue;
            expect_located(g.read(t), g.name, t);
        }
    }
}

} // namespace
