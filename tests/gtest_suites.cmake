# One ctest entry per GoogleTest suite of a test program, instead of one per
# case: the sanitizer runtime and the program's start-up are paid once a
# suite, and `ctest -R Suite` still runs one suite. The suites are listed when
# ctest starts (the program may be rebuilt between two runs), by
# gtest_suites_list.cmake.
#
#   vorn_gtest_suites(TARGET prefix
#     [WRAPPER cmd…]        command put before the program (a display, say)
#     [ENVIRONMENT k=v…]    environment of every suite
#     [FIXTURES name]       ctest fixture every suite requires
#     [LOCK name]           resource no two suites hold at once
#     [TIMEOUT seconds])    per suite: a hang in one case ends its suite only
function(vorn_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;FIXTURES;LOCK" "WRAPPER;ENVIRONMENT")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_list.cmake)
  # Lists are joined with a character no path or variable holds, and split
  # again by the script, so arguments with ';' survive.
  string(ASCII 31 sep)
  string(REPLACE ";" "${sep}" wrapper "${arg_WRAPPER}")
  string(REPLACE ";" "${sep}" environment "${arg_ENVIRONMENT}")
  file(GENERATE OUTPUT ${script} CONTENT
"set(VORN_SUITES_TARGET \"${target}\")
set(VORN_SUITES_EXE \"$<TARGET_FILE:${target}>\")
set(VORN_SUITES_WRAPPER \"${wrapper}\")
set(VORN_SUITES_ENV \"${environment}\")
set(VORN_SUITES_FIXTURES \"${arg_FIXTURES}\")
set(VORN_SUITES_LOCK \"${arg_LOCK}\")
set(VORN_SUITES_TIMEOUT \"${arg_TIMEOUT}\")
set(VORN_SUITES_OUT \"${listing}\")
include(\"${PROJECT_SOURCE_DIR}/tests/gtest_suites_list.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
