/*
 * Joins a relative path to one of three folders fixed at compile time by macros; an absolute
 * argument replaces the folder.
 */
#include "support/testdata.h"

namespace vorn::test {

std::filesystem::path testdata(const std::string& rel) { return std::filesystem::path(VORN_TESTDATA_DIR) / rel; }
std::filesystem::path fixture(const std::string& rel) { return std::filesystem::path(VORN_FIXTURES_DIR) / rel; }
std::filesystem::path source_tree(const std::string& rel) { return std::filesystem::path(VORN_SOURCE_DIR) / rel; }

} // namespace vorn::test
