/*
 * Checks two low-level helpers against real memory and a real file. The memory hints must leave a
 * vector's values as they were, and the read-only file must separate a short read at the end of
 * the file from an error.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/read_only_file.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

// The hints change no byte, whatever the range: tiny, unaligned, large, null.
TEST(MemoryHints, LeaveTheContentsAlone) {
    // Five MiB and three doubles: large enough to span 2 MiB pages, and not a whole number of
    // them.
    const std::size_t n = (std::size_t(5) << 20) / sizeof(double) + 3;
    std::vector<double> v(n, 2.5);
    // Shifted starts: 511 doubles are 4088 bytes, eight short of a 4 KiB page.
    for (std::size_t off : {std::size_t(0), std::size_t(1), std::size_t(511)}) {
        advise_huge_pages(v.data() + off, (n - off) * sizeof(double));
        prefault_for_write(v.data() + off, (n - off) * sizeof(double));
        advise_huge_pages(v.data() + off, 3);
        prefault_for_write(v.data() + off, 3);
    }
    advise_huge_pages(nullptr, 1 << 22);
    prefault_for_write(nullptr, 1 << 22);
    for (double x : v) ASSERT_EQ(x, 2.5);
    v.assign(n, 1.0);  // still writable
    EXPECT_EQ(v.back(), 1.0);
}

TEST(ReadOnlyFile, ReadsAtOffsetsAndReportsFailures) {
    const fs::path dir = fs::temp_directory_path() / ("read_only_file_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path p = dir / "ten.bin";
    std::ofstream(p, std::ios::binary) << "0123456789";

    int err = 0;
    auto f = ReadOnlyFile::open(p.string(), err);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 10u);
    char buf[16] = {};
    EXPECT_EQ(f->read_at(6, buf, 3, err), 3u);
    EXPECT_EQ(std::string(buf, 3), "678");
    EXPECT_EQ(f->read_at(8, buf, 8, err), 2u);  // short only at the end
    // Starting past the end reads nothing and is not an error, so `err` is still 0 afterwards.
    EXPECT_EQ(f->read_at(20, buf, 8, err), 0u);
    EXPECT_EQ(err, 0);
    // The open file goes with the move, and reading continues through the new object.
    ReadOnlyFile moved = std::move(*f);
    EXPECT_EQ(moved.read_at(0, buf, 2, err), 2u);

    struct Case {
        fs::path path;
        int err;
    };
    // A plain read-only open of a folder succeeds on Linux, so the folder has to be refused
    // explicitly.
    for (const Case& c : {Case{dir / "missing.bin", ENOENT}, Case{dir, EISDIR}}) {
        int e = 0;
        EXPECT_FALSE(ReadOnlyFile::open(c.path.string(), e));
        EXPECT_EQ(e, c.err) << c.path;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace vorn::platform
