/*
 * Runs one studio export from start to finish: it probes the source, cuts the range, copies sound
 * and telemetry into a working folder, builds the data track, then decodes, draws and encodes the
 * pictures frame by frame. The calling thread decodes and renders, a writer thread converts and
 * feeds the encoder's input, and a reader thread drains the encoder's error output. Only one frame
 * waits between rendering and writing, so a slow encoder holds the renderer back. The encoder
 * writes into the working folder, and the result is delivered as the last step, after a zero exit
 * code and a final look at the cancel flag. Early exits depend on the order in which the locals
 * are destroyed.
 */
#include "studio/studio_export.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/text_case.h"
#include "core/studio/export_files.h"
#include "core/video/ffmpeg_decoder.h"
#include "core/video/gpmf_mp4.h"
#include "core/video/gpmf_track.h"
#include "gpu/video360_gpu.h"
#include "platform/process.h"
#include "tesk-mp4/file.h"
#include "tesk-video/probe.h"

namespace vorn::studio {

namespace fs = std::filesystem;

namespace {

Msg export_cancelled() { return fail("Export annulé.", "Export cancelled."); }

Msg encoding_failed(const std::string& why) {
    return fail(fmt::format("L'encodage a échoué : {}", why), fmt::format("Encoding failed: {}", why));
}

// What the export keeps of the source's MP4 structure.
struct ExportSourceTracks {
    std::optional<std::size_t> telemetry;  // index of the first "gpmd" track
    bool has_sound = false;
    std::vector<double> telemetry_times;  // s
};

ExportSourceTracks export_source_tracks(const tesk::mp4::Mp4Info& info) {
    ExportSourceTracks t;
    for (std::size_t i = 0; i < info.tracks.size(); ++i) {
        const auto& track = info.tracks[i];
        if (track.kind.tag == tesk::mp4::TrackKind::Audio) t.has_sound = true;
        if (!t.telemetry && track.codec == tesk::FourCc("gpmd")) {
            t.telemetry = i;
            const double ts = track.timescale ? double(track.timescale) : 1.0;
            for (const auto& s : track.samples) t.telemetry_times.push_back(double(s.decode_time) / ts);
        }
    }
    return t;
}

// The reader moves into the returned info and stays open there, which is how read_cut_telemetry
// can go back for the bytes of each sample.
Result<tesk::mp4::Mp4Info> export_open_mp4(const fs::path& path) {
    auto reader = tesk::mp4::FileReader::open(path);
    if (!reader) return same_text(reader.error().text());
    auto info = tesk::mp4::read_mp4_info(std::move(reader.value()));
    if (!info) return same_text(info.error().text());
    return std::move(info.value());
}

// The camera's telemetry samples of the cut file; none when it holds no
// "gpmd" track.
struct CutTelemetry {
    std::vector<video::SourceGpmfSample> samples;
    std::uint32_t timescale = 1;
};

// There are three outcomes: an error when the file cannot be opened or read, an empty optional
// when it has no "gpmd" track, or the first such track with all its sample bytes loaded in memory.
Result<std::optional<CutTelemetry>> read_cut_telemetry(const fs::path& cut_file) {
    auto info = export_open_mp4(cut_file);
    if (!info) return info.error();
    for (auto& track : info->tracks) {
        if (!(track.codec == tesk::FourCc("gpmd"))) continue;
        CutTelemetry out;
        out.timescale = track.timescale ? track.timescale : 1;
        for (const auto& s : track.samples) {
            video::SourceGpmfSample sample;
            sample.decode_time = s.decode_time;
            sample.duration = s.duration;
            sample.bytes.resize(s.size);
            auto seek = info->reader.seek(s.offset);
            if (!seek) return same_text(seek.error().text());
            auto read = info->reader.read_exact(sample.bytes.data(), sample.bytes.size());
            if (!read) return same_text(read.error().text());
            out.samples.push_back(std::move(sample));
        }
        return std::optional<CutTelemetry>(std::move(out));
    }
    return std::optional<CutTelemetry>();
}

// Seconds to the nearest microsecond, so 1.2345678 s gives 1234568 rather than the truncated
// 1234567.
std::int64_t export_round_us(double seconds) { return std::int64_t(std::llround(seconds * 1e6)); }

// The data track's samples and timescale: the program's channels alone, one
// sample a second; or the camera's samples, their stamps moved to the cut,
// each followed by the channels of its own time window.
std::pair<std::vector<video::GpmfSample>, std::uint32_t> export_gpmf_samples(
    std::optional<CutTelemetry> source, const std::vector<video::GpmfChannelTrack>& tracks, const ExportRange& range) {
    // One counter per channel track, kept outside the loop so that the same vector goes to every
    // payload of the export.
    std::vector<std::uint32_t> counters(tracks.size(), 0);
    if (!source) {
        // At least one sample, and a started second counts as a whole one: 12.3 s gives 13
        // samples, 0.4 s gives 1.
        const auto n = std::uint64_t(std::max(1.0, std::ceil(range.length)));
        return {video::build_gpmf_samples(tracks, counters, 0, n), 1000};
    }
    const std::int64_t shift = export_round_us(range.start);
    // The shift is clamped at zero before the unsigned cast, where a negative start would turn
    // into a huge number. All samples are shifted before the base below is read, so that base
    // already includes the shift.
    for (auto& s : source->samples) video::shift_gpmf_timestamps(s.bytes, std::uint64_t(std::max<std::int64_t>(0, shift)));
    const double ts = double(source->timescale);
    std::int64_t base = 0;
    // The base is the stamp that time zero of the cut file would carry, found by taking the first
    // sample's own time off its stamp. A stamp of 12,000,000 µs on a sample at decode time 500,
    // timescale 1000, gives 11,500,000. It stays 0 when there is no sample or the first one has no
    // stamp.
    if (!source->samples.empty()) {
        const auto& first = source->samples.front();
        if (auto stamp = video::first_gpmf_timestamp(first.bytes))
            base = std::int64_t(*stamp) - export_round_us(double(first.decode_time) / ts);
    }
    std::vector<video::GpmfSample> out;
    out.reserve(source->samples.size());
    for (auto& s : source->samples) {
        // Start and duration are added as integers before the division, so when samples follow on
        // without a gap, one window's end is exactly the next one's start. With timescale 1000,
        // decode time 2000 and duration 1001, the window is 2.0 to 3.001 s.
        const double t0 = double(s.decode_time) / ts, t1 = double(s.decode_time + s.duration) / ts;
        // The channels go after the camera's own bytes in the same sample; when there is nothing
        // to encode for the window, the camera's sample goes out alone.
        if (auto devc = video::encode_gpmf_devc(tracks, base, counters, t0, t1))
            s.bytes.insert(s.bytes.end(), devc->begin(), devc->end());
        out.push_back({std::move(s.bytes), s.duration});
    }
    return {std::move(out), source->timescale};
}

// The encoder's error output, read to its end by a thread of its own.
class ExportErrorReader {
public:
    // Reading has to run beside the export: if nobody emptied the error pipe, the encoder could
    // block on a full pipe, stop reading its input, and leave the frame writer stuck as well.
    explicit ExportErrorReader(int fd)
        : thread_([this, fd] {
              std::string text = video::read_pipe_to_end(fd);
              // The lock covers only the store, not the read, which lasts as long as the encoder
              // keeps its error output open.
              const std::lock_guard lock(mu_);
              text_ = std::move(text);
          }) {}
    // Joining waits for the end of the pipe, so the encoder must be ended before this runs. After
    // take() the thread is no longer joinable and nothing is left to wait for.
    ~ExportErrorReader() {
        if (thread_.joinable()) thread_.join();
    }
    ExportErrorReader(const ExportErrorReader&) = delete;
    ExportErrorReader& operator=(const ExportErrorReader&) = delete;
    // Joins the thread: the child must have ended (or closed its output).
    std::string take() {
        if (thread_.joinable()) thread_.join();
        const std::lock_guard lock(mu_);
        return std::string(trim_unicode(video::valid_utf8(text_)));
    }

private:
    std::mutex mu_;
    std::string text_;
    // Declared last so that the mutex and the text are constructed before the thread starts and
    // can touch them.
    std::thread thread_;
};

} // namespace

// Converts with integers only, into one buffer holding the whole Y plane, then U, then V at half
// width and half height. Width and height must be even and `rgba` must hold width × height × 4
// bytes: rows are read in pairs and nothing here checks the bounds. Alpha is ignored.
void export_yuv420p_into(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& out) {
    // 16.16 fixed point; adding 0.5 before the cast rounds to nearest for positive values, which
    // is why every weight is kept positive and the signs are written in the sums below.
    constexpr auto fixed = [](double c) { return std::int32_t(c * 65536.0 + 0.5); };
    constexpr std::int32_t yr = fixed(65.481 / 255), yg = fixed(128.553 / 255), yb = fixed(24.966 / 255);
    // The offset 16 plus one half, because the shift by 16 truncates. Black gives 16; white gives
    // (16829 + 33039 + 6416) × 255 + 1081344 = 15433764, which shifts down to 235, so luma needs
    // no clamp.
    constexpr std::int32_t y0 = fixed(16.5);
    // On the sums of 2 × 2 pixels.
    constexpr std::int32_t ur = fixed(37.797 / 1020), ug = fixed(74.203 / 1020), ub = fixed(112.0 / 1020);
    constexpr std::int32_t vr = fixed(112.0 / 1020), vg = fixed(93.786 / 1020), vb = fixed(18.214 / 1020);
    // Neutral 128 plus one half for rounding. The rounded weights cancel exactly on grey (2428 +
    // 4768 = 7196 for U, 6026 + 1170 = 7196 for V), so a grey picture gets 128 in both planes with
    // no tint.
    constexpr std::int32_t c0 = fixed(128.5);
    const std::size_t w = width, h = height, cw = w / 2;
    out.resize(yuv420p_size(width, height));
    std::uint8_t* luma = out.data();
    std::uint8_t* u_plane = luma + w * h;
    std::uint8_t* v_plane = u_plane + cw * (h / 2);
    const auto chroma_byte = [](std::int32_t v) { return std::uint8_t(std::clamp(v >> 16, 0, 255)); };
    for (std::size_t y = 0; y < h; y += 2) {
        const std::uint8_t* top = rgba + y * w * 4;
        const std::uint8_t* bottom = top + w * 4;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* a = top + 4 * x;
            const std::uint8_t* b = bottom + 4 * x;
            luma[y * w + x] = std::uint8_t((yr * a[0] + yg * a[1] + yb * a[2] + y0) >> 16);
            luma[(y + 1) * w + x] = std::uint8_t((yr * b[0] + yg * b[1] + yb * b[2] + y0) >> 16);
        }
        for (std::size_t cx = 0; cx < cw; ++cx) {
            const std::uint8_t* a = top + 8 * cx;
            const std::uint8_t* b = bottom + 8 * cx;
            // Each sum covers four pixels and runs from 0 to 1020; the division by four is already
            // in the chroma weights, so averaging here as well would wash out the colours.
            const std::int32_t r = a[0] + a[4] + b[0] + b[4], g = a[1] + a[5] + b[1] + b[5],
                               bl = a[2] + a[6] + b[2] + b[6];
            u_plane[(y / 2) * cw + cx] = chroma_byte(c0 - ur * r - ug * g + ub * bl);
            v_plane[(y / 2) * cw + cx] = chroma_byte(c0 + vr * r - vg * g - vb * bl);
        }
    }
}

namespace {

// Hands frames to the encoder on a thread of its own, so the next frame is
// decoded and drawn while the last one is written. One frame waits at most;
// the two buffers are reused, never fresh memory for each picture. An RGBA
// frame is turned into yuv420p there too.
class ExportFrameWriter {
public:
    // The encoder is held by reference and written to from the thread, so it must outlive this
    // object.
    ExportFrameWriter(platform::ChildProcess& child, std::uint32_t width, std::uint32_t height)
        : child_(child), width_(width), height_(height), thread_([this] { run(); }) {}
    // A std::thread destroyed while joinable ends the program, so this covers exits that never
    // called finish(). The error has nowhere to go here and is dropped.
    ~ExportFrameWriter() { (void)finish(); }
    ExportFrameWriter(const ExportFrameWriter&) = delete;
    ExportFrameWriter& operator=(const ExportFrameWriter&) = delete;

    // Queues a copy of `frame` (yuv420p, or RGBA rows top first), waiting
    // while one frame already waits; the error of an earlier write, if any.
    Result<void> push(const std::vector<std::uint8_t>& frame, bool rgba) {
        std::unique_lock lock(mu_);
        // An error also ends the wait: once a write has failed the thread is gone, and a slot left
        // full would never empty.
        changed_.wait(lock, [&] { return !has_pending_ || error_; });
        if (error_) return *error_;
        // Copying lets the caller draw over its own buffer as soon as push() returns, and assign()
        // reuses the memory already held once it is large enough.
        pending_.assign(frame.begin(), frame.end());
        pending_rgba_ = rgba;
        has_pending_ = true;
        changed_.notify_all();
        return {};
    }
    // Writes what is queued and ends the thread; the first write error.
    Result<void> finish() {
        {
            const std::lock_guard lock(mu_);
            // Set under the lock so the thread cannot miss it between testing its condition and
            // going to sleep.
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        const std::lock_guard lock(mu_);
        // The error stays stored, so calling finish() again, as the destructor does, gives the
        // same answer.
        if (error_) return *error_;
        return {};
    }

private:
    void run() {
        bool rgba = false;
        for (;;) {
            {
                std::unique_lock lock(mu_);
                changed_.wait(lock, [&] { return has_pending_ || closing_; });
                // The pending frame is tested before the closing flag, so a frame queued just
                // before finish() is still written.
                if (!has_pending_) return;
                // Swapping exchanges the two buffers without copying pixels. From here `writing_`
                // belongs to this thread alone, so the conversion and the slow write run without
                // the lock.
                std::swap(pending_, writing_);
                rgba = pending_rgba_;
                has_pending_ = false;
            }
            // The slot is free as soon as the swap is done; waking push() now lets the next frame
            // queue while this one is being written.
            changed_.notify_all();
            const std::vector<std::uint8_t>* bytes = &writing_;
            if (rgba) {
                // The exact rule also says what a short frame (black) and odd sizes give.
                if (width_ % 2 == 0 && height_ % 2 == 0 && writing_.size() >= std::size_t(width_) * height_ * 4)
                    export_yuv420p_into(writing_.data(), width_, height_, converted_);
                else
                    rgba_to_yuv420p_into(writing_, width_, height_, converted_);
                bytes = &converted_;
            }
            auto written = child_.write_stdin(bytes->data(), bytes->size());
            if (!written) {
                const std::lock_guard lock(mu_);
                // The thread ends at the first failed write. The stored error reaches the render
                // loop at its next push(), or through finish() if no push follows.
                error_ = written.error();
                changed_.notify_all();
                return;
            }
        }
    }

    platform::ChildProcess& child_;
    std::uint32_t width_, height_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> pending_, writing_, converted_;
    bool has_pending_ = false, pending_rgba_ = false, closing_ = false;
    std::optional<Msg> error_;
    std::thread thread_;
};

std::vector<std::string> with_program(const fs::path& ffmpeg, std::vector<std::string> args) {
    args.insert(args.begin(), ffmpeg.string());
    return args;
}

// The source's timecode and creation time, moved to the start of the range;
// none of either when ffmpeg cannot say.
std::pair<std::optional<std::string>, std::optional<std::string>> export_source_stamps(const StudioExportJob& job,
                                                                                      double fps, double start) {
    // With an input and no output, ffmpeg prints the file's details on its error stream and exits
    // with a failure code, so the exit code is not looked at. The "file:" prefix keeps a path
    // containing a colon from being taken for a protocol.
    auto info = platform::ChildProcess::spawn(
        with_program(job.ffmpeg_path, {"-hide_banner", "-i", "file:" + job.video_path.string()}),
        {.capture_stdout = true, .capture_stderr = true, .feed_stdin = false, .null_stdin = true,
         .stdout_pipe_bytes = 0, .working_dir = {}});
    if (!info) return {};
    const std::string text = video::valid_utf8(info->collect().err);
    std::optional<std::string> timecode, created;
    if (auto tc = ffmpeg_info_value(text, "timecode")) timecode = shift_timecode(*tc, fps, start);
    if (auto ct = ffmpeg_info_value(text, "creation_time")) created = shift_creation_time(trim_unicode(*ct), start);
    return {timecode, created};
}

// The decoders of the kept tracks, stopped (killed and reaped) when dropped.
using ExportDecoders = std::vector<video::FfmpegDecoder>;

} // namespace

Msg ffmpeg_launch_error(const Msg& error) {
    return fail(fmt::format("Lancement de ffmpeg impossible : {}", error.fr),
                fmt::format("Cannot start ffmpeg: {}", error.en));
}

// The flag beside the message marks a failure; falling back to the processor is mentioned in the
// text but still counts as a success.
StudioState::ExportStatus export_final_status(const Result<ExportDone>& result) {
    if (!result) return {result.error(), true};
    const std::string path = result.value().path.string();
    if (result.value().card_unavailable)
        return {Msg{fmt::format("Exporté : {} (pas d'encodeur sur la carte graphique ; encodé par le processeur)", path),
                    fmt::format("Exported: {} (no graphics-card encoder; encoded on the processor)", path)},
                false};
    return {Msg{fmt::format("Exporté : {}", path), fmt::format("Exported: {}", path)}, false};
}

// Availability is decided by running ffmpeg on a test encode, VAAPI first, then NVENC; the first
// to exit with 0 wins. VAAPI is not tried when its device path does not exist. An ffmpeg that
// cannot start gives the same empty answer as having no encoder.
std::optional<VideoEncoder> find_card_encoder(const fs::path& ffmpeg, Codec codec, const std::string& vaapi_device) {
    for (VideoEncoder e : {VideoEncoder::Vaapi, VideoEncoder::Nvenc}) {
        if (e == VideoEncoder::Vaapi && !fs::exists(vaapi_device)) continue;
        auto run = platform::ChildProcess::spawn(with_program(ffmpeg, card_encoder_test_arguments(codec, e, vaapi_device)),
                                                 {.capture_stdout = true, .capture_stderr = true, .feed_stdin = false,
                                                  .null_stdin = true, .stdout_pipe_bytes = 0, .working_dir = {}});
        if (run && run->collect().exit_code == 0) return e;
    }
    return std::nullopt;
}

Result<ExportDone> run_studio_export(StudioExportJob& job, Sender<StudioExportMessage>& progress,
                                     const std::atomic<bool>& cancel) {
    // 1. The source's pictures.
    auto probe = tesk::video::probe_video_file_path(job.video_path);
    if (!probe) return same_text(probe.error().text());
    const double fps = probe->fps;
    // A spherical picture needs both the projection data and two video tracks; otherwise the
    // export treats the source as flat and keeps its first track only.
    const bool spherical = probe->eac.has_value() && probe->tracks.size() >= 2;
    std::vector<std::size_t> kept_tracks = probe->tracks;
    if (!spherical) kept_tracks.resize(std::min<std::size_t>(kept_tracks.size(), 1));
    if (kept_tracks.empty()) return same_text(tesk::video::VideoError::no_video_track(0).text());

    // 2. Its sound and telemetry.
    auto source = export_open_mp4(job.video_path);
    if (!source) return source.error();
    const ExportSourceTracks tracks = export_source_tracks(*source);

    // 3. The range, cut on a telemetry sample.
    auto range = export_range(job.range_start, job.range_end, probe->duration_s, fps, tracks.telemetry_times);
    if (!range) return range.error();
    const double start = range->start, length = range->length;

    auto work = ExportWorkDir::create(job.output_path);
    if (!work) return work.error();

    // 4. Timecode and creation time.
    const auto [timecode, creation_time] = export_source_stamps(job, fps, start);

    // 5. The sound and telemetry of the range, copied as they are.
    const bool copy_run = tracks.has_sound || tracks.telemetry.has_value();
    // The cut file exists only when this ran. The telemetry read and the encoder's inputs below
    // depend on the same condition.
    if (copy_run) {
        auto copy = platform::ChildProcess::spawn(
            with_program(job.ffmpeg_path, copy_run_arguments(job.video_path.string(), *range, tracks.has_sound,
                                                             tracks.telemetry, work->cut_file().string())),
            {.capture_stdout = true, .capture_stderr = true, .feed_stdin = false, .null_stdin = true,
             .stdout_pipe_bytes = 0, .working_dir = {}});
        if (!copy) return copy.error();
        const auto out = copy->collect();
        if (out.exit_code != 0) {
            const std::string why(trim_unicode(video::valid_utf8(out.err)));
            return fail(fmt::format("Copie du son et de la télémétrie impossible : {}", why),
                        fmt::format("Cannot copy sound and telemetry: {}", why));
        }
    }

    // 6. The recording's channels for the data track.
    std::vector<video::GpmfChannelTrack> channel_tracks;
    if (job.recording) {
        video::GpmfExportContext ctx;
        ctx.recording = job.recording.get();
        ctx.video_utc_start = job.video_utc_start;
        ctx.video_offset_s = job.video_offset_s;
        ctx.recording_utc_start = job.recording->start_utc;
        ctx.start_s = start;
        ctx.length_s = length;
        channel_tracks = video::build_export_tracks(job.gpmf_channels, ctx);
    }

    // 7. The camera's own telemetry, as cut.
    std::optional<CutTelemetry> cut_telemetry;
    if (tracks.telemetry) {
        auto read = read_cut_telemetry(work->cut_file());
        if (!read) return read.error();
        cut_telemetry = std::move(read.value());
    }

    // 8. The data track.
    const bool data_track = cut_telemetry.has_value() || !channel_tracks.empty();
    // Settled before the telemetry is moved out on the next line. The track can hold the camera's
    // samples, the recording's channels, or both.
    if (data_track) {
        auto [samples, timescale] = export_gpmf_samples(std::move(cut_telemetry), channel_tracks, *range);
        auto written = video::write_gpmf_mp4(work->gpmf_file(), samples, timescale);
        if (!written) return written.error();
    }

    // 9. The encoder, fed raw frames on its input.
    EncodeRun run;
    run.size = export_size(job.settings.definition);
    run.fps = fps;
    if (copy_run) run.cut_file = work->cut_file().string();
    if (data_track) run.gpmf_file = work->gpmf_file().string();
    run.codec = job.settings.codec;
    run.vaapi_device = job.vaapi_device;
    run.mbps = job.settings.debit_mbps;
    run.timecode = timecode;
    run.creation_time = creation_time;
    run.output = work->video_file().string();
    bool card_unavailable = false;
    // Card encoders are tested only when the settings ask for one. If none works the processor
    // takes over, and the flag carries that to the final message.
    if (job.settings.encodeur == Encodeur::Carte) {
        const auto card = find_card_encoder(job.ffmpeg_path, run.codec, job.vaapi_device);
        run.encoder = card.value_or(VideoEncoder::Processor);
        card_unavailable = !card;
    }
    auto encoder = platform::ChildProcess::spawn(with_program(job.ffmpeg_path, encode_run_arguments(run)),
                                                 {.capture_stdout = false, .capture_stderr = true, .feed_stdin = true,
                                                  .null_stdin = false, .stdout_pipe_bytes = 0, .working_dir = {}});
    if (!encoder) return ffmpeg_launch_error(encoder.error());
    // The declaration order matters here: EncoderStop comes after this reader, so it is destroyed
    // first and kills the encoder before the reader's destructor waits for its output to end.
    ExportErrorReader encoder_errors(encoder->take_stderr_fd());
    // Whatever ends the export from here, the encoder is killed and reaped
    // before its working folder goes.
    struct EncoderStop {
        platform::ChildProcess& child;
        ~EncoderStop() {
            child.close_stdin();
            child.kill();
            child.wait();
        }
    } encoder_stop{*encoder};

    // 10. Decoders and renderer.
    const std::uint64_t total = export_frame_count(fps, length);
    const auto [dw, dh] = export_decode_size(probe->width, probe->height, run.size.width, spherical);
    ExportDecoders decoders;
    // Every kept track gets its own decoder with the same start and frame rate, so that the loop
    // can take one frame from each and treat them as one instant.
    for (std::size_t index : kept_tracks) {
        video::FfmpegDecodeSpec spec;
        spec.program = job.ffmpeg_path;
        spec.input = job.video_path;
        spec.stream_index = std::uint32_t(index);
        spec.attempt = video::DecodeAttempt::Processeur;
        // A size is requested only when it differs from the source, so an unscaled decode has none
        // set.
        if (dw != probe->width || dh != probe->height) spec.size = std::pair{dw, dh};
        spec.source_width = probe->width;
        spec.source_height = probe->height;
        spec.bit_depth = probe->bit_depth;
        spec.frame_rate = fps;
        spec.start = start;
        auto d = video::spawn_ffmpeg_decoder(spec);
        if (!d) return d.error();
        decoders.push_back(std::move(d.value()));
    }
    if (!job.renderer) return fail("Carte graphique indisponible.", "Graphics card unavailable.");
    auto renderer = job.renderer(run.size.width, run.size.height);
    if (!renderer) return renderer.error();

    // 11. The frames, one at a time.
    std::optional<Msg> stopped;
    ExportFrameWriter writer(*encoder, run.size.width, run.size.height);
    const gpu::Video360Geometry geometry =
        spherical ? gpu::video360_eac_geometry(*probe->eac) : gpu::Video360Geometry{};
    StudioVideoInput picture = spherical ? StudioVideoInput(StudioSphericalPicture{}) : StudioFlatPicture{};
    std::vector<video::DecodedFrame> frames;
    for (std::uint64_t i = 0; i < total; ++i) {
        if (cancel.load()) {
            stopped = export_cancelled();
            break;
        }
        frames.clear();
        for (auto& d : decoders) {
            auto got = d.read_frame(std::chrono::seconds(60));
            if (got.error) {
                stopped = *got.error;
                break;
            }
            if (!got.frame) break;  // the end of that stream
            frames.push_back(std::move(*got.frame));
        }
        // A stream that ends early ends the export without an error, even before `total` frames,
        // and an incomplete set of frames is never drawn. What was already queued is still encoded
        // and delivered.
        if (stopped || frames.size() < decoders.size()) break;
        const double t = frames.front().time_s;
        double data_time = t - job.video_offset_s;
        // With both UTC starts known, the two clocks are lined up: video start 1000, frame at 5 s,
        // offset 2 and recording start 990 give 1000 + 5 - 2 - 990 = 13 s into the recording.
        // Without them the frame would simply read 5 - 2 = 3 s.
        if (job.video_utc_start && job.recording && job.recording->start_utc)
            data_time = *job.video_utc_start + t - job.video_offset_s - *job.recording->start_utc;
        if (auto* flat = std::get_if<StudioFlatPicture>(&picture)) {
            // As decoded: the renderer converts it where it draws it.
            flat->width = frames.front().width;
            flat->height = frames.front().height;
            // Moved last, since the width and height above are read from the same frame.
            flat->nv12 = std::move(frames.front());
        } else {
            auto& sphere = std::get<StudioSphericalPicture>(picture);
            sphere.geometry = geometry;
            sphere.frames = std::move(frames);
            sphere.time = t;
            sphere.rotation = job.view_rotation;
        }
        // A frame the renderer gives as RGBA is converted by the writer.
        const std::vector<std::uint8_t>* drawn = (*renderer)->render_frame_yuv420p(
            job.layout, picture, data_time, job.recording.get(), job.overlay_inputs);
        // A null result means the renderer has no yuv420p for this frame, so it is drawn again as
        // RGBA and the writer thread does the conversion.
        const bool rgba = !drawn;
        if (rgba)
            drawn = &(*renderer)->render_frame(job.layout, picture, data_time, job.recording.get(),
                                               job.overlay_inputs);
        // Takes the vector back from the picture so its storage serves the next round, where it is
        // cleared before being filled.
        if (auto* sphere = std::get_if<StudioSphericalPicture>(&picture)) frames = std::move(sphere->frames);
        if (auto w = writer.push(*drawn, rgba); !w) {
            stopped = w.error();
            break;
        }
        // Sent for every fifth frame and for the last: 12 frames report 1, 6, 11 and 12.
        if (i % 5 == 0 || i + 1 == total) progress.send(ExportProgress{i + 1, total});
    }

    // 12. The encoder's verdict. A stopped export kills the encoder first, so
    // a write in progress ends at once.
    if (stopped) encoder->kill();
    // The writer must be done before the encoder's input is closed, because its thread may still
    // be writing there. An earlier reason for stopping is kept over a write error, which the kill
    // itself can cause.
    if (auto flushed = writer.finish(); !flushed && !stopped) stopped = flushed.error();
    // Closing the input tells ffmpeg that there are no more frames; without it the wait below
    // would not return.
    encoder->close_stdin();
    const int code = encoder->wait();
    const std::string errors = encoder_errors.take();
    if (!stopped) {
        if (code != 0) return encoding_failed(errors);
    } else {
        // When the encoder dies by itself, the loop only sees a failed write; ffmpeg's own text
        // tells more and is preferred. After a cancellation that text is ignored and the cancel
        // message is returned.
        if (!errors.empty() && !cancel.load()) return encoding_failed(errors);
        return *stopped;
    }
    // A cancellation that arrives after the last frame still counts: nothing is delivered.
    if (cancel.load()) return export_cancelled();
    auto delivered = work->deliver();
    if (!delivered) return delivered.error();
    return ExportDone{job.output_path, video_encoder_name(run.codec, run.encoder), card_unavailable};
}

void studio_export_thread(StudioExportJob job, Sender<StudioExportMessage> progress,
                          std::shared_ptr<const std::atomic<bool>> cancel) {
    Result<ExportDone> result = fail("Export annulé.", "Export cancelled.");
    {
        // The job is moved into this inner scope so that it, with its hold on the recording and
        // the renderer factory, is released before the finished message goes out.
        StudioExportJob owned = std::move(job);
        result = run_studio_export(owned, progress, *cancel);
    }
    progress.send(ExportFinished{std::move(result)});
}

} // namespace vorn::studio
