/*
 * Checks how .ply and .splat files become a SplatScene, directly and through the worker thread.
 * Helpers build the bytes of both formats in memory; the tests then damage, thin or spoil them,
 * write them to the fixture's scratch folder and call load_splat_file, which answers with a scene
 * or with a message in French and English. through_worker follows the same path by way of
 * splat_load_worker and a channel. The helpers' byte layouts must stay in step with the tests:
 * ply_record follows the order of kProps, and several tests write at fixed offsets inside a
 * splat_record.
 */
#include "core/view3d/splat_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include "base/i18n.h"
#include "core/view3d/load_guard.h"
#include "scratch_files.h"

namespace vorn {
namespace {

using test::AssetScratchDir;

// Fifteen floats, so a record is 60 bytes. The order must match ply_record, and
// HeaderFaultsEachGiveTheirMessage erases entries by position. The loader has no use for nx, which
// shows that it finds properties by name rather than by place.
const std::vector<std::string> kProps = {"x",       "y",       "z",       "nx",      "f_dc_0",  "f_dc_1", "f_dc_2",
                                         "opacity", "scale_0", "scale_1", "scale_2", "rot_0",   "rot_1",  "rot_2",
                                         "rot_3"};

// Values as a PLY record stores them, before decoding: scale is a logarithm, so 0 means size 1,
// and rot has w first. The defaults make a valid splat, so a test need only change the field it is
// about.
struct Splat {
    float x = 0, y = 0, z = 0, dc[3] = {0, 0, 0}, opacity = 0, scale[3] = {0, 0, 0}, rot[4] = {1, 0, 0, 0};
};

// Copies the float's bytes in the machine's own order, which is the files' order on a
// little-endian machine.
void put_f32(std::string& out, float v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// count_text replaces the number when a test needs a count that is malformed or too large for 64
// bits. extra follows the vertex properties, so it still belongs to the vertex element unless it
// opens another.
std::string ply_header(std::uint64_t count, const std::vector<std::string>& props = kProps,
                       const std::string& extra = "", const std::string& count_text = "") {
    std::string h = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                    (count_text.empty() ? std::to_string(count) : count_text) + "\n";
    for (const std::string& p : props) h += "property float " + p + "\n";
    return h + extra + "end_header\n";
}

// The fixed 0.0f fills the nx slot; without it each later value would be read as its neighbour.
std::string ply_record(const Splat& s) {
    std::string r;
    for (float v : {s.x, s.y, s.z, 0.0f, s.dc[0], s.dc[1], s.dc[2], s.opacity, s.scale[0], s.scale[1], s.scale[2],
                    s.rot[0], s.rot[1], s.rot[2], s.rot[3]})
        put_f32(r, v);
    return r;
}

std::string ply_file(const std::vector<Splat>& splats) {
    std::string f = ply_header(splats.size());
    for (const Splat& s : splats) f += ply_record(s);
    return f;
}

// One .splat record: centre (i, 2i, 3i), scales (1, 2, 3), colour bytes
// (i, 20, 30, 40), identity rotation.
std::string splat_record(std::uint32_t i) {
    std::string r;
    for (float v : {float(i), float(2 * i), float(3 * i), 1.0f, 2.0f, 3.0f}) put_f32(r, v);
    // Bytes 24 to 27 are the colour and 28 to 31 the rotation, after six floats, for 32 in all. A
    // rotation byte of 128 stands for 0, so only w is set here.
    r += {char(i & 0xFF), 20, 30, 40, char(255), char(128), char(128), char(128)};
    return r;
}

// The language setting is global and outlives a test, so it is reset on both sides:
// HeaderFaultsEachGiveTheirMessage leaves it at 1. GoogleTest builds a new fixture per test, so
// each one starts with an empty folder.
class SplatSceneTest : public ::testing::Test {
protected:
    void SetUp() override { set_language(0); }
    void TearDown() override { set_language(0); }
    AssetScratchDir dir{"splat"};
};

// Zero bytes is a multiple of 32 yet is refused with the same message as the 33-byte file.
TEST_F(SplatSceneTest, SplatFileSizeMustBeANonZeroMultipleOf32) {
    EXPECT_EQ(load_splat_file(dir.write("empty.splat", ""), 0).error().fr,
              "Fichier .splat invalide (taille non multiple de 32).");
    EXPECT_EQ(load_splat_file(dir.write("odd.splat", splat_record(1) + "x"), 0).error().en,
              "Invalid .splat file (size not a multiple of 32).");

    Result<SplatScene> one = load_splat_file(dir.write("one.splat", splat_record(7)), 0);
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->centres.size(), 1u);
    EXPECT_EQ(one->total_in_file, 1u);
    EXPECT_EQ(one->centres[0], (std::array<float, 3>{7, 14, 21}));
    EXPECT_EQ(one->colours[0], 7u | 20u << 8 | 30u << 16 | 40u << 24);
    // Rotation bytes (255, 128, 128, 128): a pure w, so the covariance is diag(s²).
    const std::array<float, 6> diag{1, 0, 0, 4, 0, 9};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(one->covariances[0][k], diag[k], 1e-6) << k;
    EXPECT_EQ(one->path, dir.path("one.splat"));
}

TEST_F(SplatSceneTest, FormatComesFromTheExtensionInAnyCase) {
    const std::string ply = ply_file({Splat{}});
    const std::string rec = splat_record(1);
    EXPECT_TRUE(load_splat_file(dir.write("a.PLY", ply), 0).ok());
    EXPECT_TRUE(load_splat_file(dir.write("b.Splat", rec), 0).ok());
    // The bytes are a valid PLY, so the refusal can only come from the name. In "c.ply.gz" the
    // last extension decides.
    for (const char* name : {"c.ply.gz", "noext", "d.obj"}) {
        Result<SplatScene> r = load_splat_file(dir.write(name, ply), 0);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().fr, "Format non géré (attendu : .ply 3DGS ou .splat).") << name;
    }
    EXPECT_EQ(load_splat_file(dir.path("missing.ply"), 0).error().fr.rfind("Ouverture impossible : ", 0), 0u);
}

// The header padded with a comment so that "end_header" starts at `at`.
std::string header_ending_at(std::size_t at) {
    const std::string head = "ply\nformat binary_little_endian 1.0\nelement vertex 0\n";
    std::string props;
    for (const std::string& p : kProps) props += "property float " + p + "\n";
    // Counts the bytes other than the padding, so that `at - fixed` letters put "end_header"
    // exactly at `at`. `at` must not be smaller than this sum, or the unsigned subtraction wraps.
    const std::size_t fixed = head.size() + props.size() + std::string("comment \n").size();
    return head + props + "comment " + std::string(at - fixed, 'p') + "\nend_header\n";
}

TEST_F(SplatSceneTest, EndHeaderMustLieWithinTheFirst64KiB) {
    // "end_header" has 10 letters, so starting at 65,526 it ends at 65,536, exactly 64 KiB. Its
    // line end already lies beyond and is still accepted; one byte later the last letter falls
    // outside.
    const std::string found = header_ending_at(65'526);
    ASSERT_EQ(found.find("end_header"), 65'526u);
    Result<SplatScene> r = load_splat_file(dir.write("edge.ply", found), 0);
    ASSERT_TRUE(r.ok()) << r.error().en;
    EXPECT_TRUE(r->centres.empty());

    const std::string past = header_ending_at(65'527);
    ASSERT_EQ(past.find("end_header"), 65'527u);
    EXPECT_EQ(load_splat_file(dir.write("past.ply", past), 0).error().fr, "PLY : en-tête sans end_header.");
}

TEST_F(SplatSceneTest, HeaderFaultsEachGiveTheirMessage) {
    struct Case {
        std::string bytes;
        std::string fr;
    };
    // Each list lacks one member of a group: f_dc_1, scale_2 and rot_3. A group with a gap is
    // reported like one that is absent.
    std::vector<std::string> no_dc = kProps;
    no_dc.erase(no_dc.begin() + 5);
    std::vector<std::string> no_scale = kProps;
    no_scale.erase(no_scale.begin() + 10);
    std::vector<std::string> no_rot = kProps;
    no_rot.pop_back();
    // At 60 bytes a record, 307445734561825861 records come to 2^64 + 44 bytes. Wrapped, that is
    // 44, which the single 60-byte record would satisfy. The count 18446744073709551616 is 2^64
    // and fails as a number, while one less still parses and fails on size.
    const std::vector<Case> cases = {
        {"ply\nend_heade", "PLY : en-tête sans end_header."},
        {"ply\nformat binary_little_endian 1.0\nend_header", "PLY : en-tête tronqué."},
        {"PLY\nformat binary_little_endian 1.0\nend_header\n", "Pas un fichier PLY."},
        {"ply\nformat ascii 1.0\nend_header\n", "PLY : seul le binaire little-endian est géré."},
        {"ply\nformat binary_big_endian 1.0\nend_header\n", "PLY : seul le binaire little-endian est géré."},
        {ply_header(0, kProps, "", "-12"), "PLY : nombre de sommets."},
        {ply_header(0, kProps, "", "12a"), "PLY : nombre de sommets."},
        {ply_header(0, kProps, "", "+"), "PLY : nombre de sommets."},
        {ply_header(0, kProps, "", "18446744073709551616"), "PLY : nombre de sommets."},
        {ply_header(0, kProps, "property uchar red\n"), "PLY : propriété red de type uchar (float attendu)."},
        {"ply\nformat binary_little_endian 1.0\nelement vertex 0\nend_header\n", "PLY : propriétés x/y/z absentes."},
        {ply_header(0, no_dc), "PLY : pas un modèle 3DGS (f_dc_* absents)."},
        {ply_header(0, no_scale), "PLY : opacité/échelles absentes."},
        {ply_header(0, no_rot), "PLY : rotation absente."},
        {ply_header(2) + ply_record(Splat{}), "PLY : données tronquées."},
        // A count whose byte size wraps 64 bits must not pass the size check.
        {ply_header(0, kProps, "", "307445734561825861") + ply_record(Splat{}), "PLY : données tronquées."},
        {ply_header(0, kProps, "", "18446744073709551615"), "PLY : données tronquées."},
    };
    for (const Case& c : cases) {
        Result<SplatScene> r = load_splat_file(dir.write("case.ply", c.bytes), 0);
        ASSERT_FALSE(r.ok()) << c.fr;
        EXPECT_EQ(r.error().fr, c.fr);
    }
    // Only text() follows the language; the fr and en fields read elsewhere hold their own wording
    // whatever is set.
    set_language(1);
    EXPECT_EQ(load_splat_file(dir.write("red.ply", ply_header(0, kProps, "property uchar red\n")), 0).error().text(),
              "PLY: property red of type uchar (float expected).");
}

TEST_F(SplatSceneTest, HeaderLinesOutsideTheVertexFloatsAreIgnored) {
    // A list property inside the vertex element, a double in a face element,
    // CR-LF line ends and a count written with a plus sign.
    std::string h = "ply\r\nformat binary_little_endian 1.0\r\ncomment made by a test\r\nelement vertex +12\r\n";
    for (const std::string& p : kProps) h += "property float " + p + "\r\n";
    h += "property list uchar int vertex_indices\r\nelement face 0\r\nproperty double weight\r\nend_header\n";
    std::string f = h;
    for (int i = 0; i < 12; ++i) f += ply_record(Splat{float(i)});
    // The size check must accept more data than the vertices need, since other elements may follow
    // them.
    f += "trailing bytes of other elements";
    Result<SplatScene> r = load_splat_file(dir.write("lines.ply", f), 0);
    ASSERT_TRUE(r.ok()) << r.error().en;
    ASSERT_EQ(r->centres.size(), 12u);
    // The last record is read correctly only if the stride is 60 bytes, so neither the list nor
    // the face's double was added to it.
    EXPECT_EQ(r->centres[11][0], 11.0f);
}

TEST_F(SplatSceneTest, PlyColourOpacityAndScale) {
    Splat grey;
    Splat bright;
    // Colours of 10 and −10 lie outside the range and clamp to 255 and 0. Opacity goes through a
    // curve: 0 gives half, 127, and 50 gives full, 255.
    bright.dc[0] = 10, bright.dc[1] = -10, bright.dc[2] = std::nanf(""), bright.opacity = 50;
    bright.scale[0] = std::log(2.0f), bright.rot[0] = 2;
    Result<SplatScene> r = load_splat_file(dir.write("colour.ply", ply_file({grey, bright})), 0);
    ASSERT_TRUE(r.ok());
    // 0.5 × 255 = 127.5 truncates to 127; a NaN coefficient gives 0.
    EXPECT_EQ(r->colours[0], 127u | 127u << 8 | 127u << 16 | 127u << 24);
    EXPECT_EQ(r->colours[1], 255u | 0u << 8 | 0u << 16 | 255u << 24);
    // Quaternion (2, 0, 0, 0) is the identity once normalised: diag(s²), s = e^scale.
    EXPECT_NEAR(r->covariances[1][0], 4.0f, 1e-5);
    EXPECT_NEAR(r->covariances[1][3], 1.0f, 1e-6);
    EXPECT_NEAR(r->covariances[1][1], 0.0f, 1e-6);
}

TEST_F(SplatSceneTest, CovarianceHelpers) {
    // A quarter turn about z swaps the x and y scales.
    const float h = std::sqrt(0.5f);
    // The quaternion is (w, x, y, z) and the result holds xx, xy, xz, yy, yz, zz. Variances 1, 4,
    // 9 become 4, 1, 9 after the turn.
    const auto turned = splat_covariance({h, 0, 0, h}, {1, 2, 3});
    const std::array<float, 6> want{4, 0, 0, 1, 0, 9};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(turned[k], want[k], 1e-5) << k;

    // Columns: the matrix maps x → 2y, y → x, z → z (stored by columns).
    const std::array<double, 9> a{0, 2, 0, 1, 0, 0, 0, 0, 1};
    // The new x is the old y and the new y is twice the old x. So xx = 4, xy = 2 · 0.5 = 1, yy = 4
    // · 1 = 4 and yz = 2 · 0.25 = 0.5. Reading the matrix by rows would give other figures.
    const auto moved = transform_splat_covariance(a, {1, 0.5f, 0.25f, 4, 0, 9});
    // A·Σ·Aᵀ with A = [[0,1,0],[2,0,0],[0,0,1]].
    const std::array<float, 6> expect{4, 1, 0, 4, 0.5f, 9};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(moved[k], expect[k], 1e-6) << k;

    // With a repeated name the first one wins.
    EXPECT_EQ(ply_property_index({"x", "y", "x"}, "x"), 0u);
    EXPECT_EQ(ply_property_index({"x", "y"}, "z"), std::nullopt);
}

TEST_F(SplatSceneTest, ThinningKeepsEveryStepthSplat) {
    std::string f;
    for (std::uint32_t i = 0; i < 5; ++i) f += splat_record(i);
    const std::string p = dir.write("five.splat", f);
    struct Case {
        std::uint64_t max;
        std::vector<float> xs;
    };
    // The step is 5 / max rounded up, and 0 means no limit: max 2 gives step 3 and splats 0 and 3,
    // max 3 gives step 2 and splats 0, 2 and 4. Rounding down would keep more than max.
    for (const Case& c : {Case{0, {0, 1, 2, 3, 4}}, Case{5, {0, 1, 2, 3, 4}}, Case{2, {0, 3}}, Case{3, {0, 2, 4}},
                          Case{1, {0}}}) {
        Result<SplatScene> r = load_splat_file(p, c.max);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->total_in_file, 5u);
        std::vector<float> xs;
        for (const auto& centre : r->centres) xs.push_back(centre[0]);
        EXPECT_EQ(xs, c.xs) << "max " << c.max;
        EXPECT_EQ(r->covariances.size(), xs.size());
        EXPECT_EQ(r->colours.size(), xs.size());
    }
}

// Runs the worker on a real thread and joins it before looking, so a missing answer is a failure
// and not a matter of timing. The second try_recv checks that nothing more was sent.
Result<SplatScene> through_worker(const std::string& path, std::uint64_t max_splats = SPLAT_LOAD_LIMIT) {
    auto [tx, rx] = vorn::make_channel<Result<SplatScene>>();
    std::thread t(splat_load_worker, path, std::move(tx), max_splats);
    t.join();
    std::optional<Result<SplatScene>> got = rx.try_recv();
    EXPECT_TRUE(got.has_value());
    EXPECT_FALSE(rx.try_recv().has_value());
    return std::move(*got);
}

// The limit is the worker's to keep, whatever its figure: a small one here
// shows it as well as the window's 2.5 million would.
TEST_F(SplatSceneTest, WorkerKeepsAtMostTheLoadLimit) {
    constexpr std::uint64_t kLimit = 1000;
    for (const std::uint64_t n : {kLimit, kLimit + 1}) {
        std::string f;
        f.reserve(n * 32);
        const std::string rec = splat_record(0);
        for (std::uint64_t i = 0; i < n; ++i) f += rec;
        // Mark the last splat so the stride can be seen.
        f[f.size() - 32 + 24] = 9;
        Result<SplatScene> r = through_worker(dir.write("big.splat", f), kLimit);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->total_in_file, n);
        // 1001 splats at a limit of 1000 give step 2 and keep 0, 2, … 1000, which is 501. The last
        // one is at an even index, so its mark survives the thinning.
        EXPECT_EQ(r->centres.size(), n == kLimit ? n : kLimit / 2 + 1);
        EXPECT_EQ(r->colours.back() & 0xFF, 9u) << n;
    }
    EXPECT_EQ(SPLAT_LOAD_LIMIT, 2'500'000u);  // the window's figure, the worker's default
}

TEST_F(SplatSceneTest, WorkerAnswersOnceEvenOnAFault) {
    EXPECT_EQ(through_worker(dir.path("missing.splat")).error().en.rfind("Cannot open file: ", 0), 0u);

    auto [tx, rx] = vorn::make_channel<Result<SplatScene>>();
    // A missing file comes back as an ordinary error, but this reader throws. The guard must turn
    // that into a message on the channel, or whoever waits for the load would get no answer.
    send_guarded_load<SplatScene>(tx, []() -> Result<SplatScene> { throw std::runtime_error("reader fault"); });
    std::optional<Result<SplatScene>> got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error().fr, "Échec du chargement (fichier corrompu ou format inattendu).");
    EXPECT_EQ(got->error().en, "Load failed (corrupt file or unexpected format).");
}

// A record that would throw the camera away refuses the whole file, with a
// message naming the file and the splat; a text file renamed .splat is one.
TEST_F(SplatSceneTest, RecordsOutOfRangeRefuseTheFile) {
    // Splats are numbered from 0 in the messages. The two overflow cases differ: e^100 is already
    // too large for a float, whereas e^45 ≈ 3.5e19 is finite and only its square, about 1.2e39,
    // exceeds the float maximum of about 3.4e38.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        const char* what;
        std::function<void(Splat&)> spoil;  // PLY record 1 of 3
        std::string fault_en;
    } ply_cases[] = {
        {"centre NaN", [&](Splat& s) { s.y = nan; }, "position not finite or beyond ±10,000,000"},
        {"centre 1e27", [](Splat& s) { s.z = 1e27f; }, "position not finite or beyond ±10,000,000"},
        {"centre just past the limit", [](Splat& s) { s.x = -1.0001e7f; }, "position not finite or beyond ±10,000,000"},
        {"log scale NaN", [&](Splat& s) { s.scale[1] = nan; }, "scale not finite"},
        {"log scale that overflows", [](Splat& s) { s.scale[2] = 100; }, "scale not finite"},
        {"zero rotation", [](Splat& s) { s.rot[0] = 0; }, "rotation zero or not finite"},
        {"infinite rotation", [&](Splat& s) { s.rot[3] = inf; }, "rotation zero or not finite"},
        {"scale whose square overflows", [](Splat& s) { s.scale[0] = 45; }, "covariance not finite"},
    };
    for (const Case& c : ply_cases) {
        // Starts from a valid splat with one field spoiled, between two good ones, so the message
        // must name splat 1. Clearing rot[0] is enough for a zero rotation because the other three
        // are 0.
        Splat bad;
        c.spoil(bad);
        Result<SplatScene> r = load_splat_file(dir.write("scene.ply", ply_file({Splat{}, bad, Splat{}})), 0);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().en, "Model refused: scene.ply, splat 1: " + c.fault_en + ".") << c.what;
        EXPECT_EQ(r.error().fr.rfind("Modèle refusé : scene.ply, splat 1 : ", 0), 0u) << r.error().fr;
    }

    // .splat: linear scales and byte quaternions, so other spoilers.
    const auto with_floats = [](std::uint32_t i, std::size_t at, float v) {
        std::string r = splat_record(i);
        std::memcpy(r.data() + at, &v, 4);
        return r;
    };
    std::string zero_rotation = splat_record(2);
    for (int k = 28; k < 32; ++k) zero_rotation[k] = char(128);
    const struct {
        const char* what;
        std::string record;  // record 2 of 3
        std::string fault_en;
    } splat_cases[] = {
        {"centre infinite", with_floats(2, 4, inf), "position not finite or beyond ±10,000,000"},
        {"scale NaN", with_floats(2, 16, nan), "scale not finite"},
        {"scale whose square overflows", with_floats(2, 12, 1e20f), "covariance not finite"},
        {"every rotation byte 128", zero_rotation, "rotation zero or not finite"},
    };
    for (const auto& c : splat_cases) {
        Result<SplatScene> r =
            load_splat_file(dir.write("scene.splat", splat_record(0) + splat_record(1) + c.record), 0);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().en, "Model refused: scene.splat, splat 2: " + c.fault_en + ".") << c.what;
    }

    // The limit itself is a position; a skipped record is not read.
    Splat edge;
    edge.x = SPLAT_POSITION_LIMIT, edge.y = -SPLAT_POSITION_LIMIT;
    EXPECT_TRUE(load_splat_file(dir.write("edge.ply", ply_file({edge})), 0).ok());
    // Two splats at max 1 give step 2, so only record 0 is read and the NaN in record 1 goes
    // unnoticed.
    EXPECT_TRUE(load_splat_file(dir.write("thinned.splat", splat_record(0) + with_floats(1, 0, nan)), 1).ok());

    // Text renamed .splat, 32 bytes a line: its letters read as floats far past the limit.
    std::string text;
    // The 32-byte lines get the text past the size check, leaving the position check to refuse it.
    // "The " reads as a tiny x, but "quic" as a y of about 4e21.
    for (int i = 0; i < 40; ++i) text += "The quick brown fox jumps over.\n";
    Result<SplatScene> r = load_splat_file(dir.write("notes.splat", text), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en.rfind("Model refused: notes.splat, splat 0: ", 0), 0u) << r.error().en;
}

TEST_F(SplatSceneTest, DamagedFilesGiveAMessageOrAScene) {
    Splat s;
    s.dc[0] = 0.3f, s.opacity = 1, s.rot[1] = 0.5f;
    const std::string ply = ply_file({s, s, s});
    const std::string splat = splat_record(1) + splat_record(2);
    // Either outcome is accepted. A scene must have its three arrays of equal length, since they
    // are indexed together, and a refusal must carry a message; an exception from the loader fails
    // the test.
    const auto check = [&](const std::string& name, const std::string& bytes) {
        Result<SplatScene> r = load_splat_file(dir.write(name, bytes), 0);
        if (r.ok()) {
            EXPECT_EQ(r->centres.size(), r->colours.size());
            EXPECT_EQ(r->centres.size(), r->covariances.size());
        } else {
            EXPECT_FALSE(r.error().fr.empty());
        }
    };
    // Tries each length short of the full file, so the cut falls in the header, between records
    // and inside them.
    for (std::size_t n = 0; n < ply.size(); ++n) check("cut.ply", ply.substr(0, n));
    for (std::size_t n = 0; n < splat.size(); ++n) check("cut.splat", splat.substr(0, n));
    // The fixed seed gives the same 2000 files on each run, so a failure can be repeated. One in
    // four is a .splat.
    test::Lcg rng{42};
    for (int i = 0; i < 2000; ++i) {
        std::string bad = i % 4 == 0 ? splat : ply;
        // The bound is drawn again on each pass, so between one and four writes are made. Changing
        // the number of draws here alters all the files that follow.
        for (int k = 0; k < 1 + int(rng.next() % 4); ++k) bad[rng.next() % bad.size()] = char(rng.next());
        check(i % 4 == 0 ? "bad.splat" : "bad.ply", bad);
    }
}

} // namespace
} // namespace vorn
