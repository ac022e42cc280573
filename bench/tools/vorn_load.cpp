// Loads each file through the importer entry, as the program does, and prints
// one line per file (English texts; keep this output stable, scripts read it):
//
//   OK <format> channels=<n> samples=<total> duration_s=<d> warnings=<n> ms=<t> <path>
//   ERR <message> <path>
//
// each followed by the recording's warnings, one per line, prefixed with
// "  warning: ". Exit status 0 when every file loaded, 1 otherwise (2 for no
// argument). Video files (.mp4, .360, .vbo …) go to the video telemetry
// readers, so every reader is reached through this one tool.
//
//   build/bench/vorn_load [--qvr OUT.qvr] [--gpmf OUT.mp4 --gpmf-channels A,B…] FILE…
//
// With --channels, each OK line is followed by one line
// per channel, calibrated values, NaN left out ("nan" when nothing is left):
//   "  ch <name>\t<unit>\t<rate_hz>\t<samples>\t<min>\t<max>"
//
// With --gpmf OUT.mp4 --gpmf-channels A,B…, each OK line is followed by the
// GPMF data track of those channels written to OUT.mp4 over the whole
// recording (from its first time, for its span plus 1 s, one sample a second,
// timescale 1000; a channel not found gives no track), and a line:
//   GPMF tracks=<n> values=<total> samples=<n> bytes=<b>     (or GPMF ERR <message>)
//
// With --qvr, each loaded recording is also saved to OUT.qvr, read back, and
// a line follows:
//   QVR bytes=<n> save_ms=<t> load_ms=<t> faithful=<yes|no> max_rel_err=<e>
// (faithful: back as the format promises, see core/qvr/qvr_fidelity.h;
// max_rel_err: the largest relative error of a value).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/qvr/qvr_fidelity.h"
#include "core/qvr/qvr_reader.h"
#include "core/qvr/qvr_writer.h"

#include "base/i18n.h"
#include "core/import/importer.h"
#include "core/native_rate.h"
#include "core/video/gpmf_mp4.h"

namespace {

// Samples in all channels, and the span of time they cover (the channels'
// own time bases, else the recording's axis).
struct Extent {
    std::size_t samples = 0;
    double first = 0;
    double duration = 0;
};

Extent extent_of(const vorn::Dataset& ds) {
    Extent e;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto widen = [&](const std::vector<double>& t) {
        for (double v : t) {
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    widen(ds.time);
    for (const vorn::Channel& ch : ds.channels) {
        e.samples += ch.values.size();
        if (ch.time) widen(*ch.time);
    }
    e.duration = hi >= lo ? hi - lo : 0;
    e.first = hi >= lo ? lo : 0;
    return e;
}

// Removes every `flag` from the arguments; true when there was one.
bool take_flag(int& argc, char** argv, const char* flag) {
    int kept = 1;
    bool found = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) found = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

// Removes every `flag` and the value after it; the last value given, if any.
std::optional<std::string> take_option(int& argc, char** argv, const char* flag) {
    int kept = 1;
    std::optional<std::string> value;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0 && i + 1 < argc) value = argv[++i];
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

void write_gpmf_track(const vorn::Dataset& ds, const Extent& e, const std::vector<std::string>& names,
                      const std::string& out) {
    vorn::video::GpmfExportContext ctx;
    ctx.recording = &ds;
    ctx.recording_utc_start = ds.start_utc;
    ctx.start_s = e.first;
    ctx.length_s = e.duration + 1.0;  // so that the last sample is inside
    const auto tracks = vorn::video::build_export_tracks(names, ctx);
    std::size_t values = 0;
    for (const auto& t : tracks) values += t.values.size();
    std::vector<std::uint32_t> counters(tracks.size(), 0);
    const auto seconds = std::uint64_t(std::max(1.0, std::ceil(ctx.length_s)));
    const auto samples = vorn::video::build_gpmf_samples(tracks, counters, 0, seconds);
    if (auto r = vorn::video::write_gpmf_mp4(out, samples, 1000); !r) {
        fmt::print("GPMF ERR {}\n", r.error().en);
        return;
    }
    std::error_code ec;
    fmt::print("GPMF tracks={} values={} samples={} bytes={}\n", tracks.size(), values, samples.size(),
               std::filesystem::file_size(out, ec));
}

void print_channels(const vorn::Dataset& ds) {
    for (const vorn::Channel& ch : ds.channels) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (double v : vorn::calibrated_values(ch)) {
            if (std::isnan(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const bool any = lo <= hi;
        fmt::print("  ch {}\t{}\t{:.6g}\t{}\t{}\t{}\n", ch.name, ch.cal ? ch.cal->unit : "",
                   vorn::estimate_sample_period(ds, ch), ch.values.size(), any ? fmt::format("{}", lo) : "nan",
                   any ? fmt::format("{}", hi) : "nan");
    }
}

} // namespace

namespace {

void qvr_round_trip(const vorn::Dataset& ds, const std::string& out) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    auto saved = vorn::write_qvr_file(out, ds, vorn::LapConfig{}, {}, std::nullopt);
    const auto t1 = clock::now();
    if (!saved) {
        fmt::print("QVR ERR {}\n", saved.error().en);
        return;
    }
    auto back = vorn::read_qvr_file(out);
    const auto t2 = clock::now();
    if (!back) {
        fmt::print("QVR ERR {}\n", back.error().en);
        return;
    }
    std::error_code ec;
    const vorn::QvrFidelity f = vorn::qvr_fidelity(ds, back->recording);
    fmt::print("QVR bytes={} save_ms={:.1f} load_ms={:.1f} faithful={} max_rel_err={:.3g}\n",
               std::filesystem::file_size(out, ec), std::chrono::duration<double, std::milli>(t1 - t0).count(),
               std::chrono::duration<double, std::milli>(t2 - t1).count(), f.faithful ? "yes" : "no", f.max_rel_err);
}

} // namespace

int main(int argc, char** argv) {
    const bool list_channels = take_flag(argc, argv, "--channels");
    const auto gpmf_out = take_option(argc, argv, "--gpmf");
    const auto gpmf_names = take_option(argc, argv, "--gpmf-channels");
    if (gpmf_out.has_value() != gpmf_names.has_value()) {
        std::fprintf(stderr, "vorn_load: --gpmf and --gpmf-channels go together\n");
        return 2;
    }
    std::string qvr_out;
    if (argc >= 3 && std::string(argv[1]) == "--qvr") {
        qvr_out = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorn_load [--channels] [--qvr OUT.qvr] [--gpmf OUT.mp4 --gpmf-channels A,B...] FILE...\n");
        return 2;
    }
    vorn::set_language(1);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        const auto t0 = std::chrono::steady_clock::now();
        auto loaded = vorn::load_file(path, vorn::ImportScope::RecordingsAndVideos);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!loaded) {
            ++failures;
            fmt::print("ERR {} {}\n", loaded.error().en, path);
            continue;
        }
        const vorn::Dataset& ds = loaded->dataset;
        const Extent e = extent_of(ds);
        fmt::print("OK {} channels={} samples={} duration_s={:.3f} warnings={} ms={:.1f} {}\n",
                   vorn::import_format_name(loaded->format), ds.channels.size(), e.samples, e.duration,
                   ds.warnings.size(), ms, path);
        if (gpmf_out) write_gpmf_track(ds, e, split_commas(*gpmf_names), *gpmf_out);
        if (list_channels) print_channels(ds);
        for (const std::string& w : ds.warnings) fmt::print("  warning: {}\n", w);
        if (!qvr_out.empty()) qvr_round_trip(ds, qvr_out);
    }
    std::fflush(stdout);
    return failures ? 1 : 0;
}
