#pragma once
// Paths of the real recordings shared beside the project and of our fixtures.
#include <gtest/gtest.h>

#include <filesystem>

namespace vorn::test {

// Defined in one file of their own, so the folders' absolute paths reach one
// compile command only: the other test files compile the same in any clone,
// and ccache shares them between clones.
std::filesystem::path testdata(const std::string& rel);
std::filesystem::path fixture(const std::string& rel);
// A file or folder of the program's own source tree.
std::filesystem::path source_tree(const std::string& rel);

} // namespace vorn::test

// Skips the test, saying why, when a shared recording is absent.
#define VORN_REQUIRE_TESTDATA(path)                                                  \
    do {                                                                             \
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "absent: " << (path);   \
    } while (0)
