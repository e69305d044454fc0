# Fails, naming each offender, when a registered test's name could change from
# build to build or is unreadable: a value's bytes or an address in it, the
# gtest comment "GetParam() = ...", spaces or other characters no test name of
# ours is made of, more than 160 characters, or a parameterised case known
# only by its index (".../3": its suite lacks a name generator such as
# CaseName() of tests/support/case_names.h).
# Run: cmake -DCTEST=<ctest> -DBUILD=<build dir> -P test_names.cmake
if(NOT CTEST OR NOT BUILD)
  message(FATAL_ERROR "test_names.cmake: pass -DCTEST=<ctest> and -DBUILD=<build dir>")
endif()
execute_process(COMMAND ${CTEST} --test-dir ${BUILD} -N
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status}):\n${errors}")
endif()

string(REPLACE ";" "?" listing "${listing}")  # a name with a semicolon is flagged, not split
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
set(faults "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  string(LENGTH "${name}" length)
  set(hex "[0-9A-Fa-f]")
  if(name MATCHES "GetParam|byte.object|(^|[^0-9A-Za-z])0x${hex}${hex}${hex}${hex}${hex}${hex}"
     OR NOT name MATCHES "^[A-Za-z0-9_./:<>+-]+$" OR length GREATER 160 OR name MATCHES "/[0-9]+$")
    list(APPEND faults "${name}")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no tests in ${BUILD}")
endif()
if(faults)
  list(LENGTH faults bad)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${bad} of ${count} test names carry values, addresses or odd characters:\n  ${text}")
endif()
message(STATUS "${count} test names, all stable and readable")
