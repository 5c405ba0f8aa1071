# Precompiled headers for the programs with many files of our own (the test
# programs, the plug-in's shared code): the headers from outside the project
# that their files include (the standard library, nlohmann-json, GoogleTest,
# JUCE's) are compiled once per program instead of once per file. A file
# added to such a program needs nothing more; its own includes still say
# what it uses.
#
# (The files of a test program are not compiled in batches, CMake's unity
# build: many test files keep helpers of the same name at file scope, kBlock
# or noise(), which one batch cannot hold twice.)

set(VRB_PCH_STANDARD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
  <unordered_map> <utility> <vector>)
set(VRB_PCH_JSON <nlohmann/json.hpp>)
set(VRB_PCH_TESTS <gtest/gtest.h>)
set(VRB_PCH_JUCE <juce_audio_processors/juce_audio_processors.h> <juce_audio_formats/juce_audio_formats.h>
  <juce_gui_extra/juce_gui_extra.h>)

# vrb_precompile_headers(<target> [TESTS] [JUCE])
#
# The standard library's and nlohmann-json's headers for <target>, with
# GoogleTest's for a test program (TESTS) and JUCE's for a program that
# compiles against JUCE (JUCE).
function(vrb_precompile_headers target)
  cmake_parse_arguments(arg "TESTS;JUCE" "" "" ${ARGN})
  set(headers ${VRB_PCH_STANDARD} ${VRB_PCH_JSON})
  if(arg_TESTS)
    list(APPEND headers ${VRB_PCH_TESTS})
  endif()
  if(arg_JUCE)
    list(APPEND headers ${VRB_PCH_JUCE})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
