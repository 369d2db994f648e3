# The program's three layers, each a folder of Base/ and a library: the
# platform (what the program takes from the system), the engine (versions,
# the catalogue and its store), the windows. Each library's include path
# holds its own folder and, through what it links, the folders below it
# only, so a file that includes a header of a layer above it fails to build.
# A path that climbs out of its folder ("../") would get round that: the
# configuration refuses one.
function(refuse_climbing_includes)
  foreach(source ${ARGN})
    file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
    if(climbing)
      message(FATAL_ERROR "${source} reaches a header through \"..\": ${climbing}\n"
                          "Include a header of this layer or of one below it by its name alone.")
    endif()
  endforeach()
endfunction()
