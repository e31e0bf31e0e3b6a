# Runs ctime_check on one path under memcheck and judges the outcome.
#   cmake -DVALGRIND=<valgrind> -DPROGRAM=<ctime_check> -DPATH=instructions|tables -P run_memcheck.cmake
# instructions: memcheck reports no error, and the results are right.
# tables:       memcheck reports secret-dependent addresses ("Use of
#               uninitialised value of size"), and the results are right.
cmake_minimum_required(VERSION 3.25)
set(memcheck_found 99)  # memcheck's exit status when it reported errors
execute_process(
  COMMAND ${VALGRIND} --tool=memcheck --error-exitcode=${memcheck_found} --track-origins=yes
          ${PROGRAM} ${PATH}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("${output}")
if(status EQUAL 77)
  # CTest marks the test skipped on this line (SKIP_REGULAR_EXPRESSION).
  message(FATAL_ERROR "ctime_${PATH}: skipped, the processor has no AES instructions")
endif()
string(FIND "${output}" "results right" right)
if(right EQUAL -1)
  message(FATAL_ERROR "ctime_${PATH}: the cipher's results were not confirmed (exit status ${status})")
endif()
if(PATH STREQUAL "instructions")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctime_${PATH}: memcheck found a branch or address that depends on the key or data (exit status ${status})")
  endif()
  message("ctime_${PATH}: no secret-dependent branch or address")
else()
  string(FIND "${output}" "Use of uninitialised value of size" address)
  if(NOT status EQUAL memcheck_found OR address EQUAL -1)
    message(FATAL_ERROR "ctime_${PATH}: memcheck did not see the table code's secret-dependent addresses (exit status ${status})")
  endif()
  message("ctime_${PATH}: memcheck sees the table code's secret-dependent addresses, as it must")
endif()
