# vorn_dev geo circuits against a library in a scratch HOME (USERPROFILE unset, to show it is not read):
# save, replace by name, recognise, refuse a recording without GPS, and say a
# rejected library was set aside.
#   -DTOOL=<vorn_dev> -DSAMPLE=<recording with GPS near 47.2 N 5.1 E> -DWORK=<scratch folder>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home)
set(far ${WORK}/elsewhere.csv)
set(no_gps ${WORK}/no_gps.csv)
file(WRITE ${far} "time,gps_lat,gps_lng\n1970-01-01 00:00:00.00,10.0,20.0\n1970-01-01 00:00:00.01,10.1,20.1\n")
file(WRITE ${no_gps} "time,ax_g\n1970-01-01 00:00:00.00,0.1\n1970-01-01 00:00:00.01,0.2\n")
set(library ${WORK}/home/.vornviewer/circuits.json)

function(step rc expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=USERPROFILE HOME=${WORK}/home ${TOOL} ${ARGN}
                  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT r STREQUAL rc OR NOT out MATCHES "${expect}")
    message(FATAL_ERROR "vorn_dev ${ARGN}: exit ${r} (expected ${rc})\nstdout:\n${out}\nstderr:\n${err}\nexpected: ${expect}")
  endif()
  set(step_err "${err}" PARENT_SCOPE)
endfunction()

step(0 "^OK circuit=none\n$" geo circuits recognise ${SAMPLE})
step(0 "^OK circuit=Dijon circuits=1\n$" geo circuits save "  Dijon " ${SAMPLE})
step(0 "^OK circuit=dijon circuits=1\n$" geo circuits save dijon ${SAMPLE})
step(0 "^OK circuit=Far away circuits=2\n$" geo circuits save "Far away" ${far})
step(0 "^OK circuit=dijon\n$" geo circuits recognise ${SAMPLE})
step(0 "^OK circuit=Far away\n$" geo circuits recognise ${far})
step(1 "^ERR No GPS track: georeference the position on the map first.\n$" geo circuits save X ${no_gps})
step(2 "^$" geo circuits save "   " ${SAMPLE})
file(READ ${library} text)
if(NOT text MATCHES "\"name\": \"dijon\".*\"name\": \"Far away\"")
  message(FATAL_ERROR "library file:\n${text}")
endif()

file(WRITE ${library} "{\"circuits\": [{\"name\": \"A\"}]}")
step(0 "^OK circuit=none\n$" geo circuits recognise ${SAMPLE})
if(NOT step_err MATCHES "circuits.json.bad" OR NOT EXISTS ${library}.bad)
  message(FATAL_ERROR "a rejected library is set aside and said: ${step_err}")
endif()
