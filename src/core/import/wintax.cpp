/*
 * Loads a WinTAX run, from a folder, a zip or a lone .ztx segment, into one Dataset. The run
 * header lists the segments; each segment's own zip archive holds a big-endian table naming its
 * channels and one .sar file of raw doubles per channel. Segments are laid end to end by their
 * durations, and read_wintax_segment appends each one's samples to the shared WintaxChannels, so
 * they must be read in run order for times to ascend. Sample rates aren't read but deduced from
 * sample count and duration. Absent archives become warnings and leave gaps, while damaged ones
 * fail the load.
 */
#include "core/import/wintax.h"
#include "base/sys_error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/import/reader_blocks.h"
#include "core/io/zip.h"
#include "core/io/le_bytes.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "RunLapHeader.xml";
constexpr const char* kSegmentArchive = "cableData.ztx";
constexpr const char* kTable = "dltable.t04";
constexpr const char* kIndex = "index.seu";
// Id of the table section listing the channels, and below it the length in bytes of one of its
// records.
constexpr std::uint16_t kChannelSection = 4;
constexpr std::size_t kChannelRecord = 24;

// Neither reader checks bounds: the caller must have made sure that at + 2, or at + 4 for be32,
// lies within the buffer. Bytes 01 02 give 258.
std::uint16_t be16(ByteView b, std::size_t at) { return std::uint16_t((b[at] << 8) | b[at + 1]); }
std::uint32_t be32(ByteView b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           std::uint32_t(b[at + 3]);
}

// Changes ASCII letters only, whatever the locale; the bytes of accented characters compare as
// they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

Msg not_a_run() {
    return fail(fmt::format("Aucun {} : ce n'est pas un run WinTAX.", kHeader),
                fmt::format("No {} found: this is not a WinTAX run.", kHeader));
}

// Whole file, or "{path} : {system text}".
Result<std::vector<std::uint8_t>> read_member_file(const fs::path& p) {
    auto failed = [&](int err) {
        const Msg why = sys_error(err);
        return fail(fmt::format("{} : {}", p.string(), why.fr), fmt::format("{}: {}", p.string(), why.en));
    };
    // The unique_ptr closes the file on each return path, including the read error below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(p.c_str(), "rb"), &std::fclose);
    if (!f) return failed(errno);
    std::vector<std::uint8_t> out;
    std::uint8_t buf[1 << 16];
    // A short read means the end or an error, which ferror then tells apart. A file of exactly
    // 65536 bytes takes a second read that gives 0. Should errno be 0 after an error, EIO stands
    // in so the message still has a cause.
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) break;
    }
    if (std::ferror(f.get())) return failed(errno ? errno : EIO);
    return out;
}

// The run file of a folder, in whatever letter case it was written.
std::optional<fs::path> find_header_in_folder(const fs::path& folder) {
    // The exact name is tried first, which spares the directory scan in the usual case. The
    // error_code overloads make an unreadable folder end as "not found" instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(folder / kHeader, ec)) return folder / kHeader;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (equal_nocase(name, kHeader) && it->is_regular_file(ec)) return it->path();
    }
    return std::nullopt;
}

// The "/" suits both uses: a name inside a zip and a path appended to the run folder.
std::string segment_member(const WintaxSegment& s) { return s.dir + "/" + kSegmentArchive; }

// Both paths already resolved: `p` is `root` or lies below it.
bool is_within(const fs::path& p, const fs::path& root) {
    // Compares whole path components, not characters: /data/run2 isn't within /data/run, though
    // the text begins alike. The four-iterator form also copes with a p shorter than root.
    return std::mismatch(root.begin(), root.end(), p.begin(), p.end()).first == root.end();
}

} // namespace

// Tests the last 16 characters, so a folder in front is accepted: "run1/RunLapHeader.xml" matches,
// and read_wintax_zip takes the "run1/" before them as the prefix of the run's members.
bool is_lap_header_name(std::string_view name) {
    return name.size() >= 16 && equal_nocase(name.substr(name.size() - 16), "runlapheader.xml");
}

// Keeps three outcomes apart: the bytes, an empty optional when the member doesn't exist, and an
// error when it exists but can't be read. The bytes come back undecoded.
Result<std::optional<std::vector<std::uint8_t>>> read_run_member_text(const WintaxSource& source,
                                                                      const std::string& name) {
    using Out = std::optional<std::vector<std::uint8_t>>;
    if (const auto* folder = std::get_if<WintaxFolder>(&source)) {
        const fs::path p = fs::path(folder->path) / name;
        std::error_code ec;
        if (!fs::exists(p, ec)) return Out{};
        auto bytes = read_member_file(p);
        if (!bytes) return bytes.error();
        return Out{std::move(*bytes)};
    }
    const auto& zip = std::get<WintaxZip>(source);
    auto member = read_zip_member(zip.archive, zip.prefix + name);
    if (!member) return member.error();
    return std::move(*member);
}

// Appends one segment's channels to `channels`, shifting its times by `offset`. It works channel
// by channel, so on an error those already handled stay appended; the callers then give up the
// whole load.
Result<void> read_wintax_segment(std::span<const std::uint8_t> archive, const WintaxSegment& seg,
                                 WintaxChannels& channels, double offset) {
    auto dir = read_zip_directory(archive);
    if (!dir) return dir.error();
    const auto entries = index_records_by_name(*dir);
    const auto table_it = entries.find(kTable);
    if (table_it == entries.end())
        return fail(fmt::format("{} : {} absent.", seg.dir, kTable), fmt::format("{}: {} missing.", seg.dir, kTable));
    auto table_r = extract_zip_member(archive, table_it->second);
    if (!table_r) return table_r.error();
    const Bytes& table = *table_r;

    const Msg truncated = fail(fmt::format("{} : en-tête tronqué.", kTable), fmt::format("{}: truncated header.", kTable));
    if (table.size() < 8) return truncated;
    // The table states its own length at byte 4. Requiring it to equal the extracted size rejects
    // both a cut file and one of another format before its offsets are used.
    const std::uint32_t declared = be32(table, 4);
    if (declared != table.size())
        return fail(fmt::format("{} : taille déclarée {} ≠ taille réelle {} — fichier non reconnu.", kTable, declared,
                                table.size()),
                    fmt::format("{}: declared size {} ≠ actual size {} — unrecognised file.", kTable, declared,
                                table.size()));
    const std::uint16_t n_entries = be16(table, 2);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> section;  // size, offset
    for (std::size_t k = 0; k < n_entries; ++k) {
        // Directory entries take 12 bytes each after the 8-byte header: size, offset, then the id
        // at byte 8. Entry 2 thus starts at 32, and its last byte read is 41, which is why at + 10
        // must fit.
        const std::size_t at = 8 + 12 * k;
        if (at + 10 > table.size()) return truncated;
        if (be16(table, at + 8) == kChannelSection) {
            section = {be32(table, at), be32(table, at + 4)};
            break;
        }
    }
    if (!section)
        return fail(fmt::format("{} : section des voies (id {}) absente.", kTable, kChannelSection),
                    fmt::format("{}: channel section (id {}) not found.", kTable, kChannelSection));
    const auto [sec_size, sec_offset] = *section;
    // The sum is made in 64 bits, since in 32 bits an offset of 0xFFFFFFF0 plus a size of 0x20
    // would wrap to 0x10 and pass.
    if (std::uint64_t(sec_offset) + sec_size > table.size())
        return fail(fmt::format("{} : section des voies hors du fichier.", kTable),
                    fmt::format("{}: channel section lies outside the file.", kTable));
    if (sec_size % kChannelRecord != 0)
        return fail(fmt::format("{} : section des voies de {} o, non multiple de {}.", kTable, sec_size, kChannelRecord),
                    fmt::format("{}: channel section is {} B, not a multiple of {}.", kTable, sec_size, kChannelRecord));
    const std::vector<std::string> names =
        wintax_channel_entries(ByteView(table).subspan(sec_offset, sec_size), kChannelRecord);

    // The frame rate is the whole number nearest to frames over duration, at least 1, or 20 when
    // either is unknown. The span counts one frame more than the difference: 1999 frames in 99.95
    // s give 20 per second and a span of 2000 / 20 = 100 s.
    const std::uint64_t frames = seg.frame_end > seg.frame_start ? seg.frame_end - seg.frame_start : 0;
    double frame_rate = 20.0;
    if (frames > 0 && seg.crono_time > 0)
        frame_rate = std::max(std::round(double(frames) / seg.crono_time), 1.0);
    const double span = double(frames + 1) / frame_rate;

    for (const std::string& name : names) {
        const std::string member = name + ".sar";
        const auto it = entries.find(member);
        if (it == entries.end())
            return fail(fmt::format("{} : voie « {} » déclarée dans {} sans fichier {}.", seg.dir, name, kTable, member),
                        fmt::format("{}: channel \u201c{}\u201d declared in {} but {} is missing.", seg.dir, name,
                                    kTable, member));
        // Less than one double means the channel recorded nothing in this segment. It is skipped
        // without creating a column, unlike a missing .sar file, which is an error.
        if (it->second.uncompressed_size < 8) continue;
        auto data = extract_zip_member(archive, it->second);
        if (!data) return data.error();
        const std::size_t n = data->size() / 8;
        if (!(span > 0))
            return fail(fmt::format("Voie « {} » : durée de segment nulle.", name),
                        fmt::format("Channel \u201c{}\u201d: segment duration is zero.", name));
        // 10000 samples over a span of 100 s give 100 Hz. The quotient is rounded because small
        // errors in the span would otherwise stretch the time axis.
        const double q = double(n) / span;
        const double r = std::round(q);  // halves away from zero
        if (r < 1)
            return fail(fmt::format("Voie « {} » : cadence déduite {:.4f} Hz — sous le hertz, non gérée.", name, q),
                        fmt::format("Channel \u201c{}\u201d: deduced rate {:.4f} Hz — below 1 Hz, unsupported.", name, q));
        // The tolerance is 1 % of the rate, but at least 0.05 Hz: 10.08 Hz is taken as 10, while
        // 10.2 is refused. From 50 Hz up, the tolerance covers the half hertz that rounding can
        // leave, so this test refuses no rate there.
        if (std::abs(q - r) > std::max(0.01 * r, 0.05))
            return fail(fmt::format("Voie « {} » : cadence déduite {:.4f} Hz, non entière — durée de segment "
                                    "probablement fausse.",
                                    name, q),
                        fmt::format("Channel \u201c{}\u201d: deduced rate {:.4f} Hz is not an integer — the segment "
                                    "duration is probably wrong.",
                                    name, q));
        // Keeps the samples within the segment's duration, not the longer span. At 100 Hz over
        // 99.95 s, 9995 of 10000 are kept and the last falls at 99.94 s, so none reaches the next
        // segment, which starts at 99.95 s. A negative duration keeps none.
        const double wanted = std::round(seg.crono_time * r);
        const std::size_t count = wanted < double(n) ? std::size_t(std::max(wanted, 0.0)) : n;

        // The index maps a name to its column in three vectors that must grow together. A channel
        // met in an earlier segment gets its existing column back, so its samples continue there.
        auto [pos, added] = channels.index.emplace(name, channels.names.size());
        if (added) {
            channels.names.push_back(name);
            channels.times.emplace_back();
            channels.values.emplace_back();
        }
        std::vector<double>& t = channels.times[pos->second];
        std::vector<double>& v = channels.values[pos->second];
        t.reserve(t.size() + count);
        v.reserve(v.size() + count);
        const double period = 1.0 / r;
        for (std::size_t k = 0; k < count; ++k) {
            double x;
            // memcpy reads the double without requiring the byte buffer to be aligned for it.
            std::memcpy(&x, data->data() + 8 * k, 8);  // little-endian f64, as the host
            // Each time is computed from k rather than by adding the period repeatedly, so
            // rounding errors don't pile up over a long segment.
            t.push_back(offset + double(k) * period);
            v.push_back(x);
        }
    }
    return {};
}

Result<Dataset> build_wintax_dataset(const std::string& path, WintaxChannels channels, std::optional<double> hint,
                                     std::vector<std::string> warnings, double end) {
    // Happens when no segment is present, or when the channels that are declared hold no samples.
    if (channels.names.empty())
        return fail("Aucune voie exploitable dans ce run WinTAX.", "No usable channel in this WinTAX run.");
    Dataset ds;
    ds.utc_hint = hint;
    ds.source = path;
    // The lower limit of 1 µs keeps the axis end after its start when all durations are 0.
    ds.time = {0.0, std::max(end, 1e-6)};
    ds.channels = zip_wintax_channels(std::move(channels.names), std::move(channels.values), std::move(channels.times));
    ds.warnings = std::move(warnings);
    return ds;
}

// Common path of folders and zips: read the run header, mark which segment archives exist, place
// the segments in time, read those present, then derive the start hint. Presence must be settled
// before the reading loop, which turns an absent archive into a warning.
Result<Dataset> load_wintax_run(const WintaxSource& source, const std::string& path) {
    // A placeholder failure that both branches below overwrite or leave by returning.
    Result<std::optional<std::vector<std::uint8_t>>> header_bytes = fail("", "");
    if (const auto* folder = std::get_if<WintaxFolder>(&source)) {
        const auto found = find_header_in_folder(folder->path);
        if (!found) return not_a_run();
        auto bytes = read_member_file(*found);
        if (!bytes) return bytes.error();
        header_bytes = std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
    } else {
        const auto& zip = std::get<WintaxZip>(source);
        auto member = read_zip_member(zip.archive, zip.header_name);
        if (!member) return member.error();
        header_bytes = std::move(*member);
    }
    if (!header_bytes) return header_bytes.error();
    if (!*header_bytes) return not_a_run();
    const auto& hb = **header_bytes;
    // The header goes through a lossy UTF-8 conversion, so stray bytes in it don't by themselves
    // stop the load.
    auto segments_r = read_lap_header(lossy_utf8(std::string_view(reinterpret_cast<const char*>(hb.data()), hb.size())));
    if (!segments_r) return segments_r.error();
    std::vector<WintaxSegment>& segments = *segments_r;

    // Presence of each segment's archive. The written path stays inside the
    // run (checked with the run file), but a symbolic link in the folder can
    // still lead out of it: the real path must stay inside too.
    if (const auto* folder = std::get_if<WintaxFolder>(&source)) {
        std::error_code ec;
        fs::path root = fs::weakly_canonical(folder->path, ec);
        if (ec) return not_a_run();
        if (!root.has_filename()) root = root.parent_path();  // "run/" names the same folder as "run"
        for (WintaxSegment& s : segments) {
            const fs::path member = fs::path(folder->path) / segment_member(s);
            // An absent archive is left for the warning below, without resolving its path. One
            // whose real path can't be resolved or leads out of the folder refuses the whole run
            // instead of being skipped.
            s.present = fs::exists(member, ec);
            if (!s.present) continue;
            const fs::path real = fs::weakly_canonical(member, ec);
            if (ec || !is_within(real, root)) return wintax_segment_outside(s.dir);
        }
    } else {
        const auto& zip = std::get<WintaxZip>(source);
        auto dir = read_zip_directory(zip.archive);
        if (dir) {
            const auto entries = index_records_by_name(*dir);
            // Member names in the header are relative to the run file, so the folder it sits in
            // within the zip is put in front.
            for (WintaxSegment& s : segments) s.present = entries.count(zip.prefix + segment_member(s)) > 0;
        }
    }

    // A missing segment still takes its place in time, leaving a gap.
    std::vector<double> offsets(segments.size());
    double total = 0.0;
    // With durations of 60, 30 and 45 s the offsets are 0, 60 and 90, and the total is 135, even
    // if the second archive is absent.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        offsets[i] = total;
        total += segments[i].crono_time;
    }

    WintaxChannels channels;
    std::vector<std::string> warnings;
    double end = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const WintaxSegment& s = segments[i];
        if (!s.present) {
            const std::string marker = s.lap_marker.empty() ? std::string() : fmt::format(", « {} »", s.lap_marker);
            // Share of the whole run's duration: 30 s out of 135 is 22.2 %. The guard avoids a
            // division by zero when no duration is known.
            const double share = total > 0 ? 100.0 * s.crono_time / total : 0.0;
            const double mb = double(s.lap_size) / double(1 << 20);
            warnings.push_back(
                is_english()
                    ? fmt::format("Segment missing from the archive: {} (segment {}, Abs {}{}) — {:.3f} s and {:.1f} "
                                  "MB missing, i.e. {:.1f}% of the run.",
                                  s.dir, s.lap, s.abs, marker, s.crono_time, mb, share)
                    : fmt::format("Segment absent de l'archive : {} (segment {}, Abs {}{}) — {:.3f} s et {:.1f} Mo "
                                  "manquants, soit {:.1f} % du run.",
                                  s.dir, s.lap, s.abs, marker, s.crono_time, mb, share));
            continue;
        }
        auto bytes = read_run_member_text(source, segment_member(s));
        if (!bytes) return bytes.error();
        // The archive was there when presence was checked, so finding none now is an error, not a
        // gap.
        if (!*bytes)
            return fail(fmt::format("{}/{} illisible.", s.dir, kSegmentArchive),
                        fmt::format("{}/{} is unreadable.", s.dir, kSegmentArchive));
        auto read = read_wintax_segment(**bytes, s, channels, offsets[i]);
        if (!read) return read.error();
        // Only segments actually read extend the end: if the 45 s segment after offset 90 is
        // absent, the axis stops at 90, while a gap in the middle stays inside it.
        end = std::max(end, offsets[i] + s.crono_time);
    }

    // The first present segment alone gives the hint. Its offset is subtracted to get back to the
    // run's time 0: a segment starting at 1000060 with an offset of 60 gives 1000000. When its
    // start time isn't positive there is no hint, and later segments aren't asked.
    std::optional<double> hint;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!segments[i].present) continue;
        if (segments[i].start_time > 0)
            hint = segments[i].start_time + segments[i].start_time_ns * 1e-9 - offsets[i];
        break;
    }
    return build_wintax_dataset(path, std::move(channels), hint, std::move(warnings), end);
}

Result<Dataset> read_wintax_zip(std::span<const std::uint8_t> archive, const std::string& path) {
    auto dir = read_zip_directory(archive);
    if (!dir) return dir.error();
    // The first matching entry in directory order decides which run is loaded when the zip holds
    // several. Its path without the 16-character file name becomes the prefix for the segments.
    for (const ZipEntry& e : *dir) {
        if (!is_lap_header_name(e.name)) continue;
        // The run file is read under its own name, whatever its letter case.
        return load_wintax_run(WintaxZip{archive, e.name.substr(0, e.name.size() - 16), e.name}, path);
    }
    return not_a_run();
}

// Chooses the route: a folder is loaded as a run, a file not ending in .ztx as a zip of a run, and
// a .ztx file as a single segment. The last has no run header, so its segment description is built
// from its own index.
Result<Dataset> read_wintax_run(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return load_wintax_run(WintaxFolder{path}, path);
    auto file = read_file_bytes(path);
    if (!file) return file.error();
    const std::string name = fs::path(path).filename().string();
    const bool lone = name.size() >= 4 && equal_nocase(std::string_view(name).substr(name.size() - 4), ".ztx");
    if (!lone) return read_wintax_zip(*file, path);

    auto index = read_zip_member(*file, kIndex);
    if (!index) return index.error();
    if (!*index)
        return fail(fmt::format("{} absent du {}.", kIndex, kSegmentArchive),
                    fmt::format("{} missing from {}.", kIndex, kSegmentArchive));
    const Bytes& seu = **index;
    // The counters sit at bytes 4 and 8, little-endian unlike the channel table, so 12 bytes are
    // needed. The end must exceed the start, or the unsigned subtraction below would wrap to a
    // huge duration.
    if (seu.size() < 12 || le32(seu, 8) <= le32(seu, 4))
        return fail(fmt::format("{} : compteur de trames illisible.", kIndex),
                    fmt::format("{}: unreadable frame counter.", kIndex));
    WintaxSegment seg;
    // dir serves only to name the segment in error messages, so a file name that isn't valid UTF-8
    // gives way to the usual archive name.
    seg.dir = valid_utf8(name) ? name : std::string(kSegmentArchive);
    seg.frame_start = le32(seu, 4);
    seg.frame_end = le32(seu, 8);
    // At 20 frames per second, counters 100 and 2100 give 2000 frames and 100 s, from which
    // read_wintax_segment finds the same 20 again.
    seg.crono_time = double(seg.frame_end - seg.frame_start) / 20.0;
    seg.abs = 0;
    seg.lap = 1;
    seg.present = true;
    WintaxChannels channels;
    auto read = read_wintax_segment(*file, seg, channels, 0.0);
    if (!read) return read.error();
    // No hint is passed, as nothing read on this route gives an absolute start.
    return build_wintax_dataset(path, std::move(channels), std::nullopt, {}, seg.crono_time);
}

} // namespace vorn
