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

# Compiles a target in batches of `size` files (a unity build). CMake's own
# unity build names each source in its batch file by absolute path, so a clone
# in another folder writes other batch files and misses the compiler cache.
# These batch files name their sources relative to themselves: with ccache's
# base folder set to the clone, a second clone compiles to the same hashes.
# Like CMake's, it leaves out files with their own compile settings, and it
# leaves generated files alone too (their rule and dependencies stay theirs).
function(vorn_unity_batches target size)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  get_target_property(bin_dir ${target} BINARY_DIR)
  set(batch_dir ${bin_dir}/CMakeFiles/${target}.dir/Batches)
  set(members)
  foreach(src ${srcs})
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${src_dir})
    string(FIND "${abs}" "${PROJECT_SOURCE_DIR}/" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    set(own_settings FALSE)
    foreach(prop GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                 OBJECT_DEPENDS SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY)
      get_source_file_property(value ${abs} TARGET_DIRECTORY ${target} ${prop})
      if(value)
        set(own_settings TRUE)
      endif()
    endforeach()
    if(NOT own_settings)
      list(APPEND members ${abs})
    endif()
  endforeach()
  set(batches)
  set(chunk)
  list(LENGTH members count)
  foreach(abs ${members})
    list(APPEND chunk ${abs})
    list(LENGTH chunk taken)
    math(EXPR count "${count} - 1")
    if(taken EQUAL size OR count EQUAL 0)
      list(LENGTH batches batch)
      set(file ${batch_dir}/batch_${batch}.cxx)
      set(content "/* one batch of ${target}, written by vorn_unity_batches */\n")
      foreach(member ${chunk})
        file(RELATIVE_PATH rel ${batch_dir} ${member})
        string(APPEND content "#include \"${rel}\"\n")
      endforeach()
      # Written here, when CMake runs, and only when it changes: a file
      # written by file(GENERATE) counts as a build output, so `ninja clean`
      # would delete it and nothing would write it again.
      set(written "")
      if(EXISTS ${file})
        file(READ ${file} written)
      endif()
      if(NOT written STREQUAL content)
        file(WRITE ${file} "${content}")
      endif()
      set_source_files_properties(${chunk} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND batches ${file})
      set(chunk)
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${batches})
endfunction()
