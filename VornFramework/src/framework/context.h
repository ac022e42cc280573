#pragma once
// Per-context memory of the framework: a small typed store keyed by ImGui
// identifiers (what a widget remembers between frames), released with the
// context. Holds nothing a test or a window cannot rebuild.
#include <imgui.h>

#include <any>
#include <unordered_map>

namespace vorn::ui {

struct ContextData;

// The framework's data for the current ImGui context, created on first use.
ContextData& context_data();

// Temporary memory of one widget, keyed by its identifier. A value of another
// type under the same key reads as absent.
std::unordered_map<ImGuiID, std::any>& temp_memory();

template <class T>
T* temp_get(ImGuiID id) {
    auto& m = temp_memory();
    auto it = m.find(id);
    return it == m.end() ? nullptr : std::any_cast<T>(&it->second);
}

template <class T>
T& temp_set(ImGuiID id, T value) {
    auto& slot = temp_memory()[id];
    slot = std::move(value);
    return *std::any_cast<T>(&slot);
}

inline void temp_remove(ImGuiID id) { temp_memory().erase(id); }

} // namespace vorn::ui
