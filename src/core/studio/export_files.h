#pragma once
// Where an export writes before it is done: a fresh folder of its own beside
// the output, holding the cut sound and telemetry, the data track and the
// encoded video. The output is replaced only by a finished export, so a
// failure or a cancel never costs the user the file already there, and no
// temporary name can be one of the user's files.
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace vorn::studio {

class ExportWorkDir {
public:
    // The folder beside `output`; an error when it cannot be made.
    static Result<ExportWorkDir> create(const std::filesystem::path& output);
    ExportWorkDir(ExportWorkDir&& other) noexcept;
    ExportWorkDir& operator=(ExportWorkDir&&) = delete;
    ExportWorkDir(const ExportWorkDir&) = delete;
    ~ExportWorkDir();  // the folder and everything left in it go

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path cut_file() const { return dir_ / "donnees.mov"; }
    std::filesystem::path gpmf_file() const { return dir_ / "gpmf.mp4"; }
    // The encoded video, keeping the output's extension for ffmpeg's muxer choice.
    std::filesystem::path video_file() const;
    // Moves the finished video over the output (one rename in one folder).
    Result<void> deliver() const;

private:
    ExportWorkDir(std::filesystem::path dir, std::filesystem::path output)
        : dir_(std::move(dir)), output_(std::move(output)) {}
    std::filesystem::path dir_, output_;
};

} // namespace vorn::studio
