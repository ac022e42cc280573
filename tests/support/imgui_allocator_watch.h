#pragma once
// ImGui's allocator, counting the calls made from threads other than the one
// that set the watch: the interface thread updates ImGui's allocation counter
// every frame, so any call from another thread (the studio export's) is a
// data race. The allocator in force before comes back when the watch ends.
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace vorn::test {

class ImGuiAllocatorWatch {
public:
    ImGuiAllocatorWatch() {
        ImGui::GetAllocatorFunctions(&alloc_, &release_, &user_);
        owner_ = std::this_thread::get_id();
        off_thread_ = 0;
        ImGui::SetAllocatorFunctions(
            [](std::size_t n, void*) {
                if (std::this_thread::get_id() != owner_) ++off_thread_;
                return std::malloc(n);
            },
            [](void* p, void*) {
                if (p && std::this_thread::get_id() != owner_) ++off_thread_;
                std::free(p);
            });
    }
    ~ImGuiAllocatorWatch() { ImGui::SetAllocatorFunctions(alloc_, release_, user_); }
    ImGuiAllocatorWatch(const ImGuiAllocatorWatch&) = delete;
    ImGuiAllocatorWatch& operator=(const ImGuiAllocatorWatch&) = delete;

    // Allocations and frees through ImGui off the watching thread so far.
    int off_thread() const { return off_thread_.load(); }

private:
    static inline std::atomic<int> off_thread_{0};
    static inline std::thread::id owner_;
    ImGuiMemAllocFunc alloc_ = nullptr;
    ImGuiMemFreeFunc release_ = nullptr;
    void* user_ = nullptr;
};

} // namespace vorn::test
