# Warnings for the project's own code: JUCE's recommended warning set.
#
# Targets that link JUCE take it from JUCE itself (vrb_use_juce_warnings and
# vrb_juce_warnings_on_sources below). The plain libraries and programs (no
# JUCE) compile with VRB_WARNINGS, the same list written out once here as
# juce_recommended_warning_flags defines it in JUCE 7.0.5's
# JUCEHelperTargets.cmake. JUCE's own module sources and the headers of
# Debian's packages are never compiled with these flags: JUCE's headers are
# included as system headers.

option(VRB_WERROR "Turn warnings in the project's own code into errors" OFF)

if((CMAKE_CXX_COMPILER_ID STREQUAL "MSVC") OR (CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC"))
  set(VRB_WARNINGS /W4)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VRB_WARNINGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
    -Wno-ignored-qualifiers -Wswitch-enum
    -Wredundant-decls -Wno-strict-overflow -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:
      -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>)
elseif((CMAKE_CXX_COMPILER_ID STREQUAL "Clang") OR (CMAKE_CXX_COMPILER_ID STREQUAL "AppleClang"))
  set(VRB_WARNINGS
    -Wall -Wshadow-all -Wshorten-64-to-32 -Wstrict-aliasing
    -Wuninitialized -Wunused-parameter -Wconversion -Wsign-compare
    -Wint-conversion -Wconditional-uninitialized -Wconstant-conversion
    -Wsign-conversion -Wbool-conversion -Wextra-semi -Wunreachable-code
    -Wcast-align -Wshift-sign-overflow -Wmissing-prototypes
    -Wnullable-to-nonnull-conversion -Wno-ignored-qualifiers -Wswitch-enum
    -Wpedantic -Wdeprecated
    $<$<OR:$<COMPILE_LANGUAGE:CXX>,$<COMPILE_LANGUAGE:OBJCXX>>:
      -Wzero-as-null-pointer-constant -Wunused-private-field
      -Woverloaded-virtual -Wreorder
      -Winconsistent-missing-destructor-override>
    $<$<OR:$<COMPILE_LANGUAGE:OBJC>,$<COMPILE_LANGUAGE:OBJCXX>>:
      -Wunguarded-availability -Wunguarded-availability-new>)
else()
  set(VRB_WARNINGS)
endif()

set(VRB_WERROR_FLAGS)
if(VRB_WERROR)
  set(VRB_WERROR_FLAGS $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
  # GCC 12 at -O3 reports false overlaps (-Wrestrict) inside libstdc++'s
  # inlined literal + std::string&&; they stay warnings there, not errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND VRB_WERROR_FLAGS -Wno-error=restrict)
  endif()
endif()
list(APPEND VRB_WARNINGS ${VRB_WERROR_FLAGS})

# JUCE's headers as system headers for <target>, whose include directories
# may name JUCE's module folders as plain ones (the JUCE-linked tests copy the
# plug-in's include directories).
function(vrb_juce_headers_as_system target)
  target_include_directories(${target} SYSTEM PRIVATE ${JUCE_MODULES_DIR})
endfunction()

# A target that links JUCE's compiled shared code (the plug-in's, or the
# benchmarks' hosting library) and compiles only our sources: JUCE's
# recommended warning flags, linked.
function(vrb_use_juce_warnings target)
  target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
  target_compile_options(${target} PRIVATE ${VRB_WERROR_FLAGS})
  vrb_juce_headers_as_system(${target})
endfunction()

# Our sources in a target that compiles JUCE's module sources itself
# (juce_add_plugin, juce_add_console_app, a library linking JUCE's modules):
# JUCE's recommended warning flags and JUCE's headers as system headers on
# these sources only; the module sources compile as JUCE ships them.
function(vrb_juce_warnings_on_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS
    "$<TARGET_PROPERTY:juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>;${VRB_WERROR_FLAGS};-isystem;${JUCE_MODULES_DIR}")
endfunction()

# Call after find_package(JUCE): configuring stops when VRB_WARNINGS is no
# longer the list JUCE recommends for this compiler (a JUCE upgrade changed
# it), so the plain libraries and the JUCE-linked targets cannot drift apart.
function(vrb_check_warnings_are_juces)
  get_target_property(juceWarnings juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
  set(ours ${VRB_WARNINGS})
  if(VRB_WERROR_FLAGS)
    list(REMOVE_ITEM ours ${VRB_WERROR_FLAGS})
  endif()
  if(NOT "${ours}" STREQUAL "${juceWarnings}")
    message(FATAL_ERROR "cmake/Warnings.cmake: VRB_WARNINGS differs from JUCE's juce_recommended_warning_flags "
                        "for ${CMAKE_CXX_COMPILER_ID}; copy JUCE's list.\n  ours: ${ours}\n  JUCE: ${juceWarnings}")
  endif()
endfunction()
