/*
 * Checks the circuit library from its JSON text up to recognising a recording's circuit. The
 * document tests fix the written layout, what the reader accepts and how its errors begin; the
 * library tests cover name matching, on which both find and upsert depend. The file tests then run
 * the same text through save and load in a temporary folder, redirecting HOME where the default
 * path is used. The GPS tests go from usable samples to a mean point and a bounding box, and then
 * match that mean against the stored boxes in list order.
 */
#include "core/geo/circuits.h"
#include "base/numbers.h"
#include "support/channels.h"
#include "support/env_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Makes a circuit without finish, splits or georeference. The box is lat min, lat max, lon min,
// lon max, and its default of 1, 2, 3, 4 is the one written in the JSON cases below, so the two
// must change together.
Circuit plain(std::string name, std::array<double, 4> bbox = {1.0, 2.0, 3.0, 4.0}) {
    Circuit c;
    c.name = std::move(name);
    c.bbox = bbox;
    return c;
}

// Binary mode keeps the bytes as they are on disk, for exact comparison with the written text. A
// file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------------------
// Document text

TEST(CircuitsDocument, WritesTheExactLayout) {
    // One bare circuit and one complete circuit together cover both forms of each optional part:
    // null against an object, and an empty list against a filled one.
    Library lib;
    lib.circuits.push_back(plain("Croix", {46.0, 46.5, 1.0, 1.25}));
    Circuit full = plain("Nürburgring \"GP\"", {50.33, 50.34, 6.94, 6.95});
    full.finish = Seg{{50.335, 6.945}, {50.3351, 6.9451}};
    full.splits = {Seg{{1.5, 2.0}, {3.0, -4.0}}};
    full.georef = GeoTransform{50.3, 6.9, 12.5, 0.1};
    lib.circuits.push_back(full);

    // The comparison is byte for byte: two-space indent, keys in a fixed order, no newline after
    // the last brace. Whole numbers keep a decimal (46.0, -4.0), the quotes in the name are
    // escaped and the ü stays as plain UTF-8.
    const std::string want = R"({
  "circuits": [
    {
      "name": "Croix",
      "bbox": [
        46.0,
        46.5,
        1.0,
        1.25
      ],
      "finish": null,
      "splits": [],
      "georef": null
    },
    {
      "name": "Nürburgring \"GP\"",
      "bbox": [
        50.33,
        50.34,
        6.94,
        6.95
      ],
      "finish": {
        "a": [
          50.335,
          6.945
        ],
        "b": [
          50.3351,
          6.9451
        ]
      },
      "splits": [
        {
          "a": [
            1.5,
            2.0
          ],
          "b": [
            3.0,
            -4.0
          ]
        }
      ],
      "georef": {
        "lat0": 50.3,
        "lon0": 6.9,
        "rot_deg": 12.5,
        "scale": 0.1
      }
    }
  ]
})";
    const std::string text = circuit_library_to_text(lib);
    EXPECT_EQ(text, want);

    // Reading the text back must give an equal library, so the shortened numbers may not lose
    // precision: 50.3351 has to return as the same double.
    auto back = circuit_library_from_bytes(text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back.value(), lib);
}

// The empty list stays on one line as [] instead of being opened and closed on separate lines, and
// the key is written even with nothing in it.
TEST(CircuitsDocument, EmptyLibraryKeepsTheKeyWithAnEmptyList) {
    EXPECT_EQ(circuit_library_to_text(Library{}), "{\n  \"circuits\": []\n}");
}

// A record may be an object or an array of its fields in order: name, bbox, finish, splits,
// georef. Unknown keys are skipped, and finish, splits and georef may be absent. Null is accepted
// for finish and georef but not for splits. A repeated key, a missing name or bbox, a wrong number
// of coordinates or text after the document rejects the whole file, so one bad circuit also
// discards the good ones beside it.
TEST(CircuitsDocument, ReaderToleranceAndRejections) {
    Circuit with_finish = plain("A");
    with_finish.finish = Seg{{1.0, 2.0}, {3.0, 4.0}};
    Circuit full = with_finish;
    full.georef = GeoTransform{5.0, 6.0, 7.0, 8.0};
    const Library one_a{{plain("A")}};

    struct Case {
        const char* what;
        std::string text;
        std::optional<Library> want;  // none: the document is rejected
    } cases[] = {
        {"empty object", "{}", Library{}},
        {"white space after the document", "{\"circuits\": []} \n\t\r", Library{}},
        {"unknown keys at every level",
         R"({"version": 3, "circuits": [{"name": "A", "colour": [1, {"x": null}], "bbox": [1, 2, 3, 4],
             "finish": {"a": [1, 2], "b": [3, 4], "width": 2}}], "extra": {}})",
         Library{{with_finish}}},
        {"missing splits, finish and georef", R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4]}]})", one_a},
        {"null finish and georef",
         R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "finish": null, "georef": null}]})", one_a},
        {"circuit as a short array", R"({"circuits": [["A", [1, 2, 3, 4]]]})", one_a},
        {"every record as an array", R"([[["A", [1, 2, 3, 4], [[1, 2], [3, 4]], [], [5, 6, 7, 8]]]])",
         Library{{full}}},
        {"duplicate key in a circuit", R"({"circuits": [{"name": "A", "name": "B", "bbox": [1, 2, 3, 4]}]})",
         std::nullopt},
        {"duplicate key at the root", R"({"circuits": [], "circuits": []})", std::nullopt},
        {"one circuit without bbox rejects all",
         R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4]}, {"name": "B"}]})", std::nullopt},
        {"missing name", R"({"circuits": [{"bbox": [1, 2, 3, 4]}]})", std::nullopt},
        {"array circuit without bbox", R"({"circuits": [["A"]]})", std::nullopt},
        {"splits null", R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "splits": null}]})", std::nullopt},
        {"bbox with 3 numbers", R"({"circuits": [{"name": "A", "bbox": [1, 2, 3]}]})", std::nullopt},
        {"bbox with 5 numbers", R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4, 5]}]})", std::nullopt},
        {"point with 3 numbers",
         R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "finish": {"a": [1, 2, 3], "b": [3, 4]}}]})",
         std::nullopt},
        {"segment without b", R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "splits": [{"a": [1, 2]}]}]})",
         std::nullopt},
        {"georef without scale",
         R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "georef": {"lat0": 1, "lon0": 2, "rot_deg": 3}}]})",
         std::nullopt},
        {"trailing garbage", "{} x", std::nullopt},
        {"two documents", "{}{}", std::nullopt},
        {"empty file", "", std::nullopt},
        {"not an object", R"("circuits")", std::nullopt},
        {"name not UTF-8", "{\"circuits\": [{\"name\": \"\xff\", \"bbox\": [1, 2, 3, 4]}]}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = circuit_library_from_bytes(c.text);
        // Compares acceptance first, because value() and error() each make sense for one outcome.
        // On a mismatch the message shows the reader's error, or "accepted" if the text should
        // have been refused.
        ASSERT_EQ(got.ok(), c.want.has_value()) << (got.ok() ? std::string("accepted") : got.error().text());
        if (c.want) {
            EXPECT_EQ(got.value(), *c.want);
        }
    }
}

// The errors name the file's own records: a broken gate is a "struct Seg".
TEST(CircuitsDocument, ErrorsNameTheFilesRecords) {
    struct Case {
        const char* text;
        const char* error_start;
    } cases[] = {
        {R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "finish": 5}]})", "invalid type: integer `5`, expected struct Seg"},
        {R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "splits": [[[1, 2]]]}]})",
         "invalid length 1, expected struct Seg with 2 elements"},
        {R"({"circuits": [{"name": "A", "bbox": [1, 2, 3, 4], "splits": [{"a": [1, 2]}]}]})", "missing field `b`"},
        {R"({"circuits": [["A"]]})", "invalid length 1, expected struct Circuit with 5 elements"},
        {R"("circuits")", "invalid type: string \"circuits\", expected struct Library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = circuit_library_from_bytes(c.text);
        ASSERT_FALSE(got.ok());
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test. Whatever the message adds after that prefix is left open.
        EXPECT_EQ(got.error().text().rfind(c.error_start, 0), 0u) << got.error().text();
    }
}

// ---------------------------------------------------------------------------
// Find and upsert

TEST(CircuitsLibrary, FindTrimsAndIgnoresCaseFirstMatchWins) {
    // "Spa" is stored twice, at 0 and 3, so " SPA" must return 0. Stored names are trimmed as well
    // as queries, and the folding has to reach beyond ASCII for "nürburgring" to find "
    // NÜRBURGRING " at 1. The last entry is blank on purpose: a blank query, a no-break space
    // included, must return nothing instead of matching it.
    const Library lib{{plain("Spa"), plain("  NÜRBURGRING "), plain("Monza"), plain("spa"), plain("   ")}};
    struct Case {
        const char* query;
        std::optional<std::size_t> want;
    } cases[] = {
        {"nürburgring", 1}, {"Nürburgring\t", 1}, {" SPA", 0}, {"monza ", 2},
        {"Imola", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"\u00a0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(lib.find(c.query), c.want);
    }
}

TEST(CircuitsLibrary, UpsertReplacesInPlaceOrAppends) {
    Library lib{{plain("Spa"), plain("Monza"), plain("Imola")}};

    // " MONZA " differs from "Monza" in case and spaces, yet it must land on index 1 and leave the
    // size at 3. The new box and finish show that more than the name is replaced.
    Circuit again = plain(" MONZA ", {9.0, 9.5, 8.0, 8.5});
    again.finish = Seg{{9.1, 8.1}, {9.2, 8.2}};
    lib.upsert(again);
    ASSERT_EQ(lib.circuits.size(), 3u);
    EXPECT_EQ(lib.circuits[1], again);  // the whole record, the new name included

    // No stored name matches, so the circuit goes to the end, at index 3, and the order of the
    // others is kept.
    lib.upsert(plain("Mugello"));
    ASSERT_EQ(lib.circuits.size(), 4u);
    EXPECT_EQ(lib.circuits[3].name, "Mugello");
}

// Blank names match nothing, not even one another, so three upserts leave three entries. Treating
// them as equal would overwrite one unnamed circuit with the next.
TEST(CircuitsLibrary, NameEmptyAfterTrimmingAlwaysAppends) {
    Library lib;
    lib.upsert(plain("  "));
    lib.upsert(plain(""));
    lib.upsert(plain(" "));
    EXPECT_EQ(lib.circuits.size(), 3u);
}

// ---------------------------------------------------------------------------
// Files

using test::EnvGuard;

// Gives each test its own empty folder. The process id in the name keeps parallel runs of the
// program apart, and the test name keeps tests within one run apart.
class CircuitsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vorn_circuits_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    // One circuit with a split and one bare circuit, so a round trip through a file covers nested
    // records as well as empty ones.
    static Library sample() {
        Circuit c = plain("Magny-Cours", {46.85, 46.87, 3.15, 3.17});
        c.splits = {Seg{{46.86, 3.16}, {46.861, 3.161}}};
        return Library{{c, plain("Croix")}};
    }

    fs::path dir_;
};

TEST_F(CircuitsFiles, PathFollowsUserProfileThenHome) {
    EnvGuard env;
    struct Case {
        const char* profile;
        const char* home;
        // No value means there is no place for the file. With both variables set the expected path
        // lies under HOME, and an empty HOME counts the same as a missing one.
        std::optional<fs::path> want;
    } cases[] = {
        {"/u/profile", "/u/home", fs::path("/u/home/.vornviewer/circuits.json")},
        {nullptr, "/u/home", fs::path("/u/home/.vornviewer/circuits.json")},
        {nullptr, "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile ? c.profile : c.home ? c.home : "neither");
        env.set("USERPROFILE", c.profile);
        env.set("HOME", c.home);
        EXPECT_EQ(circuits_file_path(), c.want);
    }
}

TEST_F(CircuitsFiles, SaveCreatesTheFolderAndLoadReadsItBack) {
    EnvGuard env;
    // HOME must be redirected before the calls without a path, or they would read and overwrite
    // the library of whoever runs the tests. The "user" folder does not exist yet, so the save has
    // to create two levels of folders.
    env.set("HOME", (dir_ / "user").c_str());
    const fs::path file = dir_ / "user" / ".vornviewer" / "circuits.json";

    save_circuit_library(sample());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(slurp(file), circuit_library_to_text(sample()));
    EXPECT_EQ(load_circuit_library(), sample());

    // Removing the last circuit is written too.
    save_circuit_library(Library{});
    EXPECT_EQ(slurp(file), "{\n  \"circuits\": []\n}");
    EXPECT_EQ(load_circuit_library(), Library{});
}

// With no path to use, loading falls back to an empty library and saving has no effect. The last
// check confirms that the set-up really left no path.
TEST_F(CircuitsFiles, NoHomeMeansEmptyLibraryAndNoSave) {
    EnvGuard env;
    env.set("HOME", nullptr);
    EXPECT_EQ(load_circuit_library(), Library{});
    save_circuit_library(sample());  // must simply do nothing
    EXPECT_FALSE(circuits_file_path().has_value());
}

// Even the parent folder is missing here. That is the normal state before a first save, so it
// gives an empty library like an empty document does.
TEST_F(CircuitsFiles, MissingFileGivesEmptyLibrary) {
    EXPECT_EQ(load_circuit_library(dir_ / "nope" / "circuits.json"), Library{});
}

// The unreadable file is renamed with its bytes unchanged. If it stayed in place, the next save to
// the same path would overwrite the user's data.
TEST_F(CircuitsFiles, RejectedFileGivesEmptyLibraryAndIsKeptAside) {
    const fs::path file = dir_ / "circuits.json";
    const std::string broken = R"({"circuits": [{"name": "A"}]})";
    put(file, broken);

    EXPECT_EQ(load_circuit_library(file), Library{});
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(slurp(dir_ / "circuits.json.bad"), broken);

    // The next save writes a fresh file and leaves the kept copy alone.
    ASSERT_TRUE(save_circuit_library(sample(), file).ok());
    EXPECT_EQ(load_circuit_library(file), sample());
    EXPECT_EQ(slurp(dir_ / "circuits.json.bad"), broken);
}

TEST_F(CircuitsFiles, SaveFailsWhenTheFolderCannotBeMade) {
    // A regular file stands where a folder is needed, so creating the folder fails whatever rights
    // the test runs with. The failure has to come back in the result.
    put(dir_ / "blocker", "a file where the folder should be");
    const auto saved = save_circuit_library(sample(), dir_ / "blocker" / ".vornviewer" / "circuits.json");
    EXPECT_FALSE(saved.ok());
}

// ---------------------------------------------------------------------------
// GPS samples and recognition

TEST(CircuitsGps, MeanPointCountsOnlyUsableSamples) {
    // A sample counts if both values are finite and they are not both 0. In the non-finite case
    // that leaves (10, 20) and (12, 22), whose mean is (11, 21). With one zero coordinate, (0, 4)
    // and (2, 6) both count and give (1, 5). If the lengths differ, the surplus is ignored: the
    // latitude 90 has no longitude beside it.
    struct Case {
        const char* what;
        std::vector<double> lat, lon;
        std::optional<std::pair<double, double>> want;
    } cases[] = {
        {"plain", {10, 12}, {20, 22}, std::pair{11.0, 21.0}},
        {"(0,0) skipped", {10, 0, 12}, {20, 0, 22}, std::pair{11.0, 21.0}},
        {"one coordinate 0 counts", {0, 2}, {4, 6}, std::pair{1.0, 5.0}},
        {"non-finite skipped", {10, kNaN, 12, 50, kInf}, {20, 5, 22, -kInf, 7}, std::pair{11.0, 21.0}},
        {"common length only", {10, 12, 90}, {20, 22}, std::pair{11.0, 21.0}},
        {"nothing usable", {0, kNaN}, {0, 1}, std::nullopt},
        {"no samples", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gps_mean_point(c.lat, c.lon), c.want);
    }
}

TEST(CircuitsGps, BoundingBoxWidensEachAxisByTenPercentPlusMargin) {
    // The usable samples are (10, 1) and (20, 3). Latitude spans 10, so each side moves by 1 +
    // 0.0001; longitude spans 2, so each side moves by 0.2 + 0.0001. Counting the (0, 0) sample
    // would pull both minimums down to 0.
    const auto box = track_bounding_box(std::vector<double>{10, 0, 20, kNaN}, std::vector<double>{1, 0, 3, 2});
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ((*box)[0], 10 - 1.0001);
    EXPECT_DOUBLE_EQ((*box)[1], 20 + 1.0001);
    EXPECT_DOUBLE_EQ((*box)[2], 1 - 0.2001);
    EXPECT_DOUBLE_EQ((*box)[3], 3 + 0.2001);

    // One sample has no span, so the fixed margin alone keeps the box from shrinking to a point
    // that later recordings could hardly hit.
    const auto single = track_bounding_box(std::vector<double>{45.5}, std::vector<double>{-1.25});
    ASSERT_TRUE(single);
    EXPECT_DOUBLE_EQ((*single)[0], 45.5 - 0.0001);
    EXPECT_DOUBLE_EQ((*single)[1], 45.5 + 0.0001);
    EXPECT_DOUBLE_EQ((*single)[2], -1.25 - 0.0001);
    EXPECT_DOUBLE_EQ((*single)[3], -1.25 + 0.0001);

    // With no usable sample there is no box at all, not one around (0, 0).
    EXPECT_FALSE(track_bounding_box(std::vector<double>{0, 0}, std::vector<double>{0, 0}));
}

using test::channel;

// GPS fixes whose usable samples average to (11, 21); the (0,0) and NaN ones
// would pull the mean off that point if they were counted.
Dataset recording_around_11_21() {
    // The speed channel comes first, so the GPS pair has to be found by name. It also puts gps_lat
    // at index 1, which the calibration test below relies on.
    Dataset ds;
    ds.time = {0, 1, 2, 3};
    ds.channels.push_back(channel("speed", {1, 2, 3, 4}));
    ds.channels.push_back(channel("gps_lat", {10, 0, kNaN, 12}));
    ds.channels.push_back(channel("gps_lng", {20, 0, 5, 22}));
    return ds;
}

TEST(CircuitsGps, RecognitionPicksTheFirstBoxHoldingTheMean) {
    const Circuit far = plain("Far", {40, 41, 0, 1});
    const Circuit edge = plain("Edge", {11, 12, 20, 21});  // mean on lat min and lon max
    const Circuit wide = plain("Wide", {0, 50, 0, 50});
    // Its lower latitude lies just above the mean of 11, so it shows that the bounds are compared
    // without any tolerance.
    const Circuit near_miss = plain("NearMiss", {11.000001, 12, 20, 21});

    struct Case {
        const char* what;
        Library lib;
        std::optional<std::size_t> want;
    } cases[] = {
        {"edge included, list order wins", Library{{far, edge, wide}}, 1},
        {"later box when earlier ones miss", Library{{far, near_miss, wide}}, 2},
        {"no box holds the mean", Library{{far, near_miss}}, std::nullopt},
        {"empty library", Library{}, std::nullopt},
    };
    const Dataset ds = recording_around_11_21();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recognise_circuit(c.lib, ds), c.want);
    }
}

TEST(CircuitsGps, RecognitionNeedsAGpsPairWithUsableSamples) {
    // The box covers the whole globe, (0, 0) included, so no position could fall outside it. A
    // missing result must therefore come from the recording having no usable samples.
    const Library lib{{plain("Everywhere", {-90, 90, -180, 180})}};

    Dataset no_gps;
    no_gps.time = {0, 1};
    no_gps.channels.push_back(channel("speed", {1, 2}));
    EXPECT_EQ(recognise_circuit(lib, no_gps), std::nullopt);
    EXPECT_EQ(circuit_bbox_of(no_gps), std::nullopt);

    Dataset zeros;
    zeros.time = {0, 1};
    zeros.channels.push_back(channel("gps_lat", {0, 0}));
    zeros.channels.push_back(channel("gps_lng", {0, 0}));
    EXPECT_EQ(recognise_circuit(lib, zeros), std::nullopt);
    EXPECT_EQ(circuit_bbox_of(zeros), std::nullopt);
}

TEST(CircuitsGps, RecordingSeriesAreReadCalibrated) {
    Dataset ds = recording_around_11_21();
    // Raw latitudes in half degrees: the calibrated values are the same 10
    // and 12 as in the plain recording.
    ds.channels[1].values = {20, 0, kNaN, 24};
    // With a factor of 0.5 and no offset, 20 and 24 become 10 and 12. Read raw, the mean latitude
    // would be 22, outside the 11 to 12 of the box, and the circuit would not be recognised.
    ds.channels[1].cal = ChannelCal{0.5, 0.0, "deg"};

    const Library lib{{plain("Edge", {11, 12, 20, 21})}};
    EXPECT_EQ(recognise_circuit(lib, ds), std::optional<std::size_t>(0));

    const auto box = circuit_bbox_of(ds);
    ASSERT_TRUE(box);
    // The calibrated latitudes span 2, which gives 0.2 + 0.0001; raw values would start the box
    // near 20 instead. The longitudes 20 and 22 also span 2, hence the same margin below.
    EXPECT_DOUBLE_EQ((*box)[0], 10 - 0.2001);
    EXPECT_DOUBLE_EQ((*box)[3], 22 + 0.2001);
}

} // namespace
} // namespace vorn
