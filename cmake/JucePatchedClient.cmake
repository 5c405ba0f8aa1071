# JUCE's VST3 client, compiled from a copy of Debian's module with the fixes
# in plugin/juce/*.patch applied; the system's files are never changed.
#
# vst3-run-loop-per-view.patch: JUCE 7.0.5 counts the run loops of the views
# attached in a multiset, but a view's removal erased every entry of its run
# loop, not one. Hosts that give every view the same run loop (Ardour) thus
# lost the plug-in's handlers on that loop as soon as one view of any
# instance closed, and every other open window stopped. With the patch each
# view drops one use of the run loop it counted when it was attached, also
# when its frame is gone or changed by then.
#
# The copy is made when CMake configures; a patch that no longer applies (a
# JUCE other than 7.0.5) stops the configuration.
function(vrb_use_patched_juce_vst3_client)
  find_program(VRB_PATCH_PROGRAM patch REQUIRED)
  get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
  set(original ${modules}/juce_audio_plugin_client)
  set(copy ${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client)
  file(GLOB patches ${PROJECT_SOURCE_DIR}/plugin/juce/*.patch)
  list(SORT patches)

  file(REMOVE_RECURSE ${copy})
  file(COPY ${original} DESTINATION ${CMAKE_BINARY_DIR}/juce-patched)
  # The wrapper's lines end in CR LF; the patches' in LF.
  set(wrapper ${copy}/VST3/juce_VST3_Wrapper.cpp)
  file(READ ${wrapper} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(WRITE ${wrapper} "${text}")
  foreach(p ${patches})
    execute_process(COMMAND ${VRB_PATCH_PROGRAM} -p1 --batch --forward --silent -i ${p}
      WORKING_DIRECTORY ${copy} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR "${p} does not apply to JUCE's VST3 client in ${original}:\n${output}")
    endif()
  endforeach()

  set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES
    ${copy}/juce_audio_plugin_client_VST3.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${original}/VST3/juce_VST3_Wrapper.cpp)
endfunction()
