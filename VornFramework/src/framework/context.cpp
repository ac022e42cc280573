/*
 * Keeps one ContextData per ImGui context in a map shared by the whole process: the first request
 * in a context creates its entry, later ones find it, and the context's shutdown erases it.
 */
#include "framework/context.h"

#include <imgui_internal.h>

#include <map>
#include <memory>

#include "framework/context_data.h"

namespace vorn::ui {
namespace {

std::map<ImGuiContext*, std::unique_ptr<ContextData>>& all_data() {
    static std::map<ImGuiContext*, std::unique_ptr<ContextData>> m;
    return m;
}

void forget_context(ImGuiContext* ctx, ImGuiContextHook*) { all_data().erase(ctx); }

} // namespace

ContextData& context_data() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    IM_ASSERT(ctx && "the framework needs a current ImGui context");
    auto& m = all_data();
    auto it = m.find(ctx);
    if (it != m.end()) return *it->second;
    // Released with the context, so a new context at the same address starts clean.
    ImGuiContextHook hook;
    // Reached only when the entry is missing, so a context gets one hook, not one per call.
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = forget_context;
    ImGui::AddContextHook(ctx, &hook);
    return *m.emplace(ctx, std::make_unique<ContextData>()).first->second;
}

std::unordered_map<ImGuiID, std::any>& temp_memory() { return context_data().temp; }

} // namespace vorn::ui
