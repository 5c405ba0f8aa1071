# vrb_add_resource_table(<target> NAMESPACE <ns> HEADER <file name> FILES <file>...)
#
# Makes the static library <target>: the files, in the order given, as a
# resource table in namespace <ns> (getNamedResource, namedResourceList,
# originalFilenames, namedResourceListSize), declared in <file name> under
# the target's own include folder. The build fails, naming the file, when a
# file cannot go into a table (see tools/resources/ResourceTableGenerator.h).
function(vrb_add_resource_table target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAMESPACE;HEADER" "FILES")
  set(outDir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(header ${outDir}/${arg_HEADER})
  set(source ${outDir}/${target}.cpp)
  file(MAKE_DIRECTORY ${outDir})
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND vrb-resource-table ${arg_NAMESPACE} ${header} ${source} ${arg_FILES}
    DEPENDS vrb-resource-table ${arg_FILES}
    COMMENT "Resource table ${target}"
    VERBATIM)
  add_library(${target} STATIC ${source} ${header})
  target_include_directories(${target} PUBLIC ${outDir})
  target_link_libraries(${target} PUBLIC vrb_resource_names)
  target_compile_options(${target} PRIVATE ${VRB_WARNINGS})
endfunction()
