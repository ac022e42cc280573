#include "studio/studio_export_gl.h"

#include <utility>

namespace vorn::studio {

namespace {

class GlExportRenderer final : public ExportFrameRenderer {
public:
    GlExportRenderer(std::shared_ptr<ui::HiddenGlContext> gl, std::unique_ptr<StudioRenderer> renderer)
        : gl_(std::move(gl)), renderer_(std::move(renderer)) {}
    ~GlExportRenderer() override {
        renderer_.reset();  // its GL objects go while the context is current
        gl_->release();
    }
    GlExportRenderer(const GlExportRenderer&) = delete;
    GlExportRenderer& operator=(const GlExportRenderer&) = delete;

    const std::vector<std::uint8_t>& render_frame(const MiseEnPage& layout, const StudioVideoInput& video,
                                                  double data_time, const Dataset* recording,
                                                  const StudioOverlayInputs& overlay) override {
        return renderer_->render_frame(layout, video, data_time, recording, overlay);
    }
    const std::vector<std::uint8_t>* render_frame_yuv420p(const MiseEnPage& layout, const StudioVideoInput& video,
                                                          double data_time, const Dataset* recording,
                                                          const StudioOverlayInputs& overlay) override {
        // In software the export's writer converts the RGBA frame, beside
        // the drawing of the next one.
        if (renderer_->software_rasteriser()) return nullptr;
        return renderer_->render_frame_yuv420p(layout, video, data_time, recording, overlay);
    }

private:
    std::shared_ptr<ui::HiddenGlContext> gl_;
    std::unique_ptr<StudioRenderer> renderer_;
};

} // namespace

Result<std::shared_ptr<ui::HiddenGlContext>> make_export_gl_context() {
    auto gl = ui::HiddenGlContext::create();
    if (!gl) return gl.error();
    return std::make_shared<ui::HiddenGlContext>(std::move(gl.value()));
}

ExportRendererFactory gl_export_renderer_factory(std::shared_ptr<ui::HiddenGlContext> gl) {
    // The type's bytes are taken here, on the UI thread: the export thread
    // must not call into ImGui, whose built-in font some builds fall back on.
    auto faces = std::make_shared<const ui::FaceBytes>(ui::text_face_bytes(ui::FontFamily::Proportional));
    return [gl = std::move(gl), faces = std::move(faces)](
               std::uint32_t width, std::uint32_t height) -> Result<std::unique_ptr<ExportFrameRenderer>> {
        gl->make_current();
        auto renderer = StudioRenderer::create(width, height, *faces);
        if (!renderer) {
            gl->release();
            return renderer.error();
        }
        return std::unique_ptr<ExportFrameRenderer>(std::make_unique<GlExportRenderer>(gl, std::move(renderer.value())));
    };
}

} // namespace vorn::studio
