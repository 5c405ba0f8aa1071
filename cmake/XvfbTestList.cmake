# Run after a build by vrb_add_xvfb_gtests (XvfbTests.cmake): lists the tests
# of EXECUTABLE that FILTER selects and writes OUTPUT, the CTest file that
# registers each of them on its own virtual X server. SETTINGS names the file
# that sets the variables.
# A script run with -P has no policies of its own: the project's (IN_LIST).
cmake_minimum_required(VERSION 3.22)
include(${SETTINGS})

execute_process(
  COMMAND ${EXECUTABLE} --gtest_list_tests --gtest_filter=${FILTER}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# --gtest_list_tests prints "Suite." lines, each followed by "  Test" lines;
# parameterised names end with a "# GetParam() = ..." comment.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    list(APPEND names "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

# The limits given by name, each checked against the tests found.
set(limits ${TIMEOUTS})
while(limits)
  list(POP_FRONT limits name seconds)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "a TIMEOUTS entry names ${name}, which is not among the tests of ${EXECUTABLE} "
                        "that ${FILTER} selects")
  endif()
  string(MAKE_C_IDENTIFIER "${name}" key)
  set(limit_${key} ${seconds})
endwhile()

set(script "")
foreach(name IN LISTS names)
  string(MAKE_C_IDENTIFIER "${name}" key)
  if(DEFINED limit_${key})
    set(seconds ${limit_${key}})
  else()
    set(seconds ${TIMEOUT})
  endif()
  math(EXPR cost "${seconds} / 3")
  string(APPEND script
    "add_test([==[${name}]==] [==[${WRAPPER}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${name}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${seconds} COST ${cost} PROCESSORS 2 "
    "LABELS [==[${LABELS}]==])\n")
  if(NOT ENVIRONMENT STREQUAL "")
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
