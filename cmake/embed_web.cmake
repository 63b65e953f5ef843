# Builds every file under a folder into the program as a generated source.
#
# As an included module: quarro_embed_web(<out-var> <folder>) adds the rule
# that writes the source and sets <out-var> to its path. The folder is globbed
# with CONFIGURE_DEPENDS, so a page added later is picked up by the next build
# without touching any CMakeLists.txt.
# As a script (cmake -P): writes OUT from the files under WEB_DIR.

if(CMAKE_SCRIPT_MODE_FILE)
  set(_files)
  if(IS_DIRECTORY "${WEB_DIR}")
    file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${WEB_DIR}" "${WEB_DIR}/*")
  endif()
  # Lexical byte order, so a walk of the folder and the table agree.
  list(SORT _files COMPARE STRING)
  set(_body "// Generated from the web folder; do not edit.\n#include \"webfs/webfs.h\"\n\nnamespace quarro::webfs {\nnamespace {\n")
  set(_table "")
  set(_i 0)
  foreach(_f ${_files})
    file(READ "${WEB_DIR}/${_f}" _hex HEX)
    string(LENGTH "${_hex}" _hexlen)
    math(EXPR _len "${_hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
    string(APPEND _body "const char kData${_i}[] = {${_bytes} 0};\n")
    string(APPEND _table "    {\"${_f}\", std::string_view(kData${_i}, ${_len})},\n")
    math(EXPR _i "${_i} + 1")
  endforeach()
  string(APPEND _body "const File kFiles[] = {\n${_table}    {{}, {}}};\nconstexpr size_t kCount = ${_i};\n}  // namespace\n\n")
  string(APPEND _body "std::span<const File> files() { return {kFiles, kCount}; }\n\n}  // namespace quarro::webfs\n")
  # Rewrite only on change, so an unchanged folder relinks nothing.
  set(_old "")
  if(EXISTS "${OUT}")
    file(READ "${OUT}" _old)
  endif()
  if(NOT _old STREQUAL _body)
    file(WRITE "${OUT}" "${_body}")
  endif()
  return()
endif()

set(_QUARRO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quarro_embed_web out_var web_dir)
  file(GLOB_RECURSE _deps LIST_DIRECTORIES false CONFIGURE_DEPENDS "${web_dir}/*")
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/webfs_data.cpp)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${web_dir} -DOUT=${_out} -P ${_QUARRO_EMBED_SCRIPT}
    DEPENDS ${_deps} ${_QUARRO_EMBED_SCRIPT}
    COMMENT "Embedding the web folder"
    VERBATIM)
  set(${out_var} ${_out} PARENT_SCOPE)
endfunction()
