#pragma once
// GoPro telemetry of a video file: the GPMF metadata track read sample by
// sample, turned into series, GPS fixes and timed "DISP" payloads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tesk-gpmf/camera.h"
#include "tesk-gpmf/compressed.h"
#include "tesk-gpmf/series.h"
#include "tesk-mp4/file.h"

namespace tesk::gpmf {

struct GpmfError {
    enum class Kind { NoTrack, Mp4 };
    Kind kind = Kind::NoTrack;
    mp4::Mp4Error mp4;

    GpmfError(mp4::Mp4Error e) : kind(Kind::Mp4), mp4(std::move(e)) {}
    static GpmfError no_track() { return GpmfError(); }
    std::string text() const;

private:
    GpmfError() = default;
};

struct GpmfTelemetry {
    std::optional<CameraMeta> camera;
    std::string device_name;
    std::vector<GpmfSeries> series;
    std::vector<TimedPayload> disp_samples;
    double duration_s = 0;
    std::uint64_t payload_count = 0;
    std::vector<GpmfFault> faults;  // in file order

    std::optional<std::vector<GpsFix>> gps_series() const { return gps_fixes(series); }
    const GpmfSeries* stream_by_fourcc(std::uint32_t fourcc) const;
};

template <class T>
using GpmfResult = Expected<T, GpmfError>;

GpmfResult<GpmfTelemetry> read_gpmf_telemetry(mp4::Mp4Info mp4);
GpmfResult<GpmfTelemetry> read_gpmf_file_path(const std::filesystem::path& path);
GpmfResult<GpmfTelemetry> read_gpmf_file_str(const std::string& path);

// The series of raw metadata-track payloads, as `read_gpmf_telemetry` builds
// them: each payload with its time and duration in seconds.
struct RawPayload {
    Bytes bytes;
    double time = 0;
    double duration = 0;
};
void append_payload(const RawPayload& p, std::vector<PayloadRecord>& records, GpmfTelemetry& out);
// After the last payload: streams whose key was damaged taken out, streams
// lost in damaged payloads said, and the series built.
void finish_telemetry(std::vector<PayloadRecord>& records, GpmfTelemetry& out);

} // namespace tesk::gpmf
