# Each source folder is one static library whose sources are every .cpp in it
# (subfolders included), so adding a module needs no edit here.
function(vorn_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
endfunction()

# ImGui lives in one static library from Debian; its GLFW and OpenGL 3
# backends ship as sources and are compiled here, once, for the UI targets.
set(VORN_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends)

# Precompiled headers: the headers nearly every file of a target includes
# (the standard library, fmt, ImGui, GoogleTest, the application's header)
# are parsed once per target instead of once per file; the test build spends
# most of its time there. VORN_PCH=OFF builds without them.
option(VORN_PCH "Precompile the headers most files include" ON)
set(VORN_PCH_STD <algorithm> <chrono> <cmath> <cstdint> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <string> <string_view> <thread> <unordered_map> <utility> <vector> <fmt/format.h>)
function(vorn_precompile target)
  if(VORN_PCH)
    target_precompile_headers(${target} PRIVATE ${VORN_PCH_STD} ${ARGN})
  endif()
endfunction()
