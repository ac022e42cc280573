// Saving the current set-up as a circuit, and what the user is told about a
// library file that no longer reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/analysis/track_fixture.h"
#include "core/geo/circuits.h"
#include "base/numbers.h"
#include "support/channels.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using test::channel;

// Builds a recording with one sample per second, starting at 0. The time loop has to run before
// the channels are added, because lat is moved from there and its size could no longer be relied
// on.
Dataset gps(std::vector<double> lat, std::vector<double> lng, const char* prefix = "gps") {
    Dataset ds;
    for (std::size_t i = 0; i < lat.size(); ++i) ds.time.push_back(double(i));
    ds.channels.push_back(channel(std::string(prefix) + "_lat", std::move(lat)));
    ds.channels.push_back(channel(std::string(prefix) + "_lng", std::move(lng)));
    return ds;
}

// A set-up with every part filled in, in the order finish, splits, georef, so a test can tell
// which parts a save copied and which it dropped.
const CircuitSetup kSetup{GateConfig{{47.3, 5.0}, {47.3, 5.01}}, {GateConfig{{47.31, 5.0}, {47.31, 5.01}}},
                          GeoTransform{47.3, 5.0, 12.0, 0.2}};

// The box is stored as lat min, lat max, lon min, lon max, each side widened by 10 % of the span
// plus 0.0001. Latitude spans 0.5, which gives 0.05 + 0.0001 = 0.0501; longitude spans 0.2, which
// gives 0.0201. kSetup does carry a georeference, but it is dropped because the recording has no
// pos_x channel.
TEST(CircuitSave, StoresTheTrimmedNameTheBoxTheGateAndTheSplits) {
    Library lib;
    const Dataset ds = gps({47.0, 47.5}, {5.0, 5.2});
    ASSERT_EQ(save_current_circuit(lib, "  Dijon \t", &ds, kSetup), CircuitSaveOutcome::Saved);
    ASSERT_EQ(lib.circuits.size(), 1u);
    const Circuit& c = lib.circuits[0];
    EXPECT_EQ(c.name, "Dijon");
    EXPECT_NEAR(c.bbox[0], 47.0 - 0.0501, 1e-12);
    EXPECT_NEAR(c.bbox[3], 5.2 + 0.0201, 1e-12);
    EXPECT_EQ(c.finish, kSetup.finish);
    EXPECT_EQ(c.splits, kSetup.splits);
    EXPECT_FALSE(c.georef) << "no pos_x: no georeference";
}

// The plain pair sits at (10, 20) and the RTK pair at (47, 5), so the box shows which pair was
// read. A single sample has no span, which leaves just the 0.0001 margin on each side.
TEST(CircuitSave, TheBoxComesFromTheRtkPairFirst) {
    Library lib;
    Dataset ds = gps({10.0}, {20.0});
    ds.channels.push_back(channel("gps_rtk_lat", {47.0}));
    ds.channels.push_back(channel("gps_rtk_lng", {5.0}));
    ASSERT_EQ(save_current_circuit(lib, "A", &ds, {}), CircuitSaveOutcome::Saved);
    const std::array<double, 4> want{47.0 - 0.0001, 47.0 + 0.0001, 5.0 - 0.0001, 5.0 + 0.0001};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(lib.circuits[0].bbox[i], want[i], 1e-12);
}

// The presence of pos_x decides whether the georeference is kept; here its one sample is 0 and
// that is enough.
TEST(CircuitSave, ARecordingWithPosXKeepsTheGeoreference) {
    Library lib;
    Dataset ds = gps({47.0}, {5.0});
    ds.channels.push_back(channel("pos_x", {0.0}));
    ASSERT_EQ(save_current_circuit(lib, "A", &ds, kSetup), CircuitSaveOutcome::Saved);
    EXPECT_EQ(lib.circuits[0].georef, kSetup.georef);
}

// " magny-cours " matches "Magny-Cours" once trimmed and compared without case. The entry keeps
// index 0 but takes the new spelling, and the size stays at 2.
TEST(CircuitSave, ASecondSaveUnderTheSameNameReplacesTheCircuitInPlace) {
    Library lib;
    lib.circuits.push_back(Circuit{"Magny-Cours", {}, {}, {}, {}});
    lib.circuits.push_back(Circuit{"Other", {}, {}, {}, {}});
    const Dataset ds = gps({47.0}, {5.0});
    ASSERT_EQ(save_current_circuit(lib, " magny-cours ", &ds, kSetup), CircuitSaveOutcome::Saved);
    ASSERT_EQ(lib.circuits.size(), 2u);
    EXPECT_EQ(lib.circuits[0].name, "magny-cours");
    EXPECT_EQ(lib.circuits[0].finish, kSetup.finish);
}

TEST(CircuitSave, BlankNamesAndMissingTracksLeaveTheLibraryAlone) {
    const Dataset no_pair = [] {
        Dataset ds;
        ds.time = {0};
        ds.channels.push_back(channel("gps_lat", {47.0}));
        return ds;
    }();
    const Dataset zeros = gps({0, 0}, {0, 0});
    // Each channel holds one finite value, but never in the same sample: (NaN, 5) and (47, NaN). A
    // check made per channel would wrongly find a track here.
    const Dataset unusable = gps({kNaN, 47.0}, {5.0, kNaN});
    const Dataset good = gps({47.0}, {5.0});
    struct Case {
        const char* what;
        const char* name;
        const Dataset* recording;
        CircuitSaveOutcome want;
    };
    const Case cases[] = {
        {"spaces only", "   ", &good, CircuitSaveOutcome::BlankName},
        {"no recording", "A", nullptr, CircuitSaveOutcome::NoTrack},
        {"no GPS pair", "A", &no_pair, CircuitSaveOutcome::NoTrack},
        {"only 0/0 fixes", "A", &zeros, CircuitSaveOutcome::NoTrack},
        {"no finite pair", "A", &unusable, CircuitSaveOutcome::NoTrack},
    };
    for (const Case& c : cases) {
        Library lib;
        lib.circuits.push_back(Circuit{"Kept", {}, {}, {}, {}});
        // The copy lets the whole library be compared after the refused save, so a change to the
        // kept circuit would show as well as an added one.
        const Library before = lib;
        EXPECT_EQ(save_current_circuit(lib, c.name, c.recording, kSetup), c.want) << c.what;
        EXPECT_EQ(lib, before) << c.what;
    }
    EXPECT_EQ(circuit_no_track_message().fr, "Pas de trace GPS : recalez d'abord la position sur la carte.");
}

// Gives each test an empty folder named after it. SetUp deletes what an interrupted run may have
// left, since an old circuits.json or .bad file would change the outcome.
class CircuitLibraryNotice : public ::testing::Test {
protected:
    fs::path dir_ = fs::temp_directory_path() /
                    ("vorn_circuit_notice_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

// The circuit lacks its bbox, so the document is refused, the library comes back empty and the
// file is kept under the added .bad suffix. The notice has to carry both the kept name and the
// reader's reason.
TEST_F(CircuitLibraryNotice, ARejectedFileIsSaidAndNamesWhereItWasKept) {
    const fs::path file = dir_ / "circuits.json";
    put(file, R"({"circuits": [{"name": "A"}]})");
    const CircuitLibraryLoad loaded = load_circuit_library_noting(file);
    EXPECT_EQ(loaded.library, Library{});
    ASSERT_TRUE(loaded.notice);
    EXPECT_NE(loaded.notice->en.find("circuits.json.bad"), std::string::npos) << loaded.notice->en;
    EXPECT_NE(loaded.notice->fr.find("bbox"), std::string::npos) << "the reader's reason: " << loaded.notice->fr;
    EXPECT_TRUE(fs::exists(dir_ / "circuits.json.bad"));
}

// The first load has to come before put(), while the file is still missing. The second reads "{}",
// which is a valid document for an empty library and so gives no notice either.
TEST_F(CircuitLibraryNotice, AGoodOrMissingFileSaysNothing) {
    EXPECT_FALSE(load_circuit_library_noting(dir_ / "circuits.json").notice);
    put(dir_ / "circuits.json", "{}");
    EXPECT_FALSE(load_circuit_library_noting(dir_ / "circuits.json").notice);
}

} // namespace
} // namespace vorn
