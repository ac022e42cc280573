// Renaming without replacing: an existing target is refused and left whole,
// as Windows does; the system's error otherwise.
#include "platform/file_rename.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty text, so a match with "a" or "b" also shows that the
// file exists.
std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileRename, NeverReplacesAnExistingFile) {
    // The process id keeps runs side by side apart; the folder is cleared first in case an earlier
    // run left one.
    const fs::path dir = fs::temp_directory_path() / ("vorn_rename_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the byte is written before any
    // rename.
    std::ofstream(dir / "a") << "a";
    std::ofstream(dir / "b") << "b";

    EXPECT_EQ(rename_no_replace(dir / "a", dir / "b"), std::errc::file_exists);
    EXPECT_EQ(text_of(dir / "a"), "a");
    EXPECT_EQ(text_of(dir / "b"), "b");

    // An error code that converts to false means success.
    EXPECT_FALSE(rename_no_replace(dir / "a", dir / "c"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(text_of(dir / "c"), "a");

    EXPECT_EQ(rename_no_replace(dir / "missing", dir / "d"), std::errc::no_such_file_or_directory);
    fs::remove_all(dir);
}

} // namespace
} // namespace vorn::platform
