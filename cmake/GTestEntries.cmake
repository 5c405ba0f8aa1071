# How a GoogleTest program's tests become CTest entries.
#
# By default each test is an entry of its own (found after each build, as
# gtest_discover_tests does), so a test that crashes or hangs takes no other
# with it and CTest names it. With VRB_TEST_SHARDS=N the program runs as N
# entries instead, each one process running every N-th test (GoogleTest's
# sharding). The sanitizer trees use that (tools/test.sh): there, starting a
# program costs one to two seconds, more than most tests, and one process per
# test spent most of the stage's time starting them.

set(VRB_TEST_SHARDS 0 CACHE STRING
  "0: one CTest entry per GoogleTest test; N: each test program runs as N entries of every N-th test")

# vrb_add_gtests(<target> LABEL <label> [FILTER <negative gtest filter>])
#
# The tests of <target>, less those FILTER (e.g. "-Slow.*:Other.*") leaves
# out, labelled LABEL.
function(vrb_add_gtests target)
  cmake_parse_arguments(arg "" "LABEL;FILTER" "" ${ARGN})
  if(NOT arg_LABEL)
    message(FATAL_ERROR "vrb_add_gtests(${target}): LABEL is required")
  endif()
  set(filter)
  if(VRB_TEST_SHARDS GREATER 0)
    if(arg_FILTER)
      set(filter "--gtest_filter=${arg_FILTER}")
    endif()
    math(EXPR last "${VRB_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
      set(name "${target}.shard${index}of${VRB_TEST_SHARDS}")
      add_test(NAME ${name} COMMAND ${target} ${filter})
      set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} TIMEOUT 900
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${VRB_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    if(arg_FILTER)
      set(filter TEST_FILTER "${arg_FILTER}")
    endif()
    gtest_discover_tests(${target} ${filter} PROPERTIES LABELS ${arg_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
