#pragma once
// Paths of the real recordings shared beside the project and of our fixtures.
#include <gtest/gtest.h>

#include <filesystem>

namespace vorn::test {

inline std::filesystem::path testdata(const std::string& rel) { return std::filesystem::path(VORN_TESTDATA_DIR) / rel; }
inline std::filesystem::path fixture(const std::string& rel) { return std::filesystem::path(VORN_FIXTURES_DIR) / rel; }

} // namespace vorn::test

// Skips the test, saying why, when a shared recording is absent.
#define VORN_REQUIRE_TESTDATA(path)                                                  \
    do {                                                                             \
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "absent: " << (path);   \
    } while (0)
