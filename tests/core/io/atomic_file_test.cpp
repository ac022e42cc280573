// Whole-file reads: a path that is not a readable file gives a message, never
// an exception.
#include <gtest/gtest.h>

#include "core/io/atomic_file.h"
#include "support/video_clips.h"

namespace vorn {
namespace {

TEST(ReadFileText, FolderOrMissingFileGivesAMessage) {
    test::ScratchDir dir("vorn_read_text");
    auto folder = read_file_text(dir.path);
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().en.find("Cannot read"), std::string::npos);
    EXPECT_FALSE(read_file_text(dir.path / "missing.txt"));
    ASSERT_TRUE(write_file_atomic(dir.path / "a.txt", "x\r\ny"));
    EXPECT_EQ(read_file_text(dir.path / "a.txt").value(), "x\r\ny");
}

} // namespace
} // namespace vorn
