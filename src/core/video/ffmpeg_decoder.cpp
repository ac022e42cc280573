/*
 * Runs ffmpeg as a child process and turns its raw output into timed NV12 frames.
 * spawn_ffmpeg_decoder settles the output size, builds the arguments, starts the child and
 * detaches two threads, one reading frames and one gathering error text. The frame size computed
 * here must match what the filter chain makes ffmpeg write, because the pipe carries no frame
 * boundaries. Frames reach the caller through a bounded channel, and its closing marks the end.
 * The reader holds that closing back until the error text is in, so finish() can report both
 * together.
 */
#include "core/video/ffmpeg_decoder.h"
#include "base/sys_error.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/memory.h"
#include "tesk-utf8/utf8.h"

namespace vorn::video {
namespace {

std::atomic<int> g_decoder_threads{0};

// Counts a decoder thread for as long as it runs.
struct ThreadCount {
    ThreadCount() { ++g_decoder_threads; }
    ~ThreadCount() { --g_decoder_threads; }
};

// A negative descriptor stands for an absent pipe and is ignored.
void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

// Fills `out` from the pipe; false at the end of the file or on a read error
// before it is full.
bool read_full(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        // One read of a pipe may return only part of a frame, so reading goes on from `got` until
        // n bytes are in. A read interrupted by a signal is repeated, while 0 means the writer has
        // closed its end.
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += std::size_t(r);
    }
    return true;
}

void ffmpeg_frame_reader(int fd, BoundedSender<DecodedFrame> tx, std::shared_ptr<ErrorTextBuffer> errors, double rate,
                         double start, std::uint32_t w, std::uint32_t h) {
    ThreadCount counted;
    // NV12 takes one byte of luma per pixel plus half a byte of chroma: 1920x1080 gives 3110400
    // bytes. The cast comes first so that the product is not computed in 32 bits.
    const std::size_t frame_size = std::size_t(w) * h * 3 / 2;
    // Without a known rate, frames are timed as if at 30 per second.
    const double step = rate > 0 ? 1.0 / rate : 1.0 / 30.0;
    for (std::uint64_t index = 0;; ++index) {
        DecodedFrame f;
        // A fresh frame buffer is megabytes of untouched pages: map them in
        // one go (huge pages where the system gives them) rather than by
        // one fault per page while the pipe is read.
        f.data.reserve(frame_size);
        // Both calls need the address fixed by reserve(), and the resize() after them stays within
        // that capacity, so the prepared pages are the ones filled.
        platform::advise_huge_pages(f.data.data(), frame_size);
        platform::prefault_for_write(f.data.data(), frame_size);
        f.data.resize(frame_size);
        if (!read_full(fd, f.data.data(), frame_size)) break;  // a partial last frame is dropped
        f.width = w;
        f.height = h;
        f.index = index;
        // Computed from the index rather than summed, so rounding does not build up: start 10 s at
        // 25 frames/s puts index 50 at 12 s. The index begins at 0 again for each decoder.
        f.time_s = start + double(index) * step;
        if (!tx.send(std::move(f))) break;  // the decoder is gone
    }
    // Closed before the wait below, so a child still writing gets a broken pipe instead of
    // blocking on a pipe nobody reads.
    close_fd(fd);
    // The channel closes when this sender goes; the error text must be in by
    // then, or a failing child could first read as a clean end. The child has
    // closed its output, so its error output follows at once; the bound only
    // guards against a child that keeps it open.
    std::unique_lock lock(errors->mu);
    // The predicate is checked first, so text that is already complete costs no wait.
    errors->filled.wait_for(lock, std::chrono::seconds(5), [&] { return errors->done; });
}

void collect_ffmpeg_errors(int fd, std::shared_ptr<ErrorTextBuffer> buffer) {
    ThreadCount counted;
    // Read without the lock, as this lasts as long as the child keeps its error output open; the
    // lock is held only to publish the result.
    std::string text = read_pipe_to_end(fd);
    std::lock_guard lock(buffer->mu);
    buffer->bytes += text;
    buffer->done = true;
    buffer->filled.notify_all();
}

} // namespace

std::string valid_utf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 0xE2 has the top bits 1110, so three bytes. A
        // continuation byte in lead position gives 0 and is invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len != 0 && i + len <= bytes.size();
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are invalid too.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (ok) {
            out.append(bytes, i, len);
            i += len;
        } else {
            // Only one byte is skipped, so valid text right after a bad byte survives: C3 28
            // becomes U+FFFD followed by "(".
            tesk::append_utf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

const char* decode_attempt_label(DecodeAttempt attempt) {
    switch (attempt) {
        case DecodeAttempt::GstD3d12: return "GStreamer · Direct3D 12";
        case DecodeAttempt::GstD3d11: return "GStreamer · Direct3D 11";
        case DecodeAttempt::GstProcesseur: return "GStreamer · processeur";
        case DecodeAttempt::D3d11: return "Direct3D 11";
        case DecodeAttempt::Nvdec: return "NVDEC";
        case DecodeAttempt::QuickSync: return "Intel Quick Sync";
        case DecodeAttempt::Processeur: return "processeur";
    }
    return "?";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ffmpeg_output_size(const FfmpegDecodeSpec& spec) {
    auto [w, h] = spec.size.value_or(std::pair{spec.source_width, spec.source_height});
    // Clearing the lowest bit rounds down to even: 1921x1081 becomes 1920x1080, and a side of 1
    // becomes 0, which is refused below.
    w &= ~1u;
    h &= ~1u;
    if (w == 0 || h == 0) return std::nullopt;
    return std::pair{w, h};
}

std::string ffmpeg_filter_chain(DecodeAttempt attempt, const std::optional<std::pair<std::uint32_t, std::uint32_t>>& size,
                                std::uint8_t bit_depth) {
    const bool deep = bit_depth > 8;
    switch (attempt) {
        // Here the picture is downloaded first and scaled by the processor, whereas the next two
        // cases scale on the device, so fewer pixels are copied back.
        case DecodeAttempt::D3d11:
            if (!deep) return "hwdownload,format=nv12" + (size ? fmt::format(",scale={}:{}", size->first, size->second) : "");
            return "hwdownload,format=p010," + (size ? fmt::format("scale={}:{},", size->first, size->second) : "") +
                   "format=nv12";
        case DecodeAttempt::Nvdec:
        case DecodeAttempt::QuickSync: {
            std::string chain;
            if (size)
                chain = fmt::format("{}={}:{},", attempt == DecodeAttempt::Nvdec ? "scale_cuda" : "scale_qsv",
                                    size->first, size->second);
            // Sources above 8 bits must be downloaded as p010 before conversion to nv12. Nvdec at
            // 960x540 with 10 bits gives "scale_cuda=960:540,hwdownload,format=p010,format=nv12".
            return chain + (deep ? "hwdownload,format=p010,format=nv12" : "hwdownload,format=nv12");
        }
        default:
            return "format=nv12" + (size ? fmt::format(",scale={}:{}", size->first, size->second) : "");
    }
}

std::vector<std::string> ffmpeg_decoder_args(const FfmpegDecodeSpec& spec) {
    std::vector<std::string> a{spec.program.string(), "-nostdin", "-loglevel", "error"};
    // Direct3D 11 video acceleration is VA-API on this system.
    const char* hw = spec.attempt == DecodeAttempt::D3d11       ? "vaapi"
                     : spec.attempt == DecodeAttempt::Nvdec     ? "cuda"
                     : spec.attempt == DecodeAttempt::QuickSync ? "qsv"
                                                                : nullptr;
    // The output format keeps decoded frames in device memory, which the hwdownload step of the
    // filter chain expects.
    if (hw) a.insert(a.end(), {"-hwaccel", hw, "-hwaccel_output_format", hw});
    // Placed before "-i", so ffmpeg seeks in the input instead of decoding and discarding
    // everything up to the start.
    if (spec.start > 0) a.insert(a.end(), {"-ss", fmt::format("{:.6f}", spec.start)});
    // "file:" keeps a name such as "concat:…" or "http:…" a plain local file.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(spec.input, ec);
    a.insert(a.end(), {"-i", "file:" + (ec ? spec.input : absolute).string()});
    a.insert(a.end(), {"-map", fmt::format("0:{}", spec.stream_index)});
    // A size is asked for only when the caller gave one or the source's is odd.
    auto size = ffmpeg_output_size(spec);
    // A 1920x1080 source without a requested size gets no scale filter, while 1921x1081 keeps
    // 1920x1080 and is scaled to it.
    if (!spec.size && size && size->first == spec.source_width && size->second == spec.source_height) size.reset();
    a.insert(a.end(), {"-vf", ffmpeg_filter_chain(spec.attempt, size, spec.bit_depth)});
    // As an output option this makes ffmpeg repeat or drop frames to hold a constant rate, which
    // the reader's index-based times rely on.
    if (spec.frame_rate > 0) a.insert(a.end(), {"-r", fmt::format("{:.6f}", spec.frame_rate)});
    a.insert(a.end(), {"-f", "rawvideo", "-"});
    return a;
}

std::string read_pipe_to_end(int fd) {
    std::string out;
    if (fd < 0) return out;
    char buf[16384];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out.append(buf, std::size_t(r));
    }
    close_fd(fd);
    return out;
}

int ffmpeg_decoder_threads_running() { return g_decoder_threads.load(); }

Result<FfmpegDecoder> spawn_ffmpeg_decoder(const FfmpegDecodeSpec& spec) {
    const auto size = ffmpeg_output_size(spec);
    if (!size)
        return fail(fmt::format("ffmpeg n'a pas pu démarrer : taille d'image {}×{} impossible", spec.source_width,
                                spec.source_height),
                    fmt::format("ffmpeg could not start: impossible picture size {}×{}", spec.source_width,
                                spec.source_height));
    int err = 0;
    // The pipe asked for is 1 MiB, less than one 1920x1080 frame, so a frame usually arrives over
    // several reads.
    auto child = platform::ChildProcess::spawn(
        ffmpeg_decoder_args(spec),
        {.capture_stdout = true, .capture_stderr = true, .feed_stdin = false, .null_stdin = true,
         .stdout_pipe_bytes = std::size_t(1) << 20, .working_dir = {}},
        &err);
    if (!child) {
        const Msg why = err ? sys_error(err) : child.error();
        return fail(fmt::format("ffmpeg n'a pas pu démarrer : {}", why.fr),
                    fmt::format("ffmpeg could not start: {}", why.en));
    }
    // Shared ownership is needed because both threads are detached and can outlive the decoder.
    auto errors = std::make_shared<ErrorTextBuffer>();
    // Without an error pipe no collector will ever set `done`, so it is set here, before the
    // reader starts; otherwise the reader would wait its full 5 s at the end.
    if (const int err_fd = child->take_stderr_fd(); err_fd >= 0)
        std::thread(collect_ffmpeg_errors, err_fd, errors).detach();
    else
        errors->done = true;
    auto [tx, rx] = make_bounded_channel<DecodedFrame>(spec.capacity);
    std::thread(ffmpeg_frame_reader, child->take_stdout_fd(), std::move(tx), errors, spec.frame_rate, spec.start,
                size->first, size->second)
        .detach();
    return FfmpegDecoder(std::move(rx), std::move(errors), std::move(child.value()), size->first, size->second);
}

// Common end of both read calls; `waited` decides whether an empty channel is a failure or just
// nothing yet.
FrameResult FfmpegDecoder::finish(RecvStatus status, DecodedFrame& frame, bool waited) {
    FrameResult r;
    if (status == RecvStatus::Value) {
        r.frame = std::move(frame);
        return r;
    }
    if (status == RecvStatus::Empty) {
        // A timeout is reported as an error but leaves ended_ false, since the channel is still
        // open.
        if (waited) r.error = fail("Le décodage ne rend plus d'image.", "Decoding stopped delivering frames.");
        return r;
    }
    ended_ = true;
    std::string text;
    {
        std::lock_guard lock(errors_->mu);
        // The text is copied, not taken, so a later call that finds the channel closed reports it
        // again. With no text the result is empty and only ended() tells the end.
        text = valid_utf8(errors_->bytes);
    }
    if (!text.empty()) r.error = Msg{text, text};
    return r;
}

FrameResult FfmpegDecoder::read_frame(std::chrono::milliseconds wait) {
    DecodedFrame f;
    const RecvStatus s = frames_.recv_for(f, wait);
    return finish(s, f, true);
}

FrameResult FfmpegDecoder::poll_frame() {
    DecodedFrame f;
    const RecvStatus s = frames_.try_recv(f);
    return finish(s, f, false);
}

} // namespace vorn::video
