#pragma once
// Hints about how the program's large buffers should be backed by memory.
// Both are hints only: a system that refuses them leaves the memory working
// as usual. Windows: large pages need a privilege the program does not ask
// for, and pages are committed on first use there too, so both do nothing.
#include <cstddef>

namespace vorn::platform {

// Asks for huge pages (2 MiB here) behind the whole pages of [p, p + bytes):
// on machines where the first write to each fresh 4 KiB page is slow, a large
// sample buffer then faults in a few large pages instead of thousands of
// small ones. Ranges under one huge page are left alone. Linux:
// madvise(MADV_HUGEPAGE).
void advise_huge_pages(void* p, std::size_t bytes);

// Maps the whole pages of [p, p + bytes) for writing in one call rather than
// by one page fault per page. Linux 5.14+: madvise(MADV_POPULATE_WRITE);
// older kernels refuse it and the pages fault in as usual.
void prefault_for_write(void* p, std::size_t bytes);

// The machine's physical memory in bytes; 0 when the system does not say.
// Linux: sysconf(_SC_PHYS_PAGES) × page size.
std::size_t physical_memory_bytes();

} // namespace vorn::platform
