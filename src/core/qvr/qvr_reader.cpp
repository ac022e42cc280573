#include "core/qvr/qvr_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/docs/layout_doc.h"
#include "core/import/file_read.h"
#include "core/json/buffered_value.h"
#include "core/qvr/qvr_inflate.h"
#include "core/qvr/qvr_writer.h"
#include "core/qvr/sample_codec.h"
#include "platform/memory.h"
#include "platform/read_only_file.h"

namespace vorn {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

// How many times a segmented axis may hold beyond the longest channel block
// present: 2^25 times (256 MiB), more than a day at 100 Hz with no channel.
constexpr std::uint64_t kAxisSlack = std::uint64_t(1) << 25;

Msg truncated_file() { return fail("Fichier QVR tronqué.", "Truncated QVR file."); }
Msg truncated_blob() { return fail("Blob tronqué.", "Truncated blob."); }
Msg meta_error(const std::string& text) {
    return fail(fmt::format("Méta QVR : {}", text), fmt::format("QVR metadata: {}", text));
}
using qvr::element_size;
using qvr::short_read;

std::uint64_t segment_total(const std::vector<qvr::Segment>& segs) {
    std::uint64_t total = 0;
    for (const auto& s : segs) total += std::get<2>(s);
    return total;
}

Msg inflate_failed(const std::string& why) {
    return fail(fmt::format("Décompression QVR échouée : {}", why), fmt::format("QVR inflate failed: {}", why));
}
Msg blob_size_mismatch() { return fail("Taille de blob QVR incohérente.", "Inconsistent QVR blob size."); }

// Reads the two length words of the blob at p and checks that its bytes are
// all present; p moves past it.
Result<qvr::BlobRef> locate_blob(const qvr::Source& src, std::uint64_t& p) {
    const std::uint64_t size = src.size();
    if (p > size || size - p < 8) return truncated_blob();
    std::uint8_t words[8];
    if (auto r = src.read(p, words, 8); !r) return r.error();
    const qvr::BlobRef ref{p + 8, load_u32_le(words), load_u32_le(words + 4)};
    if (size - p - 8 < ref.c) return truncated_blob();
    p += 8 + std::uint64_t(ref.c);
    return ref;
}

Result<Meta> parse_meta(const std::vector<std::uint8_t>& bytes) {
    auto parsed = json::from_bytes<Meta>(std::span<const std::uint8_t>(bytes));
    if (!parsed) return meta_error(parsed.error().text());
    return std::move(parsed).value();
}

// Reads exactly n bytes, or the failure.
Result<std::vector<std::uint8_t>> read_exact(InputFile& f, std::size_t n, std::vector<std::uint8_t> buf) {
    const std::size_t at = buf.size();
    // Lengths come from the file: never allocate past what the file holds.
    if (f.size_hint() && std::uint64_t(at) + n > f.size_hint()) return short_read();
    buf.resize(at + n);
    int err = 0;
    const std::size_t got = f.read(buf.data() + at, n, err);
    if (err) return read_failure(err);
    if (got != n) return short_read();
    return buf;
}

Result<std::vector<std::uint8_t>> read_head(InputFile& f, std::uint32_t& c) {
    auto head = read_exact(f, 16, {});
    if (!head) return head.error();
    auto hc = check_qvr_header(*head);
    if (!hc) return hc.error();
    c = *hc;
    return head;
}

} // namespace

Result<std::uint32_t> check_qvr_header(ByteSpan b) {
    if (b.size() < 16 || std::memcmp(b.data(), "QVR1", 4) != 0)
        return fail("Fichier QVR non reconnu (magic).", "Unrecognised QVR file (magic).");
    const std::uint32_t version = load_u32_le(b.data() + 4);
    if (version >= 2)
        return fail(fmt::format("Fichier QVR de format {} — cette version ne lit que ≤ {}.", version, kQvrVersion),
                    fmt::format("QVR file of format {} — this version only reads ≤ {}.", version, kQvrVersion));
    return load_u32_le(b.data() + 8);
}

Result<std::pair<std::vector<std::uint8_t>, std::size_t>> read_qvr_metadata_bytes(ByteSpan b) {
    auto c = check_qvr_header(b);
    if (!c) return c.error();
    const std::uint64_t end = 16 + std::uint64_t(*c);
    if (end > b.size()) return fail("Méta QVR tronquée.", "Truncated QVR metadata.");
    const std::uint32_t u = load_u32_le(b.data() + 12);
    std::vector<std::uint8_t> text;
    std::string err;
    if (!qvr::inflate_capped(b.subspan(16, *c), u, text, err))
        return fail(fmt::format("Méta QVR illisible : {}", err), fmt::format("Unreadable QVR metadata: {}", err));
    if (text.size() != u) return fail("Taille de méta QVR incohérente.", "Inconsistent QVR metadata size.");
    return std::pair{std::move(text), static_cast<std::size_t>(end)};
}

Result<std::vector<std::uint8_t>> read_qvr_blob(ByteSpan b, std::size_t& p) {
    std::uint64_t at = p;
    auto ref = locate_blob(qvr::Source{b, nullptr}, at);
    if (!ref) return ref.error();
    p = static_cast<std::size_t>(at);
    std::vector<std::uint8_t> raw;
    std::string err;
    if (!qvr::inflate_capped(b.subspan(static_cast<std::size_t>(ref->at), ref->c), ref->d, raw, err))
        return inflate_failed(err);
    if (raw.size() != ref->d) return blob_size_mismatch();
    return raw;
}

std::vector<double> expand_time_segments(const std::vector<qvr::Segment>& segments) {
    std::vector<double> out;
    const std::size_t n = static_cast<std::size_t>(segment_total(segments));
    out.reserve(n);
    platform::advise_huge_pages(out.data(), n * sizeof(double));
    for (const auto& [start, step, count] : segments)
        for (std::uint32_t j = 0; j < count; ++j) {
            const double prod = step * static_cast<double>(j);
            out.push_back(start + prod);
        }
    return out;
}

std::optional<double> qvr_start_utc(const Meta& meta, std::optional<double> first) {
    if (!meta.epoch_utc) return std::nullopt;
    if (meta.app_version == "vorn3d-fw") {
        if (*meta.epoch_utc > 1e9) return *meta.epoch_utc - first.value_or(0.0);
        return std::nullopt;
    }
    return meta.epoch_utc;
}

namespace {

std::optional<Msg> inflate_outcome(const qvr::Inflated& r, std::uint32_t declared) {
    if (r.kind == qvr::Inflated::ReadFailed) return *r.read_error;
    if (r.kind == qvr::Inflated::Failed) return inflate_failed(r.error);
    if (r.produced != declared) return blob_size_mismatch();
    return std::nullopt;
}

// Sizes a sample buffer. Called by the worker that fills it, so the first
// touch of the pages is spread over the workers.
void size_samples(std::vector<double>& v, std::size_t n) {
    v.reserve(n);
    platform::advise_huge_pages(v.data(), n * sizeof(double));
    v.resize(n);
}

// Nothing is allocated for a block whose declared size its compressed bytes
// could not produce: inflating it is bound to fail.
bool plausible(const qvr::BlobRef& ref) { return ref.d <= qvr::inflate_bound(ref.c); }

// The explicit dataset axis: every whole f64 of the block (a trailing
// partial one is ignored). A null `axis` only checks the block.
std::optional<Msg> decode_axis(const qvr::Source& src, const qvr::BlobRef& ref, std::vector<double>* axis,
                               qvr::Scratch& scratch) {
    const std::size_t n = ref.d / 8;
    qvr::BlobSink sink;
    sink.value_bytes = std::uint64_t(n) * 8;
    if (axis && plausible(ref)) {
        size_samples(*axis, n);
        sink.values = axis->data();
    }
    return inflate_outcome(qvr::inflate_blob(src, ref, sink, scratch), ref.d);
}

// One channel's block, checked in the order a whole-block read checks it:
// the stream, its size, then the values and times it must hold. A null `ch`
// only checks the block.
std::optional<Msg> decode_channel(const qvr::Source& src, const qvr::BlobRef& ref, const ChanMeta& cm, Channel* ch,
                                  qvr::Scratch& scratch) {
    const std::uint64_t value_bytes = std::uint64_t(cm.n) * element_size(cm.enc);
    const auto* segs = std::get_if<qvr::Segments>(&cm.time);
    const bool own_array = std::holds_alternative<qvr::Array>(cm.time);
    std::optional<Msg> fault;
    if (ref.d < value_bytes) fault = fail("Blob de valeurs tronqué.", "Truncated value blob.");
    else if ((segs && segment_total(segs->value) != cm.n) || (own_array && (ref.d - value_bytes) / 8 != cm.n))
        fault = fail(fmt::format("Canal {} : temps/valeurs désalignés.", cm.name),
                     fmt::format("Channel {}: time and values are misaligned.", cm.name));
    const bool keep = ch && !fault && plausible(ref);

    qvr::BlobSink sink;
    sink.enc = cm.enc;
    sink.value_bytes = value_bytes;
    sink.time_bytes = own_array ? std::uint64_t(cm.n) * 8 : 0;
    if (keep) {
        size_samples(ch->values, cm.n);
        sink.values = ch->values.data();
        if (own_array) {
            size_samples(ch->time.emplace(), cm.n);
            sink.times = ch->time->data();
        }
    }
    if (auto e = inflate_outcome(qvr::inflate_blob(src, ref, sink, scratch), ref.d)) return e;
    if (fault) return fault;
    if (keep && segs) ch->time = expand_time_segments(segs->value);
    return std::nullopt;
}

// Runs `decode(i, scratch)` for every task on `workers` threads, the calling
// thread among them, taking the tasks in `order`. Once task i has failed
// (decode returned true), the tasks after it in file order are skipped: the
// first failure in file order is the one reported. An exception on a worker
// (out of memory) is thrown again here, as a read on one thread would throw it.
template <class Decode>
void run_tasks(const std::vector<std::size_t>& order, unsigned workers, std::size_t whole_max, Decode decode) {
    std::atomic<std::size_t> next{0}, first_failed{SIZE_MAX};
    std::mutex thrown_lock;
    std::exception_ptr thrown;
    auto work = [&] {
        qvr::Scratch scratch;
        scratch.whole_max = whole_max;
        for (;;) {
            const std::size_t at = next.fetch_add(1);
            if (at >= order.size()) return;
            const std::size_t i = order[at];
            if (i > first_failed.load()) continue;
            bool failed = true;
            try {
                failed = decode(i, scratch);
            } catch (...) {
                const std::lock_guard lock(thrown_lock);
                if (!thrown) thrown = std::current_exception();
            }
            if (failed) {
                std::size_t seen = first_failed.load();
                while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {}
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 1; w < workers; ++w) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: fewer workers share the blocks
            }
        }
        work();
    }
    if (thrown) std::rethrow_exception(thrown);
}

// The whole file, from memory or from disk. The blocks are found in order on
// the calling thread (their length words only), then inflated and decoded on
// one worker per processor, each straight into the recording. The first
// failure in file order is the one reported, as when the blocks are read one
// after the other.
Result<QvrContents> read_qvr(const qvr::Source& src, const std::string& path, unsigned workers) {
    const std::uint64_t size = src.size();
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 16)));
    if (auto r = src.read(0, head.data(), head.size()); !r) return r.error();
    auto c = check_qvr_header(head);
    if (!c) return c.error();
    if (16 + std::uint64_t(*c) <= size) {
        head.resize(16 + std::size_t(*c));
        if (auto r = src.read(16, head.data() + 16, *c); !r) return r.error();
    }
    auto mb = read_qvr_metadata_bytes(head);
    if (!mb) return mb.error();
    head = {};
    auto meta_r = parse_meta(mb->first);
    if (!meta_r) return meta_r.error();
    Meta& meta = *meta_r;
    std::uint64_t p = mb->second;
    if (size - p < 4) return truncated_file();
    p += 4;
    if (std::holds_alternative<qvr::Shared>(meta.time))
        return fail("Axe de temps du dataset marqué « partagé ».", "Dataset time axis marked as “shared”.");
    const auto* axis_segs = std::get_if<qvr::Segments>(&meta.time);

    // Tasks in file order: the dataset axis (expanded, or its block), then
    // one per channel block. A block cut short ends the list: the read fails
    // there unless a block before it fails first.
    struct Task {
        qvr::BlobRef ref;
        int channel = -1;  // -1: the dataset axis
        std::optional<Msg> error;
    };
    std::vector<Task> tasks;
    std::optional<Msg> cut;
    if (axis_segs) {
        tasks.push_back({});
    } else if (auto ref = locate_blob(src, p)) {
        tasks.push_back({*ref, -1, std::nullopt});
    } else {
        cut = ref.error();
    }
    std::uint32_t longest = 0;  // the most values a channel block present holds
    std::uint64_t payload = axis_segs ? segment_total(axis_segs->value) * 8 : tasks.empty() ? 0 : tasks[0].ref.d;
    for (std::size_t k = 0; k < meta.channels.size() && !cut; ++k) {
        auto ref = locate_blob(src, p);
        if (!ref) {
            cut = ref.error();
            break;
        }
        const ChanMeta& cm = meta.channels[k];
        if (plausible(*ref) && std::uint64_t(cm.n) * element_size(cm.enc) <= ref->d) longest = std::max(longest, cm.n);
        payload += std::uint64_t(cm.n) * (std::holds_alternative<qvr::Shared>(cm.time) ? 8 : 16);
        tasks.push_back({*ref, int(k), std::nullopt});
    }
    // A list of segments can declare billions of times in a few bytes. A
    // well-formed file may hold an axis with no channel at all, or channels
    // that share it with a few values more or fewer, so the axis is not tied
    // to any channel's length: it may only outgrow the longest channel block
    // present by kAxisSlack times. (A file cut short fails on its blocks, and
    // its axis is never expanded.)
    if (axis_segs && !cut) {
        const std::uint64_t times = segment_total(axis_segs->value);
        if (times > std::uint64_t(longest) + kAxisSlack)
            return fail(fmt::format("Axe de temps QVR démesuré : {} instants pour {} valeurs au plus par canal.", times,
                                    longest),
                        fmt::format("Oversized QVR time axis: {} times for at most {} values per channel.", times,
                                    longest));
    }

    // When the read is bound to fail, the blocks before the cut are only
    // checked (for an earlier failure), and nothing is kept.
    const bool keep = !cut;
    Dataset ds;
    if (keep) ds.channels.resize(meta.channels.size());
    // The largest blocks go first, so that no worker is left with a big one
    // once the others are done.
    std::vector<std::size_t> order(tasks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::uint64_t(tasks[a].ref.c) + tasks[a].ref.d > std::uint64_t(tasks[b].ref.c) + tasks[b].ref.d;
    });
    // One worker per processor, but a small file is not worth a thread per
    // block: about one per 256 KiB of compressed bytes. The blocks the workers
    // hold whole for the fast inflater stay under an eighth of the recording.
    std::uint64_t compressed = 0;
    for (const Task& t : tasks) compressed += t.ref.c;
    const unsigned auto_workers =
        unsigned(std::min<std::uint64_t>(std::thread::hardware_concurrency(), 1 + (compressed >> 18)));
    const unsigned n = qvr_worker_count(tasks.size(), workers ? workers : auto_workers);
    const std::size_t whole_max =
        std::size_t(std::clamp<std::uint64_t>(payload / 8 / std::max(n, 1u), 256 << 10, 4 << 20));
    run_tasks(order, n, whole_max, [&](std::size_t i, qvr::Scratch& scratch) {
        Task& t = tasks[i];
        if (t.channel >= 0)
            t.error = decode_channel(src, t.ref, meta.channels[std::size_t(t.channel)],
                                     keep ? &ds.channels[std::size_t(t.channel)] : nullptr, scratch);
        else if (!axis_segs)
            t.error = decode_axis(src, t.ref, keep ? &ds.time : nullptr, scratch);
        else if (keep)
            ds.time = expand_time_segments(axis_segs->value);
        return t.error.has_value();
    });
    for (Task& t : tasks)
        if (t.error) return std::move(*t.error);
    if (cut) return std::move(*cut);

    // Settings that are not finite (null in the text) are put back to their
    // defaults, and the recording says so.
    std::size_t reset = 0;
    for (ChanMeta& cm : meta.channels)
        if (cm.cal) reset += reset_non_finite_settings(*cm.cal);
    reset += reset_non_finite_settings(meta.aliases);
    if (meta.laps) reset += reset_non_finite_settings(*meta.laps);
    if (meta.video && meta.video->rec_time_s && !std::isfinite(*meta.video->rec_time_s)) {
        meta.video->rec_time_s.reset();
        ++reset;
    }
    if (reset > 0) ds.warnings.push_back(non_finite_settings_notice(reset).text());

    for (std::size_t k = 0; k < meta.channels.size(); ++k) {
        ChanMeta& cm = meta.channels[k];
        Channel& ch = ds.channels[k];
        ch.name = std::move(cm.name);
        ch.filter = cm.filter;
        ch.cal = std::move(cm.cal);
        ch.formula = std::move(cm.formula);
        ch.is_virtual = cm.is_virtual;
    }
    ds.start_utc = qvr_start_utc(meta, ds.time.empty() ? std::nullopt : std::optional<double>(ds.time.front()));
    ds.utc_hint = meta.epoch_hint_utc;
    ds.source = path;
    QvrContents out;
    out.recording = std::move(ds);
    out.laps = std::move(meta.laps);
    out.video = std::move(meta.video);
    out.aliases = std::move(meta.aliases);
    out.source = std::move(meta.source);
    return out;
}

} // namespace

Result<QvrContents> read_qvr_bytes(ByteSpan b, const std::string& path, unsigned workers) {
    return read_qvr(qvr::Source{b, nullptr}, path, workers);
}

Result<QvrContents> read_qvr_file(const std::string& path) {
    int err = 0;
    const auto file = platform::ReadOnlyFile::open(path, err);
    if (!file) return open_failure(err);
    return read_qvr(qvr::Source{{}, &*file}, path, 0);
}

Result<std::string> read_qvr_metadata_text(const std::string& path) {
    auto f = InputFile::open(path);
    if (!f) return f.error();
    std::uint32_t c = 0;
    auto head = read_head(*f, c);
    if (!head) return head.error();
    auto all = read_exact(*f, c, std::move(*head));
    if (!all) return all.error();
    auto mb = read_qvr_metadata_bytes(*all);
    if (!mb) return mb.error();
    // The JSON reader's own UTF-8 check gives the decoding error text.
    auto check = json::from_bytes<json::BufferedValue>(std::span<const std::uint8_t>(mb->first));
    std::string text(mb->first.begin(), mb->first.end());
    if (!check && check.error().kind == json::ErrorKind::InvalidUnicode) return meta_error(check.error().text());
    return text;
}

Result<QvrSummary> read_qvr_summary(const std::string& path) {
    auto f = InputFile::open(path);
    if (!f) return f.error();
    std::uint32_t c = 0;
    auto head = read_head(*f, c);
    if (!head) return head.error();
    auto bytes = read_exact(*f, std::size_t(c) + 12, std::move(*head));
    if (!bytes) return bytes.error();
    auto mb = read_qvr_metadata_bytes(*bytes);
    if (!mb) return mb.error();
    auto meta = parse_meta(mb->first);
    if (!meta) return meta.error();

    std::optional<double> first, last;
    if (const auto* s = std::get_if<qvr::Segments>(&meta->time)) {
        for (const auto& [start, step, count] : s->value)
            if (count) {
                first = start;
                break;
            }
        for (auto it = s->value.rbegin(); it != s->value.rend(); ++it)
            if (const auto& [start, step, count] = *it; count) {
                const double prod = step * static_cast<double>(count - 1);
                last = start + prod;
                break;
            }
    } else if (std::holds_alternative<qvr::Array>(meta->time)) {
        std::size_t p = mb->second + 4;
        if (p + 4 > bytes->size()) return truncated_file();
        const std::uint32_t bc = load_u32_le(bytes->data() + p);
        auto all = read_exact(*f, bc, std::move(*bytes));
        if (!all) return all.error();
        auto raw = read_qvr_blob(*all, p);
        if (!raw) return raw.error();
        const auto t = qvr_decode_f64_blob(*raw);
        if (!t.empty()) {
            first = t.front();
            last = t.back();
        }
    }
    QvrSummary out;
    if (first && last) {
        if (const auto s = qvr_start_utc(*meta, first)) {
            out.utc_start = *s + *first;
            out.utc_end = *s + *last;
        }
    }
    out.video = std::move(meta->video);
    return out;
}

} // namespace vorn
