// The export's working folder: its own, removed whole, and the output
// replaced only when the export delivers.
#include "core/studio/export_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vorn::studio {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StudioExportFiles, AFolderOfItsOwnAndTheOutputReplacedOnlyOnDelivery) {
    // The process id keeps test processes running at once apart; the removal clears what an
    // earlier run under the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("vorn_export_files_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path output = dir / "run.mp4";
    std::ofstream(output) << "the user's old export";
    // A source named as the old fixed temporary name would have been.
    std::ofstream(dir / "run.donnees.tmp.mov") << "a source";

    // Declared outside the block so the path can still be checked once the work object is
    // destroyed.
    fs::path kept;
    {
        auto work = ExportWorkDir::create(output);
        ASSERT_TRUE(work.ok()) << work.error().en;
        auto other = ExportWorkDir::create(output);
        ASSERT_TRUE(other.ok());
        EXPECT_NE(work->dir(), other->dir()) << "two exports never share a folder";
        EXPECT_EQ(work->dir().parent_path(), dir);
        EXPECT_EQ(work->video_file().extension(), ".mp4");
        std::ofstream(work->cut_file()) << "cut";
        std::ofstream(work->video_file()) << "half-written";
        kept = work->dir();
        // A failed or cancelled export: never delivered.
    }
    // Leaving the block is what removes the folder, with the cut and the half-written video still
    // in it; no explicit clean-up call is made.
    EXPECT_FALSE(fs::exists(kept)) << "the folder goes whole";
    EXPECT_EQ(read_all(output), "the user's old export");
    EXPECT_EQ(read_all(dir / "run.donnees.tmp.mov"), "a source");

    {
        auto work = ExportWorkDir::create(output);
        ASSERT_TRUE(work.ok());
        // A refused delivery does not use up the object: once the video file exists, the same
        // object delivers.
        EXPECT_FALSE(work->deliver().ok()) << "nothing encoded: nothing to deliver";
        std::ofstream(work->video_file()) << "new export";
        ASSERT_TRUE(work->deliver().ok());
    }
    EXPECT_EQ(read_all(output), "new export");
    EXPECT_FALSE(ExportWorkDir::create(dir / "missing" / "run.mp4").ok()) << "no folder to work in";
    fs::remove_all(dir);
}

} // namespace
} // namespace vorn::studio
