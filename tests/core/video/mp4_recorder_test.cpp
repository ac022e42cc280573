// The 3D view's MP4 recorder: OpenH264 through to ffprobe and ffmpeg, and a
// scripted encoder for every path the real one cannot be made to take.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/video/mp4_recorder.h"
#include "support/eventually.h"
#include "support/video_clips.h"
#include "tesk-mp4/file.h"

using namespace vorn;
using namespace vorn::video;
using Buf = std::vector<std::uint8_t>;

namespace {

// Start codes are included, four bytes on the parameter sets and three on the slices, so streams
// built from these exercise both forms. Past its start code kIdr holds three bytes, a length the
// sample-size check further down relies on.
const Buf kSps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
const Buf kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
const Buf kIdr = {0, 0, 1, 0x65, 0x88, 0x84};
const Buf kSlice = {0, 0, 1, 0x41, 0x9A};

// Joins the units in the order given into one encoder output, so a test can place parameter sets
// before a picture or leave one out.
Buf cat(std::initializer_list<Buf> parts) {
    Buf out;
    for (const Buf& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Three bytes a pixel with no row padding. The width is widened to size_t before the
// multiplication so that the product is not computed in 32 bits. The default colour is the one the
// conversion test and the ffmpeg read-back expect.
RecorderFrame flat(std::uint32_t w, std::uint32_t h, std::uint8_t r = 200, std::uint8_t g = 60, std::uint8_t b = 30) {
    RecorderFrame f{Buf(std::size_t(w) * h * 3), w, h};
    for (std::size_t i = 0; i < f.rgb.size(); i += 3) f.rgb[i] = r, f.rgb[i + 1] = g, f.rgb[i + 2] = b;
    return f;
}

// What the scripted encoder does for each picture, in order: give these
// bytes, fail with this text, or throw.
struct Step {
    // Left empty with no error, this is a successful encode that yields nothing, not a failure.
    Buf out;
    std::string error;
    // Tested before the error text, and the error before the bytes, so a step that sets several
    // takes the first of them.
    bool raise = false;
};

// Shared by the test thread and the recorder's worker. The mutex covers the step queue and the
// records; the two atomics stand apart because encode touches them before it locks. The tests read
// the records without the lock, which holds because they do so after stop() has returned.
struct EncoderScript {
    std::mutex mu;
    std::deque<Step> steps;
    // One entry for each call of the factory, failed ones included, so its size tells how often an
    // encoder was asked for.
    std::vector<H264Settings> created;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> encoded;  // picture sizes
    // Enough to tell which picture filled which slot when every picture is one flat colour.
    std::vector<std::uint8_t> luma;  // first luma byte of each picture encoded
    std::optional<std::string> create_error;
    std::atomic<bool> hold{false};  // encode waits while set
    std::atomic<int> entered{0};
};

class ScriptedEncoder final : public H264Encoder {
public:
    explicit ScriptedEncoder(std::shared_ptr<EncoderScript> s) : s_(std::move(s)) {}
    // Counts the call, waits while held, then records the picture and plays the next step. The
    // records are made before the step is looked at, so a picture whose encoding fails or throws
    // is listed too.
    Result<void> encode(const I420Picture& pic, std::vector<std::uint8_t>& out) override {
        ++s_->entered;
        while (s_->hold) std::this_thread::yield();
        // Taken after the wait: a held encoder must not keep the mutex, or whoever needs the
        // script meanwhile would block with it.
        std::lock_guard lock(s_->mu);
        s_->encoded.emplace_back(pic.width, pic.height);
        s_->luma.push_back(pic.data.empty() ? 0 : pic.data[0]);
        out.clear();
        // With the steps used up, each further picture succeeds as a plain slice. A test of 100
        // pictures therefore scripts just the first, which must carry the parameter sets.
        if (s_->steps.empty()) {
            out = kSlice;
            return {};
        }
        // Moved out and popped before it is acted on, so a step that throws or fails is used up
        // like the others.
        Step st = std::move(s_->steps.front());
        s_->steps.pop_front();
        if (st.raise) throw std::runtime_error("encoder blew up");
        // The same text serves as French and English, which is why most expected messages in the
        // failure table are identical in both languages.
        if (!st.error.empty()) return Msg{st.error, st.error};
        out = std::move(st.out);
        return {};
    }

private:
    std::shared_ptr<EncoderScript> s_;
};

// The lambda holds its own share of the script and gives another to the encoder, so the script
// outlives whichever of test, factory and encoder goes first.
H264EncoderFactory scripted(std::shared_ptr<EncoderScript> s) {
    return [s](const H264Settings& settings) -> Result<std::unique_ptr<H264Encoder>> {
        std::lock_guard lock(s->mu);
        // Recorded before the failure check, so a refused creation leaves its settings behind too.
        s->created.push_back(settings);
        if (s->create_error) return Msg{*s->create_error, *s->create_error};
        // Turned into a pointer to the base class here, the type the Result carries.
        return std::unique_ptr<H264Encoder>(std::make_unique<ScriptedEncoder>(s));
    };
}

// Sends, waiting while the worker's queue is full.
void send_all(Mp4Recorder& rec, RecorderFrame frame, int times = 1) {
    for (int i = 0; i < times; ++i) {
        // A fresh copy for each send, because the send moves the picture away and the same one is
        // wanted the next time round.
        RecorderFrame f = frame;
        TrySendStatus st;
        test::eventually([&] { return (st = rec.send(std::move(f))) != TrySendStatus::Full; });
        // If the wait runs out, the status is still Full and this reports it. A fatal assertion in
        // a helper leaves the helper alone; the calling test goes on.
        ASSERT_EQ(st, TrySendStatus::Sent);
    }
}

// Looks at the whole folder and not at the expected file name, so a partial file left under
// another name fails the test as well.
bool dir_empty(const std::filesystem::path& p) { return std::filesystem::is_empty(p); }

} // namespace

// Both start code lengths end in 0 0 1, so the split has to decide who owns the zeros before them.
// In 41 0 0 0 0 1 5 the last three zeros and the 1 form a 4-byte code, which leaves the first zero
// to the unit: {41 0} and {5}. A code at the very end of the stream opens no unit, while two codes
// in a row give an empty one.
TEST(Mp4Recorder, AnnexBSplit) {
    struct Case {
        const char* what;
        Buf stream;
        std::vector<Buf> units;
    } cases[] = {
        {"4-byte codes", {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2}, {{0x67, 1}, {0x68, 2}}},
        {"3-byte codes", {0, 0, 1, 0x65, 9, 0, 0, 1, 0x41}, {{0x65, 9}, {0x41}}},
        {"mixed, leading bytes dropped", {7, 7, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x41, 3}, {{0x65}, {0x41, 3}}},
        {"empty units kept", {0, 0, 1, 0, 0, 0, 1, 0x41, 0, 0, 1}, {{}, {0x41}}},
        {"zero before a 4-byte code stays with the unit", {0, 0, 1, 0x41, 0, 0, 0, 0, 1, 5}, {{0x41, 0}, {5}}},
        {"no start code", {1, 2, 3, 0, 0}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        const auto units = split_annexb(c.stream);
        std::vector<Buf> got;
        // Copied into plain buffers so that they compare by value with the expected units.
        for (auto u : units) got.emplace_back(u.begin(), u.end());
        EXPECT_EQ(got, c.units) << c.what;
    }
}

// A 4 × 2 picture takes 8 luma bytes, then 2 of U and 2 of V, 12 in all. Index 7 is thus the last
// luma, 8 the first U and 10 the first V. Limited range puts black at 16 and white at 235, and
// greys have both chroma values at 128.
TEST(Mp4Recorder, RgbToI420IsBt601LimitedWithBlockMeanChroma) {
    struct Case {
        std::uint8_t r, g, b;
        std::uint8_t y, u, v;
    } cases[] = {{0, 0, 0, 16, 128, 128}, {255, 255, 255, 235, 128, 128}, {200, 60, 30, 101, 94, 191}};
    for (const Case& c : cases) {
        I420Picture pic;
        const RecorderFrame f = flat(4, 2, c.r, c.g, c.b);
        rgb_to_i420(f.rgb.data(), 4, 2, pic);
        ASSERT_EQ(pic.data.size(), 12u);
        EXPECT_EQ(pic.data[0], c.y);
        EXPECT_EQ(pic.data[7], c.y);
        EXPECT_EQ(pic.data[8], c.u);
        EXPECT_EQ(pic.data[10], c.v);
    }
    // One 2 × 2 block of black and white: the chroma of the mean grey, luma per pixel.
    const Buf rgb = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
    I420Picture pic;
    rgb_to_i420(rgb.data(), 2, 2, pic);
    // The luma values follow the pixels row by row, and the single U and V close the buffer.
    EXPECT_EQ(pic.data, (Buf{16, 235, 235, 16, 128, 128}));
}

// No factory is passed, so this runs the recorder's own encoder. The file is read three ways: by
// the MP4 parser, by ffprobe for the stream facts, and by ffmpeg for the pixels.
TEST(Mp4Recorder, RecordsWhatFfprobeAndFfmpegReadBack) {
    test::ScratchDir dir("vorn_mp4_recorder_real");
    const auto path = dir.path / "vorn3d.mp4";
    auto rec = Mp4Recorder::start(path, 30);
    ASSERT_TRUE(rec);
    send_all(*rec, flat(640, 360), 60);
    auto written = rec->stop();
    ASSERT_TRUE(written) << written.error().en;
    EXPECT_EQ(*written, 60u);

    auto info = tesk::mp4::open_mp4_file(path);
    ASSERT_TRUE(info) << info.error().text();
    ASSERT_EQ(info->tracks.size(), 1u);
    const auto& t = info->tracks[0];
    EXPECT_EQ(t.codec, tesk::FourCc("avc1"));
    // The track's time scale equals the frame rate, so one frame lasts one tick.
    EXPECT_EQ(t.timescale, 30u);
    ASSERT_EQ(t.samples.size(), 60u);
    EXPECT_TRUE(t.samples[0].sync);
    // 60 ticks at 30 a second are 2 s, given here in the movie's own scale of 1000 a second.
    EXPECT_EQ(info->duration, 2000u);

    // With -count_frames ffprobe decodes the stream: nb_read_frames is what it decoded, nb_frames
    // what the container announces. Both must be 60.
    auto probe = platform::run_capture({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of",
                                        "default=nw=1", path.string()});
    // The parser's checks above have already run by now, so a machine without ffprobe still tests
    // the container.
    if (!probe || probe->exit_code != 0) {
        GTEST_SKIP() << "ffprobe unavailable";
    }
    // The line end is part of the search, otherwise nb_frames=60 would also match nb_frames=600.
    for (const char* want : {"codec_name=h264", "codec_type=video", "width=640", "height=360", "r_frame_rate=30/1",
                             "avg_frame_rate=30/1", "nb_frames=60", "nb_read_frames=60"})
        EXPECT_NE(probe->out.find(std::string(want) + "\n"), std::string::npos) << want << "\n" << probe->out;
    EXPECT_EQ(probe->out.find("codec_type=audio"), std::string::npos);

    auto decoded = platform::run_capture({"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(), "-frames:v", "1",
                                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->exit_code, 0) << decoded->err;
    ASSERT_EQ(decoded->out.size(), 640u * 360 * 3);
    // The first pixel, the middle one (row 180, column 320) and the last, so a shifted or cut
    // picture shows up.
    for (std::size_t px : {std::size_t(0), std::size_t(180 * 640 + 320), std::size_t(640 * 360 - 1)}) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(decoded->out.data()) + px * 3;
        // The colour went through limited-range 4:2:0 and a lossy codec, so it comes back near its
        // value and not exactly on it.
        EXPECT_NEAR(p[0], 200, 10);
        EXPECT_NEAR(p[1], 60, 10);
        EXPECT_NEAR(p[2], 30, 10);
    }
}

// The first stop gives the recording's result, here that there was nothing to record; the second
// has a message of its own, so a caller can tell a repeated stop from an empty recording.
TEST(Mp4Recorder, StoppingBeforeAnyFrameWritesNothingAndTwiceIsRefused) {
    test::ScratchDir dir("vorn_mp4_recorder_empty");
    auto rec = Mp4Recorder::start(dir.path / "none.mp4", 30, scripted(std::make_shared<EncoderScript>()));
    ASSERT_TRUE(rec);
    auto first = rec->stop();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().fr, "Aucune frame enregistrée.");
    EXPECT_EQ(first.error().en, "No frame recorded.");
    EXPECT_TRUE(dir_empty(dir.path));
    auto second = rec->stop();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().fr, "déjà arrêté");
    EXPECT_EQ(second.error().en, "already stopped");
    // After the stop a picture is refused as Disconnected, not Full, so a caller that retries on
    // Full does not wait for ever.
    EXPECT_EQ(rec->send(flat(16, 16)), TrySendStatus::Disconnected);
}

// Five frames are sent and accepted, two are written. Being accepted by send therefore says
// nothing about being used: the worker drops unsuitable frames later, without an error.
TEST(Mp4Recorder, SizeComesFromTheFirstUsableFrameAndOthersAreDropped) {
    auto script = std::make_shared<EncoderScript>();
    // A single step is enough: the 8 × 8 frame does not reach the encoder, so the step goes to the
    // first 640 × 360 one.
    script->steps.push_back({cat({kSps, kPps, kIdr}), {}, false});
    test::ScratchDir dir("vorn_mp4_recorder_sizes");
    const auto path = dir.path / "sizes.mp4";
    auto rec = Mp4Recorder::start(path, 30, scripted(script));
    ASSERT_TRUE(rec);
    send_all(*rec, flat(8, 8));      // too small
    send_all(*rec, flat(640, 360));  // sets the size
    send_all(*rec, flat(642, 360));  // another size
    RecorderFrame odd = flat(640, 360);
    // The stated size still fits, but 640 × 360 needs 691200 bytes. Passing it on would have the
    // conversion read past the end of the buffer.
    odd.rgb.resize(100);             // a buffer shorter than its size
    send_all(*rec, odd);
    send_all(*rec, flat(640, 360));
    auto written = rec->stop();
    ASSERT_TRUE(written) << written.error().en;
    EXPECT_EQ(*written, 2u);
    // One encoder for the whole recording: neither the frame that was too small nor the one of
    // another size asks for its own.
    ASSERT_EQ(script->created.size(), 1u);
    EXPECT_EQ(script->created[0].width, 640u);
    EXPECT_EQ(script->created[0].height, 360u);
    EXPECT_EQ(script->created[0].frame_rate, 30u);
    EXPECT_EQ(script->created[0].bit_rate, 120000u);
    // The dropped frames are stopped before the encoder, not filtered out of its output.
    EXPECT_EQ(script->encoded.size(), 2u);

    auto info = tesk::mp4::open_mp4_file(path);
    ASSERT_TRUE(info);
    const auto& t = info->tracks.at(0);
    EXPECT_EQ(t.width, 640u);
    EXPECT_EQ(t.height, 360u);
    ASSERT_EQ(t.samples.size(), 2u);
    EXPECT_TRUE(t.samples[0].sync);
    EXPECT_FALSE(t.samples[1].sync);
    // The parameter sets live in the configuration, not in the samples.
    EXPECT_EQ(t.samples[0].size, 4u + 3u);
}

// Four pictures go in, and the first and last come out as samples. The two between leave no hole
// in the timeline, so the count returned by stop() is that of samples, not of pictures sent.
TEST(Mp4Recorder, FramesWithoutPictureDataTakeNoTimeSlot) {
    auto script = std::make_shared<EncoderScript>();
    script->steps.push_back({cat({kSps, kPps, kIdr}), {}, false});
    script->steps.push_back({{}, {}, false});               // kept back by the encoder
    script->steps.push_back({cat({kSps, kPps}), {}, false});  // parameter sets only
    // The stray start code at the end must neither spoil the slice nor count as a picture of its
    // own.
    script->steps.push_back({cat({kSlice, {0, 0, 1}}), {}, false});
    test::ScratchDir dir("vorn_mp4_recorder_gaps");
    const auto path = dir.path / "gaps.mp4";
    auto rec = Mp4Recorder::start(path, 30, scripted(script));
    ASSERT_TRUE(rec);
    send_all(*rec, flat(32, 32), 4);
    auto written = rec->stop();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 2u);
    auto info = tesk::mp4::open_mp4_file(path);
    ASSERT_TRUE(info);
    const auto& s = info->tracks.at(0).samples;
    ASSERT_EQ(s.size(), 2u);
    // The second sample follows at tick 1. Had the two pictures without data kept their slots, it
    // would be at tick 3.
    EXPECT_EQ(s[1].decode_time, 1u);
    EXPECT_EQ(info->tracks[0].duration, 2u);
}

// The send calls don't report these failures; stop() does. A failure with nothing written leaves
// no file, a failure after some samples still closes a readable one.
TEST(Mp4Recorder, EveryFailureIsOneMessageAndWrittenFramesAreKept) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::optional<std::string> create_error;
        std::string fr, en;
        std::size_t kept;  // samples in the finished file; 0: no file
    } cases[] = {
        {"no parameter sets", {{cat({kSps, kIdr}), {}, false}}, {},
         "H.264 : SPS/PPS absents de la première frame.", "H.264: SPS/PPS missing from the first frame.", 0},
        {"encoder not created", {}, std::string("invalid parameters"), "OpenH264 : invalid parameters",
         "OpenH264 : invalid parameters", 0},
        {"encoding fails after two frames",
         {{cat({kSps, kPps, kIdr}), {}, false}, {kSlice, {}, false}, {{}, "boom", false}}, {},
         "encodage : boom", "encodage : boom", 2},
        {"the worker throws after two frames",
         {{cat({kSps, kPps, kIdr}), {}, false}, {kSlice, {}, false}, {{}, {}, true}}, {},
         "thread d'encodage", "thread d'encodage", 2},
    };
    for (Case& c : cases) {
        auto script = std::make_shared<EncoderScript>();
        // The steps must be in place before the recorder starts, because its worker may use them
        // as soon as a picture arrives.
        script->steps.assign(c.steps.begin(), c.steps.end());
        script->create_error = c.create_error;
        test::ScratchDir dir("vorn_mp4_recorder_fail");
        const auto path = dir.path / "out.mp4";
        auto rec = Mp4Recorder::start(path, 30, scripted(script));
        ASSERT_TRUE(rec);
        // The worker may already have ended: later frames are refused.
        for (int i = 0; i < 3; ++i) (void)rec->send(flat(16, 16));
        // Three pictures were offered, so in the last two cases the third one meets the failing
        // step and the two before it are kept. The other two cases fail on the first.
        auto r = rec->stop();
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().fr, c.fr) << c.what;
        EXPECT_EQ(r.error().en, c.en) << c.what;
        if (c.kept == 0) {
            EXPECT_TRUE(dir_empty(dir.path)) << c.what;
            continue;
        }
        // Although stop() returned an error, the file must open like one from a recording that
        // ended well.
        auto info = tesk::mp4::open_mp4_file(path);
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->tracks.at(0).samples.size(), c.kept) << c.what;
    }
}

// Waits (with a deadline) until the worker has written everything queued.
bool wait_finished(const Mp4Recorder& rec) {
    // Polls instead of calling stop(), which would wait for the worker by itself and hide whether
    // it ends on closed input alone.
    return test::eventually([&] { return rec.finished(); });
}

TEST(Mp4Recorder, QueueHasNoBoundAndStoppingWritesEveryPicture) {
    auto script = std::make_shared<EncoderScript>();
    script->steps.push_back({cat({kSps, kPps, kIdr}), {}, false});
    // Set before the recorder exists, so the worker cannot slip past the first picture.
    script->hold = true;
    test::ScratchDir dir("vorn_mp4_recorder_queue");
    const auto path = dir.path / "q.mp4";
    auto rec = Mp4Recorder::start(path, 2, scripted(script));
    ASSERT_TRUE(rec);
    // The encoder is stuck on the first picture: the window still never waits
    // and nothing is refused, far past a second's worth.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(rec->send(flat(16, 16)), TrySendStatus::Sent) << i;
    // Closing the input drops nothing that is queued: the 100 pictures sent before it are all
    // written afterwards.
    rec->close_input(0);
    EXPECT_FALSE(rec->finished());
    // The file takes its final name once the recording is complete, so an unfinished one is not
    // seen under it.
    EXPECT_FALSE(std::filesystem::exists(path));
    script->hold = false;
    ASSERT_TRUE(wait_finished(*rec));
    auto written = rec->stop();  // the result, without waiting
    ASSERT_TRUE(written) << written.error().en;
    EXPECT_EQ(*written, 100u);
    auto info = tesk::mp4::open_mp4_file(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tracks.at(0).samples.size(), 100u);
}

// The window's pace, with a clock the test moves: a window drawing at any
// rate for 2 s gives 2 s of video at 30 frames a second. Each slot shows the
// first picture drawn at or after its instant; a picture asked for arrives
// one frame later, and the one still awaited at the stop is made up by the last.
TEST(Mp4Recorder, VideoLastsAsLongAsTheRecordingWhateverTheWindowDrawsAt) {
    // Picture j is flat green 2j: its luma tells it apart from the others.
    const auto picture = [](int j) { return flat(16, 16, 0, std::uint8_t(2 * j), 0); };
    // Goes through the recorder's own conversion, so the expected values don't repeat its formula.
    // Two steps of green raise the luma by slightly more than one, which keeps neighbouring
    // pictures apart.
    const auto luma_of = [&](int j) {
        I420Picture pic;
        rgb_to_i420(picture(j).rgb.data(), 16, 16, pic);
        return pic.data[0];
    };
    // Faster than the video, equal to it, and two slower rates, of which 7 does not divide 30.
    for (const int fps : {60, 30, 12, 7}) {
        auto script = std::make_shared<EncoderScript>();
        script->steps.push_back({cat({kSps, kPps, kIdr}), {}, false});
        test::ScratchDir dir("vorn_mp4_recorder_pace");
        const auto path = dir.path / "pace.mp4";
        auto rec = Mp4Recorder::start(path, 30, scripted(script));
        ASSERT_TRUE(rec);
        std::optional<int> awaited;  // frame whose picture arrives with the next one
        int last_delivered = -1;
        std::uint64_t delivered = 0;
        for (int j = 0; double(j) / fps < 2.0; ++j) {
            const double t = double(j) / fps + 1e-6;  // clear of the slot instants
            // The picture asked for in the previous frame is handed over before this frame asks
            // for its own, as with a read-back that takes one frame to arrive.
            if (awaited) {
                ASSERT_EQ(rec->send_picture(picture(*awaited)), TrySendStatus::Sent);
                last_delivered = *awaited;
                ++delivered;
                awaited.reset();
            }
            if (rec->picture_due(t)) awaited = j;
        }
        // The stop time decides the length: the slots still open up to 2 s are filled with the
        // last picture delivered.
        rec->close_input(2.0);
        ASSERT_TRUE(wait_finished(*rec));
        auto written = rec->stop();
        ASSERT_TRUE(written) << fps << ": " << written.error().en;
        EXPECT_EQ(*written, 60u) << fps;
        auto info = tesk::mp4::open_mp4_file(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->duration, 2000u) << fps;  // movie time scale 1000

        // Slot k (at k/30 s) shows frame ⌈k·fps/30⌉, or the last picture delivered.
        ASSERT_EQ(script->luma.size(), 60u) << fps;
        for (int k = 0; k < 60; ++k) {
            // Adding 29 before the division rounds it up. At 7 frames a second slot 51 gives 386 /
            // 30 = 12; slot 52 gives 393 / 30 = 13, but picture 13 was still awaited at the stop,
            // so slots 52 to 59 repeat picture 12.
            const int j = std::min((k * fps + 29) / 30, last_delivered);
            EXPECT_EQ(script->luma[std::size_t(k)], luma_of(j)) << fps << " fps, slot " << k;
        }
        // Pictures, not slots: a faster window is captured once a slot.
        EXPECT_EQ(rec->frames_sent, delivered) << fps;
        // 120 frames are drawn and every second one is asked for, the last being number 118, which
        // arrives with frame 119.
        if (fps == 60) {
            EXPECT_EQ(delivered, 60u);
        }
    }
}

// The two passes differ in whether a picture was asked for. If it was, one delivered picture gives
// one frame even at time zero; if not, a stop at 5 s has no picture to repeat and leaves no file.
TEST(Mp4Recorder, PacedRecordingStoppedAtOnceOrWithoutPicturesWritesNothing) {
    for (const bool asked : {false, true}) {
        test::ScratchDir dir("vorn_mp4_recorder_at_once");
        auto script = std::make_shared<EncoderScript>();
        script->steps.push_back({cat({kSps, kPps, kIdr}), {}, false});
        auto rec = Mp4Recorder::start(dir.path / "once.mp4", 30, scripted(script));
        ASSERT_TRUE(rec);
        // A picture asked for but never delivered is nothing to hold.
        if (asked) {
            EXPECT_TRUE(rec->picture_due(0));
        }
        // Unasked, the picture is turned away as Full and not kept, which the empty result below
        // confirms.
        EXPECT_EQ(rec->send_picture(flat(16, 16)), asked ? TrySendStatus::Sent : TrySendStatus::Full);
        if (asked) {
            rec->close_input(0);
            auto written = rec->stop();
            ASSERT_TRUE(written) << written.error().en;
            EXPECT_EQ(*written, 1u);  // the first slot, nothing more
            continue;
        }
        rec->close_input(5);
        auto r = rec->stop();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().en, "No frame recorded.");
        EXPECT_TRUE(dir_empty(dir.path));
    }
}

// The encoder is created by the worker when a usable picture reaches it, so start() and the first
// send succeed even though creation is bound to fail.
TEST(Mp4Recorder, AWorkerThatEndedTakesNoMoreFrames) {
    auto script = std::make_shared<EncoderScript>();
    script->create_error = "no";
    test::ScratchDir dir("vorn_mp4_recorder_gone");
    auto rec = Mp4Recorder::start(dir.path / "gone.mp4", 30, scripted(script));
    ASSERT_TRUE(rec);
    ASSERT_EQ(rec->send(flat(16, 16)), TrySendStatus::Sent);
    TrySendStatus st = TrySendStatus::Sent;
    // The worker needs a moment to end, hence the polling. These frames are below the usable size,
    // so one that is still accepted changes nothing.
    test::eventually([&] { return (st = rec->send(flat(8, 8))) == TrySendStatus::Disconnected; });
    EXPECT_EQ(st, TrySendStatus::Disconnected);
    // The failure is still there to collect after the worker has gone.
    EXPECT_FALSE(rec->stop());
}
