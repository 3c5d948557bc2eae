# embed.cmake -- writes the file INPUT into the header OUTPUT as the C++
# string constant NAME, so that the pages the program writes carry it.
file(READ "${INPUT}" content)
string(FIND "${content}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's end marker")
endif()
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// ${NAME}: generated from ${source} by embed.cmake; edit that file.\n"
  "#pragma once\n"
  "namespace timeline {\n"
  "inline const char *const ${NAME} = R\"embedded(${content})embedded\";\n"
  "} // namespace timeline\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
