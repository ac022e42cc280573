// The ffmpeg decoding child: its argument vectors, frames from generated
// clips and from the real camera files, and how it fails and ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/video/ffmpeg_decoder.h"
#include "core/video/ffmpeg_locate.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/testdata.h"
#include "tesk-mp4/file.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

// A scratch folder named after the process, so that test programs running side by side do not
// share it. Tests declare it before their decoders, so it is removed after those are destroyed.
struct DecoderTempDir {
    fs::path path = fs::temp_directory_path() / ("vorn_ffdec_" + std::to_string(::getpid()));
    DecoderTempDir() { fs::create_directories(path); }
    ~DecoderTempDir() { fs::remove_all(path); }
};

// Makes a clip with the installed ffmpeg; none when there is no ffmpeg.
std::optional<fs::path> make_clip(const fs::path& out, const std::string& source, const std::vector<std::string>& codec) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source};
    // The encoding options go before the output name because ffmpeg applies options to the file
    // that follows them.
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(out.string());
    auto r = platform::run_capture(argv);
    // A missing encoder ends here too, so callers skip their test instead of failing on machines
    // without it.
    if (!r || r->exit_code != 0) return std::nullopt;
    return out;
}

// A stand-in for ffmpeg: a shell script that ignores its arguments.
fs::path fake_program(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    // The stream is closed at the end of the statement. Running a file still open for writing
    // would be refused by the system.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// Reads until a call brings no frame, which is either the clean end or a failure; the error passed
// in tells them apart, being empty after a clean end. The 30 s limit applies to each frame, not to
// the whole read.
std::vector<DecodedFrame> read_all(FfmpegDecoder& d, std::optional<Msg>* error = nullptr) {
    std::vector<DecodedFrame> frames;
    for (;;) {
        auto r = d.read_frame(std::chrono::seconds(30));
        if (r.frame) {
            frames.push_back(std::move(*r.frame));
            continue;
        }
        if (error) *error = r.error;
        break;
    }
    return frames;
}

// The threads may finish a little after their decoder is dropped, so the count is awaited instead
// of read once.
bool wait_threads_gone() {
    return test::eventually([] { return ffmpeg_decoder_threads_running() == 0; });
}

// Fields not set here keep their defaults: decoding by the processor, from the start, at the
// source's size.
FfmpegDecodeSpec spec_for(const fs::path& program, const fs::path& input, std::uint32_t w, std::uint32_t h) {
    FfmpegDecodeSpec s;
    s.program = program;
    s.input = input;
    s.source_width = w;
    s.source_height = h;
    return s;
}

} // namespace

TEST(FfmpegDecoderArgs, VectorsAndFilterChains) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    struct Chain { DecodeAttempt attempt; Size size; std::uint8_t depth; const char* chain; };
    // NVDEC and QuickSync scale on the card before hwdownload, so fewer pixels are copied back;
    // D3d11 and Processeur scale afterwards, in main memory. Ten-bit frames leave the card as p010
    // and are then brought down to nv12, the 8-bit layout the reader expects.
    const Chain chains[] = {
        {DecodeAttempt::Nvdec, Size{{1920, 960}}, 10, "scale_cuda=1920:960,hwdownload,format=p010,format=nv12"},
        {DecodeAttempt::Nvdec, std::nullopt, 8, "hwdownload,format=nv12"},
        {DecodeAttempt::QuickSync, Size{{1280, 640}}, 8, "scale_qsv=1280:640,hwdownload,format=nv12"},
        {DecodeAttempt::QuickSync, std::nullopt, 10, "hwdownload,format=p010,format=nv12"},
        {DecodeAttempt::D3d11, std::nullopt, 8, "hwdownload,format=nv12"},
        {DecodeAttempt::D3d11, Size{{640, 360}}, 8, "hwdownload,format=nv12,scale=640:360"},
        {DecodeAttempt::D3d11, Size{{640, 360}}, 10, "hwdownload,format=p010,scale=640:360,format=nv12"},
        {DecodeAttempt::D3d11, std::nullopt, 10, "hwdownload,format=p010,format=nv12"},
        {DecodeAttempt::Processeur, Size{{1280, 640}}, 10, "format=nv12,scale=1280:640"},
        {DecodeAttempt::Processeur, std::nullopt, 8, "format=nv12"},
    };
    for (const auto& c : chains)
        EXPECT_EQ(ffmpeg_filter_chain(c.attempt, c.size, c.depth), c.chain) << decode_attempt_label(c.attempt);

    using Args = std::vector<std::string>;
    // The -ss stands before -i, which makes ffmpeg seek in the input instead of decoding and
    // discarding what comes before. Times and rates are written with six decimals.
    FfmpegDecodeSpec s = spec_for("/usr/bin/ffmpeg", "/v/a.mp4", 1920, 1080);
    s.stream_index = 1;
    s.start = 12.5;
    s.frame_rate = 29.97;
    EXPECT_EQ(ffmpeg_decoder_args(s),
              (Args{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-ss", "12.500000", "-i", "file:/v/a.mp4",
                    "-map", "0:1", "-vf", "format=nv12", "-r", "29.970000", "-f", "rawvideo", "-"}));
    // A start of 0 drops -ss and a rate that is not positive drops -r. The D3d11 attempt is asked
    // of ffmpeg as vaapi here.
    s.start = 0;
    s.frame_rate = -1;
    s.attempt = DecodeAttempt::D3d11;
    s.size = {{960, 540}};
    EXPECT_EQ(ffmpeg_decoder_args(s),
              (Args{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-hwaccel", "vaapi", "-hwaccel_output_format",
                    "vaapi", "-i", "file:/v/a.mp4", "-map", "0:1", "-vf", "hwdownload,format=nv12,scale=960:540", "-f",
                    "rawvideo", "-"}));
    s.attempt = DecodeAttempt::Nvdec;
    // With hardware decoding, argument 5 is the value of -hwaccel and argument 7 that of
    // -hwaccel_output_format.
    EXPECT_EQ(ffmpeg_decoder_args(s)[5], "cuda");
    s.attempt = DecodeAttempt::QuickSync;
    EXPECT_EQ(ffmpeg_decoder_args(s)[7], "qsv");

    // A relative name, even one that looks like an ffmpeg protocol, stays a local file.
    s = spec_for("ffmpeg", "concat:a.mp4|b.mp4", 64, 48);
    // The prefix "file:" and the absolute path keep ffmpeg from reading "concat:" as a protocol
    // that joins files.
    const Args a = ffmpeg_decoder_args(s);
    EXPECT_EQ(a[5], "file:" + (fs::current_path() / "concat:a.mp4|b.mp4").string());

    // Odd sizes are asked even: the source's rounded down when none is given.
    s = spec_for("ffmpeg", "/v/a.mp4", 63, 47);
    // Chroma is stored for blocks of 2×2 pixels, so both sides must be even: 63×47 becomes 62×46.
    // A size given explicitly is rounded the same way.
    EXPECT_EQ(ffmpeg_decoder_args(s)[9], "format=nv12,scale=62:46");
    s.size = {{321, 241}};
    EXPECT_EQ(ffmpeg_decoder_args(s)[9], "format=nv12,scale=320:240");
    // A width of 1 rounds down to 0, which leaves no picture, so the spawn is refused.
    s = spec_for("ffmpeg", "/v/a.mp4", 1, 47);
    EXPECT_FALSE(spawn_ffmpeg_decoder(s));
}

// The clip lasts 2 s at 30 frames a second, hence 60 frames. Each takes 320 × 240 × 3 / 2 = 115200
// bytes.
TEST(FfmpegDecoder, GeneratedClipFramesAndTimes) {
    DecoderTempDir tmp;
    auto clip = make_clip(tmp.path / "clip.mp4", "testsrc=size=320x240:rate=30",
                          {"-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    if (!clip) GTEST_SKIP() << "no ffmpeg with libx264";
    const fs::path program = "ffmpeg";

    FfmpegDecodeSpec s = spec_for(program, *clip, 320, 240);
    s.frame_rate = 30;
    auto d = spawn_ffmpeg_decoder(s);
    ASSERT_TRUE(d) << d.error().en;
    std::optional<Msg> error;
    auto frames = read_all(*d, &error);
    EXPECT_FALSE(error) << error->en;
    EXPECT_TRUE(d->ended());
    ASSERT_EQ(frames.size(), 60u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].index, k);
        // Times are worked out from the start, the index and the rate, as raw video carries none.
        EXPECT_DOUBLE_EQ(frames[k].time_s, double(k) / 30);
        EXPECT_EQ(frames[k].data.size(), 115200u);
        EXPECT_EQ(frames[k].width, 320u);
    }
    // The end keeps answering nothing.
    EXPECT_FALSE(d->poll_frame().frame);
    EXPECT_FALSE(d->poll_frame().error);

    // Starting at 1 s, no rate given: half the clip, times stepping by 1/30 s from 1.
    s.start = 1.0;
    // Without a rate the times fall back to steps of 1/30 s, so frame 3 after a start at 1 s is at
    // 1.1 s.
    s.frame_rate = 0;
    s.size = {{160, 120}};
    auto late = spawn_ffmpeg_decoder(s);
    ASSERT_TRUE(late);
    frames = read_all(*late);
    // One frame either way is allowed for where the seek lands.
    ASSERT_NEAR(double(frames.size()), 30, 1);
    EXPECT_DOUBLE_EQ(frames[3].time_s, 1.0 + 3.0 / 30);
    EXPECT_EQ(frames[0].data.size(), 160u * 120 * 3 / 2);
}

TEST(FfmpegDecoder, OddSourceIsReadEven) {
    DecoderTempDir tmp;
    // PNG in Matroska keeps the odd size, which H.264 in yuv420p could not.
    auto clip = make_clip(tmp.path / "odd.mkv", "testsrc=size=63x47:rate=10", {"-t", "1", "-c:v", "png"});
    if (!clip) GTEST_SKIP() << "no ffmpeg";
    auto d = spawn_ffmpeg_decoder(spec_for("ffmpeg", *clip, 63, 47));
    ASSERT_TRUE(d) << d.error().en;
    std::optional<Msg> error;
    const auto frames = read_all(*d, &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(frames.size(), 10u);  // misframed reads would split differently
    EXPECT_EQ(frames[9].width, 62u);
    // ffmpeg and the reader must agree on 62×46, or 4278 bytes a frame. Raw video has no marks
    // between frames, so a different size on one side would shift each frame after the first.
    EXPECT_EQ(frames[9].data.size(), 62u * 46 * 3 / 2);
}

TEST(FfmpegDecoder, FailureCleanEndPartialFrameAndCapacity) {
    DecoderTempDir tmp;
    // ffmpeg's words when it fails at once: nothing until the channel closes, then the text, again and again.
    auto failing = spawn_ffmpeg_decoder(
        spec_for(fake_program(tmp.path, "fails", "sleep 0.2; echo 'No such file' >&2; exit 1"), "x.mp4", 8, 8));
    ASSERT_TRUE(failing);
    // The script sleeps 0.2 s first, so this poll finds neither a frame nor an error yet.
    FrameResult r = failing->poll_frame();
    EXPECT_FALSE(r.frame || r.error);
    // The second function polls again between checks, keeping the last result in r for the
    // assertions that follow.
    test::eventually([&] { return r.error.has_value(); }, [&] { r = failing->poll_frame(); });
    ASSERT_TRUE(r.error);
    // The program's own words are passed on as they came, line end included, and the same in both
    // languages.
    EXPECT_EQ(r.error->en, "No such file\n");
    EXPECT_EQ(failing->poll_frame().error->fr, "No such file\n");
    EXPECT_TRUE(failing->ended());

    // Two whole 8×8 frames (96 bytes each) and 8 bytes more: the partial one is dropped; a clean end.
    auto partial = spawn_ffmpeg_decoder(spec_for(fake_program(tmp.path, "partial", "head -c 200 /dev/zero"), "x", 8, 8));
    ASSERT_TRUE(partial);
    std::optional<Msg> error;
    EXPECT_EQ(read_all(*partial, &error).size(), 2u);
    EXPECT_FALSE(error);

    // A program that cannot start.
    auto missing = spawn_ffmpeg_decoder(spec_for(tmp.path / "no-such-ffmpeg", "x", 8, 8));
    // A program that cannot be started is reported by the spawn itself, so there is no decoder to
    // poll.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().en, "ffmpeg could not start: No such file or directory");
    EXPECT_EQ(missing.error().fr, "ffmpeg n'a pas pu démarrer : fichier ou dossier absent");

    // No frame within the wait: the decoder's own message, and it keeps running.
    auto silent = spawn_ffmpeg_decoder(spec_for(fake_program(tmp.path, "silent", "exec sleep 30"), "x", 8, 8));
    // With exec the shell becomes the sleep itself, so stopping the child leaves no process behind
    // it.
    ASSERT_TRUE(silent);
    auto waited = silent->read_frame(std::chrono::milliseconds(50));
    ASSERT_TRUE(waited.error);
    EXPECT_EQ(waited.error->en, "Decoding stopped delivering frames.");
    // A wait that runs out is not an end: the caller may go on waiting or drop the decoder.
    EXPECT_FALSE(silent->ended());
}

TEST(FfmpegDecoder, DroppingKillsReapsAndEndsThreads) {
    DecoderTempDir tmp;
    // Threads of earlier tests may still be finishing; the count taken next must be steady to be
    // compared with.
    wait_threads_gone();
    const int before = ffmpeg_decoder_threads_running();
    pid_t pid = -1;
    {
        // This child writes without end, so it has to be stopped by the decoder's destruction at
        // the end of the block.
        FfmpegDecodeSpec s = spec_for(fake_program(tmp.path, "endless", "exec cat /dev/zero"), "x", 16, 16);
        s.capacity = 0;  // counts as 1
        auto d = spawn_ffmpeg_decoder(s);
        ASSERT_TRUE(d);
        pid = d->pid();
        ASSERT_TRUE(d->read_frame(std::chrono::seconds(10)).frame);
        test::eventually([&] { return ffmpeg_decoder_threads_running() >= before + 2; });
        // Each decoder runs two threads of its own.
        EXPECT_EQ(ffmpeg_decoder_threads_running(), before + 2);
    }
    // Signal 0 sends nothing and merely asks whether the process exists. A child killed but not
    // waited for would still exist, so this checks the reaping as well.
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped: no such process left
    EXPECT_TRUE(wait_threads_gone());
}

TEST(FfmpegDecoder, RealCameraFiles) {
    for (const char* name : {"gopro/karma.mp4", "gopro/max-heromode.mp4"}) {
        const auto path = vorn::test::testdata(name);
        if (!fs::exists(path)) {
            // Files that are not there are named and passed over, so the test can pass without
            // having decoded anything.
            std::cout << "absent: " << path << "\n";
            continue;
        }
        const auto program = cached_ffmpeg_location();
        if (!program) GTEST_SKIP() << "no ffmpeg";
        auto info = tesk::mp4::open_mp4_file(path);
        ASSERT_TRUE(info) << info.error().text();
        std::uint32_t stream = 0;
        // The first video track's position in the file serves as ffmpeg's stream index. Without a
        // video track the loop runs to the end and the assertion below stops the test.
        for (; stream < info->tracks.size(); ++stream)
            if (info->tracks[stream].kind.tag == tesk::mp4::TrackKind::Video) break;
        ASSERT_LT(stream, info->tracks.size()) << name;
        const auto& t = info->tracks[stream];
        FfmpegDecodeSpec s = spec_for(*program, path, t.width, t.height);
        s.stream_index = stream;
        // A track that states no depth is taken as 8 bits.
        s.bit_depth = t.bit_depth().value_or(8);
        // The divisor is one that divides the measures exactly, chosen with a width of at most 480
        // in view, so the asked size is a whole fraction of the source.
        const std::uint32_t d = choose_scale_divisor(t.width, t.height, 480, std::nullopt);
        s.size = {{t.width / d, t.height / d}};
        s.start = 0.5;
        auto dec = spawn_ffmpeg_decoder(s);
        ASSERT_TRUE(dec) << dec.error().en;
        for (std::uint64_t k = 0; k < 5; ++k) {
            // The wait is long because the first frame includes starting ffmpeg and seeking in a
            // real camera file.
            auto r = dec->read_frame(std::chrono::seconds(60));
            ASSERT_TRUE(r.frame) << name << ": " << (r.error ? r.error->en : "end");
            EXPECT_EQ(r.frame->index, k);
            EXPECT_EQ(r.frame->data.size(), std::size_t(s.size->first) * s.size->second * 3 / 2);
            const auto rgba = r.frame->to_rgba();
            // A real picture, not the white of a short buffer.
            EXPECT_TRUE(std::any_of(rgba.begin(), rgba.end(), [](std::uint8_t b) { return b < 200; })) << name;
        }
    }
}

TEST(FfmpegDecoder, ReadPipeToEnd) {
    // A descriptor of -1 stands for no pipe and gives an empty text.
    EXPECT_EQ(read_pipe_to_end(-1), "");
    auto c = platform::ChildProcess::spawn({"sh", "-c", "printf 'encoder said\\nbye'"},
                                           {.capture_stdout = true, .capture_stderr = false, .feed_stdin = false,
                                            .null_stdin = true, .stdout_pipe_bytes = 0, .working_dir = {}});
    ASSERT_TRUE(c);
    std::string got;
    // The descriptor is taken while the lambda is built, on this thread, and copied into it. The
    // text is written by the reader and looked at only after the join, so no lock is needed.
    std::thread reader([&, fd = c->take_stdout_fd()] { got = read_pipe_to_end(fd); });
    reader.join();
    EXPECT_EQ(got, "encoder said\nbye");
    // The child is waited for after its output has been read to the end, so it cannot be stuck on
    // a full pipe.
    EXPECT_EQ(c->wait(), 0);
}
