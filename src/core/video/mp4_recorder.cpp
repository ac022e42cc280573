/*
 * Records pictures into an MP4 file on a worker thread, with time measured in slots of one frame
 * each. Mp4Recorder::start opens a channel and runs run_mp4_recorder on its far end, which encodes
 * each picture and writes one sample per slot. The owner asks picture_due, answers with
 * send_picture, then calls close_input and stop. Two counters, slots asked for and slots sent,
 * keep the file's length in step with elapsed time when pictures come late. Dropping the sender
 * ends the worker's loop, and stop then joins the thread and returns the sample count.
 */
#include "core/video/mp4_recorder.h"
#include "base/sys_error.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "tesk-mp4/box_writer.h"

namespace vorn::video {

namespace fs = std::filesystem;
namespace mp4 = tesk::mp4;

namespace {

// "<prefix><text>" in both languages, the prefixes given as a pair.
Msg prefixed(const char* fr, const char* en, const std::string& text) {
    return Msg{fr + text, en + text};
}

Msg prefixed(const char* fr, const char* en, const Msg& m) { return Msg{fr + m.fr, en + m.en}; }

// The file being written: a hidden temporary one beside the output, which
// replaces the output only once the movie box is written, so a recording
// that fails never leaves a broken file where a good one was.
struct OpenRecording {
    fs::path temp;
    mp4::Mp4Writer writer;
};

Result<fs::path> make_temp_beside(const fs::path& output) {
    const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
    // In the output's own directory, so the final rename stays within one file system. mkstemp
    // replaces the X's in place, and tmpl then holds the real name.
    std::string tmpl = (dir / ("." + output.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return prefixed("Création du fichier : ", "Creating the file: ", sys_error(errno));
    // mkstemp creates 0600; the video gets the usual permissions.
    (void)::fchmod(fd, 0644);
    ::close(fd);
    return fs::path(tmpl);
}

// Writes the movie box and puts the file in place of the output.
Result<void> finish_recording(OpenRecording& rec, const fs::path& output) {
    // The output is touched only by the rename, so a failure here leaves an earlier file of that
    // name as it was.
    if (auto r = rec.writer.finish(); !r) {
        std::error_code ec;
        fs::remove(rec.temp, ec);
        return same_text("MP4 finalisation : " + r.error().text());
    }
    std::error_code ec;
    fs::rename(rec.temp, output, ec);
    if (ec) {
        fs::remove(rec.temp, ec);
        return same_text("MP4 finalisation : " + ec.message());
    }
    return {};
}

Result<OpenRecording> open_recording(const fs::path& output, std::uint32_t frame_rate, std::uint32_t width,
                                     std::uint32_t height, tesk::Bytes sps, tesk::Bytes pps) {
    auto temp = make_temp_beside(output);
    if (!temp) return temp.error();
    // Each failure from here on must remove the temporary file, since no OpenRecording exists yet
    // to carry its path.
    auto drop_temp = [&] {
        std::error_code ec;
        fs::remove(*temp, ec);
    };
    auto file = mp4::FileWriter::create(*temp);
    if (!file) {
        drop_temp();
        return prefixed("Création du fichier : ", "Creating the file: ", file.error().detail);
    }
    const mp4::FileType type{"isom", 512, {"isom", "iso2", "avc1", "mp41"}};
    auto writer = mp4::Mp4Writer::start(std::move(file.value()), type, 1000);
    if (!writer) {
        drop_temp();
        return same_text("MP4 : " + writer.error().text());
    }
    mp4::AvcTrackSpec track;
    track.id = 1;
    // One tick is one frame, so sample times are plain slot numbers: at 30 frames per second,
    // sample 90 starts at 3 s.
    track.timescale = frame_rate;
    track.width = std::uint16_t(width);
    track.height = std::uint16_t(height);
    track.sps.assign(sps.begin(), sps.end());
    track.pps.assign(pps.begin(), pps.end());
    if (auto r = writer->add_video_track(track); !r) {
        drop_temp();
        return same_text("MP4 piste : " + r.error().text());
    }
    return OpenRecording{*temp, std::move(writer.value())};
}

} // namespace

Result<std::uint64_t> run_mp4_recorder(const fs::path& output, std::uint32_t frame_rate,
                                       BoundedReceiver<RecorderFrame>& frames, const H264EncoderFactory& encoder_factory) {
    // start applies the same floor for its slot arithmetic; both must use the same rate, or slots
    // and file time would drift apart.
    frame_rate = std::max<std::uint32_t>(frame_rate, 1);
    std::unique_ptr<H264Encoder> encoder;
    std::uint32_t width = 0, height = 0;
    std::optional<OpenRecording> rec;
    std::uint64_t count = 0;

    // A recording that already holds frames is finished before its error is
    // returned: the frames written so far stay playable.
    auto failed = [&](Msg error) -> Result<std::uint64_t> {
        // The result of finishing is dropped so that the caller sees the error that ended the
        // recording.
        if (rec) (void)finish_recording(*rec, output);
        return error;
    };

    RecorderFrame frame;
    I420Picture picture;
    std::vector<std::uint8_t> stream, sample;
    // One encoded picture into the file; an error ends the recording.
    auto encode_one = [&]() -> std::optional<Msg> {
        if (auto r = encoder->encode(picture, stream); !r) return prefixed("encodage : ", "encodage : ", r.error());
        // Nothing at all: the encoder kept this picture back.
        if (stream.empty()) return std::nullopt;
        const std::vector<tesk::Bytes> units = split_annexb(stream);

        if (!rec) {
            // The file is opened only now because the track description needs the SPS (type 7) and
            // PPS (type 8), which come out of the encoder with its first picture. The first of
            // each is taken. They are views into `stream`, and open_recording copies them before
            // the next picture overwrites it.
            std::optional<tesk::Bytes> sps, pps;
            for (tesk::Bytes u : units) {
                if (u.empty()) continue;
                if (nal_type(u) == 7 && !sps) sps = u;
                if (nal_type(u) == 8 && !pps) pps = u;
            }
            if (!sps || !pps)
                return fail("H.264 : SPS/PPS absents de la première frame.",
                            "H.264: SPS/PPS missing from the first frame.");
            auto opened = open_recording(output, frame_rate, width, height, *sps, *pps);
            if (!opened) return opened.error();
            rec.emplace(std::move(opened.value()));
        }

        sample.clear();
        bool idr = false;
        for (tesk::Bytes u : units) {
            if (u.empty()) continue;
            const std::uint8_t type = nal_type(u);
            // Parameter sets are stored once in the track description, so they are left out of the
            // samples.
            if (type == 7 || type == 8) continue;
            // Type 5 is a slice of an IDR picture, which decodes without earlier ones; the flag
            // marks the sample as a place where playback can start.
            idr |= type == 5;
            // MP4 samples carry each NAL unit's length where the Annex-B stream had a start code.
            mp4::put_u32(sample, std::uint32_t(u.size()));
            mp4::put_bytes(sample, u);
        }
        // No picture data: the frame takes no time slot.
        if (sample.empty()) return std::nullopt;
        // `count` is the sample's time and 1 its duration. Since it grows only after a successful
        // write, pictures that gave no data leave no gap.
        if (auto r = rec->writer.write_sample(1, count, 1, idr, sample); !r)
            return prefixed("MP4 échantillon : ", "MP4 sample: ", r.error().text());
        ++count;
        return std::nullopt;
    };
    try {
        while (frames.recv(frame) == RecvStatus::Value) {
            if (frame.width < 16 || frame.height < 16) continue;
            // Odd sizes or a buffer of the wrong length cannot be converted.
            if (frame.width % 2 || frame.height % 2 || frame.rgb.size() != std::size_t(frame.width) * frame.height * 3)
                continue;
            // The first usable frame fixes the size for the whole recording; later frames of
            // another size are skipped, because the encoder and the track cannot change.
            if (!encoder) {
                auto made = encoder_factory(H264Settings{frame.width, frame.height, frame_rate, 120000});
                if (!made) return failed(prefixed("OpenH264 : ", "OpenH264 : ", made.error()));
                encoder = std::move(made.value());
                width = frame.width;
                height = frame.height;
            } else if (frame.width != width || frame.height != height) {
                continue;
            }

            // Converted once, however many slots the picture fills.
            rgb_to_i420(frame.rgb.data(), width, height, picture);
            // A held picture is encoded once per slot it fills.
            for (std::uint32_t k = 0; k < frame.repeat; ++k)
                if (std::optional<Msg> error = encode_one()) return failed(std::move(*error));
        }
    } catch (...) {
        // The frames already written are saved before the exception goes on to the worker's own
        // handler.
        if (rec) (void)finish_recording(*rec, output);
        throw;
    }

    if (!rec) return fail("Aucune frame enregistrée.", "No frame recorded.");
    if (auto r = finish_recording(*rec, output); !r) return r.error();
    return count;
}

// ---- the recorder held by the window ------------------------------------------------

struct Mp4Recorder::Outcome {
    // Shared by the owner and the worker. The result and `panicked` are read only after the join,
    // so `done`, which is polled while the worker runs, is the only atomic.
    std::optional<Result<std::uint64_t>> result;
    bool panicked = false;
    std::atomic<bool> done{false};  // set last by the worker
};

Result<Mp4Recorder> Mp4Recorder::start(const fs::path& output, std::uint32_t frame_rate, H264EncoderFactory encoder) {
    frame_rate = std::max<std::uint32_t>(frame_rate, 1);
    // No bound: a slow encoder grows the queue instead of losing pictures.
    auto [tx, rx] = make_bounded_channel<RecorderFrame>(std::numeric_limits<std::size_t>::max());
    Mp4Recorder r;
    r.frame_rate_ = frame_rate;
    r.outcome_ = std::make_shared<Outcome>();
    r.started = std::chrono::steady_clock::now();
    try {
        r.worker_ = std::thread([output, frame_rate, rx = std::move(rx), encoder = std::move(encoder),
                                 outcome = r.outcome_]() mutable {
            // An exception leaving a thread's function would end the whole program, so it is
            // turned into a flag that stop reports.
            try {
                outcome->result = run_mp4_recorder(output, frame_rate, rx, encoder);
            } catch (...) {
                outcome->panicked = true;
            }
            outcome->done = true;
        });
    } catch (const std::system_error& e) {
        // No thread is running here, so the destructor of `r` has nothing to stop.
        return fail(fmt::format("Erreur interne : le thread d'encodage n'a pas démarré ({}).", e.what()),
                    fmt::format("Internal error: the encoding thread did not start ({}).", e.what()));
    }
    r.tx_.emplace(std::move(tx));
    return r;
}

Mp4Recorder::Mp4Recorder(Mp4Recorder&& o) noexcept
    : started(o.started), frames_sent(o.frames_sent), tx_(std::move(o.tx_)), worker_(std::move(o.worker_)),
      outcome_(std::move(o.outcome_)), frame_rate_(o.frame_rate_), slots_asked_(o.slots_asked_),
      slots_sent_(o.slots_sent_), last_picture_(std::move(o.last_picture_)) {
    // A moved-from optional still holds a value, so without the reset the old recorder would look
    // as if it could still send.
    o.tx_.reset();
    o.last_picture_.reset();
}

Mp4Recorder& Mp4Recorder::operator=(Mp4Recorder&& o) noexcept {
    if (this == &o) return *this;
    // Assigning over a running std::thread ends the program, so the current recording is stopped
    // first, which waits for its worker.
    if (worker_.joinable()) (void)stop();
    started = o.started;
    frames_sent = o.frames_sent;
    tx_ = std::move(o.tx_);
    o.tx_.reset();
    worker_ = std::move(o.worker_);
    outcome_ = std::move(o.outcome_);
    frame_rate_ = o.frame_rate_;
    slots_asked_ = o.slots_asked_;
    slots_sent_ = o.slots_sent_;
    last_picture_ = std::move(o.last_picture_);
    o.last_picture_.reset();
    return *this;
}

Mp4Recorder::~Mp4Recorder() {
    // Blocks until the worker has encoded what is queued and finished the file; the result is
    // lost.
    if (worker_.joinable()) (void)stop();
}

TrySendStatus Mp4Recorder::send(RecorderFrame&& frame) {
    if (!tx_) return TrySendStatus::Disconnected;
    // The frame keeps the repeat its caller set, and the slot counters do not see it, unlike with
    // send_picture.
    return tx_->try_send(std::move(frame));
}

// True at most once per slot. At 30 frames per second, 0.05 s falls in slot 1 and sets
// slots_asked_ to 2, so 0.06 s, still in slot 1, gives false. If the next call comes at 0.21 s, in
// slot 6, slots_asked_ jumps to 7 and the next picture has slots 2 to 6 to fill.
bool Mp4Recorder::picture_due(double elapsed_s) {
    const double slot = std::floor(std::max(0.0, elapsed_s) * frame_rate_);
    // The upper bound keeps the conversion to an integer in range.
    if (!(slot < 1e15) || std::uint64_t(slot) < slots_asked_) return false;
    slots_asked_ = std::uint64_t(slot) + 1;
    return true;
}

namespace {

// The slots a send fills, a held picture sent again for each 2^32 − 1.
TrySendStatus send_slots(BoundedSender<RecorderFrame>& tx, RecorderFrame frame, std::uint64_t slots) {
    // `repeat` has 32 bits, so a larger number of slots is split over several frames with the same
    // picture.
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
    while (slots > kMost) {
        RecorderFrame part = frame;
        part.repeat = std::uint32_t(kMost);
        if (TrySendStatus st = tx.try_send(std::move(part)); st != TrySendStatus::Sent) return st;
        slots -= kMost;
    }
    frame.repeat = std::uint32_t(slots);
    return tx.try_send(std::move(frame));
}

} // namespace

TrySendStatus Mp4Recorder::send_picture(RecorderFrame&& frame) {
    if (!tx_) return TrySendStatus::Disconnected;
    // No slot is owed unless picture_due has returned true since the last successful send, so the
    // picture is refused before anything is stored.
    if (slots_asked_ <= slots_sent_) return TrySendStatus::Full;
    last_picture_ = frame;  // the copy held when the recording stops
    const TrySendStatus st = send_slots(*tx_, std::move(frame), slots_asked_ - slots_sent_);
    // After a refusal slots_sent_ stays as it was, so the next picture also covers these slots.
    // frames_sent counts pictures, not slots, and can be lower than the number of samples in the
    // file.
    if (st == TrySendStatus::Sent) {
        slots_sent_ = slots_asked_;
        ++frames_sent;
    }
    return st;
}

void Mp4Recorder::close_input(double elapsed_s) {
    if (tx_ && last_picture_) {
        // Every slot whose instant lies before the stop; a picture asked for
        // and not delivered yet is made up by the last one.
        const double end = std::ceil(std::max(0.0, elapsed_s) * frame_rate_ - 1e-9);
        // Stopping at 2.01 s at 30 frames per second gives 60.3, so 61 slots; with 58 sent, the
        // last picture fills 3 more. The small subtraction in `end` keeps a product just above a
        // whole number, such as 60.0000000001, from adding a slot.
        if (end < 1e15 && std::uint64_t(end) > slots_sent_) {
            (void)send_slots(*tx_, std::move(*last_picture_), std::uint64_t(end) - slots_sent_);
            slots_sent_ = std::uint64_t(end);
        }
    }
    last_picture_.reset();
    // Dropped only after the last picture is queued: nothing can be sent afterwards, and the
    // worker's receive loop ends once the sender is gone.
    tx_.reset();
}

// Can be polled without blocking. Once it returns true for a running recorder, stop still has to
// be called to join the thread and collect the result.
bool Mp4Recorder::finished() const { return !worker_.joinable() || outcome_->done; }

Result<std::uint64_t> Mp4Recorder::stop() {
    // The sender must go before the join, or the worker would keep waiting for frames and the join
    // would never return. The held picture is discarded without filling slots, so close_input has
    // to come first if the file should reach the stop time.
    tx_.reset();
    last_picture_.reset();
    if (!worker_.joinable()) return fail("déjà arrêté", "already stopped");
    worker_.join();
    if (outcome_->panicked || !outcome_->result) return fail("thread d'encodage", "thread d'encodage");
    // The result is moved out once; a second call finds no joinable thread and returns "already
    // stopped".
    return std::move(*outcome_->result);
}

} // namespace vorn::video
