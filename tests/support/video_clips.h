#pragma once
// Short video and sound clips made for a test by the installed ffmpeg from
// its own generated sources, in a scratch folder removed afterwards.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vorn::test {

struct ScratchDir {
    std::filesystem::path path;
    explicit ScratchDir(const std::string& tag)
        : path(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// ffmpeg with `inputs` (each a lavfi source) and the rest of the arguments;
// the output file, or none when ffmpeg is missing or refuses.
inline std::optional<std::filesystem::path> make_clip(const std::filesystem::path& out,
                                                      const std::vector<std::string>& sources,
                                                      const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    for (const auto& s : sources) argv.insert(argv.end(), {"-f", "lavfi", "-i", s});
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.string());
    auto r = platform::run_capture(argv);
    if (!r || r->exit_code != 0) return std::nullopt;
    return out;
}

// H.264 at width × height, 25 frames/s, for `seconds`.
inline std::optional<std::filesystem::path> make_h264_clip(const std::filesystem::path& out, int width, int height,
                                                           int seconds) {
    return make_clip(out, {"testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25"},
                     {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                      "-g", "25"});
}

} // namespace vorn::test
