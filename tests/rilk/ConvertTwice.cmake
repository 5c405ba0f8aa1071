# Runs hrir_convert once more into OUTPUT and requires every set to be
# byte-identical to the one the build made in REFERENCE.
#   cmake -DCONVERTER=... -DSOFA=... -DREFERENCE=... -DOUTPUT=... -P ConvertTwice.cmake
set(rates 44100 48000 88200 96000 192000)
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${CONVERTER} ${SOFA} ${OUTPUT} ${rates} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "hrir_convert failed: ${result}")
endif()
foreach(rate IN LISTS rates)
  set(name hrtf_music_hd_${rate}.bino)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${name} ${OUTPUT}/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs between two runs of hrir_convert")
  endif()
endforeach()
