#include "tesk-gpmf/series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "tesk-gpmf/compressed.h"
#include "tesk-gpmf/value.h"

namespace tesk::gpmf {

namespace {

constexpr std::uint32_t kMetadataKeys[] = {
    key("GPSA"), key("TMPC"), key("DVID"), key("TYPE"), key("GPSF"), key("RMRK"), key("SCAL"),
    key("STNM"), key("DVNM"), key("ORIN"), key("SIUN"), key("ORIO"), key("TIMO"), key("LRVO"),
    key("STMP"), key("GPSP"), key("FMWR"), key("VERS"), key("LRVS"), key("UNIT"), key("PRJT"),
    key("EMPT"), key("GPSU"), key("MTRX"), key("TSMP"),
};

constexpr std::uint32_t kStreamTextKeys[] = {key("GPSA"), key("GPSF"), key("GPSP"), key("GPSU"),
                                             key("LRVO"), key("LRVS"), key("PRJT")};

bool is_metadata_key(std::uint32_t k) {
    return std::find(std::begin(kMetadataKeys), std::end(kMetadataKeys), k) != std::end(kMetadataKeys);
}

bool is_text_type(std::uint8_t t) { return t == 'F' || t == 'G' || t == 'U' || t == 'c'; }

std::optional<double> first_number(const KlvItem& it) { return number_at(it.type_char, it.data); }

// GPMF keys are four letters or digits: an item whose key is all zero bytes
// is a stretch of the container that was zeroed.
bool is_zeroed(const KlvItem& it) { return it.key == 0; }

std::optional<GpmfStream> parse_stream(const KlvItem& strm, std::vector<GpmfFault>& faults, bool& damaged) {
    GpmfStream s;
    if (strm.type_char != 0) return std::nullopt;
    std::optional<std::string> type_text;
    std::vector<double> scales;
    // A "SCAL" whose type is no number, or whose structure is no whole
    // number of its elements, had its header damaged: no scale is known.
    bool scale_damaged = false;

    KlvCursor cur{strm.data};
    while (auto it = klv_next(cur)) {
        const std::uint32_t k = it->key;
        damaged |= is_zeroed(*it);
        if (k == key("EMPT")) {
            auto v = first_number(*it);
            s.empty_count = v ? to_u32(*v) : 0;
        } else if (k == key("TSMP")) {
            auto v = first_number(*it);
            s.tsmp = v ? std::optional(to_u32(*v)) : std::nullopt;
        } else if (k == key("STMP")) {
            auto v = first_number(*it);
            s.stmp = v ? std::optional(to_u64(*v)) : std::nullopt;
        } else if (k == key("TMPC")) {
            s.tmpc = first_number(*it);
        } else if (k == key("ORIN")) {
            s.orientation = read_text(*it);
        } else if (k == key("STNM")) {
            s.name = read_text(*it);
        } else if (k == key("TYPE")) {
            type_text = read_text(*it);
        } else if (k == key("SCAL")) {
            scales = read_numbers(*it);
            const std::size_t size = element_size(it->type_char);
            scale_damaged = !it->data.empty() && (size == 0 || scales.empty() || it->struct_size % size != 0);
        } else if (k == key("SIUN")) {
            s.units = it->struct_size ? read_struct_texts(*it) : std::vector<std::string>{};
            s.has_si_units = true;
        } else if (k == key("UNIT")) {
            if (!s.has_si_units) s.units = it->struct_size ? read_struct_texts(*it) : std::vector<std::string>{};
        } else if (std::find(std::begin(kStreamTextKeys), std::end(kStreamTextKeys), k) != std::end(kStreamTextKeys)) {
            s.texts.emplace_back(k, read_text(*it));
            // The GPS fix quality is a number, kept as one for the fixes.
            if (k == key("GPSF")) s.gps_fix = first_number(*it);
            if (k == key("GPSP")) s.gps_precision = first_number(*it);
        }
    }
    if (auto bad = klv_stopped_on(cur)) {
        faults.push_back({GpmfFault::Kind::BadItem, *bad, 0});
        damaged = true;
    }

    // The data is the non-metadata item with the largest payload (the first on a tie).
    std::optional<KlvItem> best;
    cur = KlvCursor{strm.data};
    while (auto it = klv_next(cur)) {
        if (it->type_char == 0 || is_metadata_key(it->key)) continue;
        if (!best || it->data.size() > best->data.size()) best = it;
    }
    if (!best) return std::nullopt;
    s.fourcc = best->key;

    std::optional<std::string_view> tt;
    if (type_text) tt = *type_text;
    cur = KlvCursor{strm.data};
    while (auto it = klv_next(cur)) {
        if (it->key != s.fourcc) continue;
        s.data_type = it->type_char;
        // A compressed item is decoded like the uncompressed item it stands for.
        std::optional<DecompressedItem> unpacked;
        if (it->type_char == '#') unpacked = decompress_samples(it->data);
        auto decoded = it->type_char == '#' && !unpacked
                           ? std::nullopt
                           : decode_samples(unpacked ? unpacked->as_item(it->key) : *it, tt, scales);
        if (!decoded) {
            // Texts, FourCCs and structures holding them are no samples by
            // design; numbers that do not decode are damaged.
            if (it->type_char == '#' || (element_size(it->type_char) > 0 && !is_text_type(it->type_char)))
                faults.push_back({GpmfFault::Kind::BadItem, it->key, 0});
            continue;
        }
        if (!decoded->empty()) s.components = std::max<std::uint64_t>(s.components, decoded->front().size());
        if (s.samples.empty()) s.samples = std::move(*decoded);
        else std::move(decoded->begin(), decoded->end(), std::back_inserter(s.samples));
    }
    // A scale of 0 cannot be: the "SCAL" item was damaged, and the other
    // scales it holds are no surer than that one. Every value of the stream
    // is left out, as the fault says, not only those the 0 would divide.
    const std::size_t scaled = scales.size() == 1 ? 1 : std::min<std::size_t>(scales.size(), s.components);
    const bool zero_scale = std::find(scales.begin(), scales.begin() + std::ptrdiff_t(scaled), 0.0) !=
                            scales.begin() + std::ptrdiff_t(scaled);
    if (!s.samples.empty() && (scale_damaged || zero_scale)) {
        faults.push_back({scale_damaged ? GpmfFault::Kind::BadScale : GpmfFault::Kind::ZeroScale, s.fourcc, 0});
        for (std::vector<double>& sample : s.samples)
            std::fill(sample.begin(), sample.end(), std::numeric_limits<double>::quiet_NaN());
    }
    return s;
}

} // namespace

bool has_bad_item(const std::vector<GpmfFault>& faults) {
    return std::any_of(faults.begin(), faults.end(), [](const GpmfFault& f) { return f.kind == GpmfFault::Kind::BadItem; });
}

std::uint32_t to_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

std::uint64_t to_u64(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(v);
}

std::optional<GpmfDevice> parse_devc(const KlvItem& item) {
    if (item.key != key("DEVC") || item.type_char != 0) return std::nullopt;
    GpmfDevice d;
    KlvCursor cur{item.data};
    while (auto it = klv_next(cur)) {
        if (it->key == key("DVNM")) {
            d.name = read_text(*it);
        } else if (it->key == key("DVID")) {
            if (it->type_char == 'F') {
                if (it->data.size() < 4) return std::nullopt;
                d.id_fourcc = FourCc::from(it->data.data());
            } else if (auto v = first_number(*it)) {
                d.id_number = to_u32(*v);
            }
        } else if (it->key == key("STRM")) {
            if (auto s = parse_stream(*it, d.faults, d.damaged)) d.streams.push_back(std::move(*s));
        } else if (it->type_char == 0 && key_one_byte_off(it->key, key("STRM"))) {
            // A stream whose key was damaged. Kept only when its layout holds
            // together and every item of it reads: then nothing of its data
            // was touched. Otherwise what stood there is lost.
            std::vector<GpmfFault> own;
            bool damaged = false;
            auto s = walks_whole(it->data, false) ? parse_stream(*it, own, damaged) : std::nullopt;
            if (s && !damaged && !has_bad_item(own)) {
                d.faults.push_back({GpmfFault::Kind::MendedKey, it->key, 0, key("STRM")});
                d.faults.insert(d.faults.end(), own.begin(), own.end());
                d.streams.push_back(std::move(*s));
            } else {
                d.faults.push_back({GpmfFault::Kind::BadItem, it->key, 0});
                d.damaged = true;
            }
        } else if (is_zeroed(*it)) {
            d.damaged = true;
        } else if (it->type_char == 0) {
            // A device holds no containers but its streams: one under another
            // key may be a stream whose key is lost, so the streams the
            // payloads around hold and this one lacks are said lost.
            d.damaged = true;
        } else {
            DeviceItem di;
            di.key = it->key;
            di.type_char = it->type_char;
            if (is_text_type(it->type_char)) di.text = read_text(*it);
            else di.numbers = read_numbers(*it);
            d.items.push_back(std::move(di));
        }
    }
    if (auto bad = klv_stopped_on(cur)) {
        d.faults.push_back({GpmfFault::Kind::BadItem, *bad, 0});
        d.damaged = true;
    }
    return d;
}

std::vector<double> GpmfSeries::component(std::size_t k) const {
    std::vector<double> out;
    if (stride == 0 || k >= stride) return out;
    out.reserve(values.size() / stride);
    for (std::size_t i = k; i < values.size(); i += stride) out.push_back(values[i]);
    return out;
}

std::vector<GpmfSeries> build_series(const std::vector<PayloadRecord>& records) {
    struct Entry {
        std::optional<std::uint64_t> stmp;
        const std::vector<std::vector<double>>* samples;
        double time, duration;
        const GpmfStream* stream;
        bool lost_after;      // the payload after this one was lost
        std::size_t payload;  // ordinal of the payload among those read
    };
    struct Key {
        std::uint32_t fourcc;
        const GpmfStream* first;
        std::uint64_t components = 0;
        std::vector<Entry> entries;
    };
    std::vector<Key> keys;
    std::unordered_map<std::uint32_t, std::size_t> key_index;
    // A payload was lost after record i when the next payload that was read
    // starts well after record i's ends (records of one payload share its time).
    std::vector<bool> lost_after(records.size(), false);
    for (std::size_t i = records.size(), next = records.size(); i-- > 0;) {
        const PayloadRecord& r = records[i];
        if (next < records.size() && r.duration > 0)
            lost_after[i] = records[next].time - (r.time + r.duration) > 0.5 * r.duration;
        if (i > 0 && records[i - 1].time != r.time) next = i;
    }
    std::size_t payload = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PayloadRecord& r = records[i];
        if (i > 0 && records[i - 1].time != r.time) ++payload;
        for (const GpmfStream& s : r.device.streams) {
            auto [at, added] = key_index.try_emplace(s.fourcc, keys.size());
            if (added) keys.push_back({s.fourcc, &s, 0, {}});
            Key& k = keys[at->second];
            k.components = std::max(k.components, s.components);
            k.entries.push_back({s.stmp, &s.samples, r.time, r.duration, &s, lost_after[i], payload});
        }
    }

    std::vector<GpmfSeries> out;
    for (const Key& k : keys) {
        if (k.components == 0) continue;
        GpmfSeries ser;
        ser.fourcc = k.fourcc;
        ser.name = k.first->name;
        ser.units = k.first->units;
        ser.orientation = k.first->orientation;
        ser.stride = k.components;
        ser.times_from_stmp =
            std::all_of(k.entries.begin(), k.entries.end(), [](const Entry& e) { return e.stmp.has_value(); });
        auto start = [&](const Entry& e) { return ser.times_from_stmp ? double(*e.stmp) * 0.000001 : e.time; };

        std::size_t total = 0;
        for (const Entry& e : k.entries) total += e.samples->size();
        ser.times.reserve(total);
        ser.values.reserve(total * ser.stride);

        // next_full[i]: the first entry after i that has samples (none: entries.size()).
        std::vector<std::size_t> next_full(k.entries.size());
        for (std::size_t i = k.entries.size(), after = k.entries.size(); i-- > 0;) {
            next_full[i] = after;
            if (!k.entries[i].samples->empty()) after = i;
        }
        const bool has_quality = std::any_of(k.entries.begin(), k.entries.end(), [](const Entry& e) {
            return e.stream->gps_fix.has_value() || e.stream->gps_precision.has_value();
        });
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        double step = 0;
        for (std::size_t i = 0; i < k.entries.size(); ++i) {
            const Entry& e = k.entries[i];
            const std::size_t n = e.samples->size();
            if (n == 0) continue;
            const Entry* next = next_full[i] < k.entries.size() ? &k.entries[next_full[i]] : nullptr;
            const double t0 = start(e);
            // When the next payload was lost, or holds nothing of this stream
            // (lost inside it), this payload's samples keep to its own span,
            // and the time without them stays a gap, closed by a row of NaN.
            const bool missing_next = i + 1 < k.entries.size() && k.entries[i + 1].payload > e.payload + 1;
            const bool gap = next && (e.lost_after || missing_next);
            if (gap) step = e.duration / double(n);
            else if (next && start(*next) - t0 > 0) step = (start(*next) - t0) / double(n);
            else if (!(step > 0)) step = e.duration > 0 ? e.duration / double(n) : 0;
            for (std::size_t s = 0; s < n; ++s) {
                ser.times.push_back(t0 + step * double(s));
                const auto& row = (*e.samples)[s];
                for (std::size_t c = 0; c < ser.stride; ++c)
                    ser.values.push_back(c < row.size() ? row[c] : kNaN);
            }
            if (gap) {
                ser.times.push_back(t0 + e.duration);
                ser.values.insert(ser.values.end(), ser.stride, kNaN);
            }
            if (has_quality) {
                ser.gps_fix.insert(ser.gps_fix.end(), n, e.stream->gps_fix.value_or(kNaN));
                ser.gps_precision.insert(ser.gps_precision.end(), n, e.stream->gps_precision.value_or(kNaN));
                if (gap) ser.gps_fix.push_back(kNaN), ser.gps_precision.push_back(kNaN);
            }
        }
        out.push_back(std::move(ser));
    }
    return out;
}

std::vector<GpmfFault> lost_streams(const std::vector<PayloadRecord>& records, const std::vector<GpmfFault>& faults) {
    // Payloads as runs of records of one time; the stream keys of each.
    struct Payload {
        double time;
        bool damaged;
        std::vector<std::uint32_t> keys;
    };
    std::vector<Payload> payloads;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PayloadRecord& r = records[i];
        if (i == 0 || records[i - 1].time != r.time) payloads.push_back({r.time, false, {}});
        Payload& p = payloads.back();
        p.damaged |= r.device.damaged;
        for (const GpmfStream& s : r.device.streams)
            if (std::find(p.keys.begin(), p.keys.end(), s.fourcc) == p.keys.end()) p.keys.push_back(s.fourcc);
    }
    std::vector<GpmfFault> out;
    const auto holds = [](const Payload& p, std::uint32_t k) {
        return std::find(p.keys.begin(), p.keys.end(), k) != p.keys.end();
    };
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const Payload& p = payloads[i];
        if (!p.damaged) continue;
        std::vector<std::uint32_t> around;
        for (const std::size_t j : {i - 1, i + 1})
            if (j < payloads.size())
                for (const std::uint32_t k : payloads[j].keys)
                    if (!holds(p, k) && std::find(around.begin(), around.end(), k) == around.end()) around.push_back(k);
        for (const std::uint32_t k : around) {
            const bool said = std::any_of(faults.begin(), faults.end(), [&](const GpmfFault& f) {
                return (f.kind == GpmfFault::Kind::BadItem || f.kind == GpmfFault::Kind::LostStream) && f.key == k &&
                       f.time == p.time;
            });
            if (!said) out.push_back({GpmfFault::Kind::LostStream, k, p.time});
        }
    }
    return out;
}

std::vector<GpmfFault> drop_stray_streams(std::vector<PayloadRecord>& records) {
    // Payloads as runs of records of one time: where each starts, its keys.
    struct Payload {
        std::size_t begin, end;
        double time;
        std::vector<std::uint32_t> keys;
    };
    std::vector<Payload> payloads;
    std::unordered_map<std::uint32_t, std::size_t> seen_in;  // key → payloads holding it
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PayloadRecord& r = records[i];
        if (i == 0 || records[i - 1].time != r.time) payloads.push_back({i, i, r.time, {}});
        Payload& p = payloads.back();
        p.end = i + 1;
        for (const GpmfStream& s : r.device.streams)
            if (std::find(p.keys.begin(), p.keys.end(), s.fourcc) == p.keys.end()) {
                p.keys.push_back(s.fourcc);
                ++seen_in[s.fourcc];
            }
    }
    std::vector<GpmfFault> out;
    if (payloads.size() < 2) return out;
    const auto holds = [](const Payload& p, std::uint32_t k) {
        return std::find(p.keys.begin(), p.keys.end(), k) != p.keys.end();
    };
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const Payload& p = payloads[i];
        const bool stray = std::any_of(p.keys.begin(), p.keys.end(), [&](std::uint32_t k) { return seen_in[k] == 1; });
        if (!stray) continue;
        // The streams of this file the payload should hold: those every
        // payload beside it holds.
        const Payload& around = i > 0 ? payloads[i - 1] : payloads[i + 1];
        std::vector<std::uint32_t> missing;
        for (const std::uint32_t k : around.keys)
            if (!holds(p, k) && (i == 0 || i + 1 == payloads.size() || holds(payloads[i + 1], k))) missing.push_back(k);
        if (missing.empty()) continue;
        for (std::size_t r = p.begin; r < p.end; ++r) {
            auto& streams = records[r].device.streams;
            streams.erase(std::remove_if(streams.begin(), streams.end(),
                                         [&](const GpmfStream& s) { return seen_in[s.fourcc] == 1; }),
                          streams.end());
        }
        for (const std::uint32_t k : missing) out.push_back({GpmfFault::Kind::LostStream, k, p.time});
    }
    return out;
}

bool gps_fix_possible(const GpsFix& f) {
    constexpr double kMaxSpeed = 1000.0 / 3.6;  // m/s
    return std::abs(f.lat) <= 90.0 && std::abs(f.lon) <= 180.0 && std::abs(f.speed2d) <= kMaxSpeed;
}

std::optional<std::vector<GpsFix>> gps_fixes(const std::vector<GpmfSeries>& series) {
    const GpmfSeries* s = nullptr;
    for (const auto& x : series)
        if (x.fourcc == key("GPS9")) { s = &x; break; }
    if (!s)
        for (const auto& x : series)
            if (x.fourcc == key("GPS5")) { s = &x; break; }
    if (!s) return std::nullopt;
    const bool gps9 = s->fourcc == key("GPS9");
    const std::size_t d = s->stride;
    std::vector<GpsFix> out;
    if (d < 5) return out;
    for (std::size_t j = 0; j < s->times.size(); ++j) {
        if ((j + 1) * d > s->values.size()) break;
        const double* v = s->values.data() + j * d;
        GpsFix f;
        f.time = s->times[j];
        f.lat = v[0];
        f.lon = v[1];
        f.alt = v[2];
        f.speed2d = v[3];
        f.speed3d = v[4];
        if (gps9 && d > 6) {
            f.utc = v[6] + v[5] * 86400.0 + 946684800.0;  // days since 2000-01-01, seconds of day
            if (d > 7) f.dop = v[7], f.dop_known = true;
            if (d > 8) f.fix = std::uint8_t(std::min<std::uint32_t>(to_u32(v[8]), 255)), f.fix_known = true;
        } else if (!gps9) {
            // "GPS5" samples carry no quality: their payload's "GPSF" and
            // "GPSP" describe every fix in it.
            if (j < s->gps_fix.size() && std::isfinite(s->gps_fix[j]))
                f.fix = std::uint8_t(std::min<std::uint32_t>(to_u32(s->gps_fix[j]), 255)), f.fix_known = true;
            if (j < s->gps_precision.size() && std::isfinite(s->gps_precision[j]))
                f.dop = s->gps_precision[j] / 100.0, f.dop_known = true;
        }
        out.push_back(f);
    }
    return out;
}

} // namespace tesk::gpmf
