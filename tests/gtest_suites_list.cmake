# Runs when ctest starts: lists a test program's GoogleTest suites and adds
# one test per suite (see gtest_suites.cmake).
string(ASCII 31 sep)
string(REPLACE "${sep}" ";" wrapper "${VORN_SUITES_WRAPPER}")
string(REPLACE "${sep}" ";" environment "${VORN_SUITES_ENV}")

function(vorn_suites_broken why)
  # A program that is missing or cannot list its cases fails as one test,
  # under its own name, rather than silently running nothing.
  file(WRITE "${VORN_SUITES_OUT}"
    "add_test([==[${VORN_SUITES_TARGET}]==] [==[${CMAKE_COMMAND}]==] -E false)\n")
  message(WARNING "${VORN_SUITES_TARGET}: ${why}")
endfunction()

if(NOT EXISTS "${VORN_SUITES_EXE}")
  vorn_suites_broken("${VORN_SUITES_EXE} is not built")
else()
  execute_process(COMMAND "${VORN_SUITES_EXE}" --gtest_list_tests
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 0)
    vorn_suites_broken("listing its tests failed (${rc}):\n${out}\n${err}")
  else()
    set(lines "")
    string(REPLACE "\n" ";" rows "${out}")
    foreach(row IN LISTS rows)
      # A suite line starts in the first column: "Suite." or
      # "Prefix/Suite/0.  # TypeParam = …"; its cases are indented.
      if(row MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(name "${VORN_SUITES_TARGET}.${suite}")
        set(cmd "")
        foreach(part IN LISTS wrapper)
          string(APPEND cmd " [==[${part}]==]")
        endforeach()
        string(APPEND lines "add_test([==[${name}]==]${cmd} [==[${VORN_SUITES_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
        string(APPEND lines "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${VORN_SUITES_TIMEOUT}")
        if(environment)
          string(APPEND lines " ENVIRONMENT [==[${environment}]==]")
        endif()
        if(VORN_SUITES_FIXTURES)
          string(APPEND lines " FIXTURES_REQUIRED [==[${VORN_SUITES_FIXTURES}]==]")
        endif()
        if(VORN_SUITES_LOCK)
          string(APPEND lines " RESOURCE_LOCK [==[${VORN_SUITES_LOCK}]==]")
        endif()
        string(APPEND lines ")\n")
      endif()
    endforeach()
    file(WRITE "${VORN_SUITES_OUT}" "${lines}")
  endif()
endif()
include("${VORN_SUITES_OUT}")
