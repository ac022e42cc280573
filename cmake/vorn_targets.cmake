# Each source folder is one static library whose sources are every .cpp in it
# (subfolders included), so adding a module needs no edit here.
function(vorn_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
endfunction()

# ImGui lives in one static library from Debian; its GLFW and OpenGL 3
# backends ship as sources and are compiled here, once, for the UI targets.
set(VORN_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends)
