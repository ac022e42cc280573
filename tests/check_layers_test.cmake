# Runs the layer check on a small tree that breaks each rule once beside
# includes that are allowed, and checks that exactly the breaks are named.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree that breaks it:\n${out}")
endif()
set(expected
  "libs/tesk-demo/demo.h: #include \"core/result.h\""
  "src/base/demo.h: #include \"platform/paths.h\""
  "src/platform/demo.h: #include \"core/dataset.h\""
  "src/core/demo.h: #include \"app/app.h\""
  "src/core/demo.h: #include \"imgui.h\""
  "src/core/demo.h: #include \"gpu/video360_gpu.h\""
  "src/gpu/demo.h: #include \"app/app.h\""
  "VornFramework/src/framework/demo.h: #include \"plot_window/plot_window.h\""
  "VornFramework/src/framework/demo.h: #include \"../../src/app/app.h\""
  "src/panels/demo.h: #include \"app/app.h\""
  "src/view3d/demo.h: #include \"app/app.h\"")
set(allowed "tesk-utf8/utf8.h" "base/result.h" "platform/paths.h\" (src/core" "tesk-mp4/file.h"
            "core/dataset.h\" (VornFramework" "framework/labels.h" "core/import/file_meta.h"
            "core/view3d/solids.h" "panels/time_row.h" "core/video360/projection.h" "GL/gl.h")
foreach(line ${expected})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not name ${line}:\n${out}")
  endif()
endforeach()
foreach(inc ${allowed})
  string(FIND "${out}" "${inc}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the layer check refused an allowed include ${inc}:\n${out}")
  endif()
endforeach()
