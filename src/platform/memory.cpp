#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vorn::platform {
namespace {

// Only the pages that lie wholly inside the range are advised: the pages at
// either end may hold other allocations, which must keep their own setting.
void advise_inner_pages(void* p, std::size_t bytes, int advice) {
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (p && b > a) (void)::madvise(reinterpret_cast<void*>(a), b - a, advice);
}

} // namespace

void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    // A range smaller than one huge page cannot hold one: leave its mapping
    // as it is rather than split it for nothing.
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (bytes < kHugePage) return;
    advise_inner_pages(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void prefault_for_write(void* p, std::size_t bytes) {
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14; older headers lack the name
    advise_inner_pages(p, bytes, kPopulateWrite);
}

std::size_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    return std::size_t(pages) * std::size_t(page);
}

} // namespace vorn::platform
