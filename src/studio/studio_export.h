#pragma once
// The studio export: the session's video with the studio layout drawn over
// every frame, encoded by ffmpeg into a new MP4 that keeps the sound, the
// camera's telemetry plus the chosen channels, and the timecode and date
// moved to the exported range. It runs on a thread of its own, reports
// progress over a channel and can be cancelled between frames.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/dataset.h"
#include "core/docs/studio_doc.h"
#include "core/studio/export_plan.h"
#include "core/studio/studio_state.h"
#include "studio/studio_renderer.h"
#include "tesk-proj/eac.h"

namespace vorn::studio {

// What draws the export's frames. The program's is the GL renderer on the
// export's own context; tests hand in one of their own.
class ExportFrameRenderer {
public:
    virtual ~ExportFrameRenderer() = default;
    // width × height × 4 bytes, RGBA, rows top to bottom.
    // The renderer's own buffer, valid until its next frame.
    virtual const std::vector<std::uint8_t>& render_frame(const MiseEnPage& layout, const StudioVideoInput& video,
                                                          double data_time, const Dataset* recording,
                                                          const StudioOverlayInputs& overlay) = 0;
    // The same frame as yuv420p (`rgba_to_yuv420p_into`'s layout and colours)
    // when the renderer converts it itself, faster than the export could;
    // null when it draws RGBA only, and the export converts.
    virtual const std::vector<std::uint8_t>* render_frame_yuv420p(const MiseEnPage&, const StudioVideoInput&, double,
                                                                  const Dataset*, const StudioOverlayInputs&) {
        return nullptr;
    }
};
// Made on the export thread once the decoders run, for the output size.
using ExportRendererFactory =
    std::function<Result<std::unique_ptr<ExportFrameRenderer>>(std::uint32_t width, std::uint32_t height)>;

// Everything an export needs, captured on the UI thread and owned by the
// export thread.
struct StudioExportJob {
    std::filesystem::path video_path;
    std::optional<double> video_utc_start;  // s since 1970
    double video_offset_s = 0;              // video time = data time + offset
    tesk::proj::Quat view_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<const Dataset> recording;  // a copy of the loaded recording
    std::filesystem::path ffmpeg_path;
    std::filesystem::path output_path;
    MiseEnPage layout;
    StudioOverlayInputs overlay_inputs;
    double range_start = 0;  // video seconds
    double range_end = std::numeric_limits<double>::max();
    ReglagesExport settings;
    std::vector<std::string> gpmf_channels;
    ExportRendererFactory renderer;
    // Where a graphics-card encoder would be opened (VA-API).
    std::string vaapi_device = "/dev/dri/renderD128";
};

struct ExportProgress {
    std::uint64_t done = 0, total = 0;
};
// A finished export: the file written and the encoder that wrote it.
struct ExportDone {
    std::filesystem::path path;
    std::string encoder;           // ffmpeg's name ("libx264", "h264_vaapi", …)
    bool card_unavailable = false;  // the graphics card was asked for, the processor encoded
};
struct ExportFinished {
    Result<ExportDone> result;
};
using StudioExportMessage = std::variant<ExportProgress, ExportFinished>;

// `rgba_to_yuv420p_into` in 16-bit fixed point, for even sizes (RGBA rows
// top first): the same bytes but where the exact value lies within 1/100 of
// a half, fast enough to run beside the drawing of the next frame.
void export_yuv420p_into(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& out);

// The studio's status line once an export has ended: "Exporté : <path>",
// naming the processor when it encoded in place of the graphics card asked
// for; else the export's error, marked as one.
StudioState::ExportStatus export_final_status(const Result<ExportDone>& result);

// "Lancement de ffmpeg impossible : …" with the start error's own text.
Msg ffmpeg_launch_error(const Msg& error);

// The whole export; sends progress itself, never the final message. The
// output is replaced only when everything succeeded.
Result<ExportDone> run_studio_export(StudioExportJob& job, Sender<StudioExportMessage>& progress,
                                     const std::atomic<bool>& cancel);

// The thread body: the export, then the final message (a receiver already
// gone is no error). The renderer and everything else of the job are
// released before the final message, so its receiver may free what the
// renderer used (the GL context) as soon as the message arrives.
void studio_export_thread(StudioExportJob job, Sender<StudioExportMessage> progress,
                          std::shared_ptr<const std::atomic<bool>> cancel);

// The graphics-card encoder the ffmpeg at `ffmpeg` offers and can open for
// `codec`, tried on one frame: VA-API, then NVENC; none when neither works.
std::optional<VideoEncoder> find_card_encoder(const std::filesystem::path& ffmpeg, Codec codec,
                                              const std::string& vaapi_device);

} // namespace vorn::studio
