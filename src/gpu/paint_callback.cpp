#include "gpu/paint_callback.h"

#include <GL/gl.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace vorn::gpu {

// One paint's rectangle and body, where its draw-list callback finds them.
struct PaintCallbackData {
    ImVec2 min, max;
    std::function<void()> paint;
    int frame = 0;
    const OffscreenPaintScope::State* scope = nullptr;  // null: ImGui's own frame
};

namespace {

// A draw list keeps only a pointer to its callback's data; the paints live
// here until ImGui has rendered their frame.
std::mutex g_lock;
std::deque<std::unique_ptr<PaintCallbackData>> g_paints;

} // namespace

struct OffscreenPaintScope::State {
    ImVec2 pos, size;
    std::deque<std::unique_ptr<PaintCallbackData>> paints;
    State* outer = nullptr;
};

namespace {

// The innermost off-screen scope of this thread, if any.
thread_local OffscreenPaintScope::State* t_scope = nullptr;

void run_paint(const ImDrawList*, const ImDrawCmd* cmd) {
    const PaintCallbackData& p = *static_cast<const PaintCallbackData*>(cmd->UserCallbackData);
    ImVec2 off, scale(1, 1);
    float fb_h = 0;
    if (p.scope) {
        off = p.scope->pos;
        fb_h = p.scope->size.y;
    } else {
        const ImDrawData* data = ImGui::GetDrawData();
        if (!data) return;
        off = data->DisplayPos;
        scale = data->FramebufferScale;
        fb_h = data->DisplaySize.y * scale.y;
    }
    // Visible part: the rectangle inside the command's clip.
    const float cx0 = std::max(p.min.x, cmd->ClipRect.x), cy0 = std::max(p.min.y, cmd->ClipRect.y);
    const float cx1 = std::min(p.max.x, cmd->ClipRect.z), cy1 = std::min(p.max.y, cmd->ClipRect.w);
    if (cx1 <= cx0 || cy1 <= cy0 || p.max.x <= p.min.x || p.max.y <= p.min.y) return;

    GLint viewport[4] = {}, scissor[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    const GLboolean scissor_on = glIsEnabled(GL_SCISSOR_TEST);
    glViewport(GLint((p.min.x - off.x) * scale.x), GLint(fb_h - (p.max.y - off.y) * scale.y),
               GLsizei((p.max.x - p.min.x) * scale.x), GLsizei((p.max.y - p.min.y) * scale.y));
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint((cx0 - off.x) * scale.x), GLint(fb_h - (cy1 - off.y) * scale.y), GLsizei((cx1 - cx0) * scale.x),
              GLsizei((cy1 - cy0) * scale.y));
    p.paint();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    if (!scissor_on) glDisable(GL_SCISSOR_TEST);
}

} // namespace

OffscreenPaintScope::OffscreenPaintScope(ImVec2 display_pos, ImVec2 display_size) : state_(std::make_unique<State>()) {
    state_->pos = display_pos;
    state_->size = display_size;
    state_->outer = std::exchange(t_scope, state_.get());
}

OffscreenPaintScope::~OffscreenPaintScope() {
    // Scopes end in the reverse order they began on their thread.
    if (t_scope == state_.get()) t_scope = state_->outer;
}

void add_gl_paint(ImDrawList* list, ImVec2 min, ImVec2 max, std::function<void()> paint) {
    if (OffscreenPaintScope::State* scope = t_scope) {
        scope->paints.push_back(
            std::make_unique<PaintCallbackData>(PaintCallbackData{min, max, std::move(paint), 0, scope}));
        list->AddCallback(run_paint, scope->paints.back().get());
        list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        return;
    }
    const int frame = ImGui::GetFrameCount();
    PaintCallbackData* data = nullptr;
    {
        const std::lock_guard guard(g_lock);
        // Paints of frames already rendered are no longer needed (a new ImGui
        // context counts its frames from zero again: anything else is stale).
        std::erase_if(g_paints, [&](const auto& p) { return p->frame != frame && p->frame != frame - 1; });
        g_paints.push_back(
            std::make_unique<PaintCallbackData>(PaintCallbackData{min, max, std::move(paint), frame, nullptr}));
        data = g_paints.back().get();
    }
    list->AddCallback(run_paint, data);
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void add_premultiplied_blend(ImDrawList* list) {
    list->AddCallback([](const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }, nullptr);
}

void add_video360_view(ImDrawList* list, ImVec2 min, ImVec2 max, std::shared_ptr<Video360Gpu> gpu,
                       Video360Callback view) {
    const float w = max.x - min.x, h = max.y - min.y;
    view.aspect = w > 0 ? h / w : 1.0f;
    add_gl_paint(list, min, max, [gpu = std::move(gpu), view] { gpu->draw(view); });
}

} // namespace vorn::gpu
