// Mesa unloads its driver when the last GL context goes; what the driver kept
// until then is reported by LeakSanitizer from an "unknown module" that no
// suppression can name. Pinning the driver in memory keeps its name on the
// stacks, so tests/gui/lsan.supp can suppress those reports and only those.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepGlDriver {
    KeepGlDriver() {
        for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so", "libLLVM-15.so.1"})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    }
} keep_gl_driver;

} // namespace
