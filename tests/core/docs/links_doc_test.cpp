// The folder correspondences file: its writers byte for byte, both record
// forms of its reader, and the choice of the videos linked to a recording.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/docs/links_doc.h"

namespace {

using namespace vorn;
using dossier::Correspondances;
using dossier::Element;
using dossier::HeureSource;
using dossier::Lien;

// Whole strings are compared, so key order, the two-space indent, the space after each colon and
// the lack of a final newline are all fixed here. A change to the writer that merely reformats the
// text fails this test.
TEST(LinksDoc, WritersByteForByte) {
    // Both times are exact in binary (a half and a quarter), so their decimal text is short and
    // certain.
    EXPECT_EQ(dossier::serialize_dossier_Element_pretty(Element{"a.qvr", 1700000000.5, 1700000600.25, HeureSource::Gps}),
              "{\n  \"fichier\": \"a.qvr\",\n  \"debut_utc\": 1700000000.5,\n  \"fin_utc\": 1700000600.25,\n"
              "  \"heure\": \"gps\"\n}");
    // An absent time or source is written as null under its key, not left out, and the whole
    // number 3.0 keeps its ".0" so that it still reads as a floating point value.
    EXPECT_EQ(dossier::serialize_dossier_Element_pretty(Element{"v.mp4", std::nullopt, 3.0, std::nullopt}),
              "{\n  \"fichier\": \"v.mp4\",\n  \"debut_utc\": null,\n  \"fin_utc\": 3.0,\n  \"heure\": null\n}");
    EXPECT_EQ(dossier::serialize_Lien_pretty(Lien{"a\"b.qvr", "c\\d.mp4"}),
              "{\n  \"qvr\": \"a\\\"b.qvr\",\n  \"video\": \"c\\\\d.mp4\"\n}");
    // Only the first pair names its type. The braced ones after it take that type, so the label is
    // a plain const char* whatever its length.
    for (auto [h, name] : {std::pair{HeureSource::Gps, "gps"}, {HeureSource::Camera, "camera"},
                           {HeureSource::Fichier, "fichier"}}) {
        const std::string text = dossier::serialize_dossier_Element_pretty(Element{"f", 1.0, 2.0, h});
        // The search includes the key and the quotes because a bare "fichier" would also be found
        // in the name of the element's first key and prove nothing.
        EXPECT_NE(text.find(std::string("\"heure\": \"") + name + "\""), std::string::npos) << text;
    }
}

TEST(LinksDoc, RoundTripsWithNonFiniteTimes) {
    // A fixed seed makes the generator give the same sequence on each run, so a failing round can
    // be reproduced.
    std::mt19937_64 rng(47);
    std::uniform_real_distribution<double> t(-1e10, 1e10);
    for (int round = 0; round < 50; ++round) {
        Correspondances c;
        // The cast keeps the low 32 bits, so the format number is drawn from the whole u32 range.
        c.format = static_cast<std::uint32_t>(rng());
        for (int k = 0; k < 3; ++k) {
            // Each name ends with a two-byte UTF-8 letter, a quote, a backslash and a newline: the
            // last three need escaping, while the letter must survive as its two bytes.
            Element e{"f" + std::to_string(rng() % 1000) + "\xc3\xa9\"\\\n", t(rng), t(rng), std::nullopt};
            // About one start in three is removed and about two sources in three are set, so null
            // and present values mix. The cast on the source relies on the enumerators being
            // numbered 0 to 2.
            if (rng() % 3 == 0) e.debut_utc.reset();
            if (rng() % 3 != 0) e.heure = static_cast<HeureSource>(rng() % 3);
            c.qvr.push_back(e);
            c.videos.push_back(e);
            c.liens.push_back(Lien{e.fichier, "v" + std::to_string(k)});
        }
        auto back = dossier::deserialize_Correspondances_str(dossier::serialize_Correspondances_pretty(c));
        ASSERT_TRUE(back.ok()) << back.error().text();
        const auto& b = back.value();
        EXPECT_EQ(b.format, c.format);
        ASSERT_EQ(b.videos.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(b.qvr[k].fichier, c.qvr[k].fichier);
            // Optionals compare equal when both are empty or both hold equal values. No tolerance
            // is given, so the writer must print enough digits for a double to read back as the
            // same number.
            EXPECT_EQ(b.qvr[k].debut_utc, c.qvr[k].debut_utc);
            EXPECT_EQ(b.qvr[k].fin_utc, c.qvr[k].fin_utc);
            EXPECT_EQ(b.qvr[k].heure, c.qvr[k].heure);
            EXPECT_EQ(b.liens[k].qvr, c.liens[k].qvr);
        }
    }
    // A time that is not finite is written as null and comes back absent.
    Correspondances c;
    // JSON has no spelling for NaN or infinity, so one of each is tried. The loss cannot be undone
    // on reading, which is why the random rounds above draw finite times.
    c.videos.push_back(Element{"v", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               std::nullopt});
    auto back = dossier::deserialize_Correspondances_str(dossier::serialize_Correspondances_pretty(c));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_FALSE(back.value().videos[0].debut_utc || back.value().videos[0].fin_utc);
}

TEST(LinksDoc, Reader) {
    // Records may be objects with named keys or arrays with the values in field order, and one
    // list may mix them. The unknown key "x" is skipped with its nested value, the integer 1 is
    // accepted as a time, and {"camera": null} is the one-key map form of a source.
    auto ok = dossier::deserialize_Correspondances_str(R"({"format": 2, "x": {"y": [1]},
        "qvr": [{"fichier": "a.qvr"}, ["b.qvr", null, null], ["c.qvr", 1, 2.5, {"camera": null}]],
        "videos": [{"fichier": "v.mp4", "heure": null}, {"fichier": "w.mp4", "heure": "camera"}],
        "liens": [["a.qvr", "v.mp4"]]})");
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    const auto& c = ok.value();
    EXPECT_EQ(c.format, 2u);
    ASSERT_EQ(c.qvr.size(), 3u);
    // Entry 0 lacks the keys and entry 1 holds nulls in their places; both must read as absent.
    for (int k : {0, 1}) EXPECT_FALSE(c.qvr[k].debut_utc || c.qvr[k].fin_utc || c.qvr[k].heure);
    EXPECT_EQ(c.qvr[2].fin_utc, 2.5);
    EXPECT_EQ(c.qvr[2].heure, HeureSource::Camera);
    EXPECT_FALSE(c.videos[0].heure);
    EXPECT_EQ(c.videos[1].heure, HeureSource::Camera);
    EXPECT_EQ(c.liens[0].video, "v.mp4");

    struct Case {
        const char* text;
        const char* error;
    };
    // The u32 cases sit on the edges: 1.0 and 1e0 are whole but written as floating point, -1 is
    // just below the range and 4294967296 is one past the largest value. In the array form a short
    // record reports its length, while a fifth value reports trailing characters.
    const Case cases[] = {
        {R"({"qvr": [], "videos": [], "liens": []})", "missing field `format`"},
        {R"({"format": 1.0, "qvr": [], "videos": [], "liens": []})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"format": -1, "qvr": [], "videos": [], "liens": []})", "invalid value: integer `-1`, expected u32"},
        {R"({"format": 4294967296, "qvr": [], "videos": [], "liens": []})", "invalid value: integer `4294967296`"},
        {R"({"format": 1e0, "qvr": [], "videos": [], "liens": []})", "invalid type: floating point"},
        {R"({"format": 1, "videos": [], "liens": []})", "missing field `qvr`"},
        {R"({"format": 1, "qvr": [["n", null]], "videos": [], "liens": []})",
         "invalid length 2, expected struct Element with 4 elements"},
        {R"({"format": 1, "qvr": [{"debut_utc": 1}], "videos": [], "liens": []})", "missing field `fichier`"},
        {R"({"format": 1, "qvr": [{"fichier": "a", "heure": "GPS"}], "videos": [], "liens": []})",
         "unknown variant `GPS`, expected one of `gps`, `camera`, `fichier`"},
        {R"({"format": 1, "qvr": [], "videos": [], "liens": [{"qvr": "a"}]})", "missing field `video`"},
        {R"({"format": 1, "qvr": [], "videos": [], "liens": [], "liens": []})", "duplicate field `liens`"},
        {R"({"format": 1, "qvr": [["a", 1, 2, "gps", 5]], "videos": [], "liens": []})", "trailing characters"},
        {R"({"format": 1, "qvr": [], "videos": [], "liens": []} x)", "trailing characters"},
        {"7", "invalid type: integer `7`, expected struct Correspondances"},
    };
    for (const Case& k : cases) {
        auto got = dossier::deserialize_Correspondances_str(k.text);
        ASSERT_FALSE(got.ok()) << k.text;
        // rfind with position 0 can match nowhere but at the start, so this is a "starts with"
        // test and the expected text may stop before the end of the message.
        EXPECT_EQ(got.error().text().rfind(k.error, 0), 0u) << k.text << ": " << got.error().text();
    }
}

TEST(LinksDoc, ChoosesLinkedVideosByBareNames) {
    Correspondances c;
    c.videos = {Element{"GX01.MP4", 1.0, 2.0, std::nullopt}, Element{"gx02.mp4", std::nullopt, std::nullopt, std::nullopt},
                Element{"../x.mp4", 1.0, 2.0, std::nullopt}};
    // Traced for "session.qvr": the first and third links are kept, and "other.qvr" belongs to
    // another recording. "GX02.MP4" is a bare name but matches no listed video, so it is neither
    // kept nor dropped. The last five are dropped, "../x.mp4" among them although the list holds
    // it. The explicit length 3 keeps the zero byte, where a plain literal would end at "a".
    c.liens = {Lien{"SESSION.qvr", "GX01.MP4"}, Lien{"session.qvr", "GX02.MP4"}, Lien{"Session.QVR", "gx02.mp4"},
               Lien{"other.qvr", "GX01.MP4"}, Lien{"session.qvr", "../x.mp4"}, Lien{"session.qvr", "/etc/passwd"},
               Lien{"session.qvr", "a\\b.mp4"}, Lien{"session.qvr", ".."}, Lien{"session.qvr", std::string("a\0b", 3)}};
    const auto got = dossier::choose_links(c, "session.qvr");
    ASSERT_EQ(got.videos.size(), 2u);
    EXPECT_EQ(got.videos[0].fichier, "GX01.MP4");  // the recording's name matched case aside
    EXPECT_EQ(got.videos[1].fichier, "gx02.mp4");  // the video's own name must match exactly
    // Dropped links keep the order of the document, so the first two can be checked by index.
    ASSERT_EQ(got.dropped.size(), 5u);
    EXPECT_EQ(got.dropped[0].video, "../x.mp4");
    EXPECT_EQ(got.dropped[1].video, "/etc/passwd");

    for (const char* name : {"a.mp4", "C:x", ".hidden", "a..b"}) EXPECT_TRUE(dossier::is_bare_file_name(name)) << name;
    // Both kinds of slash are refused on every platform, as is a name that is exactly "." or "..".
    // Dots within or in front of a longer name, as in the list above, are allowed.
    for (const char* name : {"", ".", "..", "a/b", "/a", "a\\b", "C:\\a"}) EXPECT_FALSE(dossier::is_bare_file_name(name)) << name;
}

} // namespace
