#include "core/qvr/qvr_inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/import/file_read.h"

namespace vorn::qvr {
namespace {

constexpr std::size_t kWindow = std::size_t(64) << 10;      // a multiple of every element size
constexpr std::size_t kInputPiece = std::size_t(256) << 10;  // compressed bytes read from a file at once
constexpr std::uint64_t kMaxRoom = std::numeric_limits<uInt>::max() & ~std::uint64_t(7);

template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Decodes the whole elements of `bytes` into out[0 …).
void decode_into(const ValEnc& enc, std::span<const std::uint8_t> bytes, double* out) {
    auto ints = [&](auto tag, double scale, double offset) {
        using T = decltype(tag);
        const std::size_t n = bytes.size() / sizeof(T);
        for (std::size_t i = 0; i < n; ++i) {
            const double prod = scale * static_cast<double>(load<T>(bytes.data() + i * sizeof(T)));
            out[i] = offset + prod;
        }
    };
    if (const auto* e = std::get_if<U8>(&enc)) ints(std::uint8_t{}, e->scale, e->offset);
    else if (const auto* e = std::get_if<U16>(&enc)) ints(std::uint16_t{}, e->scale, e->offset);
    else if (const auto* e = std::get_if<U32>(&enc)) ints(std::uint32_t{}, e->scale, e->offset);
    else if (std::holds_alternative<F32>(enc))
        for (std::size_t i = 0; i < bytes.size() / 4; ++i) out[i] = static_cast<double>(load<float>(bytes.data() + i * 4));
    else
        std::memcpy(out, bytes.data(), bytes.size() / 8 * 8);
}

// Hands the compressed bytes to the inflater: all at once from memory, a
// piece at a time from a file.
struct Feed {
    const Source& src;
    const BlobRef& ref;
    std::vector<std::uint8_t>& piece;
    std::uint64_t given = 0;

    bool done() const { return given == ref.c; }
    Result<void> next(z_stream& z) {
        const std::uint64_t left = ref.c - given;
        if (!src.file) {
            z.next_in = const_cast<Bytef*>(src.memory.data() + ref.at + given);
            z.avail_in = static_cast<uInt>(left);
            given = ref.c;
            return {};
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kInputPiece));
        if (piece.size() < n) piece.resize(n);
        if (auto r = src.read(ref.at + given, piece.data(), n); !r) return r;
        z.next_in = piece.data();
        z.avail_in = static_cast<uInt>(n);
        given += n;
        return {};
    }
};

// The inflate loop. `rooms.space(at, most)` gives where the bytes from
// position `at` go (at most `most` of them, never across a part of the
// block); `rooms.filled(at, bytes)` is told of each room once it is full, or
// when the stream ends. The outcome is the one a single inflate of the whole
// stream into a buffer of the capped size would give: a stream error with the
// inflater's text, else the length produced (cap + 1 for more than that).
template <class Rooms>
Inflated run_inflate(Feed& feed, std::uint64_t cap, Rooms& rooms) {
    Inflated out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        out.kind = Inflated::Failed;
        out.error = "inflateInit";
        return out;
    }
    std::uint8_t dummy = 0;
    z.next_out = &dummy;  // zlib wants an output pointer even for no room
    z.avail_out = 0;
    std::uint8_t* room = nullptr;
    std::uint64_t room_at = 0, room_len = 0;
    auto produced = [&] { return room_at + (room_len - z.avail_out); };
    for (;;) {
        if (z.avail_in == 0 && !feed.done()) {
            if (auto r = feed.next(z); !r) {
                out.kind = Inflated::ReadFailed;
                out.read_error = r.error();
                break;
            }
        }
        if (z.avail_out == 0 && produced() < cap) {
            if (room) rooms.filled(room_at, std::span<std::uint8_t>(room, room_len));
            room_at = produced();
            const auto r = rooms.space(room_at, std::min(cap - room_at, kMaxRoom));
            room = r.data();
            room_len = r.size();
            z.next_out = room;
            z.avail_out = static_cast<uInt>(room_len);
        }
        const int rc = inflate(&z, feed.done() ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            if (room) rooms.filled(room_at, std::span<std::uint8_t>(room, room_len - z.avail_out));
            out.produced = produced();
            break;
        }
        if (rc == Z_OK || rc == Z_BUF_ERROR) {
            if (z.avail_out == 0 && produced() < cap) continue;   // more room to give
            if (z.avail_in == 0 && !feed.done()) continue;        // more input to give
            if (z.avail_out == 0) {                               // the stream holds more than the cap
                out.produced = cap + 1;
                break;
            }
            if (rc == Z_OK) continue;
        }
        const char* why = z.msg ? z.msg : (rc == Z_BUF_ERROR ? "unexpected end of stream" : "invalid stream");
        out.kind = Inflated::Failed;
        out.error = why;
        break;
    }
    inflateEnd(&z);
    return out;
}

struct SinkRooms {
    const BlobSink& sink;
    std::vector<std::uint8_t>& window;

    std::span<std::uint8_t> space(std::uint64_t at, std::uint64_t most) {
        const std::uint64_t vb = sink.value_bytes, tb = sink.time_bytes;
        if (sink.values && at < vb) {
            if (std::holds_alternative<F64>(sink.enc))
                return {reinterpret_cast<std::uint8_t*>(sink.values) + at, std::size_t(std::min(vb - at, most))};
            return {window.data(), std::size_t(std::min({vb - at, most, std::uint64_t(kWindow)}))};
        }
        if (sink.times && at >= vb && at < vb + tb)
            return {reinterpret_cast<std::uint8_t*>(sink.times) + (at - vb), std::size_t(std::min(vb + tb - at, most))};
        // A dropped part ends where a kept one starts.
        std::uint64_t end = at + std::min(most, std::uint64_t(kWindow));
        if (sink.times && at < vb) end = std::min(end, vb);
        return {window.data(), std::size_t(end - at)};
    }
    void filled(std::uint64_t at, std::span<std::uint8_t> bytes) {
        if (!sink.values || at >= sink.value_bytes || std::holds_alternative<F64>(sink.enc)) return;
        decode_into(sink.enc, bytes, sink.values + at / element_size(sink.enc));
    }
};

struct BufferRooms {
    std::vector<std::uint8_t>& out;
    std::span<std::uint8_t> space(std::uint64_t at, std::uint64_t most) {
        return {out.data() + at, std::size_t(most)};
    }
    void filled(std::uint64_t, std::span<std::uint8_t>) {}
};

// A block whose bytes all go, as they are, to one place (double values and
// nothing else) is inflated in one call by the faster whole-buffer inflater.
// It reports success only for a stream that gives exactly d bytes with a
// matching Adler-32; anything else is read again by zlib, whose outcome and
// messages are the ones the reader gives.
bool inflate_whole(const Source& src, const BlobRef& ref, std::uint8_t* out, Scratch& scratch) {
    const std::uint8_t* in = nullptr;
    if (src.file) {
        if (ref.c > scratch.whole_max) return false;
        if (scratch.input.size() < ref.c) scratch.input.resize(ref.c);
        if (!src.read(ref.at, scratch.input.data(), ref.c)) return false;
        in = scratch.input.data();
    } else {
        in = src.memory.data() + ref.at;
    }
    if (!scratch.whole) scratch.whole.reset(libdeflate_alloc_decompressor());
    if (!scratch.whole) return false;
    std::size_t got = 0;
    const auto r = libdeflate_zlib_decompress(scratch.whole.get(), in, ref.c, out, ref.d, &got);
    return r == LIBDEFLATE_SUCCESS && got == ref.d;
}

} // namespace

void Scratch::FreeDecompressor::operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }

Msg short_read() {
    return fail("Lecture impossible : fin de fichier inattendue", "Cannot read file: unexpected end of file");
}

std::size_t element_size(const ValEnc& enc) {
    constexpr std::size_t sizes[] = {1, 2, 4, 4, 8};
    return sizes[enc.index()];
}

Result<void> Source::read(std::uint64_t at, std::uint8_t* dst, std::size_t n) const {
    if (!file) {
        if (at > memory.size() || memory.size() - at < n) return short_read();
        if (n) std::memcpy(dst, memory.data() + at, n);
        return {};
    }
    int err = 0;
    const std::size_t got = file->read_at(at, dst, n, err);
    if (err) return read_failure(err);
    if (got != n) return short_read();
    return {};
}

Inflated inflate_blob(const Source& src, const BlobRef& ref, const BlobSink& sink, Scratch& scratch) {
    if (sink.values && std::holds_alternative<F64>(sink.enc) && sink.value_bytes == ref.d && !sink.times &&
        inflate_whole(src, ref, reinterpret_cast<std::uint8_t*>(sink.values), scratch)) {
        Inflated done;
        done.produced = ref.d;
        return done;
    }
    if (scratch.window.size() < kWindow) scratch.window.resize(kWindow);
    Feed feed{src, ref, scratch.input};
    SinkRooms rooms{sink, scratch.window};
    return run_inflate(feed, std::min<std::uint64_t>(ref.d, inflate_bound(ref.c)), rooms);
}

bool inflate_capped(ByteSpan in, std::uint32_t declared, std::vector<std::uint8_t>& out, std::string& err) {
    const std::uint64_t cap = std::min<std::uint64_t>(declared, inflate_bound(in.size()));
    // resize, not assign: a buffer reused from the previous blob is not filled again.
    out.resize(static_cast<std::size_t>(cap));
    const Source src{in, nullptr};
    const BlobRef ref{0, static_cast<std::uint32_t>(in.size()), declared};
    std::vector<std::uint8_t> unused;
    Feed feed{src, ref, unused};
    BufferRooms rooms{out};
    const Inflated r = run_inflate(feed, cap, rooms);
    if (r.kind != Inflated::Done) {
        err = r.error;
        return false;
    }
    out.resize(static_cast<std::size_t>(r.produced));
    return true;
}

} // namespace vorn::qvr
