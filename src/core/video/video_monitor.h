#pragma once
// The decode monitor: a background thread that measures, while any video
// window is alive, how much processor time the ffmpeg children and this
// program take and how busy the graphics card's video decoder is, and once
// which graphics adapters can decode. The UI reads a copy of the measures
// and asks for a sentence naming what limits playback.
//
// On this system the measures come from /proc (processes by their command
// name, processor time from utime + stime, memory from VmRSS), the decoder
// load from nvidia-smi when present, and the adapters from the DRM render
// nodes under /sys/class/drm.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::video {

struct GpuAdapter {
    std::string name;
    std::uint16_t vendor = 0;  // PCI vendor id: 0x10DE NVIDIA, 0x8086 Intel

    bool operator==(const GpuAdapter&) const = default;
};

// A copy of the measures for the UI; every value absent before the first sample.
struct MonitorSnapshot {
    std::optional<double> ffmpeg_cpu;  // % of one logical processor, all ffmpeg processes
    std::optional<double> own_cpu;     // % of one logical processor, this program
    std::optional<double> gpu_decode;  // % of the video decoders, summed
    std::vector<GpuAdapter> adapters;
    std::optional<std::chrono::milliseconds> sample_age;
    unsigned cores = 0;
};

// What a video window knows of its own decoding.
struct DecodeFlow {
    float reserve = 0;        // smoothed number of batches waiting
    std::size_t capacity = 0; // the queue's capacity; 0 without a player
    std::optional<std::string> attempt;  // the working attempt's label, once a picture came
    std::size_t streams_on = 0;
    std::size_t streams = 0;
    double film_rate = 0;
    double shown_rate = 0;
};

// Stamps the keep-alive and starts the monitor thread on first call. Cheap.
void spawn_video_monitor();
MonitorSnapshot monitor_snapshot();

// The adapter a decoding attempt runs on, by its label.
std::optional<std::pair<std::string, std::uint16_t>> adapter_for_attempt(const MonitorSnapshot& snapshot,
                                                                        std::string_view attempt);
// What limits playback, in one sentence. Its numbers follow the language's
// typography unless `localized` is false (the decoding report keeps a full stop).
std::string bottleneck_text(const DecodeFlow& flow, const MonitorSnapshot& snapshot, bool localized = true);
// "35 % d'un cœur sur 8 fils", "35 % d'un cœur" or "charge inconnue".
std::string cpu_load_text(const MonitorSnapshot& snapshot, bool localized = true);

// Whether the monitor samples at `now_ms`: some video window ticked within
// the last 20 s (stamps in milliseconds; a stamp ahead of now counts as now).
bool monitor_wanted(std::uint64_t now_ms, std::uint64_t last_request_ms);
// The adapters listed once at start: none unless there is an ffmpeg to decode
// with, else the render nodes under `drm_root`.
std::vector<GpuAdapter> monitor_adapters(bool ffmpeg_known, const std::filesystem::path& drm_root);

// ---- process measures, over a /proc tree ------------------------------------------

// The name the program's own processes are listed under.
std::string own_process_name();

// utime + stime in clock ticks of a /proc/[pid]/stat text, read after its
// last ')' (a command name may hold blanks and parentheses).
std::optional<std::uint64_t> parse_stat_cpu_ticks(std::string_view stat);
// VmRSS of a /proc/[pid]/status text, KiB.
std::optional<std::uint64_t> parse_status_rss_kib(std::string_view status);

// The ids of the processes whose /proc/[pid]/comm is `name`.
std::vector<std::uint32_t> processes_named(const std::filesystem::path& proc_root, std::string_view name);
// Number of processes named `name` and their resident memory, MiB. A
// process that ends between the listing and the read is skipped.
std::pair<std::size_t, double> process_count_and_memory(const std::filesystem::path& proc_root,
                                                         std::string_view name);
std::pair<std::size_t, double> process_count_and_memory(std::string_view name);
// Processor seconds of all processes named `name`; none when none was read.
std::optional<double> process_cpu_seconds(const std::filesystem::path& proc_root, std::string_view name,
                                          double ticks_per_second);

// The previous total and instant per process name, for `cpu_share`.
using CpuSamples = std::map<std::string, std::pair<double, std::chrono::steady_clock::time_point>>;
// The percentage of one processor since the previous sample of `name`: absent
// on the first sample, when the total fell (a process ended) or when the two
// samples are under 0.05 s apart. The sample is stored either way; an absent
// total leaves the map as it was.
std::optional<double> cpu_share(CpuSamples& samples, const std::string& name, std::optional<double> total,
                                std::chrono::steady_clock::time_point now);
// `cpu_share` over the live /proc.
std::optional<double> process_cpu_time(CpuSamples& samples, const std::string& name);

// The decoder load from nvidia-smi's "utilization.decoder" lines, summed
// over the cards; "[N/A]" or nothing readable gives none.
std::optional<double> parse_gpu_decode(std::string_view nvidia_smi_out);

// The DRM render nodes' devices under `drm_root` (/sys/class/drm): PCI vendor
// id, and the driver name with the PCI address as the name; in node order.
std::vector<GpuAdapter> probe_drm_adapters(const std::filesystem::path& drm_root);

} // namespace vorn::video
