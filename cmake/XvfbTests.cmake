# Tests that need an X display (the web view under WebKitGTK, windows under a
# window manager) run each as its own CTest entry on a virtual X server of its
# own (tools/with-xvfb.sh), so they run side by side and one slow or hung test
# cannot take the others' time. Each entry has a TIMEOUT: set it from the
# test's time on a loaded 2-core machine (ctest prints it), with margin, e.g.
# three times that and at least a minute. Every entry carries the label xvfb
# besides its own (ctest -L xvfb runs them all), a third of its TIMEOUT as
# its COST, so that CTest starts the long ones first, and counts as two of
# CTest's jobs (PROCESSORS 2): the browser keeps two processes busy beside
# the test's own, and eight of them started at once on a loaded machine took
# longer than a test's waits to load a page.

set(VRB_WITH_XVFB ${PROJECT_SOURCE_DIR}/tools/with-xvfb.sh)
set(VRB_XVFB_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/XvfbTestList.cmake)

# vrb_add_xvfb_test(<name> TIMEOUT <seconds> COMMAND <program> [<argument>...]
#                   [LABELS <label>...] [ENVIRONMENT <NAME=value>...])
#
# One CTest entry running <program> (a target name or a path) on its own
# virtual X server.
function(vrb_add_xvfb_test name)
  cmake_parse_arguments(arg "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT OR NOT arg_COMMAND)
    message(FATAL_ERROR "vrb_add_xvfb_test(${name}): TIMEOUT and COMMAND are required")
  endif()
  list(POP_FRONT arg_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${name} COMMAND ${VRB_WITH_XVFB} ${program} ${arg_COMMAND})
  math(EXPR cost "${arg_TIMEOUT} / 3")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} COST ${cost} PROCESSORS 2 LABELS "xvfb;${arg_LABELS}")
  if(arg_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
endfunction()

# vrb_add_xvfb_gtests(<target> FILTER <gtest filter> TIMEOUT <seconds>
#                     [TIMEOUTS <Suite.Test> <seconds> ...]
#                     [LABELS <label>...] [ENVIRONMENT <NAME=value>...])
#
# Every GoogleTest test of <target> that FILTER selects becomes its own CTest
# entry (named Suite.Test) on its own virtual X server, found after each build
# of <target> like gtest_discover_tests does; a test added to those suites is
# picked up by itself. TIMEOUT is each entry's limit unless TIMEOUTS names
# the test with a limit of its own; a name in TIMEOUTS that is not among the
# tests fails the build. Leave these tests out of the target's
# gtest_discover_tests (TEST_FILTER "-<FILTER>").
function(vrb_add_xvfb_gtests target)
  cmake_parse_arguments(arg "" "FILTER;TIMEOUT" "TIMEOUTS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT arg_FILTER OR NOT arg_TIMEOUT)
    message(FATAL_ERROR "vrb_add_xvfb_gtests(${target}): FILTER and TIMEOUT are required")
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_xvfb)
  file(GENERATE OUTPUT ${base}_settings.cmake CONTENT
"set(EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(WRAPPER [==[${VRB_WITH_XVFB}]==])
set(FILTER [==[${arg_FILTER}]==])
set(TIMEOUT [==[${arg_TIMEOUT}]==])
set(TIMEOUTS [==[${arg_TIMEOUTS}]==])
set(LABELS [==[xvfb;${arg_LABELS}]==])
set(ENVIRONMENT [==[${arg_ENVIRONMENT}]==])
set(OUTPUT [==[${base}_tests.cmake]==])
")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${base}_tests.cmake
    COMMAND ${CMAKE_COMMAND} -D SETTINGS=${base}_settings.cmake -P ${VRB_XVFB_LIST_SCRIPT}
    VERBATIM)
  file(WRITE ${base}_include.cmake
"if(EXISTS [==[${base}_tests.cmake]==])
  include([==[${base}_tests.cmake]==])
else()
  add_test(${target}_xvfb_NOT_BUILT ${target}_xvfb_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
