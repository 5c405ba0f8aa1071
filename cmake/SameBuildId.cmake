# Fails unless two linked files carry the same build id:
#
#   cmake -D READELF=<readelf> -D FIRST=<file> -D SECOND=<file> -P SameBuildId.cmake
#
# A copy stripped of its debug info keeps the id of the file it came from.
foreach(file FIRST SECOND)
  if(NOT EXISTS "${${file}}")
    message(FATAL_ERROR "${${file}} does not exist")
  endif()
  execute_process(COMMAND ${READELF} --notes ${${file}} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f]+)")
    message(FATAL_ERROR "${${file}} has no build id")
  endif()
  set(${file}_ID ${CMAKE_MATCH_1})
endforeach()
if(NOT FIRST_ID STREQUAL SECOND_ID)
  message(FATAL_ERROR "${SECOND} (build id ${SECOND_ID}) is not ${FIRST} (build id ${FIRST_ID})")
endif()
message(STATUS "${SECOND} is ${FIRST} (build id ${FIRST_ID})")
