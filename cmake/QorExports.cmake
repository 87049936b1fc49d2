# Windows exports of qor modules carry their undecorated names (looked up by name at run time).
#
# 32-bit Windows: the exports are __stdcall, which the compiler decorates (name@bytes). ld's
# --kill-at strips the decoration from the export table; the import library, for modules that
# are linked against, is then made from a .def file that keeps the decorated symbol, since
# callers compiled against the header still refer to the decorated one.
#
# 64-bit Windows: one calling convention and no decoration, so the export table and the import
# library that the linker writes already carry the plain names; nothing is rewritten.
function(qor_undecorated_exports target)
  if(NOT WIN32 OR CMAKE_SIZEOF_VOID_P EQUAL 8)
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
