# The package test, included from tests/CMakeLists.txt: the build installed into a temporary
# prefix and the guides' code built out of the tree against it, on both builds (the Windows one
# with the same toolchain file, its programs run under Wine, whose registries it uses: hence the
# locks). An instrumented build's libraries would need the instrumented runtime in every client,
# so the sanitizer builds leave it to the others.
if(NOT QOR_SANITIZE)
  add_test(NAME package_install_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/run.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} "${CMAKE_TOOLCHAIN_FILE}")
  set_tests_properties(package_install_test PROPERTIES
    ENVIRONMENT "QOR_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/package_install_test.registry.db"
    RESOURCE_LOCK "sysmgr-registry;sysobj-registry" TIMEOUT 600)
endif()
# The guides' listings are the files the package test builds, runs and compares with.
add_test(NAME docs_code_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/docs_check.sh ${PROJECT_SOURCE_DIR})
