/*
 * Turns a recording and its settings into one compressed QVR image in memory, then saves it to
 * disk. Time axes become runs of even steps where they can, and each channel's values take the
 * narrowest encoding that rebuilds them closely. Metadata describes those choices while the raw
 * samples go into blobs, so the two must be built in the same order. Blobs are compressed in
 * parallel, and the image is laid out once all the sizes are known. Disk is touched last, after
 * every size and metadata check has passed.
 */
#include "core/qvr/qvr_writer.h"
#include "base/sys_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "core/qvr/sample_codec.h"

namespace vorn {
namespace {

constexpr int kLevel = 6;

Msg write_failure(int err) {
    const Msg why = sys_error(err);
    return fail(fmt::format("Écriture impossible : {}", why.fr), fmt::format("Cannot write file: {}", why.en));
}
Msg too_large(const std::string& what) {
    return fail(fmt::format("{} : trop grand pour un fichier QVR (limite 4 Gio).", what),
                fmt::format("{}: too large for a QVR file (4 GiB limit).", what));
}

// Writes beside the target then renames over it, so a failed save leaves
// the previous file whole.
Result<void> write_bytes_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The temporary file sits in the target's own directory because rename cannot cross
    // filesystems. mkstemp overwrites the X's in place, so tmpl then holds the real name.
    std::string tmpl = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return write_failure(errno);
    (void)::fchmod(fd, 0644);
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    int err = 0;
    while (left > 0) {
        // write may accept fewer bytes than asked, so the loop advances by n until nothing is
        // left; an interrupted call is simply retried.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Data is flushed before the rename, otherwise a crash could leave the final name on
    // incomplete contents. From here on each step keeps the first error, and the rename is skipped
    // once there is one.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmpl.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmpl.c_str());
        // The saved err is used because unlink may have changed errno.
        return write_failure(err);
    }
    return {};
}

// Appends one T per value, converted by `f`, in one resize.
template <class T, class F>
void append_each(Blob& b, std::span<const double> v, F f) {
    const std::size_t at = b.size();
    b.resize(at + v.size() * sizeof(T));
    std::uint8_t* p = b.data() + at;
    for (double x : v) {
        const T t = f(x);
        // Copied bytewise because the blob may already hold data, which leaves p without any
        // alignment guarantee for T.
        std::memcpy(p, &t, sizeof(T));
        p += sizeof(T);
    }
}

// Stores each value as round((x - offset) / scale): with scale 0.5 and offset 10, 12 becomes 4.
// Results are clamped to 0..max before the cast, since converting an out-of-range double to an
// integer is undefined.
template <class T>
void append_ints(Blob& b, std::span<const double> v, double scale, double offset, double max) {
    append_each<T>(b, v, [&](double x) {
        double raw = scale > 0 ? std::round((x - offset) / scale) : 0.0;  // halves away from zero
        // Written as a negated test so that NaN also lands on 0.
        if (!(raw >= 0)) raw = 0;
        if (raw > max) raw = max;
        return static_cast<T>(raw);
    });
}

void append_f64(Blob& b, std::span<const double> v) {
    append_each<double>(b, v, [](double x) { return x; });
}

// The bytes written per value must agree with kElem in build_qvr_bytes, which sizes the blob from
// the same variant.
void encode_values(Blob& b, const ValEnc& enc, std::span<const double> v) {
    if (const auto* e = std::get_if<qvr::U8>(&enc)) append_ints<std::uint8_t>(b, v, e->scale, e->offset, 255.0);
    else if (const auto* e = std::get_if<qvr::U16>(&enc)) append_ints<std::uint16_t>(b, v, e->scale, e->offset, 65535.0);
    else if (const auto* e = std::get_if<qvr::U32>(&enc))
        append_ints<std::uint32_t>(b, v, e->scale, e->offset, 4294967295.0);
    else if (std::holds_alternative<qvr::F32>(enc)) append_each<float>(b, v, [](double x) { return static_cast<float>(x); });
    else append_f64(b, v);
}

// True when v survives a round trip through float: 0.5 does, 0.1 does not. NaN and infinities
// count as fitting because float has them too. The range test comes before the cast, which would
// be undefined beyond FLT_MAX.
bool fits_single(double v) {
    if (!std::isfinite(v)) return true;
    if (std::fabs(v) > static_cast<double>(FLT_MAX)) return false;
    return static_cast<double>(static_cast<float>(v)) == v;
}

} // namespace

// Splits the axis greedily into (start, step, count) runs. Times 0, 1, 2, 10, 11 give (0, 1, 3)
// and (10, 1, 2). Runs are kept if there is at most one per five samples, so this axis falls back
// to Array, while five evenly spaced times stay a single segment.
TimeAxis segment_time_axis(std::span<const double> t) {
    if (t.empty()) return qvr::Segments{};
    std::vector<qvr::Segment> segs;
    double start = t[0], step = 0;
    std::uint64_t count = 1;
    bool finite = true;
    auto close = [&] {
        finite = finite && std::isfinite(start) && std::isfinite(step);
        segs.emplace_back(start, step, static_cast<std::uint32_t>(count));
    };
    for (std::size_t i = 1; i < t.size(); ++i) {
        const double d = t[i] - t[i - 1];
        // The second sample of a run sets its step, whatever the gap; later gaps are compared with
        // that step. The count limit keeps a run within its 32-bit field.
        if (count == 1) {
            step = d;
            count = 2;
        } else if (std::fabs(d - step) <= std::fabs(step) * 1e-9 + 1e-12 && count < UINT32_MAX) {
            ++count;
        } else {
            close();
            start = t[i];
            step = 0;
            count = 1;
        }
    }
    // The last run is still open when the loop ends.
    close();
    // A run with a non-finite start or step would be written as null, which
    // no reader accepts: such axes keep their times explicitly.
    if (!finite || 5 * segs.size() > t.size()) return qvr::Array{};
    return qvr::Segments{std::move(segs)};
}

// Looks for a grid mn + k * q that holds every value, and picks the smallest integer type for k.
// Values 10, 10.5, 12 give q = 0.5 and k = 0, 1, 4, hence U8{0.5, 10}. Data off any such grid goes
// to F32 if every value fits a float exactly, otherwise F64.
ValEnc choose_value_encoding(std::span<const double> v) {
    auto floating = [&]() -> ValEnc {
        for (double x : v)
            if (!fits_single(x)) return qvr::F64{};
        return qvr::F32{};
    };
    for (double x : v)
        if (!std::isfinite(x)) return floating();
    // Must precede the min/max lookup, whose iterators cannot be dereferenced on an empty range.
    if (v.empty()) return qvr::F32{};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double mn = *lo, mx = *hi;
    // A constant channel encodes as all zeros, with the offset carrying the value.
    if (mx == mn) return qvr::U8{1.0, mn};

    // The step is guessed from a sample to avoid sorting a long channel; a million values use a
    // stride of 244. A wrong guess is harmless because the loop over v below checks every value.
    auto sample = collect_every_nth_f64(v, std::max<std::size_t>(v.size() / 4096, 1));
    if (sample.size() < 2) return floating();
    std::sort(sample.begin(), sample.end());
    double q = 0;
    for (std::size_t i = 1; i < sample.size(); ++i) {
        const double d = sample[i] - sample[i - 1];
        if (d > 0 && (q == 0 || d < q)) q = d;
    }
    // The sample can be all equal although the channel is not, for instance when a brief spike
    // falls between sampled points.
    if (q == 0) return floating();
    const double r = (mx - mn) / q;
    // Bounds k so that it fits 32 bits, and catches a range that overflows to infinity.
    if (!std::isfinite(r) || r > 4e9) return floating();
    double kmax = 0;
    for (double x : v) {
        const double k = std::round((x - mn) / q);
        const double prod = q * k;
        // One value off the grid rejects integers for the whole channel. The tolerance is relative
        // to x, so a value of 0 must be rebuilt almost exactly.
        if (k < -0.5 || std::fabs(mn + prod - x) > std::fabs(x) * 1e-9 + 1e-30) return floating();
        kmax = std::max(kmax, k);
    }
    if (kmax < 256) return qvr::U8{q, mn};
    if (kmax < 65536) return qvr::U16{q, mn};
    if (kmax < 4294967296.0) return qvr::U32{q, mn};
    return floating();
}

void compress_blob_chunk(std::span<const Blob> blobs, std::span<Blob> outputs, int level) {
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        // len goes in as the capacity, the worst case for this input, and comes back as the
        // compressed size, to which the output is then trimmed.
        uLongf len = compressBound(static_cast<uLong>(blobs[i].size()));
        outputs[i].resize(len);
        compress2(outputs[i].data(), &len, blobs[i].data(), static_cast<uLong>(blobs[i].size()), level);
        outputs[i].resize(len);
    }
}

// Workers need no lock because each writes its own slice of outputs, which must be as long as
// blobs. Ten blobs with chunk 4 are split 4, 4, 2; chunk 0 puts everything in one.
void compress_blobs_parallel(std::span<const Blob> blobs, std::span<Blob> outputs, std::size_t chunk, int level) {
    if (blobs.empty()) return;
    if (chunk == 0) chunk = blobs.size();
    std::vector<std::jthread> workers;
    for (std::size_t at = 0; at < blobs.size(); at += chunk) {
        const std::size_t len = std::min(chunk, blobs.size() - at);
        try {
            workers.emplace_back([=] { compress_blob_chunk(blobs.subspan(at, len), outputs.subspan(at, len), level); });
        } catch (const std::system_error&) {
            // No thread to be had: this chunk is compressed here instead.
            compress_blob_chunk(blobs.subspan(at, len), outputs.subspan(at, len), level);
        }
    }
    // The jthreads join as `workers` goes out of scope.
}

// Zero processors counts as one, since hardware_concurrency may return 0 when it cannot tell.
// Three blobs on eight processors get three workers.
unsigned qvr_worker_count(std::size_t blobs, unsigned processors) {
    if (blobs == 0) return 0;
    const std::size_t w = std::min<std::size_t>(processors == 0 ? 1 : processors, blobs);
    return static_cast<unsigned>(w);
}

// Blob order is part of the format: the shared time axis first if it is stored explicitly, then
// one blob per channel in channel order. The worker count does not alter the bytes, as each blob
// is compressed on its own.
Result<std::vector<std::uint8_t>> build_qvr_bytes(const Dataset& ds, const std::optional<LapConfig>& laps,
                                                  const std::vector<AliasConfig>& aliases,
                                                  const std::optional<VideoLien>& video, unsigned workers) {
    std::vector<Blob> blobs;
    Meta meta;
    meta.format = 1;
    meta.app_version = fmt::format("{:04}", kQvrBuild);
    meta.source = ds.source;
    meta.time = segment_time_axis(ds.time);
    // Explicit times take 8 bytes each and a blob's raw size is a 32-bit field, hence the tighter
    // limit for Array.
    if (ds.time.size() > UINT32_MAX || (std::holds_alternative<qvr::Array>(meta.time) && ds.time.size() > UINT32_MAX / 8))
        return too_large("Axe de temps / Time axis");
    if (std::holds_alternative<qvr::Array>(meta.time)) {
        blobs.emplace_back();
        append_f64(blobs.back(), ds.time);
    }
    meta.channels.reserve(ds.channels.size());
    for (const Channel& ch : ds.channels) {
        // The reader refuses a channel whose own times and values differ in
        // length; refusing it here keeps a save from reporting success for a
        // file that cannot be opened again.
        if (ch.time && ch.time->size() != ch.values.size())
            return fail(fmt::format("Canal {} : temps/valeurs désalignés.", ch.name),
                        fmt::format("Channel {}: time and values are misaligned.", ch.name));
        if (ch.values.size() > UINT32_MAX) return too_large(ch.name);
        ChanMeta cm;
        cm.name = ch.name;
        cm.is_virtual = ch.is_virtual;
        cm.cal = ch.cal;
        cm.filter = ch.filter;
        cm.formula = ch.formula;
        cm.n = static_cast<std::uint32_t>(ch.values.size());
        cm.enc = choose_value_encoding(ch.values);
        if (ch.time) cm.time = segment_time_axis(*ch.time);
        const bool own_times = std::holds_alternative<qvr::Array>(cm.time);
        // Bytes per value, indexed by the variant's position, so it must follow the order of
        // ValEnc's alternatives. A thousand U16 values with explicit times need 1000 * (2 + 8) =
        // 10000 bytes.
        constexpr std::uint64_t kElem[] = {1, 2, 4, 4, 8};
        const std::uint64_t blob_size = ch.values.size() * (kElem[cm.enc.index()] + (own_times ? 8 : 0));
        if (blob_size > UINT32_MAX) return too_large(ch.name);
        Blob b;
        b.reserve(static_cast<std::size_t>(blob_size));
        encode_values(b, cm.enc, ch.values);
        // Explicit times follow the values in the same blob.
        if (own_times) append_f64(b, *ch.time);
        blobs.push_back(std::move(b));
        meta.channels.push_back(std::move(cm));
    }
    meta.laps = laps;
    meta.aliases = aliases;
    meta.epoch_utc = ds.start_utc;
    meta.epoch_hint_utc = ds.utc_hint;
    meta.video = video;

    const std::string text = json::to_compact(meta, 128);
    // A required number that is not finite is written as null and would make
    // the file unreadable: read the text back before anything is written.
    if (auto back = json::from_text<Meta>(text); !back) {
        const std::string e = back.error().text();
        return fail(fmt::format("Méta QVR : {}", e), fmt::format("QVR metadata: {}", e));
    }
    if (text.size() > UINT32_MAX) return too_large("Méta QVR / QVR metadata");
    const Blob meta_raw(text.begin(), text.end());
    Blob meta_z;
    compress_blob_chunk(std::span<const Blob>(&meta_raw, 1), std::span<Blob>(&meta_z, 1), kLevel);

    std::vector<Blob> zs(blobs.size());
    const unsigned n = qvr_worker_count(blobs.size(), workers ? workers : std::thread::hardware_concurrency());
    // Rounding up keeps the number of chunks within n: ten blobs for four workers give chunks of
    // 3, 3, 3, 1.
    if (n) compress_blobs_parallel(blobs, zs, (blobs.size() + n - 1) / n, kLevel);

    // The 20 bytes are the magic, version, two metadata sizes and blob count, 4 each; every blob
    // adds its compressed and raw sizes. This total must match the writes below exactly, as they
    // do not check bounds.
    std::uint64_t total = 20 + meta_z.size();
    for (const Blob& z : zs) total += 8 + z.size();
    if (meta_z.size() > UINT32_MAX) return too_large("Méta QVR / QVR metadata");
    for (const Blob& z : zs)
        if (z.size() > UINT32_MAX) return too_large("Bloc / Block");

    std::vector<std::uint8_t> out(static_cast<std::size_t>(total));
    std::uint8_t* p = out.data();
    auto put32 = [&](std::uint32_t v) {
        store_u32_le(p, v);
        p += 4;
    };
    std::memcpy(p, "QVR1", 4);
    p += 4;
    put32(kQvrVersion);
    put32(static_cast<std::uint32_t>(meta_z.size()));
    put32(static_cast<std::uint32_t>(text.size()));
    std::memcpy(p, meta_z.data(), meta_z.size());
    p += meta_z.size();
    put32(static_cast<std::uint32_t>(zs.size()));
    for (std::size_t i = 0; i < zs.size(); ++i) {
        put32(static_cast<std::uint32_t>(zs[i].size()));
        put32(static_cast<std::uint32_t>(blobs[i].size()));
        if (!zs[i].empty()) std::memcpy(p, zs[i].data(), zs[i].size());
        p += zs[i].size();
    }
    return out;
}

// If building fails, the error is returned before the disk is touched.
Result<void> write_qvr_file(const std::string& path, const Dataset& recording, const LapConfig& laps,
                            const std::vector<AliasConfig>& aliases, const std::optional<VideoLien>& video) {
    auto bytes = build_qvr_bytes(recording, laps, aliases, video);
    if (!bytes) return bytes.error();
    return write_bytes_atomic(path, *bytes);
}

} // namespace vorn
