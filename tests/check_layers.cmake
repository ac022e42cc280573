# The layer rule, bottom up: libs/ (format libraries) know no program;
# src/base knows the standard library only; src/platform knows the operating
# system and src/base; src/core uses those and never the UI; VornFramework/
# never the panels or the windows; src/panels (pieces the windows host) never
# the windows; src/view3d (the 3D windows and their painters) never the
# application. Each include is checked against the folders its layer
# must not see; a violation names the file and the include.
# Run with -DROOT=<tree to check>.
cmake_policy(SET CMP0009 NEW)
if(NOT ROOT)
  message(FATAL_ERROR "check_layers.cmake needs -DROOT=<source tree>")
endif()

# Include prefixes of each part of the program, as the targets' include paths
# make them appear in #include lines.
set(ui_toolkit "imgui" "GLFW/" "GL/" "glad" "backends/")
set(framework "framework/" "plot/" "tiles/")
set(windows "app/" "plot_window/" "video_window/" "studio/" "map/" "view3d/")
set(panels "panels/")
set(app "app/")
# GL drawing shared by the windows (src/gpu): above the core, beside the framework.
set(gpu "gpu/")
# Any path that climbs out of its folder or names a source tree reaches past
# the include paths the layer was given.
set(escapes "../" "src/" "VornFramework/")

set(layers libs src/base src/platform src/core src/gpu VornFramework src/panels src/view3d)
set(forbidden_libs base/ platform/ core/ ${gpu} ${framework} ${panels} ${windows} ${ui_toolkit} ${escapes})
set(forbidden_src/base tesk- platform/ core/ ${gpu} ${framework} ${panels} ${windows} ${ui_toolkit} ${escapes})
set(forbidden_src/platform core/ ${gpu} ${framework} ${panels} ${windows} ${ui_toolkit} ${escapes})
set(forbidden_src/core ${gpu} ${framework} ${panels} ${windows} ${ui_toolkit} ${escapes})
set(forbidden_src/gpu ${framework} ${panels} ${windows} ${escapes})
set(forbidden_VornFramework ${panels} ${windows} ${escapes})
set(forbidden_src/panels ${windows} ${escapes})
set(forbidden_src/view3d ${app} ${escapes})

set(bad "")
set(count 0)
foreach(dir ${layers})
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.c)
  foreach(f ${files})
    math(EXPR count "${count} + 1")
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" inc "${line}")
      foreach(prefix ${forbidden_${dir}})
        string(FIND "${inc}" "${prefix}" at)
        if(at EQUAL 0)
          file(RELATIVE_PATH rel ${ROOT} ${f})
          list(APPEND bad "${rel}: #include \"${inc}\" (${dir} must not include ${prefix}…)")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(bad)
  # One line per include, unwrapped, so each can be searched for.
  foreach(line ${bad})
    message(STATUS "layer rule broken: ${line}")
  endforeach()
  list(LENGTH bad n)
  message(FATAL_ERROR "${n} include(s) break the layer rule (listed above).")
endif()
message(STATUS "layers ok (${count} files checked)")
