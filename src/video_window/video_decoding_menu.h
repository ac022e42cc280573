#pragma once
// The menu under the decoding badge of a video view's transport bar: the
// video engine, the decoding detail of the window and of compared laps, which
// graphics adapter decodes, a warning when a side of the decoding runs under
// emulation, and "Copier le relevé", a plain-text diagnosis of playback for a
// support message. The menu changes only copies; the bar applies them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "core/video/ffmpeg_locate.h"
#include "core/video/video_monitor.h"
#include "video_window/video_window.h"

namespace vorn {

// A side of the decoding that runs translated from another architecture.
struct EmulationNotice {
    enum Kind : std::uint8_t { ProgramEmulated, FfmpegEmulated } kind = ProgramEmulated;
    std::string arch;  // the machine's (program emulated) or the ffmpeg's
};
// The program's own emulation first, else the ffmpeg's.
std::optional<EmulationNotice> emulation_notice(const std::optional<std::string>& host_arch,
                                                const std::optional<std::string>& ffmpeg_arch);

// "NVIDIA", "AMD", "Intel", "Qualcomm", "ARM", "logiciel" or "carte inconnue",
// the same in both languages.
const char* adapter_vendor_name(std::uint16_t vendor);
// "{index}: {name} ({vendor name})", indices from `first`.
std::vector<std::string> adapter_labels(const std::vector<video::GpuAdapter>& adapters, std::size_t first);
// "{fov}° de champ sur {w}×{h} px" per view.
std::vector<std::string> format_labels(const std::vector<VideoView>& views);

// What the report reads beyond the window; the process's own by default.
struct ReportEnv {
    int build_number = 0;
    video::ArchReport arch;
    video::MonitorSnapshot snapshot;
    // Number of processes of a name and their memory in MiB; runs only while
    // the report is built.
    std::function<std::pair<std::size_t, double>(std::string_view)> count_and_memory;
    std::string ffmpeg_process = "ffmpeg";
    std::string own_process;
    Instant now;
};
ReportEnv default_report_env(int build_number);

// The report copied by "Copier le relevé": French whatever the language,
// numbers with a full stop, one line per entry (line breaks inside a value
// become blanks), each ended by a line feed.
std::string decoding_report(const VideoWindow& w, const ReportEnv& env);

// One radio row of a menu as drawn, for the developer tool and the tests.
struct MenuRow {
    std::string label;
    bool enabled = true;
    bool selected = false;
};

// What the decoding menu works on for one drawing.
struct DecodingMenuContext {
    VideoEngine engine = VideoEngine::Ffmpeg;  // copy of the process-wide choice
    std::optional<std::pair<std::string, std::uint16_t>> adapter;
    VideoQuality quality = VideoQuality::Auto;
    LaneDetail lane_detail = LaneDetail::Auto;
    const VideoWindow* window = nullptr;
    std::optional<EmulationNotice> emulation;
    // Builds the report when "Copier le relevé" is clicked.
    std::function<std::string()> report;
    std::function<void(const std::string&)> set_clipboard;
    std::vector<MenuRow>* rows = nullptr;  // when set, each radio row drawn is listed
    std::optional<ImVec2>* copy_at = nullptr;  // when set, the centre of "Copier le relevé"
};

// The menu's contents, inside an open popup or menu. A copy of the report
// goes to the clipboard and closes the popup.
void video_decoding_menu_ui(DecodingMenuContext& ctx);

// The badge's text: "{vendor} · {attempt} · {cap} px{skipped}{emulated}", or
// "{cap} px{skipped}{emulated}" without a working attempt.
std::string decoding_badge_text(const std::optional<std::string>& attempt, const video::MonitorSnapshot& snapshot,
                                std::uint32_t decode_cap, std::optional<std::uint64_t> skipped, bool emulated);

} // namespace vorn
