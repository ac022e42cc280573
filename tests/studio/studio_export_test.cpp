// The export job end to end with the installed ffmpeg and a renderer that
// paints plain frames: what reaches the output file (pictures, sound,
// telemetry, timecode, date), the messages on the way, and what a failure
// or a cancel leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "studio/studio_export.h"
#include "support/channels.h"
#include "support/testdata.h"
#include "support/video_clips.h"
#include "tesk-mp4/file.h"

namespace vorn::studio {
namespace {

namespace fs = std::filesystem;

// Paints every frame one grey, noting what it was handed; can raise the
// cancel flag once a number of frames are drawn.
struct ExportPainterLog {
    std::vector<double> data_times;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> picture_sizes;
    std::atomic<bool>* cancel = nullptr;
    std::size_t cancel_after = 0;
};

class GreyPainter final : public ExportFrameRenderer {
public:
    GreyPainter(std::uint32_t w, std::uint32_t h, ExportPainterLog* log) : w_(w), h_(h), log_(log) {}
    const std::vector<std::uint8_t>& render_frame(const MiseEnPage&, const StudioVideoInput& video, double data_time,
                                                  const Dataset*, const StudioOverlayInputs&) override {
        log_->data_times.push_back(data_time);
        if (const auto* flat = std::get_if<StudioFlatPicture>(&video))
            log_->picture_sizes.emplace_back(flat->width, flat->height);
        if (log_->cancel && log_->data_times.size() == log_->cancel_after) log_->cancel->store(true);
        grey_.assign(std::size_t(w_) * h_ * 4, 128);
        return grey_;
    }

private:
    std::uint32_t w_, h_;
    std::vector<std::uint8_t> grey_;
    ExportPainterLog* log_;
};

StudioExportJob grey_job(const fs::path& video, const fs::path& output, ExportPainterLog* log) {
    StudioExportJob job;
    job.video_path = video;
    job.output_path = output;
    job.ffmpeg_path = "ffmpeg";
    job.settings.definition = Definition::Hd720;
    job.settings.encodeur = Encodeur::Processeur;
    job.renderer = [log](std::uint32_t w, std::uint32_t h) -> Result<std::unique_ptr<ExportFrameRenderer>> {
        return std::unique_ptr<ExportFrameRenderer>(std::make_unique<GreyPainter>(w, h, log));
    };
    return job;
}

struct ExportRun {
    Result<ExportDone> result = fail("", "");
    std::vector<ExportProgress> progress;
    int finished = 0;
};

// The thread body, as the program runs it, and every message it sent.
ExportRun run_export(StudioExportJob job, std::shared_ptr<std::atomic<bool>> cancel = {}) {
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = make_channel<StudioExportMessage>();
    studio_export_thread(std::move(job), std::move(tx), cancel);
    ExportRun run;
    while (auto m = rx.try_recv()) {
        if (auto* p = std::get_if<ExportProgress>(&*m)) run.progress.push_back(*p);
        if (auto* f = std::get_if<ExportFinished>(&*m)) {
            run.result = std::move(f->result);
            ++run.finished;
        }
    }
    return run;
}

std::string ffprobe(const fs::path& file, const std::string& entries) {
    auto r = platform::run_capture({"ffprobe", "-hide_banner", "-loglevel", "error", "-show_entries", entries, "-of",
                                    "default=noprint_wrappers=1", file.string()});
    return r && r->exit_code == 0 ? r->out : std::string();
}

std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool have_ffmpeg() {
    auto r = platform::run_capture({"ffmpeg", "-hide_banner", "-version"});
    return r && r->exit_code == 0;
}

// A GoPro recording with sound, telemetry, a timecode and a date: all four
// reach the output, cut and moved to the range, which starts on a telemetry
// sample.
TEST(StudioExport, GoProClipKeepsSoundTelemetryTimecodeAndDate) {
    const fs::path source = test::testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(source);
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg unavailable";
    test::ScratchDir dir("vorn_studio_export_gopro");
    ExportPainterLog log;
    auto job = grey_job(source, dir.path / "run_studio.mp4", &log);
    job.range_start = 2.0;
    job.range_end = 3.0;
    job.video_offset_s = 0.5;
    const ExportRun run = run_export(std::move(job));
    ASSERT_TRUE(run.result) << run.result.error().en;
    EXPECT_EQ(run.result->encoder, "libx264");
    EXPECT_EQ(run.finished, 1);

    // The cut starts on the telemetry sample at or before 2.0 s.
    auto info = tesk::mp4::open_mp4_file(source);
    ASSERT_TRUE(info);
    double start = 0;
    for (const auto& t : info->tracks)
        if (t.codec == tesk::FourCc("gpmd"))
            for (const auto& s : t.samples)
                if (double(s.decode_time) / t.timescale <= 2.0 + 1e-6) start = double(s.decode_time) / t.timescale;
    ASSERT_GT(start, 0.5);
    ASSERT_LE(start, 2.0);
    const auto frames = export_frame_count(30000.0 / 1001.0, 3.0 - start);
    ASSERT_FALSE(log.data_times.empty());
    EXPECT_NEAR(log.data_times.front(), start - 0.5, 0.04);
    EXPECT_EQ(log.data_times.size(), frames);
    for (const auto& size : log.picture_sizes) EXPECT_EQ(size, std::make_pair(854u, 480u));

    // Progress: frames 1, 6, 11, … and the last.
    ASSERT_FALSE(run.progress.empty());
    for (std::size_t i = 0; i + 1 < run.progress.size(); ++i) EXPECT_EQ(run.progress[i].done, 1 + 5 * i);
    EXPECT_EQ(run.progress.back().done, frames);
    EXPECT_EQ(run.progress.back().total, frames);

    const fs::path out = dir.path / "run_studio.mp4";
    const std::string streams = ffprobe(out, "stream=codec_type,codec_tag_string,width,height,r_frame_rate");
    EXPECT_NE(streams.find("width=1280\nheight=720"), std::string::npos) << streams;
    EXPECT_NE(streams.find("r_frame_rate=30000/1001"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_tag_string=gpmd"), std::string::npos) << streams;
    const std::string frames_read = ffprobe(out, "stream=nb_frames");
    EXPECT_NE(frames_read.find("nb_frames=" + std::to_string(frames)), std::string::npos) << frames_read;
    const std::string tags = ffprobe(out, "format_tags=creation_time:stream_tags=timecode");
    EXPECT_NE(tags.find("TAG:timecode=" + *shift_timecode("19:26:48:04", 30000.0 / 1001.0, start)), std::string::npos)
        << tags;
    // The MP4 header keeps whole seconds.
    EXPECT_NE(tags.find("TAG:creation_time=" + shift_creation_time("2017-04-17T19:27:57.000000Z", start)->substr(0, 19)),
              std::string::npos)
        << tags;
    // Nothing but the output is left in the folder.
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"run_studio.mp4"});
}

// A clip of its own, without sound or camera telemetry: the recording's
// chosen channel becomes the data track; a wide source is decoded at the
// output width.
TEST(StudioExport, ChannelsAloneMakeTheDataTrackAndAWideSourceIsDecodedSmaller) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg unavailable";
    test::ScratchDir dir("vorn_studio_export_channels");
    const auto clip = test::make_clip(dir.path / "wide.mp4", {"testsrc2=size=1920x1080:rate=25"},
                                      {"-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                       "-timecode", "01:00:00:00"});
    if (!clip) GTEST_SKIP() << "ffmpeg cannot make the clip";
    auto recording = std::make_shared<Dataset>();
    std::vector<double> values, times;
    for (int i = 0; i < 100; ++i) {
        times.push_back(i * 0.01);
        values.push_back(i);
    }
    recording->channels.push_back(test::channel("Speed", values, times));
    ExportPainterLog log;
    auto job = grey_job(*clip, dir.path / "out.mp4", &log);
    job.recording = recording;
    job.gpmf_channels = {"Speed", "Absent"};
    job.range_start = 0.4;
    const ExportRun run = run_export(std::move(job));
    ASSERT_TRUE(run.result) << run.result.error().en;
    ASSERT_FALSE(log.picture_sizes.empty());
    EXPECT_EQ(log.picture_sizes.front(), std::make_pair(1280u, 720u));
    EXPECT_EQ(log.data_times.size(), 15u);
    const fs::path out = dir.path / "out.mp4";
    const std::string streams = ffprobe(out, "stream=codec_type,codec_tag_string");
    EXPECT_EQ(streams.find("codec_type=audio"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_tag_string=gpmd"), std::string::npos) << streams;
    // 01:00:00:00 + 0.4 s at 25 frames/s.
    EXPECT_NE(ffprobe(out, "stream_tags=timecode").find("TAG:timecode=01:00:00:10"), std::string::npos);
    // The painted grey arrives as ffmpeg would have converted it: luma 126,
    // neutral chroma, the whole picture at the output size.
    EXPECT_NE(ffprobe(out, "stream=width,height,pix_fmt").find("width=1280\nheight=720\npix_fmt=yuv420p"),
              std::string::npos);
    auto frame = platform::run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", out.string(), "-frames:v",
                                        "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_TRUE(frame && frame->exit_code == 0);
    ASSERT_EQ(frame->out.size(), std::size_t(1280) * 720 * 3 / 2);
    const auto mean = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += std::uint8_t(frame->out[i]);
        return sum / double(to - from);
    };
    EXPECT_NEAR(mean(0, 1280 * 720), 126, 0.5);
    EXPECT_NEAR(mean(1280 * 720, frame->out.size()), 128, 0.5);
}

// A cancel or a failure keeps the file the user chose to replace as it was
// and leaves no working file beside it; each says why in its own words.
TEST(StudioExport, CancelAndFailuresKeepTheOldFileAndLeaveNothingBehind) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg unavailable";
    test::ScratchDir dir("vorn_studio_export_failures");
    const auto clip = test::make_h264_clip(dir.path / "clip.mp4", 320, 240, 2);
    if (!clip) GTEST_SKIP() << "ffmpeg cannot make the clip";
    {
        std::ofstream(dir.path / "notes.txt") << "not a video";
    }
    // An ffmpeg that runs as the real one, except that the encoding run
    // reads a little, complains and dies, or the decoders fail at once.
    const fs::path wrapper = dir.path / "ffmpeg-wrapper";
    {
        std::ofstream w(wrapper);
        w << "#!/bin/sh\n"
             "for a in \"$@\"; do\n"
             "  if [ \"$a\" = pipe:0 ] && [ \"$VORN_TEST_FFMPEG\" = encoder ]; then\n"
             "    head -c 100000 >/dev/null; echo 'boom: disk on fire' >&2; exit 1; fi\n"
             "  if [ \"$a\" = rawvideo ] && [ \"$VORN_TEST_FFMPEG\" = decoder ] && [ \"$1\" != -hide_banner ]; then\n"
             "    echo 'cannot decode here' >&2; exit 1; fi\n"
             "done\n"
             "exec ffmpeg \"$@\"\n";
    }
    fs::permissions(wrapper, fs::perms::owner_all);

    const fs::path out = dir.path / "out.mp4";
    struct Case {
        const char* what;
        fs::path video;
        const char* mode;     // of the wrapper
        double range_start;
        std::size_t cancel_after;
        const char* expected;  // the start of the English message
        bool cancelled_first = false;  // the flag up before the export starts
    };
    const Case cases[] = {
        {"cancel", *clip, "", 0, 12, "Export cancelled."},
        {"cancelled at once", *clip, "", 0, 0, "Export cancelled.", true},
        {"not a video", dir.path / "notes.txt", "", 0, 0, ""},
        {"empty range", *clip, "", 5.0, 0, "Empty range: nothing to export."},
        {"encoder dies", *clip, "encoder", 0, 0, "Encoding failed: boom: disk on fire"},
        {"decoder fails", *clip, "decoder", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(out) << "the old file"; }
        ::setenv("VORN_TEST_FFMPEG", c.mode, 1);
        ExportPainterLog log;
        auto cancel = std::make_shared<std::atomic<bool>>(c.cancelled_first);
        if (c.cancel_after) {
            log.cancel = cancel.get();
            log.cancel_after = c.cancel_after;
        }
        auto job = grey_job(c.video, out, &log);
        job.ffmpeg_path = wrapper;
        job.range_start = c.range_start;
        const ExportRun run = run_export(std::move(job), cancel);
        ::unsetenv("VORN_TEST_FFMPEG");
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.finished, 1);
        EXPECT_FALSE(run.result.error().en.empty());
        EXPECT_EQ(run.result.error().en.rfind(c.expected, 0), 0u) << run.result.error().en;
        if (c.cancel_after) {
            EXPECT_EQ(log.data_times.size(), c.cancel_after);
        }
        EXPECT_EQ(file_text(out), "the old file");
        EXPECT_EQ(folder_names(dir.path),
                  (std::vector<std::string>{"clip.mp4", "ffmpeg-wrapper", "notes.txt", "out.mp4"}));
    }
}

// The studio's last word on an export: the file, and the processor named
// when it encoded in place of the graphics card asked for; or the error.
TEST(StudioExport, TheFinalStatusSaysWhoEncoded) {
    struct Case {
        Result<ExportDone> result;
        const char* fr;
        const char* en;
        bool error;
    };
    const Case cases[] = {
        {ExportDone{"/out/run.mp4", "libx264", false}, "Exporté : /out/run.mp4", "Exported: /out/run.mp4", false},
        {ExportDone{"/out/run.mp4", "libx264", true},
         "Exporté : /out/run.mp4 (pas d'encodeur sur la carte graphique ; encodé par le processeur)",
         "Exported: /out/run.mp4 (no graphics-card encoder; encoded on the processor)", false},
        {ExportDone{"/out/run.mp4", "h264_vaapi", false}, "Exporté : /out/run.mp4", "Exported: /out/run.mp4", false},
        {fail("Export annulé.", "Export cancelled."), "Export annulé.", "Export cancelled.", true},
    };
    for (const Case& c : cases) {
        const StudioState::ExportStatus status = export_final_status(c.result);
        EXPECT_EQ(status.text.fr, c.fr);
        EXPECT_EQ(status.text.en, c.en);
        EXPECT_EQ(status.error, c.error);
    }
}

// The writer's fixed-point conversion against the exact one, over every
// level of each channel and mixed 2 × 2 blocks.
TEST(StudioExport, FixedPointYuvMatchesTheExactConversion) {
    constexpr std::uint32_t w = 256, h = 6;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.data() + (std::size_t(y) * w + x) * 4;
            const std::uint32_t ramp[3] = {x, (x * 7 + y * 50) % 256, (255 - x + y * 31) % 256};
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(ramp[(c + y) % 3]);
            p[3] = 255;
        }
    std::vector<std::uint8_t> exact, fixed;
    rgba_to_yuv420p_into(rgba, w, h, exact);
    export_yuv420p_into(rgba.data(), w, h, fixed);
    ASSERT_EQ(fixed.size(), exact.size());
    std::size_t differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        const int d = std::abs(int(fixed[i]) - int(exact[i]));
        differing += d != 0;
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(differing, exact.size() / 100) << "off by a level only next to a half";
}

} // namespace
} // namespace vorn::studio
