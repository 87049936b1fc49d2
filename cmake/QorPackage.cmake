# The package for module and client authors: the public headers, the libraries, the programs and
# their manual pages, a CMake package (find_package(qor): qor::headers, qor::platform,
# qor::qormgr) and a pkg-config file, in the GNU folders; the guides and their code; natively the
# example's drop-in registration. The Debian packages (debian/) split this installation; CPack
# makes a zip of the Windows build.
include(CMakePackageConfigHelpers)

# Every header of include/qor/ is public.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

set(QOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qor)
set(QOR_EXAMPLES_DIR ${CMAKE_INSTALL_DOCDIR}/examples)
install(EXPORT qorTargets NAMESPACE qor:: DESTINATION ${QOR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qorConfig.cmake.in ${PROJECT_BINARY_DIR}/qorConfig.cmake
  INSTALL_DESTINATION ${QOR_CMAKE_DIR} PATH_VARS QOR_EXAMPLES_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qorConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qorConfig.cmake ${PROJECT_BINARY_DIR}/qorConfigVersion.cmake DESTINATION ${QOR_CMAKE_DIR})

# A file naming the installation's own folders, written when installing, with the prefix the
# installation goes to (cmake --install --prefix, or the one configured): @QOR_PREFIX@ in the
# template becomes that prefix, and every other @VARIABLE@ is filled in now.
function(qor_install_for_prefix template name destination)
  set(QOR_PREFIX "@QOR_PREFIX@")
  configure_file(${template} ${PROJECT_BINARY_DIR}/for-prefix/${name}.in @ONLY)
  install(CODE "
    file(READ \"${PROJECT_BINARY_DIR}/for-prefix/${name}.in\" text)
    string(REPLACE \"@QOR_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/for-prefix/${name}\" \"\${text}\")")
  install(FILES ${PROJECT_BINARY_DIR}/for-prefix/${name} DESTINATION ${destination})
endfunction()

if(WIN32)
  # Relocatable, the prefix found from the file's own folder, as the zip is unpacked anywhere;
  # with the Windows build's static runtime, as the CMake package gives it.
  file(RELATIVE_PATH QOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(QOR_PC_PREFIX "\${pcfiledir}/${QOR_PC_TO_PREFIX}")
  set(QOR_PC_LIBS "-lqormgr -static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/qor.pc.in ${PROJECT_BINARY_DIR}/qor.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/qor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  # The plain folders of the installation (/usr/include for /usr).
  set(QOR_PC_PREFIX "@QOR_PREFIX@")
  set(QOR_PC_LIBS "-lqormgr -lqorplatform")
  qor_install_for_prefix(${CMAKE_CURRENT_LIST_DIR}/qor.pc.in qor.pc ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  # The example's registration, for qorreg sync: the modules by the full paths they are installed at.
  qor_install_for_prefix(${CMAKE_CURRENT_LIST_DIR}/qor-examples.reg.in qor-examples.reg ${QOR_DROP_IN_DIR})
  # The manual pages of the programs.
  file(GLOB QOR_MANUAL_PAGES ${PROJECT_SOURCE_DIR}/docs/man/*.1)
  install(FILES ${QOR_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The guides, and the code they show: the example module and the example client.
install(FILES ${PROJECT_SOURCE_DIR}/docs/module-authors.md ${PROJECT_SOURCE_DIR}/docs/client-authors.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/services/example_services.cpp ${PROJECT_SOURCE_DIR}/docs/examples/qor_client.cpp
  ${PROJECT_SOURCE_DIR}/docs/examples/CMakeLists.txt DESTINATION ${QOR_EXAMPLES_DIR})

if(WIN32)
  set(CPACK_PACKAGE_NAME qor)
  set(CPACK_PACKAGE_VENDOR "qor")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "qor component middleware: System Manager, platform layer, tools and headers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME "qor-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
endif()
