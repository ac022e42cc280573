# Runs one developer-tool command line and checks its exit status and output.
#   -DCMD=<program;arg;…> -DRC=<status> -DEXPECT=<regex on stdout> [-DREJECT=<regex stdout must not match>]
#   [-DEXPECT_ERR=<regex on stderr>]
execute_process(COMMAND ${CMD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL RC)
  message(FATAL_ERROR "exit status ${rc}, expected ${RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED EXPECT AND NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "stdout does not match ${EXPECT}:\n${out}")
endif()
if(DEFINED REJECT AND out MATCHES "${REJECT}")
  message(FATAL_ERROR "stdout matches ${REJECT}:\n${out}")
endif()
if(DEFINED EXPECT_ERR AND NOT err MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "stderr does not match ${EXPECT_ERR}:\n${err}")
endif()
