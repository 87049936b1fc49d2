# Windows exports of qor modules are undecorated __stdcall names (looked up by name at run time).
# ld's --kill-at strips the decoration from the export table; the import library, for modules
# that are linked against, is then made from a .def file that keeps the decorated symbol.
function(qor_undecorated_exports target)
  if(NOT WIN32)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--kill-at)
  cmake_parse_arguments(E "" "DEF" "" ${ARGN})
  if(E_DEF)
    find_program(QOR_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${QOR_DLLTOOL} -k -d ${E_DEF} -D $<TARGET_FILE_NAME:${target}> -l $<TARGET_LINKER_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
