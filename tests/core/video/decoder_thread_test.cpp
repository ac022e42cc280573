// The decoder thread against scripted decoders, with its clock and the
// first-frame wait injected: the final texts, the attempt kept for restarts,
// and a full frame channel that never stops it answering commands.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "core/video/decoder_thread.h"
#include "support/eventually.h"

using namespace vorn;
using namespace vorn::video;
using namespace std::chrono_literals;

namespace {

using A = DecodeAttempt;

// What a FakeStream does when polled. Frames gives one frame per poll without end; Silent gives
// nothing and does not end; EndsAtOnce ends at its first poll without a frame; ErrorAfter3 gives
// three frames, then the error at every later poll.
enum class Mode { Frames, Silent, EndsAtOnce, ErrorAfter3 };

// Counts what the fakes did, shared by the test and the decoder thread.
struct Script {
    // Held by the fake start function, and by a test that looks at the starts while the decoder
    // thread runs. The modes are filled in before the thread begins.
    std::mutex mu;
    std::map<A, Mode> modes;               // attempts absent here fail to start
    // Refused starts are recorded too, each with its start time in seconds.
    std::vector<std::pair<A, double>> starts;
    // Negative means no limit. The count includes the start being made: with 1, the first start
    // passes and the second is refused.
    int restart_failures_after = -1;       // starts beyond this count fail
    std::atomic<int> frames_made{0};
};

// One scripted stream. It keeps a reference to the Script, which must outlive it.
class FakeStream final : public StreamDecoder {
public:
    FakeStream(Mode m, double start, Script& s) : mode_(m), start_(start), script_(s) {}
    FrameResult poll() override {
        FrameResult r;
        switch (mode_) {
            case Mode::Silent: break;
            case Mode::EndsAtOnce: ended_ = true; break;
            case Mode::ErrorAfter3:
                // The index does not advance here, so the error repeats if polled again.
                if (index_ == 3) {
                    r.error = fail("erreur du flux", "stream error");
                    return r;
                }
                [[fallthrough]];
            case Mode::Frames: {
                DecodedFrame f;
                f.width = f.height = 2;
                // A 2×2 frame takes 4 bytes of luma and 2 of chroma, 6 in all.
                f.data.assign(6, 128);
                f.index = index_;
                // Times follow from the start at 30 frames a second: the first frame after a
                // restart at 30 s is stamped exactly 30.0, which the tests use to recognise it.
                f.time_s = start_ + double(index_) / 30.0;
                ++index_;
                ++script_.frames_made;
                r.frame = std::move(f);
            }
        }
        return r;
    }
    bool ended() const override { return ended_; }

private:
    Mode mode_;
    double start_;
    Script& script_;
    std::uint64_t index_ = 0;
    bool ended_ = false;
};

// A clock that moves only when the thread sleeps, so that waits of seconds
// pass at once.
struct FakeClock {
    // Atomic because the decoder thread advances it while the test's thread may read it.
    std::atomic<std::int64_t> ms{0};
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
    }
};

// Builds the decoder's surroundings from the fakes. The order is copied into its function, but the
// script, clock and memory are held by reference or pointer and must live until the decoder thread
// has ended.
DecoderEnv fake_env(Script& script, FakeClock& clock, AccelMemory& memory, std::vector<A> order) {
    DecoderEnv env;
    env.order = [order](const DecodeJob&) { return order; };
    env.start = [&script](const DecodeJob& job, A attempt, const std::vector<std::uint8_t>&,
                          double start) -> Result<ActiveAttempt> {
        std::lock_guard lock(script.mu);
        script.starts.emplace_back(attempt, start);
        const auto mode = script.modes.find(attempt);
        // The start has already been recorded above, so tests can count refused attempts as well
        // as successful ones.
        if (mode == script.modes.end() ||
            (script.restart_failures_after >= 0 && int(script.starts.size()) > script.restart_failures_after))
            return fail("refusé", "refused");
        ActiveAttempt a;
        a.stream_count = job.stream_indices.size();
        // Decoders, slots and positions go in step: entry i of each belongs to the same decoder.
        // Here one decoder feeds stream 0.
        a.decoders.push_back(std::make_unique<FakeStream>(mode->second, start, script));
        a.slots.emplace_back();
        a.positions.push_back(0);
        return a;
    };
    env.now = [&clock] { return clock.now(); };
    env.sleep = [&clock](std::chrono::milliseconds d) {
        // The fake time jumps by the whole wait while the real pause is 50 µs, so a 20 s limit
        // runs out quickly.
        clock.ms += d.count();
        std::this_thread::sleep_for(50us);  // let the test's thread run
    };
    env.first_frame_limit = 20s;
    env.memory = &memory;
    return env;
}

// With its default depth this job's memory key is "avc1 1920x1080/1 8b", which the restart test
// looks up.
DecodeJob one_stream_job() {
    DecodeJob job;
    job.codec = "avc1";
    job.width = 1920;
    job.height = 1080;
    job.stream_indices = {0};
    return job;
}

// Everything one run needs. The run moves the frame sender and the command receiver away, so a
// Harness serves for one run; the test keeps the frame receiver and the command sender.
struct Harness {
    Script script;
    FakeClock clock;
    AccelMemory memory{std::nullopt};
    std::shared_ptr<SharedDecodeStatus> status = std::make_shared<SharedDecodeStatus>();
    std::atomic<int> repaints{0};
    // Room for 8 batches. The tests count on this number to know when the channel is full.
    std::pair<BoundedSender<FrameBatch>, BoundedReceiver<FrameBatch>> frames = make_bounded_channel<FrameBatch>(8);
    std::pair<Sender<DecodeCommand>, Receiver<DecodeCommand>> commands = vorn::make_channel<DecodeCommand>();

    // Runs the thread's body here, to its end; it takes the thread's ends of
    // both channels.
    void run(std::vector<A> order, double start) {
        run_video_decoder(one_stream_job(), std::move(frames.first), std::move(commands.second), [this] { ++repaints; }, status, start,
                          fake_env(script, clock, memory, std::move(order)));
    }
    // The thread uses this Harness through its pointer, so it must be joined before the Harness
    // goes out of scope.
    std::thread spawn(std::vector<A> order, double start) {
        return std::thread([this, order, start] { run(order, start); });
    }
};

using test::eventually;

// A stream that ends without a frame means the start lies past the end of the video, which another
// way of decoding would not change. Processeur is scripted to work, so trying it would show as a
// second start and no error.
TEST(DecoderThread, NoFramePastTheEndStopsTheAttemptsAtOnce) {
    Harness h;
    h.script.modes = {{A::D3d11, Mode::EndsAtOnce}, {A::Processeur, Mode::Frames}};
    h.run({A::D3d11, A::Processeur}, 60.0);
    const DecodeStatus s = h.status->read();
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->fr, "Décodage impossible. Dernier essai — Aucune image à 60,0 s.");
    EXPECT_EQ(s.error->en, "Cannot decode. Last attempt — No frame at 60.0 s.");
    EXPECT_FALSE(s.working);
    EXPECT_EQ(h.script.starts.size(), 1u);  // no other way is tried
    EXPECT_EQ(h.repaints.load(), 1);
}

// The first three attempts are refused at once, while the last one starts and stays silent until
// the limit passes on the fake clock. The final text carries the last failure, not the first.
TEST(DecoderThread, LastFailureNamesTheAttemptThatTimedOut) {
    Harness h;
    h.script.modes = {{A::Processeur, Mode::Silent}};
    h.run({A::D3d11, A::Nvdec, A::QuickSync, A::Processeur}, 0.0);
    const DecodeStatus s = h.status->read();
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->en, "Cannot decode. Last attempt — processeur : no frame within 20 s");
    EXPECT_EQ(s.error->fr, "Décodage impossible. Dernier essai — processeur : aucune image en 20 s");
    EXPECT_EQ(h.script.starts.size(), 4u);
    EXPECT_GE(h.clock.ms.load(), 20000);
}

// With no mode scripted every start is refused, so the text names NVDEC, the last in the order. An
// empty order has no last attempt to name.
TEST(DecoderThread, FailuresGiveTheLastTextOrNone) {
    Harness failing;
    failing.run({A::D3d11, A::Nvdec}, 0.0);
    EXPECT_EQ(failing.status->read().error->en, "Cannot decode. Last attempt — NVDEC : refused");
    Harness empty;
    empty.run({}, 0.0);
    EXPECT_EQ(empty.status->read().error, fail("Décodage impossible.", "Cannot decode."));
}

TEST(DecoderThread, RestartsWithTheWayThatWorkedWhileTheChannelIsFull) {
    Harness h;
    h.script.modes = {{A::Nvdec, Mode::Frames}, {A::Processeur, Mode::Frames}};
    std::thread t = h.spawn({A::D3d11, A::Nvdec, A::Processeur}, 0.0);
    // The status turns to working once an attempt has proved itself, so the label and the
    // remembered entry can be read after this.
    ASSERT_TRUE(eventually([&] { return h.status->read().working; }));
    const DecodeStatus s = h.status->read();
    EXPECT_EQ(s.label, "NVDEC");
    EXPECT_FALSE(s.error);
    EXPECT_EQ(h.memory.lookup(false, "avc1 1920x1080/1 8b"), "NVDEC");

    // Nobody reads: 8 batches in the channel and one held.
    ASSERT_TRUE(eventually([&] { return h.script.frames_made.load() >= 9; }));
    h.commands.first.send(DecodeRestart{{1}, 30.0, 1});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(h.script.mu);
        // The three starts are the refused D3d11, NVDEC at 0 s, and NVDEC again at 30 s. Going
        // back through the order would have recorded D3d11 a second time.
        return h.script.starts.size() == 3;
    }));
    {
        std::lock_guard lock(h.script.mu);
        EXPECT_EQ(h.script.starts.back(), std::pair(A::Nvdec, 30.0));
    }
    // The batches already sent come first, then the restart's.
    auto& rx = h.frames.second;
    FrameBatch b;
    int old = 0;
    for (;;) {
        ASSERT_EQ(rx.recv_for(b, 10s), RecvStatus::Value);
        // The generation given with the restart marks its batches, which is how a reader tells
        // them from those sent before.
        if (b.generation == 1) break;
        ++old;
    }
    // The 8 batches already in the channel still arrive, but the ninth, held for want of room, is
    // dropped by the restart.
    EXPECT_EQ(old, 8);
    EXPECT_DOUBLE_EQ(b.frames.at(0).time_s, 30.0);
    h.commands.first.send(DecodeStop{});
    t.join();
    EXPECT_FALSE(h.status->read().error);
}

// Once streaming, a failure ends the thread with its bare text, without the "Cannot decode"
// opening and without trying another way. The label of the way in use stays in the status.
TEST(DecoderThread, FailuresWhileStreamingEndTheThreadWithTheirText) {
    {
        Harness h;
        h.script.modes = {{A::Processeur, Mode::Frames}};
        h.script.restart_failures_after = 1;  // the restart cannot start
        std::thread t = h.spawn({A::Processeur}, 0.0);
        ASSERT_TRUE(eventually([&] { return h.status->read().working; }));
        h.commands.first.send(DecodeRestart{{1}, 5.0, 1});
        t.join();
        EXPECT_EQ(h.status->read().error, fail("refusé", "refused"));
        EXPECT_EQ(h.status->read().label, "processeur");
    }
    {
        Harness h;
        h.script.modes = {{A::Processeur, Mode::ErrorAfter3}};
        std::thread t = h.spawn({A::Processeur}, 0.0);
        FrameBatch b;
        int got = 0;
        while (h.frames.second.recv_for(b, 10s) == RecvStatus::Value) ++got;
        t.join();
        // The three batches made before the error are all delivered; the loop then ends because
        // the channel closes with the thread.
        EXPECT_EQ(got, 3);
        EXPECT_EQ(h.status->read().error, fail("erreur du flux", "stream error"));
    }
}

TEST(DecoderThread, EndsWhenThePlayerIsGone) {
    Harness h;
    h.script.modes = {{A::Processeur, Mode::Frames}};
    std::thread t = h.spawn({A::Processeur}, 0.0);
    // Nine frames mean the channel is full and one batch is waiting, so the thread must notice the
    // closing while it cannot send.
    ASSERT_TRUE(eventually([&] { return h.script.frames_made.load() >= 9; }));
    { auto gone = std::move(h.commands.first); }  // the command channel closes first
    t.join();
    EXPECT_FALSE(h.status->read().error);
}

// The command is queued before the thread exists, so it is certain to be waiting. The first batch
// must already carry its time, 12 s, and its generation, 4, not the start at 0 s.
TEST(DecoderThread, CommandsWaitingAtStartReplaceTheStart) {
    Harness h;
    h.script.modes = {{A::Processeur, Mode::Frames}};
    h.commands.first.send(DecodeRestart{{1}, 12.0, 4});
    std::thread t = h.spawn({A::Processeur}, 0.0);
    FrameBatch b;
    ASSERT_EQ(h.frames.second.recv_for(b, 10s), RecvStatus::Value);
    EXPECT_EQ(b.generation, 4u);
    EXPECT_DOUBLE_EQ(b.frames.at(0).time_s, 12.0);
    h.commands.first.send(DecodeStop{});
    t.join();

    Harness stopped;
    stopped.commands.first.send(DecodeStop{});
    stopped.run({A::Processeur}, 0.0);
    // A stop already waiting ends the run before any attempt is started.
    EXPECT_TRUE(stopped.script.starts.empty());
}

// Calls receive_decoded_frame directly, without the thread. A batch comes out when every running
// decoder has filled its slot.
TEST(ReceiveDecodedFrame, BatchesTheKthFramesOfEveryStreamTogether) {
    Script script;
    ActiveAttempt a;
    a.stream_count = 2;
    a.decoders.push_back(std::make_unique<FakeStream>(Mode::Frames, 1.0, script));
    a.decoders.push_back(std::make_unique<FakeStream>(Mode::Silent, 1.0, script));
    a.slots.resize(2);
    // The first decoder feeds stream 1 and the second stream 0: positions map decoders to streams,
    // in any order.
    a.positions = {1, 0};
    // The first stream's frame waits in its slot while the second has none.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(receive_decoded_frame(a).frames);
    // Three calls made a single frame, so a decoder whose slot is full is not polled again.
    // Polling it would overwrite the waiting frame and put the streams out of step.
    EXPECT_EQ(script.frames_made.load(), 1);

    ActiveAttempt lens;
    lens.stream_count = 2;
    lens.decoders.push_back(std::make_unique<FakeStream>(Mode::Frames, 2.0, script));
    lens.slots.resize(1);
    lens.positions = {1};  // only the second lens decoded
    const auto got = receive_decoded_frame(lens);
    ASSERT_TRUE(got.frames);
    // The batch has one entry per stream, not per decoder. Stream 0 has no decoder and gets a
    // placeholder stamped with the real frame's time.
    ASSERT_EQ(got.frames->size(), 2u);
    EXPECT_TRUE((*got.frames)[0].is_placeholder());
    EXPECT_DOUBLE_EQ((*got.frames)[0].time_s, 2.0);
    EXPECT_EQ((*got.frames)[1].width, 2u);
}

} // namespace
