# pictrail_embed(<target> NAME <name> [BROTLI] [DIR <folder>] [FILES <tablepath>=<file>[:sha256]...] [DEPENDS ...])
# Makes a static library <target> whose function pictrail::embedded::<name>_table() returns the files.
function(pictrail_embed target)
  cmake_parse_arguments(E "BROTLI" "NAME;DIR" "FILES;DEPENDS" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed-${E_NAME}")
  set(args --name ${E_NAME} --out ${out})
  if(E_BROTLI)
    list(APPEND args --brotli)
  endif()
  if(E_DIR)
    list(APPEND args --dir ${E_DIR})
  endif()
  set(deps ${E_DEPENDS})
  foreach(f ${E_FILES})
    list(APPEND args --file ${f})
    string(REGEX REPLACE "^[^=]*=" "" src "${f}")
    string(REGEX REPLACE ":[0-9a-f]+$" "" src "${src}")
    list(APPEND deps ${src})
  endforeach()
  add_custom_command(
    OUTPUT ${out}/${E_NAME}.S ${out}/${E_NAME}.cpp
    COMMAND pictrail-embed ${args}
    DEPENDS pictrail-embed ${deps}
    COMMENT "Embedding ${E_NAME}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${E_NAME}.S ${out}/${E_NAME}.cpp)
  target_link_libraries(${target} PUBLIC pictrail_base)
endfunction()
