/*
 * Points GStreamer at the plug-ins shipped beside the executable, and tests decoding on a given
 * file. configure_gstreamer_env finds the folder, gets the list of changes from gst_env_changes
 * and applies it; it has to run before GStreamer starts, which is when the variables are read. For
 * the test, run_video_self_test has video_self_test_report start GStreamer, look for missing
 * elements and run self_test_attempt once per decoding kind. It then saves and prints the text,
 * and gives the exit status.
 */
#include "core/video_env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/io/atomic_file.h"
#include "core/video/video_gst.h"
#include "platform/arch.h"
#include "platform/paths.h"

namespace vorn {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLabelWidth = 26;
// The time-out message in self_test_attempt spells out the 20 seconds, so the two change together.
constexpr auto kPictureLimit = std::chrono::seconds(20);

// One decoding attempt of the self-test: its result text; `pictured` set when
// a picture came.
std::string self_test_attempt(const std::string& path, video::GstKind kind, bool& pictured) {
    using Clock = std::chrono::steady_clock;
    // Started before the pipeline is built, so the reported time includes building it.
    const auto t0 = Clock::now();
    auto decoder = video::build_gst_pipeline(path, 0, kind, std::nullopt, 4, 1.0);
    if (!decoder) return "échec — " + decoder.error().fr;
    // Polls every 5 ms instead of blocking, so that the limit holds even when the decoder delivers
    // nothing. A waiting picture is taken before the limit is checked.
    for (;;) {
        video::DecodedFrame f;
        const RecvStatus s = decoder->frames.try_recv(f);
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s == RecvStatus::Value) {
            pictured = true;
            return fmt::format("image {}×{} à {:.3f} s, en {:.2f} s", f.width, f.height, f.time_s, elapsed);
        }
        // The channel can close without an error, and then the attempt simply had no picture.
        if (s == RecvStatus::Disconnected) {
            const auto error = decoder->first_error();
            return error ? "échec — " + error->fr : "aucune image";
        }
        if (Clock::now() - t0 > kPictureLimit) return "aucune image en 20 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::optional<fs::path> gst_plugins_dir_in(const std::optional<fs::path>& exe_dir) {
    if (!exe_dir) return std::nullopt;
    const fs::path dir = *exe_dir / "gstreamer" / "plugins";
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

std::optional<fs::path> gst_plugins_dir() { return gst_plugins_dir_in(platform::executable_dir()); }

std::vector<EnvChange> gst_env_changes(const std::optional<fs::path>& plugins, const std::optional<fs::path>& registry_dir) {
    if (!plugins) return {};
    // The system path replaces GStreamer's default folder. The two other variables are removed
    // because GStreamer would search their folders as well.
    std::vector<EnvChange> changes{{"GST_PLUGIN_SYSTEM_PATH_1_0", plugins->string()},
                                   {"GST_PLUGIN_PATH_1_0", std::nullopt},
                                   {"GST_PLUGIN_PATH", std::nullopt}};
    // The architecture in the name keeps builds for different processors from sharing one registry
    // of plug-ins.
    if (registry_dir)
        changes.push_back({"GST_REGISTRY_1_0",
                           (*registry_dir / fmt::format("gstreamer-registry-{}.bin", platform::gnu_arch())).string()});
    // Makes GStreamer scan plug-ins inside this process instead of starting its helper program.
    changes.push_back({"GST_REGISTRY_FORK", "no"});
    return changes;
}

void configure_gstreamer_env() {
    const auto plugins = gst_plugins_dir();
    if (!plugins) return;
    auto registry = platform::program_data_dir();
    // If the folder cannot be made private it is dropped, and the list then holds no registry
    // change.
    if (registry && !platform::make_private_dir(*registry)) registry.reset();
    // Values already in the environment are overwritten. Changing the environment while another
    // thread reads it is undefined, hence the need to run first.
    for (const auto& c : gst_env_changes(plugins, registry)) {
        if (c.value)
            ::setenv(c.name.c_str(), c.value->c_str(), 1);
        else
            ::unsetenv(c.name.c_str());
    }
}

const std::vector<std::string>& self_test_elements() {
    // The graphics-card decoding of the two hardware kinds is GStreamer's VA
    // here: its H.265 decoder and its scaler stand for the Direct3D elements.
    static const std::vector<std::string> names{
        "qtdemux",    "h264parse",         "h265parse", "vah265dec",  "vapostproc",
        "avdec_h265", "videoconvertscale", "appsink",   "aacparse",   "avdec_aac",
        "audioconvert", "audioresample",   "autoaudiosink"};
    return names;
}

std::string pad_label(std::string_view label, std::size_t width) {
    std::size_t chars = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
    // counts as one character. A label already wide enough comes back unchanged.
    for (const char c : label) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    std::string out(label);
    if (chars < width) out.append(width - chars, ' ');
    return out;
}

SelfTestReport video_self_test_report(const std::string& path, std::uint32_t build) {
    SelfTestReport r;
    std::string& t = r.text;
    t += fmt::format("VornViewer v{:04} — essai GStreamer ({})\n", build, platform::gnu_arch());
    t += fmt::format("fichier  : {}\n", path);
    const auto plugins = gst_plugins_dir();
    t += fmt::format("greffons : {}\n", plugins ? "embarqués, " + plugins->string() : "ceux du GStreamer installé");
    // Without GStreamer neither the version nor the elements can be asked for, so the report ends
    // here with its initial status of 1.
    if (auto started = video::ensure_gstreamer_started(); !started) {
        t += fmt::format("échec du démarrage : {}\n", started.error().fr);
        return r;
    }
    t += fmt::format("version  : {}\n", video::gstreamer_version());
    // Missing elements are only reported: the attempts still run, and the status depends on
    // pictures alone.
    const auto missing = video::missing_gst_elements(self_test_elements());
    t += fmt::format("éléments : {}\n", missing.empty() ? "tous présents" : fmt::format("absents : {}", fmt::join(missing, ", ")));
    // Shared by the attempts, which set it but never clear it: one picture from one kind is enough
    // for status 0, and the remaining kinds are still tried.
    bool pictured = false;
    for (const auto attempt : {video::DecodeAttempt::GstD3d11, video::DecodeAttempt::GstD3d12,
                               video::DecodeAttempt::GstProcesseur}) {
        const std::string result = self_test_attempt(path, video::GstKind(attempt), pictured);
        t += pad_label(video::decode_attempt_label(attempt), kLabelWidth) + " " + result + "\n";
    }
    r.status = pictured ? 0 : 1;
    return r;
}

int run_video_self_test(const std::string& path, std::uint32_t build) {
    const SelfTestReport report = video_self_test_report(path, build);
    // Beside the user's other files, never in a shared temporary folder.
    if (auto dir = platform::program_data_dir(); dir && platform::make_private_dir(*dir))
        (void)write_file_atomic(*dir / "VornViewer-essai-video.txt", report.text);
    // Printed whether or not the file could be written, since that result is ignored on purpose.
    std::fwrite(report.text.data(), 1, report.text.size(), stdout);
    std::fflush(stdout);
    // The attempts' pullers end within a pull timeout: let them, so that the
    // process does not exit under a running GStreamer thread.
    for (int i = 0; i < 100 && video::gst_puller_threads_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above is bounded to 100 × 10 ms, about one second, so a stuck thread cannot hold up
    // the exit for ever.
    return report.status;
}

} // namespace vorn
