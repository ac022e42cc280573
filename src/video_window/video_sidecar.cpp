#include "video_window/video_sidecar.h"

#include "core/io/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_schema.h"

namespace vorn {

std::filesystem::path video_sidecar_path(const std::filesystem::path& video) {
    std::filesystem::path out = video;
    out.replace_filename(video.filename().native() + ".vornviewer.json");
    return out;
}

std::optional<Angles> read_video_sidecar(const std::filesystem::path& video) {
    auto text = read_file_text(video_sidecar_path(video));
    // The whole file must be text, keys the reader skips included.
    if (!text || !json::valid_utf8(*text)) return std::nullopt;
    auto angles = json::from_text<Angles>(*text);
    if (!angles || angles.value().vues.empty()) return std::nullopt;
    return std::move(angles).value();
}

Result<void> write_video_sidecar(const std::filesystem::path& video, const Angles& angles) {
    return write_file_atomic(video_sidecar_path(video), angles_to_text(angles));
}

} // namespace vorn
