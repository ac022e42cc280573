#pragma once
// Where the ffmpeg executable is, which video engine and which ffmpeg
// acceleration the process uses, and the processor architectures that decide
// whether ffmpeg runs natively. The location is searched once per process.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/docs/prefs_doc.h"

namespace vorn::video {

using OptPath = std::optional<std::filesystem::path>;

// What the search looks at: the running executable's folder and the
// environment, passed in so that a test can build a fake tree.
struct FfmpegSearch {
    OptPath exe_dir;
    std::function<std::optional<std::string>(const char* name)> env;
    std::string arch;  // the vendor copy's folder name, the build's architecture
};
// The running process's executable folder, environment and architecture.
FfmpegSearch process_ffmpeg_search();

// First hit wins; a candidate counts only as a file (links followed, never a
// folder): VORN_FFMPEG, TESK_FFMPEG (the user's own choice), then beside
// the executable "ffmpeg/ffmpeg", "ffmpeg/bin/ffmpeg", "ffmpeg"; then
// "vendor/ffmpeg/{arch}/ffmpeg" and "vendor/ffmpeg/ffmpeg" in the executable's
// folder and up to three folders above; then "ffmpeg" in each PATH folder.
// Every candidate must be owned safely (platform::owned_safely), the user's
// own choice too: a variable's program that another user can change, or a
// path that names nothing at all (a typo, a removed install), is refused, and
// the search stops there rather than run some other ffmpeg than the one asked
// for (refused_user_ffmpeg says which).
OptPath locate_ffmpeg(const FfmpegSearch& search);

// The program a user variable names that the search refuses.
struct RefusedFfmpeg {
    enum class Why { Unsafe, Missing };
    std::string variable;  // "VORN_FFMPEG" or "TESK_FFMPEG"
    std::filesystem::path path;
    Why why = Why::Unsafe;
};
std::optional<RefusedFfmpeg> refused_user_ffmpeg(const FfmpegSearch& search);
// Why no ffmpeg can be run: the refused program named, else "not found".
Msg no_ffmpeg_message(const std::optional<RefusedFfmpeg>& refused);
// The same for this process's search.
Msg no_ffmpeg_message();

// A file named exactly `name` (case matters) in `folder` or at most depth - 1
// levels below it; a folder's files before its subfolders, in listing order.
OptPath find_file_recursive(const std::filesystem::path& folder, std::string_view name, int depth);

// One search per process, on first use; concurrent first callers wait for it.
class FfmpegLocationCache {
public:
    explicit FfmpegLocationCache(std::function<OptPath()> locate) : locate_(std::move(locate)) {}
    OptPath get();

private:
    std::function<OptPath()> locate_;
    std::once_flag once_;
    OptPath path_;
};
OptPath cached_ffmpeg_location();

// ---- engine choice -----------------------------------------------------------

// VORN_VIDEO set and naming an engine (blanks and case ignored).
bool video_engine_from_env();
// The process-wide engine, decided on first use when nobody set it: GStreamer
// only when VORN_VIDEO lower-cased is exactly "gstreamer" (no trimming).
bool gstreamer_forced_by_env();
// The same decision as an engine.
inline VideoEngine current_video_engine() {
    return gstreamer_forced_by_env() ? VideoEngine::GStreamer : VideoEngine::Ffmpeg;
}
// Pure forms of the two rules above, for a given VORN_VIDEO value.
bool env_names_engine(const std::optional<std::string>& value);
VideoEngine engine_decided_by_env(const std::optional<std::string>& value);

void set_video_engine(VideoEngine engine);
// The start-up rule: the preference unless VORN_VIDEO names an engine.
void init_video_engine_from_prefs(const Prefs& prefs);

// The process-wide ffmpeg acceleration, one byte: 0 auto, 1 graphics card,
// 2 processor; any other value reads as auto.
FfmpegAccel accel_pref();
void set_accel_pref(FfmpegAccel accel);
void set_accel_pref_byte(std::uint8_t value);

// The preference texts the choices are saved as.
const char* video_engine_text(VideoEngine engine);
const char* ffmpeg_accel_text(FfmpegAccel accel);

// Writes the process-wide choices back into the preferences: the engine only
// while VORN_VIDEO names none, the acceleration always. True when a value
// changed and the preferences need saving.
bool mirror_video_choices(Prefs& prefs);
// The two texts a written preferences file always holds: the engine in use
// (the one saved while VORN_VIDEO names an engine) and the acceleration in use.
void fill_video_choices(Prefs& prefs);

// ---- architectures -------------------------------------------------------------

struct ArchReport {
    std::optional<std::string> host;         // the machine, when this process is emulated
    OptPath ffmpeg_path;                     // the cached location
    std::optional<RefusedFfmpeg> refused;    // the user's ffmpeg, when refused (then no path)
    std::string program;                     // this build's architecture
    std::optional<std::string> ffmpeg_arch;  // "x86", "x64", "ARM64", "?"; none when unreadable
};
ArchReport ffmpeg_arch_report();
// The ffmpeg's architecture when it differs from the program's (it then runs
// translated); none when native, missing or unreadable.
std::optional<std::string> ffmpeg_emulation_arch();

} // namespace vorn::video
