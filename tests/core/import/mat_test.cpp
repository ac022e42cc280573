/*
 * Tests the MAT reader, mostly on level-5 files put together byte by byte in memory, and towards
 * the end on sample files from disk and on zip archives. The builders nest: sub_long and sub_short
 * wrap raw bytes, matrix_data joins them into one variable, element adds the outer tag, and
 * file_of puts the header in front. read_mat then runs the reader's two stages, parsing and
 * conversion to a Dataset, on such a buffer. Error and warning texts are compared word for word,
 * so rewording a message in the reader means changing it here too.
 */
#include "core/import/mat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/import/file_read.h"
#include "support/testdata.h"
#include "support/zip_builder.h"
#include "support/language.h"

namespace vorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::English;

// Builds MATLAB level-5 files in memory.
void mat_put32(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(v >> (8 * k)));
}
// Pads to a multiple of 8 counted from offset `from`, not from the start of the buffer. A length
// that is already a multiple gets nothing.
void pad8(Bytes& b, std::size_t from) {
    while ((b.size() - from) % 8) b.push_back(0);
}
void mat_append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }

// The fixed 128-byte header: text padded with spaces, a version in bytes 124 and 125, and the
// byte-order mark in the last two. "IM" marks a little-endian file; a test passes "MI" to have the
// file refused.
Bytes header(const char* endian = "IM") {
    Bytes b(128, ' ');
    const char text[] = "MATLAB 5.0 MAT-file, made by a test";
    std::memcpy(b.data(), text, sizeof text - 1);
    b[124] = 0;
    b[125] = 1;
    b[126] = std::uint8_t(endian[0]);
    b[127] = std::uint8_t(endian[1]);
    return b;
}

// The size field holds the length before padding. The five letters of "Speed" give size 5, 13
// bytes with the tag, and 16 once padded.
Bytes sub_long(std::uint32_t type, const Bytes& data) {
    Bytes b;
    mat_put32(b, type);
    mat_put32(b, std::uint32_t(data.size()));
    mat_append(b, data);
    pad8(b, 0);
    return b;
}

// Packs size and type into one word, size in the upper half, and leaves four bytes for the data.
// "RPM" as type 1 starts with 0x00030001. The data must not exceed 4 bytes, because the resize
// would cut off the rest.
Bytes sub_short(std::uint16_t type, const Bytes& data) {
    Bytes b;
    mat_put32(b, (std::uint32_t(data.size()) << 16) | type);
    mat_append(b, data);
    b.resize(8, 0);
    return b;
}

// Copies the values as they lie in memory, so the result is little-endian only on a little-endian
// machine. The empty check keeps a possibly null data() away from memcpy.
template <class T>
Bytes le(const std::vector<T>& v) {
    Bytes b(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The shape, the class and the stored bytes are set independently of each other, so that a test
// can make them disagree. `real_type` is the storage type of the bytes in `real` and has to be
// changed together with them.
struct Matrix {
    std::uint8_t cls = 6;  // double
    std::vector<std::int32_t> dims;
    std::string name;
    std::uint32_t real_type = 9;
    Bytes real;
    bool short_name = false;
    bool short_real = false;
};

// The data of one matrix element (what follows its tag).
Bytes matrix_data(const Matrix& m) {
    // The format fixes this order: flags, dimensions, name, real part. Each piece is padded to 8
    // bytes, so the joined length is a multiple of 8 as well.
    Bytes d;
    mat_append(d, sub_long(6, Bytes{m.cls, 0, 0, 0, 0, 0, 0, 0}));
    mat_append(d, sub_long(5, le(m.dims)));
    mat_append(d, m.short_name ? sub_short(1, text(m.name)) : sub_long(1, text(m.name)));
    mat_append(d, m.short_real ? sub_short(std::uint16_t(m.real_type), m.real) : sub_long(m.real_type, m.real));
    return d;
}

// The size never counts the padding. With `pad` false the next element starts right after the
// data, at whatever offset that is.
Bytes element(std::uint32_t type, const Bytes& data, bool pad = true) {
    Bytes b;
    mat_put32(b, type);
    mat_put32(b, std::uint32_t(data.size()));
    mat_append(b, data);
    if (pad) pad8(b, 0);
    return b;
}

// `n` goes in as the capacity of the buffer and comes back as the compressed length, so the resize
// drops the unused tail.
Bytes zlib(const Bytes& data) {
    uLongf n = compressBound(uLong(data.size()));
    Bytes out(n);
    compress2(out.data(), &n, data.data(), uLong(data.size()), 6);
    out.resize(n);
    return out;
}

Bytes matrix_element(const Matrix& m) { return element(14, matrix_data(m)); }
// What gets compressed is the whole matrix element including its own tag. `pad` affects only the
// outer element.
Bytes compressed_element(const Matrix& m, bool pad) { return element(15, zlib(matrix_element(m)), pad); }

// MAT data is stored column by column. For t = {0, 1} and v = {5, 6}, the N × 2 form stores 0, 1,
// 5, 6, and the 2 × N form stores 0, 5, 1, 6. `v` must be as long as `t`.
Matrix pairs(const std::string& name, const std::vector<double>& t, const std::vector<double>& v, bool rows = false) {
    Matrix m;
    m.name = name;
    std::vector<double> all;
    if (rows) {
        m.dims = {2, std::int32_t(t.size())};
        for (std::size_t i = 0; i < t.size(); ++i) {
            all.push_back(t[i]);
            all.push_back(v[i]);
        }
    } else {
        m.dims = {std::int32_t(t.size()), 2};
        all = t;
        all.insert(all.end(), v.begin(), v.end());
    }
    m.real = le(all);
    return m;
}

Bytes file_of(std::initializer_list<Bytes> elements) {
    Bytes b = header();
    for (const Bytes& e : elements) mat_append(b, e);
    return b;
}

// Parser warnings are collected apart and put on the dataset only after the conversion succeeds.
// When either stage fails, the caller gets the error alone.
Result<Dataset> read_mat(const Bytes& file) {
    std::vector<std::string> warnings;
    auto vars = parse_mat_elements(file, &warnings);
    if (!vars) return vars.error();
    auto ds = mat_variables_to_dataset(std::move(*vars), "test.mat");
    if (ds) ds->warnings = warnings;
    return ds;
}

// Computes each value from its index, so rounding errors do not add up along the ramp.
std::vector<double> mat_ramp(std::size_t n, double start, double step) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + step * double(i);
    return v;
}

TEST(MatReader, HeaderChecks) {
    English en;
    // One byte short of the header. The last check below uses a complete header with no elements,
    // which gets past the format checks and fails for lack of channels.
    EXPECT_EQ(read_mat(Bytes(127, 0)).error().en, "Truncated MAT file.");
    EXPECT_EQ(read_mat(header("MI")).error().en, "Unrecognised MAT file (not little-endian v5).");
    EXPECT_EQ(read_mat(header()).error().en, "No usable channel in the MAT file.");
}

TEST(MatReader, ColumnsAndRowsGiveTheSameChannel) {
    const auto t = mat_ramp(1000, 0, 0.01), v = mat_ramp(1000, 5, 0.5);
    auto cols = read_mat(file_of({matrix_element(pairs("Speed", t, v))}));
    auto rows = read_mat(file_of({matrix_element(pairs("Speed", t, v, true))}));
    ASSERT_TRUE(cols && rows);
    ASSERT_EQ(cols->channels.size(), 1u);
    const Channel& a = cols->channels[0];
    EXPECT_EQ(a.name, "Speed");
    EXPECT_EQ(a.values, v);
    EXPECT_EQ(*a.time, t);
    EXPECT_EQ(rows->channels[0].values, a.values);
    EXPECT_EQ(*rows->channels[0].time, *a.time);
    // The dataset's own time holds just the first and last instant, not the 1000 samples.
    EXPECT_EQ(cols->time, (std::vector<double>{0.0, 9.99}));
    EXPECT_EQ(cols->source, "test.mat");
    EXPECT_FALSE(cols->start_utc || cols->utc_hint);
    EXPECT_EQ(a.filter, Filter::none());
    EXPECT_FALSE(a.cal || a.formula || a.is_virtual);

    // 2 × 2 is read as two columns: times 0, 1; values 2, 3.
    Matrix square;
    square.name = "Sq";
    square.dims = {2, 2};
    square.real = le(std::vector<double>{0, 1, 2, 3});
    auto sq = read_mat(file_of({matrix_element(square)}));
    ASSERT_TRUE(sq);
    EXPECT_EQ(sq->channels[0].values, (std::vector<double>{2, 3}));
}

// One accepted variable would make the read succeed, so the single error at the end covers each
// rejection.
TEST(MatReader, UnusableVariablesAreSkipped) {
    English en;
    const auto t = mat_ramp(10, 0, 1);
    Matrix wide;
    wide.name = "Wide";
    wide.dims = {10, 3};
    wide.real = le(mat_ramp(30, 0, 1));
    Matrix chars = pairs("Chars", t, t);
    // The data remain ten valid pairs of doubles, leaving the class as the only ground for
    // rejection. The same goes for the structure below.
    chars.cls = 4;
    Matrix structure = pairs("S", t, t);
    structure.cls = 2;
    Matrix i64;
    i64.cls = 14;
    i64.name = "Big";
    i64.dims = {10, 2};
    i64.real_type = 12;
    i64.real = le(std::vector<std::int64_t>(20, 1));
    Matrix unnamed = pairs("  ", t, t);
    Matrix three_dims = pairs("Cube", t, t);
    // 5 × 2 × 2 is 20, which matches the 20 stored values, so the number of dimensions must be
    // what rules it out.
    three_dims.dims = {5, 2, 2};
    Matrix wrong_count = pairs("Short", t, t);
    // 11 × 2 calls for 22 values while 20 are stored.
    wrong_count.dims = {11, 2};
    EXPECT_EQ(read_mat(file_of({matrix_element(wide), matrix_element(chars), matrix_element(structure),
                            matrix_element(i64), matrix_element(unnamed), matrix_element(three_dims),
                            matrix_element(wrong_count), element(1, Bytes(16, 0))}))
                  .error()
                  .en,
              "No usable channel in the MAT file.");
}

TEST(MatReader, ChannelsRebasedOnTheEarliestTime) {
    // The zero point is shared: B starts first, at 100.0, so A's 100.5 becomes 0.5. The times are
    // exact in binary, which allows comparison without a tolerance.
    auto ds = read_mat(file_of({matrix_element(pairs("A", {100.5, 101}, {1, 2})),
                            matrix_element(pairs("B", {100.0, 100.25}, {3, 4}))}));
    ASSERT_TRUE(ds);
    EXPECT_EQ(*ds->channels[0].time, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(*ds->channels[1].time, (std::vector<double>{0.0, 0.25}));
    EXPECT_EQ(ds->time, (std::vector<double>{0.0, 1.0}));
}

TEST(MatReader, NonIncreasingAndNanTimesAreDropped) {
    // The second 0.1 repeats a time, 0.05 goes back and NAN is no time; their values 3, 4 and 5 go
    // with them. The 0.2 after the NAN must survive, so a NAN may not become the time that later
    // ones are compared with.
    auto ds = read_mat(file_of({matrix_element(pairs("A", {0, 0.1, 0.1, 0.05, NAN, 0.2}, {1, 2, 3, 4, 5, 6}))}));
    ASSERT_TRUE(ds);
    EXPECT_EQ(*ds->channels[0].time, (std::vector<double>{0, 0.1, 0.2}));
    EXPECT_EQ(ds->channels[0].values, (std::vector<double>{1, 2, 6}));
}

TEST(MatReader, NoTimeStampedSample) {
    English en;
    // The variable itself has a usable shape, hence a different message from the one for a file
    // without channels.
    EXPECT_EQ(read_mat(file_of({matrix_element(pairs("A", {NAN, NAN}, {1, 2}))})).error().en,
              "No time-stamped sample in the MAT file.");
}

TEST(MatReader, ShortFormSubElementsAndIntegerClasses) {
    Matrix m;
    m.cls = 9;  // uint8
    m.name = "RPM";
    m.short_name = true;
    m.dims = {1, 2};
    m.real_type = 2;
    // One row of two columns: time 7, value 200. A signed read of the byte would give -56.
    m.real = Bytes{7, 200};
    m.short_real = true;
    // Empty pairs supply only the name; shape, type and data are replaced below.
    Matrix s = pairs("Thr", {}, {});
    s.cls = 7;  // single
    s.dims = {2, 2};
    s.real_type = 7;
    s.real = le(std::vector<float>{0.5f, 1.5f, -2.25f, 3.0f});
    Matrix i16;
    i16.cls = 10;
    i16.name = "G";
    i16.dims = {2, 2};
    i16.real_type = 3;
    // Stored by column, so 1 and 2 are the times, -300 and 4 the values. -300 needs both bytes and
    // the sign.
    i16.real = le(std::vector<std::int16_t>{1, 2, -300, 4});
    auto ds = read_mat(file_of({matrix_element(m), matrix_element(s), matrix_element(i16)}));
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->channels.size(), 3u);
    EXPECT_EQ(ds->channels[0].name, "RPM");
    EXPECT_EQ(ds->channels[0].values, std::vector<double>{200});
    EXPECT_EQ(ds->channels[1].values, (std::vector<double>{-2.25, 3.0}));
    EXPECT_EQ(ds->channels[2].values, (std::vector<double>{-300, 4}));
}

// Mended fault: the reader used to advance past a compressed element rounded up to
// 8 bytes, but MATLAB and GNU Octave write compressed elements unpadded, so
// every variable after the first was lost. Both layouts must read.
TEST(MatReader, CompressedElementsPaddedOrNot) {
    const Matrix a = pairs("A", mat_ramp(37, 0, 0.1), mat_ramp(37, 1, 1));
    const Matrix b = pairs("B", mat_ramp(5, 0, 0.1), mat_ramp(5, 2, 1));
    for (bool pad : {false, true}) {
        const Bytes ca = compressed_element(a, pad);
        // The plain element at the end is found only if the reader steps over both compressed ones
        // by the exact length.
        auto ds = read_mat(file_of({ca, compressed_element(b, pad), matrix_element(pairs("C", {0}, {9}))}));
        ASSERT_TRUE(ds) << pad;
        // The size is printed because a compressed length that happens to be a multiple of 8 makes
        // both layouts identical, and the unpadded case would then prove nothing.
        ASSERT_EQ(ds->channels.size(), 3u) << "pad " << pad << " size " << ca.size();
        EXPECT_EQ(ds->channels[1].name, "B");
        EXPECT_TRUE(ds->warnings.empty());
    }
}

TEST(MatReader, CompressedContentThatIsNotAMatrixIsSkipped) {
    English en;
    // Inflates without error but holds no matrix, so it is skipped silently. Only the damaged
    // stream below counts towards the warning, hence the 1 in its text.
    const Bytes not_matrix = element(15, zlib(element(1, text("hello world"))), false);
    const Bytes damaged = element(15, Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF}, false);
    auto ds = read_mat(file_of({not_matrix, damaged, matrix_element(pairs("C", {0}, {9}))}));
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->channels.size(), 1u);
    ASSERT_EQ(ds->warnings.size(), 1u);
    EXPECT_EQ(ds->warnings[0], "1 unreadable compressed variable(s) skipped.");
}

Bytes fixture(const char* name) {
    auto b = read_file_bytes(test::fixture(std::string("mat/") + name).string());
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(b) << name;
    return b ? *b : Bytes{};
}

// A failed ASSERT in here leaves this function only; the calling test carries on.
void expect_octave_channels(const Dataset& ds) {
    ASSERT_EQ(ds.channels.size(), 4u);
    const Channel &speed = ds.channels[0], &rpm = ds.channels[1], &gear = ds.channels[2], &thr = ds.channels[3];
    EXPECT_EQ(speed.name, "Speed");
    EXPECT_EQ(rpm.name, "RPM");
    EXPECT_EQ(gear.name, "Gear");
    EXPECT_EQ(thr.name, "Throttle");
    ASSERT_EQ(speed.values.size(), 200u);
    EXPECT_NEAR(speed.time->at(199), 1.99, 1e-9);
    EXPECT_NEAR(speed.values[10], 120 + 30 * std::sin(0.5), 1e-12);
    ASSERT_EQ(rpm.values.size(), 150u);
    // RPM starts half a second after the common zero, which shows that channels keep their offsets
    // to each other.
    EXPECT_NEAR(rpm.time->front(), 0.5, 1e-9);
    EXPECT_EQ(rpm.values[0], 6000);
    ASSERT_EQ(gear.values.size(), 100u);
    EXPECT_EQ(gear.time->at(99), 99);
    EXPECT_EQ(gear.values[99], 4);
    ASSERT_EQ(thr.values.size(), 120u);
    EXPECT_NEAR(thr.time->front(), 0.25, 1e-6);
    EXPECT_EQ(thr.values.back(), 100.0f);
    // The end comes from Gear, whose last sample is at 99; Speed stops at 1.99.
    EXPECT_NEAR(ds.time[1], 99, 1e-9);
}

TEST(MatReader, OctaveFilesPlainAndCompressed) {
    for (const char* name : {"octave_v7.mat", "octave_v6.mat"}) {
        SCOPED_TRACE(name);
        auto ds = read_mat_file(test::fixture(std::string("mat/") + name).string());
        ASSERT_TRUE(ds) << ds.error().en;
        expect_octave_channels(*ds);
        EXPECT_TRUE(ds->warnings.empty());
    }
}

// Finds the offset just past each element by its own walk over the tags, so the truncation test
// does not depend on the reader for its boundaries.
std::vector<std::size_t> element_ends(const Bytes& file) {
    std::vector<std::size_t> ends;
    for (std::size_t p = 128; p + 8 <= file.size();) {
        std::uint32_t type, size;
        std::memcpy(&type, &file[p], 4);
        std::memcpy(&size, &file[p + 4], 4);
        // With a size of 13, a compressed element advances 21 bytes and any other type 24.
        p += 8 + (type == 15 ? size : (size + 7) / 8 * 8);  // Octave pads matrices only
        ends.push_back(p);
    }
    return ends;
}

// Every prefix of a real file: an error message, or the channels read so far
// with a warning that the file was cut. Only a cut exactly between two
// elements cannot be told from a shorter file.
TEST(MatReader, EveryTruncationGivesAMessage) {
    English en;
    for (const char* name : {"octave_v7.mat", "octave_v6.mat"}) {
        const Bytes whole = fixture(name);
        const auto ends = element_ends(whole);
        // Shows that the walk ended exactly at the end of the file; with wrong boundaries the
        // check below would excuse the wrong cuts.
        ASSERT_EQ(ends.back(), whole.size()) << name;
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            auto ds = read_mat(cut);
            if (!ds) {
                EXPECT_FALSE(ds.error().en.empty());
                continue;
            }
            // A cut right after the header is not in `ends`, but it never gets here: without
            // elements the read fails above.
            const bool boundary = std::find(ends.begin(), ends.end(), n) != ends.end();
            if (!boundary) {
                ASSERT_EQ(ds->warnings.size(), 1u) << name << " " << n;
                EXPECT_EQ(ds->warnings[0], "Truncated MAT file: the end of the file was ignored.");
            }
        }
    }
}

TEST(MatReader, FromZip) {
    English en;
    const Bytes v7 = fixture("octave_v7.mat");
    const std::string mat(v7.begin(), v7.end());
    auto other = file_of({matrix_element(pairs("Other", {0}, {1}))});
    // Zip method 0 stores a member as it is, 8 deflates it.
    for (std::uint16_t method : {0, 8}) {
        auto z = test::build_zip({{"readme.txt", "x", method},
                                  {"RUN/EXPORT.MAT", mat, method},
                                  {"second.mat", std::string(other.begin(), other.end()), method}});
        auto ds = read_mat_from_zip_bytes(z, "export.zip");
        ASSERT_TRUE(ds) << ds.error().en;
        expect_octave_channels(*ds);  // the first ".mat" member, whatever its case; never the second
        // The source is the name of the archive, not that of the member inside it.
        EXPECT_EQ(ds->source, "export.zip");
    }
    auto none = test::build_zip({{"readme.txt", "x"}});
    EXPECT_EQ(read_mat_from_zip_bytes(none, "a.zip").error().en, "No readable .mat file in this zip.");
    // Bytes that are no zip at all give the same message as a zip without a .mat member.
    EXPECT_EQ(read_mat_from_zip_bytes(Bytes(10, 0), "a.zip").error().en, "No readable .mat file in this zip.");
    EXPECT_EQ(read_mat_from_zip("/nonexistent/a.zip").error().en, "Cannot open file: No such file or directory");
    // A member that is no MAT file fails with the MAT reader's own message.
    auto junk = test::build_zip({{"x.mat", "tiny"}});
    EXPECT_EQ(read_mat_from_zip_bytes(junk, "a.zip").error().en, "Truncated MAT file.");
}

} // namespace
} // namespace vorn
