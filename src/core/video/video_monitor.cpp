/*
 * Measures the processor load of ffmpeg and of this program, the graphics card's decoder load and
 * the adapters present, and words them in French for display. spawn_video_monitor starts one
 * detached thread per process and renews a request stamp on each call; the thread measures while
 * that stamp is recent and idles otherwise. Results go into one locked state, which
 * monitor_snapshot copies out, and the text functions work on that copy alone. The lower half
 * reads /proc, nvidia-smi's output and the DRM directory, where a source that cannot be read gives
 * an empty value or is skipped.
 */
#include "core/video/video_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/video/ffmpeg_locate.h"
#include "platform/process.h"

namespace vorn::video {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Measures stop after this long without a video window tick.
constexpr std::uint64_t kIdleMs = 20'000;

// Written by the monitor thread and copied by monitor_snapshot. The lock is held only for
// assignments, never during a measure, so a slow nvidia-smi does not hold up the caller. An empty
// optional means there is no figure to show.
struct MonitorState {
    std::mutex lock;
    std::optional<double> ffmpeg_cpu, own_cpu, gpu_decode;
    std::vector<GpuAdapter> adapters;
    unsigned cores = 0;
};
MonitorState& state() {
    static MonitorState s;
    return s;
}
// Fixed on the first call and used as the zero of every stamp, which lets a point in time fit in a
// 64-bit atomic as plain milliseconds.
Clock::time_point reference() {
    static const Clock::time_point t = Clock::now();
    return t;
}
std::uint64_t stamp_ms() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - reference()).count());
}
std::atomic<std::uint64_t> last_request{0};
// Zero means that no pass has finished yet.
std::atomic<std::uint64_t> last_sample{0};
std::atomic<bool> started{false};

// Copies the stream to its end without asking for a size first, as files under /proc report a size
// of 0. Only a file that cannot be opened gives nullopt.
std::optional<std::string> read_small_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The casts to unsigned char matter: isspace is undefined for negative values, which a plain char
// can hold for bytes above 127.
std::string trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// A machine without nvidia-smi fails to spawn it or gets a non-zero exit code, and both read as no
// figure. The query options ask for bare numbers without header or unit, the form parse_gpu_decode
// accepts.
std::optional<double> read_gpu_decode() {
    auto r = platform::ChildProcess::spawn(
        {"nvidia-smi", "--query-gpu=utilization.decoder", "--format=csv,noheader,nounits"},
        {.capture_stdout = true, .capture_stderr = true, .feed_stdin = false, .null_stdin = true,
         .stdout_pipe_bytes = 0, .working_dir = {}});
    if (!r) return std::nullopt;
    const auto out = r->collect();
    if (out.exit_code != 0) return std::nullopt;
    return parse_gpu_decode(out.out);
}

[[noreturn]] void video_monitor_loop() {
    {
        // sysconf returns -1 on failure, which is stored as 0; cpu_load_text then leaves the
        // thread count out.
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        std::lock_guard g(state().lock);
        state().cores = n > 0 ? unsigned(n) : 0;
    }
    // Probed once, before the loop, so a later change of adapters or of the ffmpeg location is not
    // picked up. The work is done outside the lock because it reads the file system.
    std::vector<GpuAdapter> adapters = monitor_adapters(cached_ffmpeg_location().has_value(), "/sys/class/drm");
    {
        std::lock_guard g(state().lock);
        state().adapters = std::move(adapters);
    }
    // Belongs to this thread alone, so it needs no lock. It keeps the previous totals from which
    // the next pass works out a share.
    CpuSamples samples;
    const std::string own = own_process_name();
    for (;;) {
        // While nobody asks, the thread only looks at the stamp, and a renewed request is noticed
        // within about half a second.
        if (!monitor_wanted(stamp_ms(), last_request.load())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        // A share needs two readings, so the first pass yields none and the first figures come
        // about five seconds later. These two values are stored even when empty, so the load of
        // processes that have ended does not linger.
        const auto ffmpeg = process_cpu_time(samples, "ffmpeg");
        const auto self = process_cpu_time(samples, own);
        const auto gpu = read_gpu_decode();
        {
            std::lock_guard g(state().lock);
            state().ffmpeg_cpu = ffmpeg;
            state().own_cpu = self;
            if (gpu) state().gpu_decode = gpu;  // a reading that failed keeps the last one
        }
        // A pass could in principle end at stamp 0, which is reserved for "no sample yet", so the
        // stored value is at least 1.
        last_sample.store(std::max<std::uint64_t>(stamp_ms(), 1));
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
}

} // namespace

// The first test protects the unsigned subtraction, which would wrap if another thread stamped a
// request just after now_ms was taken. With a request at 5000, the monitor is wanted up to 25000
// and no longer at 25001.
bool monitor_wanted(std::uint64_t now_ms, std::uint64_t last_request_ms) {
    return now_ms <= last_request_ms || now_ms - last_request_ms <= kIdleMs;
}

std::vector<GpuAdapter> monitor_adapters(bool ffmpeg_known, const fs::path& drm_root) {
    if (!ffmpeg_known) return {};
    return probe_drm_adapters(drm_root);
}

void spawn_video_monitor() {
    // Stamped before the thread can start, so that its first turn already finds a fresh request.
    // Later calls only do this much and thereby keep the monitor awake.
    last_request.store(stamp_ms());
    // The exchange tests and sets in one step, so of several simultaneous callers only one goes on
    // to create the thread.
    if (started.exchange(true)) return;
    try {
        std::thread t([] {
            ::pthread_setname_np(::pthread_self(), "video-monitor");
            video_monitor_loop();
        });
        t.detach();
    } catch (const std::system_error&) {
        // The monitor stays off; every measure reads as missing.
    }
}

MonitorSnapshot monitor_snapshot() {
    MonitorSnapshot s;
    {
        // A single lock covers all the fields, so the two processor loads come from the same pass.
        std::lock_guard g(state().lock);
        s.ffmpeg_cpu = state().ffmpeg_cpu;
        s.own_cpu = state().own_cpu;
        s.gpu_decode = state().gpu_decode;
        s.adapters = state().adapters;
        s.cores = state().cores;
    }
    // The stamp is turned back into a time point and subtracted from now: a sample stamped 12000
    // and looked at 15000 ms after the reference is 3000 ms old. Before the first pass the age is
    // not set.
    if (const std::uint64_t at = last_sample.load(); at != 0)
        s.sample_age = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::now() - (reference() + std::chrono::milliseconds(at)));
    return s;
}

// ---- texts -------------------------------------------------------------------------

std::optional<std::pair<std::string, std::uint16_t>> adapter_for_attempt(const MonitorSnapshot& snapshot,
                                                                        std::string_view attempt) {
    const auto& list = snapshot.adapters;
    // The adapters come in the sorted order of their render nodes, so with two cards of one vendor
    // the lower node wins.
    auto first_of = [&](std::uint16_t vendor) -> std::optional<std::pair<std::string, std::uint16_t>> {
        for (const GpuAdapter& a : list)
            if (a.vendor == vendor) return std::pair{a.name, a.vendor};
        return std::nullopt;
    };
    if (attempt == "NVDEC") return first_of(0x10DE);
    if (attempt == "Intel Quick Sync") return first_of(0x8086);
    // These labels do not tell the vendor, so the first adapter stands in for the card.
    if (attempt == "Direct3D 11" || attempt == "GStreamer · Direct3D 11" || attempt == "GStreamer · Direct3D 12") {
        if (list.empty()) return std::nullopt;
        return std::pair{list.front().name, list.front().vendor};
    }
    // Any other label, "processeur" included, has no card to name.
    return std::nullopt;
}

namespace {
std::string numbers(std::string text, bool localized) {
    return localized ? localize_number_text(std::move(text)) : text;
}
} // namespace

// The percentage is relative to one core and summed over the processes, so it can exceed 100: 250
// with 8 cores reads "250 % d'un cœur sur 8 fils".
std::string cpu_load_text(const MonitorSnapshot& snapshot, bool localized) {
    if (!snapshot.ffmpeg_cpu) return "charge inconnue";
    if (snapshot.cores != 0)
        return numbers(fmt::format("{:.0f} % d'un cœur sur {} fils", *snapshot.ffmpeg_cpu, snapshot.cores), localized);
    return numbers(fmt::format("{:.0f} % d'un cœur", *snapshot.ffmpeg_cpu), localized);
}

// The order of the tests decides the answer: a screen that keeps pace comes first, whatever the
// reserve. After that a full reserve points to the display and an empty one to the decoding side.
// With a capacity of 8, a reserve of 5 blames the display (the limit is 4.8) and 2 or less the
// decoding.
std::string bottleneck_text(const DecodeFlow& flow, const MonitorSnapshot& snapshot, bool localized) {
    if (!flow.attempt) return "le décodeur n'a pas encore rendu d'image";
    // At 24 pictures per second, 21.6 shown are enough. An unknown film rate of 0 skips this test,
    // as it would otherwise pass for any shown rate.
    if (flow.film_rate > 0 && flow.shown_rate >= 0.9 * flow.film_rate)
        return "rien ne bride : l'écran reçoit la cadence du film";
    const float cap = float(flow.capacity);
    if (flow.capacity > 0 && flow.reserve >= 0.6f * cap)
        return "l'affichage : la réserve d'images est pleine et l'écran n'en montre pas autant. "
               "Décoder plus vite n'y changerait rien.";
    if (flow.capacity > 0 && flow.reserve <= 0.25f * cap) {
        if (*flow.attempt == "processeur")
            return fmt::format("le décodage, faute d'accélération : aucune carte n'a pris le relais et le processeur "
                               "porte tout ({})",
                               cpu_load_text(snapshot, localized));
        // The processor is blamed from three quarters of all cores upwards: with 8 cores, from 600
        // %.
        if (snapshot.cores > 0 && snapshot.ffmpeg_cpu && *snapshot.ffmpeg_cpu >= snapshot.cores * 0.75 * 100.0)
            return fmt::format("le processeur : les `ffmpeg` prennent {}, l'accélération ne leur retire qu'une partie "
                               "du travail",
                               cpu_load_text(snapshot, localized));
        // Without a load figure, neither the processor nor the card can be singled out.
        if (!snapshot.ffmpeg_cpu) return "le décodage — la charge des `ffmpeg` n'est pas encore relevée";
        return fmt::format("le décodeur de la carte : les `ffmpeg` ne prennent que {}, et les images manquent quand "
                           "même.{}",
                           cpu_load_text(snapshot, localized),
                           flow.streams_on >= 2 ? " Deux pistes se partagent un seul décodeur matériel : aucun fil de "
                                                  "plus ne le dédouble."
                                                : "");
    }
    // Reached with a reserve between the two limits, and also when the capacity is 0, since both
    // reserve tests are then skipped.
    return numbers(fmt::format("ni l'un ni l'autre franchement : la réserve tient à {:.1f} sur {}, les deux bouts "
                               "de la chaîne sont au plus juste",
                               flow.reserve, flow.capacity),
                   localized);
}

// ---- /proc --------------------------------------------------------------------------

std::string own_process_name() {
    // The kernel cuts this name to 15 characters. Taking it from the same kind of file that
    // processes_named compares against guarantees that the two agree.
    if (auto comm = read_small_file("/proc/self/comm")) return trimmed(*comm);
    return "vornviewer";
}

std::optional<std::uint64_t> parse_stat_cpu_ticks(std::string_view stat) {
    // The process name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so counting fields is reliable only after the last one.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::istringstream in{std::string(stat.substr(close + 1))};
    // After the name: state (field 3) … utime (14), stime (15).
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        if (!(in >> field)) return std::nullopt;
        if (i < 14) continue;
        std::uint64_t v = 0;
        const auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
        // The whole field has to be a number; a partly numeric one voids the result instead of
        // giving a wrong total. With utime 150 and stime 50 the function returns 200 ticks.
        if (ec != std::errc{} || p != field.data() + field.size()) return std::nullopt;
        (i == 14 ? utime : stime) = v;
    }
    return utime + stime;
}

// Takes the resident memory from a line such as "VmRSS: 2048 kB", here 2048. Kernel threads have
// no such line and give nullopt.
std::optional<std::uint64_t> parse_status_rss_kib(std::string_view status) {
    std::istringstream in{std::string(status)};
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        std::istringstream f(line.substr(6));
        std::uint64_t kib = 0;
        if (f >> kib) return kib;
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> processes_named(const fs::path& proc_root, std::string_view name) {
    std::vector<std::uint32_t> out;
    std::error_code ec;
    // The error code overload keeps a failure from throwing: the walk stops and the processes
    // found so far are returned.
    for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        std::uint32_t pid = 0;
        const auto [p, e] = std::from_chars(leaf.data(), leaf.data() + leaf.size(), pid);
        // Only names made up entirely of digits are processes; "self" or "meminfo" fail here.
        if (e != std::errc{} || p != leaf.data() + leaf.size()) continue;
        // A process may end between the listing and this read; its file is then gone and it is
        // left out.
        const auto comm = read_small_file(it->path() / "comm");
        if (comm && trimmed(*comm) == name) out.push_back(pid);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::pair<std::size_t, double> process_count_and_memory(const fs::path& proc_root, std::string_view name) {
    std::size_t count = 0;
    double mib = 0;
    for (const std::uint32_t pid : processes_named(proc_root, name)) {
        const auto status = read_small_file(proc_root / std::to_string(pid) / "status");
        if (!status) continue;  // ended since the listing
        // Counted even if its memory cannot be read, so the count can include processes that add
        // nothing to the sum. One with 2048 KiB adds 2.0.
        ++count;
        if (const auto kib = parse_status_rss_kib(*status)) mib += double(*kib) / 1024.0;
    }
    return {count, mib};
}

std::pair<std::size_t, double> process_count_and_memory(std::string_view name) {
    return process_count_and_memory("/proc", name);
}

std::optional<double> process_cpu_seconds(const fs::path& proc_root, std::string_view name, double ticks_per_second) {
    // Written as a negation so that NaN is refused as well, along with the -1 sysconf returns on
    // failure.
    if (!(ticks_per_second > 0)) return std::nullopt;
    // Stays empty when no process could be read, which differs from a total of 0 seconds. At 100
    // ticks per second, 200 ticks add 2.0.
    std::optional<double> total;
    for (const std::uint32_t pid : processes_named(proc_root, name)) {
        const auto stat = read_small_file(proc_root / std::to_string(pid) / "stat");
        if (!stat) continue;
        const auto ticks = parse_stat_cpu_ticks(*stat);
        if (!ticks) continue;
        total = total.value_or(0.0) + double(*ticks) / ticks_per_second;
    }
    return total;
}

// Compares the total with the one remembered under the same name: from 10 s to 12.5 s of processor
// time over 5 s of clock time is 50 %.
std::optional<double> cpu_share(CpuSamples& samples, const std::string& name, std::optional<double> total,
                                Clock::time_point now) {
    // The remembered sample stays as it is, so the next valid total is compared over the longer
    // gap.
    if (!total) return std::nullopt;
    std::optional<double> share;
    if (const auto it = samples.find(name); it != samples.end()) {
        const double elapsed = std::chrono::duration<double>(now - it->second.second).count();
        // The total drops when a process ends and takes its time with it, and a negative share
        // would mean nothing. The minimum gap keeps a tiny divisor from blowing up the result.
        if (elapsed > 0.05 && *total >= it->second.first) share = 100.0 * (*total - it->second.first) / elapsed;
    }
    // Stored even when no share came out, so a drop in the total only costs one reading.
    samples[name] = {*total, now};
    return share;
}

std::optional<double> process_cpu_time(CpuSamples& samples, const std::string& name) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return cpu_share(samples, name, process_cpu_seconds("/proc", name, double(ticks)), Clock::now());
}

// ---- graphics card ------------------------------------------------------------------

std::optional<double> parse_gpu_decode(std::string_view out) {
    // Expects one line per card and adds them up: "35" and "10" give 45. If no line holds a
    // number, the result is empty and not 0.
    std::istringstream in{std::string(out)};
    std::string line;
    std::optional<double> sum;
    while (std::getline(in, line)) {
        const std::string v = trimmed(line);
        if (v.empty()) continue;
        double d = 0;
        const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        // The finite test is needed because from_chars also accepts "inf" and "nan", which would
        // spoil the sum.
        if (ec != std::errc{} || p != v.data() + v.size() || !std::isfinite(d)) continue;  // "[N/A]"
        sum = sum.value_or(0.0) + d;
    }
    return sum;
}

std::vector<GpuAdapter> probe_drm_adapters(const fs::path& drm_root) {
    std::vector<fs::path> nodes;
    std::error_code ec;
    for (fs::directory_iterator it(drm_root, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("renderD", 0) == 0) nodes.push_back(it->path());
    // Directory order is not defined; sorting gives a stable list, on which adapter_for_attempt
    // relies when it takes the first match.
    std::sort(nodes.begin(), nodes.end());
    std::vector<GpuAdapter> out;
    for (const fs::path& node : nodes) {
        const fs::path dev = node / "device";
        const auto vendor_text = read_small_file(dev / "vendor");
        if (!vendor_text) continue;
        std::string v = trimmed(*vendor_text);
        // from_chars does not accept a 0x prefix even in base 16, so it is removed first.
        if (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0) v.erase(0, 2);
        unsigned vendor = 0;
        const auto [p, e] = std::from_chars(v.data(), v.data() + v.size(), vendor, 16);
        // Values above 0xFFFF are refused because the cast to 16 bits below would cut them down to
        // some other vendor.
        if (e != std::errc{} || p != v.data() + v.size() || vendor > 0xFFFF) continue;
        std::string name;
        std::error_code lec;
        // Both links are read for their last component: the driver's name, then the device's bus
        // address. A driver "i915" at 0000:00:02.0 gives "i915 0000:00:02.0", which tells two
        // cards with the same driver apart.
        const fs::path driver = fs::read_symlink(dev / "driver", lec);
        if (!lec) name = driver.filename().string();
        const fs::path address = fs::read_symlink(dev, lec);
        if (!lec) name += (name.empty() ? "" : " ") + address.filename().string();
        // If neither link can be read, the node's own name is used, so an adapter always has
        // something to display.
        if (name.empty()) name = node.filename().string();
        out.push_back(GpuAdapter{name, std::uint16_t(vendor)});
    }
    return out;
}

} // namespace vorn::video
