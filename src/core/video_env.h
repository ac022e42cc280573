#pragma once
// Start-up hooks of the video engine, called before anything else runs: the
// GStreamer environment for plug-ins shipped beside the executable, and the
// video self-test requested through VORN_ESSAI_VIDEO.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// "gstreamer/plugins" in the executable's folder, when it is a folder.
std::optional<std::filesystem::path> gst_plugins_dir_in(const std::optional<std::filesystem::path>& exe_dir);
std::optional<std::filesystem::path> gst_plugins_dir();

// One environment variable to set (value) or remove (none).
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const EnvChange&) const = default;
};
// Nothing without a plug-in folder. With one: GStreamer looks only there, and
// keeps its registry in `registry_dir` (the per-user folder; unset without
// one, so that no shared folder decides which plug-in code is loaded).
std::vector<EnvChange> gst_env_changes(const std::optional<std::filesystem::path>& plugins,
                                       const std::optional<std::filesystem::path>& registry_dir);

// Applies gst_env_changes for this executable. Runs before any other thread.
void configure_gstreamer_env();

// The elements the self-test looks for, in report order.
const std::vector<std::string>& self_test_elements();

// `label` padded with spaces to `width` characters (not bytes).
std::string pad_label(std::string_view label, std::size_t width);

struct SelfTestReport {
    std::string text;  // French, one line break after each line
    int status = 1;    // 0 when an attempt gave a picture
};
// Decodes `path` with each GStreamer kind and describes what happened.
SelfTestReport video_self_test_report(const std::string& path, std::uint32_t build);

// The report printed and written (through a temporary file and a rename) to
// "VornViewer-essai-video.txt" in the per-user folder; the exit status.
int run_video_self_test(const std::string& path, std::uint32_t build);

} // namespace vorn
