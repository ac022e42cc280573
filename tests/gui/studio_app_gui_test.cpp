// The studio's export started as the program starts it: the request, the
// save dialog's answer, the job on its own thread with its own GL context,
// and the outcome in the studio's status line.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app_fixture.h"
#include "support/eventually.h"
#include "support/fake_chooser.h"
#include "support/video_clips.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Drives a studio export through the app's own frame loop. A fake chooser holds the save path
// before the request is made, and each pass runs one update inside a GUI frame until neither the
// dialog nor the job is pending. The status line, the file on disk and the export's counters are
// then checked.
class StudioAppGui : public test::AppTest {
protected:
    test::FakeChooser chooser{dir / "bin"};
};

TEST_F(StudioAppGui, ExportFromTheDialogsAnswerReportsItsFile) {
    const std::optional<fs::path> clip = test::make_h264_clip(dir / "run.mp4", 320, 240, 1);
    if (!clip) GTEST_SKIP() << "absent: ffmpeg";
    const fs::path out = dir / "exports" / "run_studio.mp4";
    fs::create_directories(out.parent_path());
    chooser.answer(out.string());

    App app(test::prefs_hiding_about(), std::nullopt);
    app.set_studio_gl_probe([] { return true; });
    app.open_studio();
    app.video() = VideoWindow::create(VideoSource{std::nullopt, *clip, 0.0, false});
    app.studio().library.export_ = studio::ReglagesExport{studio::Definition::Hd720, studio::Codec::H264,
                                                          studio::Encodeur::Processeur, studio::Plage::Film, 0};
    app.request_studio_export();
    ASSERT_EQ(app.pending_chooser(), ChooserFor::StudioExport);
    bool seen_running = false;
    // Both conditions are needed: while the dialog is still pending no export is running yet, so
    // testing studio_exporting() alone could end the wait before the job starts.
    test::eventually([&] { return !app.pending_chooser() && !app.studio_exporting(); },
                     [&] {
                         // Latched, because the wait ends only once studio_exporting() is false
                         // again; the running state can only be caught between updates.
                         seen_running = seen_running || app.studio_exporting();
                         gui.frame([&] { app.update(); });
                     });
    ASSERT_FALSE(app.studio_exporting());
    EXPECT_TRUE(seen_running);
    const auto& status = app.studio().export_status;
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->error) << status->text.en;
    EXPECT_EQ(status->text.fr, "Exporté : " + out.string());
    EXPECT_GT(fs::file_size(out), 0u);
    EXPECT_EQ(app.studio().export_total, 25u);
    EXPECT_FALSE(app.studio().export_cancel) << "idle again";
    EXPECT_FALSE(app.studio().export_started);
}

} // namespace
} // namespace vorn
