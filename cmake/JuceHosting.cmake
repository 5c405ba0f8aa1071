# vrb_juce_hosting: JUCE's modules compiled once for the programs that load a
# plug-in the way a host does: the VST3 test host (tests/plugin/host/) and the
# hosting benchmarks (bench/host/, bench/peers/). JUCE's own VST3 and LV2
# hosting, WAV and AIFF files; no web browser, no network code, no FLAC, Ogg
# Vorbis or MP3. A program links it and compiles only its own sources, which
# see JUCE's headers with these same settings.
#
# The plug-in compiles JUCE into its shared code with other settings (the
# plug-in client, no hosting), and its tests link that; so a build tree
# compiles JUCE's modules twice, once for each set of settings.
add_library(vrb_juce_hosting STATIC)
target_compile_definitions(vrb_juce_hosting PRIVATE
  JUCE_STANDALONE_APPLICATION=1
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_PLUGINHOST_VST=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0)
target_link_libraries(vrb_juce_hosting
  PRIVATE
    juce::juce_audio_processors
    juce::juce_audio_formats
    # Debian's JUCE draws images with the system libpng and libjpeg; the
    # juce_add_* functions link them, a plain library names them itself.
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
  PUBLIC
    juce::juce_recommended_config_flags)
# Neither shipped nor measured: line tables only for debug info.
target_compile_options(vrb_juce_hosting PRIVATE $<$<CONFIG:Release>:-g1>)
# The programs see JUCE's headers with the same settings and folders.
target_compile_definitions(vrb_juce_hosting INTERFACE $<TARGET_PROPERTY:vrb_juce_hosting,COMPILE_DEFINITIONS>)
target_include_directories(vrb_juce_hosting INTERFACE $<TARGET_PROPERTY:vrb_juce_hosting,INCLUDE_DIRECTORIES>)
