# JUCE's VST3 client, compiled from a copy of Debian's module with the fixes
# in plugin/juce/*.patch applied; the system's files are never changed. Each
# patch file says at its top what it mends and which JUCE release mended it
# upstream, if one did:
#
#   vst3-run-loop-per-view.patch: a view's removal no longer takes the other
#     views' handlers off a run loop that the host gives every view (Ardour).
#   vst3-channel-mapper-no-copy.patch: no heap call per block for the input
#     buses' channel map (a patched copy of juce_VST3Common.h, which the
#     wrapper includes instead of the module's).
#   vst3-host-hears-the-held-value.patch: a value the host sets between a
#     stepped parameter's steps comes back to the host as the step held.
#   vst3-parameter-flag-in-static-tls.patch: JUCE's per-thread flag around a
#     host's parameter change takes no heap call on a thread's first change
#     (initial-exec thread-local storage).
#   vst3-processor-hears-setup-processing.patch: the processor is told of
#     the rate and block size when the host announces them, so the latency
#     a host reads before it activates the plug-in is already right.
#   vst3-restart-after-set-component-state.patch: the host hears of the
#     values a state load set from the message loop, not from inside
#     setComponentState (Ardour 7.3 freezes otherwise).
#
# The copy, under <build>/juce-patched/ with the module folders' names, is
# made when CMake configures; a patch that no longer applies (a JUCE other
# than 7.0.5) stops the configuration.
function(vrb_use_patched_juce_vst3_client)
  find_program(VRB_PATCH_PROGRAM patch REQUIRED)
  get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
  set(root ${CMAKE_BINARY_DIR}/juce-patched)
  set(common format_types/juce_VST3Common.h)
  file(GLOB patches ${PROJECT_SOURCE_DIR}/plugin/juce/*.patch)
  list(SORT patches)

  file(REMOVE_RECURSE ${root})
  file(COPY ${modules}/juce_audio_plugin_client DESTINATION ${root})
  file(COPY ${modules}/juce_audio_processors/${common} DESTINATION ${root}/juce_audio_processors/format_types)
  # The files' lines end in CR LF; the patches' in LF.
  foreach(file juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp juce_audio_processors/${common})
    file(READ ${root}/${file} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE ${root}/${file} "${text}")
  endforeach()
  foreach(p ${patches})
    execute_process(COMMAND ${VRB_PATCH_PROGRAM} -p1 --batch --forward --silent -i ${p}
      WORKING_DIRECTORY ${root} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR "${p} does not apply to JUCE's VST3 client in ${modules}:\n${output}")
    endif()
  endforeach()

  set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES
    ${root}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches}
    ${modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp ${modules}/juce_audio_processors/${common})
endfunction()
