# The package for module and client authors: the shared header, the libraries, the programs, a
# CMake package (find_package(qor): qor::headers, qor::platform, qor::qormgr) and a pkg-config
# file, in the GNU folders; the guides and their code. CPack makes a Debian package natively and
# a zip of the Windows build.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(QOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qor)
set(QOR_EXAMPLES_DIR ${CMAKE_INSTALL_DOCDIR}/examples)
install(EXPORT qorTargets NAMESPACE qor:: DESTINATION ${QOR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qorConfig.cmake.in ${PROJECT_BINARY_DIR}/qorConfig.cmake
  INSTALL_DESTINATION ${QOR_CMAKE_DIR} PATH_VARS QOR_EXAMPLES_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qorConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qorConfig.cmake ${PROJECT_BINARY_DIR}/qorConfigVersion.cmake DESTINATION ${QOR_CMAKE_DIR})

# pkg-config: relocatable, the prefix found from the file's own folder.
file(RELATIVE_PATH QOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
if(WIN32)
  # With the Windows build's static runtime, as the CMake package gives it.
  set(QOR_PC_LIBS "-lqormgr -static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")
else()
  set(QOR_PC_LIBS "-lqormgr -lqorplatform")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qor.pc.in ${PROJECT_BINARY_DIR}/qor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The guides, and the code they show: the example module and the example client.
install(FILES ${PROJECT_SOURCE_DIR}/docs/module-authors.md ${PROJECT_SOURCE_DIR}/docs/client-authors.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/services/example_services.cpp ${PROJECT_SOURCE_DIR}/docs/examples/qor_client.cpp
  ${PROJECT_SOURCE_DIR}/docs/examples/CMakeLists.txt DESTINATION ${QOR_EXAMPLES_DIR})

set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VENDOR "qor")
set(CPACK_PACKAGE_CONTACT "qor developers <qor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "qor component middleware: System Manager, platform layer, tools and headers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "qor-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  # The run-time dependencies (SQLite, the C++ runtime) from the binaries themselves.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The libraries find each other and the service modules through their own run path.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/out)
endif()
include(CPack)
