/*
 * Exercises autosave_layout against real files in a temporary directory. Each test keeps one
 * LayoutAutosave across its calls, because the decision to write depends on the text remembered
 * there from earlier calls. The returned Result separates three outcomes: true for a write, false
 * for a skipped one, and an error for a failed one.
 */
#include "app/layout_autosave.h"

#include <gtest/gtest.h>


#include "core/io/atomic_file.h"

namespace vorn {
namespace {

class LayoutAutosaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the directory, so tests of this fixture don't share
        // files.
        dir = std::filesystem::temp_directory_path() /
              ("vorn_autosave_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears leftovers from a run that ended before TearDown.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = dir / ".vorn3d_viewer_layout.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A failed read yields "<missing>", so a comparison fails with readable output instead of
    // dereferencing an error.
    std::string file_text() const {
        auto r = read_file_text(path);
        return r ? *r : std::string("<missing>");
    }

    std::filesystem::path dir, path;
};

LayoutConfig layout_with_mode(LayoutMode m) {
    LayoutConfig l;
    l.mode = m;
    return l;
}

TEST_F(LayoutAutosaveTest, WritesOnlyWhenTheTextChangesAndARecordingIsOpen) {
    struct Step {
        LayoutMode mode;
        bool has_recording;
        bool written;
    };
    // Order matters, since state carries over. Step 4 closes the recording with Floating while
    // Tiles was last written; step 5 must still write Floating, so the skipped call may not
    // remember its text.
    const Step steps[] = {
        {LayoutMode::Floating, false, false},  // nothing open: nothing written
        {LayoutMode::Floating, true, true},    // first frame with a recording
        {LayoutMode::Floating, true, false},   // same document
        {LayoutMode::Tiles, true, true},       // changed
        {LayoutMode::Floating, false, false},  // closed meanwhile
        {LayoutMode::Floating, true, true},
    };
    LayoutAutosave state;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        const LayoutConfig layout = layout_with_mode(s.mode);
        // With the old file gone, the content check below can only pass if this call wrote it.
        if (s.written) std::filesystem::remove(path);
        Result<bool> r = autosave_layout(state, layout, s.has_recording, path);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(*r, s.written) << i;
        if (s.written) {
            EXPECT_EQ(file_text(), layout_to_compact(layout)) << i;
        }
    }
    EXPECT_EQ(file_text(), layout_to_compact(layout_with_mode(LayoutMode::Floating)));
}

TEST_F(LayoutAutosaveTest, NothingIsWrittenWithoutARecording) {
    LayoutAutosave state;
    Result<bool> r = autosave_layout(state, layout_with_mode(LayoutMode::Floating), false, path);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Remembering the text here would suppress the first save once a recording opens.
    EXPECT_TRUE(state.last_text.empty());
}

TEST_F(LayoutAutosaveTest, AFailedWriteIsReportedOnceAndTheNextChangeWritesAgain) {
    const std::filesystem::path missing = dir / "no_such_folder" / "layout.json";
    LayoutAutosave state;
    Result<bool> failed = autosave_layout(state, layout_with_mode(LayoutMode::Floating), true, missing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().en.find("Layout not saved"), std::string::npos);

    // The failed text counts as handled, so an unchanged layout gives false, not a second error.
    Result<bool> same = autosave_layout(state, layout_with_mode(LayoutMode::Floating), true, missing);
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);

    std::filesystem::create_directories(missing.parent_path());
    Result<bool> changed = autosave_layout(state, layout_with_mode(LayoutMode::Tiles), true, missing);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    EXPECT_TRUE(std::filesystem::exists(missing));
}

} // namespace
} // namespace vorn
