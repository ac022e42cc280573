#pragma once
// The program's renderer of export frames: the studio renderer, drawing on a
// hidden window's GL context that the main thread makes, lends to the export
// thread and destroys once the export has finished.
#include <memory>

#include "base/result.h"
#include "framework/hidden_gl_context.h"
#include "studio/studio_export.h"

namespace vorn::studio {

// Main thread, when the export starts.
Result<std::shared_ptr<ui::HiddenGlContext>> make_export_gl_context();

// Main thread, when the export starts. The factory of the export job: on
// the export thread it makes `gl` current and the renderer on it; the
// renderer, when dropped, frees its GL objects and releases the context. Keep `gl` on the main thread until the export's
// final message, and destroy it there.
ExportRendererFactory gl_export_renderer_factory(std::shared_ptr<ui::HiddenGlContext> gl);

} // namespace vorn::studio
