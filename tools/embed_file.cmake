# Turns a file into a C++ source that holds its bytes, so data files compile
# into a library without hand-escaping. Run in script mode:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_file.cmake
# The source defines, in namespace NAMESPACE,
#   extern const unsigned char SYMBOL[];   // the bytes, then one 0 byte
#   extern const std::size_t SYMBOLSize;   // the number of bytes, without the 0
foreach(arg INPUT OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${arg} OR "${${arg}}" STREQUAL "")
    message(FATAL_ERROR "embed_file.cmake: ${arg} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")

# Sixteen bytes to a line, each written as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
       "\\1\n    " bytes "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")

get_filename_component(inputName "${INPUT}" NAME)
set(text "// Generated from ${inputName} at build time; edit that file, not this one.\n")
string(APPEND text "#include <cstddef>\n\n")
string(APPEND text "namespace ${NAMESPACE} {\n\n")
string(APPEND text "extern const unsigned char ${SYMBOL}[] = {\n    ${bytes}0x00\n};\n")
string(APPEND text "extern const std::size_t ${SYMBOL}Size = ${size};\n\n")
string(APPEND text "} // namespace ${NAMESPACE}\n")

file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
