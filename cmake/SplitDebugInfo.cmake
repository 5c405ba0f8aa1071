# Moves the debug info of a linked program or library out of it:
#
#   cmake -D OBJCOPY=<objcopy> -D READELF=<readelf> -D FILE=<file> -D DEBUG_DIR=<folder> -P SplitDebugInfo.cmake
#
# FILE keeps its code and symbols and gains a link to its debug file, which
# is written to DEBUG_DIR/.build-id/<first two hex digits of the build id>/<the
# rest>.debug, where debuggers look when given DEBUG_DIR as their debug-file
# directory (gdb: set debug-file-directory); DEBUG_DIR/<file name>.debug
# names the same file.
execute_process(COMMAND ${READELF} --notes ${FILE} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${FILE} has no build id; link it with --build-id")
endif()
set(relative .build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
get_filename_component(name ${FILE} NAME)
file(MAKE_DIRECTORY ${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${FILE} ${DEBUG_DIR}/${relative} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --strip-debug --add-gnu-debuglink=${DEBUG_DIR}/${relative} ${FILE}
                COMMAND_ERROR_IS_FATAL ANY)
# The debug file of the link before, which the name pointed at, goes.
if(IS_SYMLINK ${DEBUG_DIR}/${name}.debug)
  file(READ_SYMLINK ${DEBUG_DIR}/${name}.debug previous)
  if(NOT previous STREQUAL relative)
    file(REMOVE ${DEBUG_DIR}/${previous})
  endif()
endif()
file(REMOVE ${DEBUG_DIR}/${name}.debug)
file(CREATE_LINK ${relative} ${DEBUG_DIR}/${name}.debug SYMBOLIC)
