# Each argument list is refused with the usage line and exit code 2.
foreach(args "--frames" "--frames;0" "--frames;-3" "--frames;2x" "--fullscreen")
  execute_process(COMMAND ${STUDIO} ${args} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: plivex-studio")
    message(FATAL_ERROR "'${args}' gave ${rc}: ${err}")
  endif()
endforeach()
