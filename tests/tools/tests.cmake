# qorreg's tests, included from tests/CMakeLists.txt: its pieces built in, and the real program
# run against the registries (under Wine the machine's, so those tests hold both key paths' locks).
qor_add_test(tools_qorreg_units_test SOURCES tools/qorreg_units_test.cpp LIBS qorregcore)

set(QOR_QORREG_RUN_LOCKS sysmgr-registry sysobj-registry)
function(qor_add_qorreg_test name)
  qor_add_test(${name} SOURCES ${ARGN} tools/qorreg_harness.cpp
    LIBS qorregistrysupport qorprogramsupport qorfixtures qorregcore qormgr LOCKS ${QOR_QORREG_RUN_LOCKS})
  target_compile_definitions(${name} PRIVATE
    QOR_REG_FILE="$<TARGET_FILE_NAME:qorreg>"
    QOR_SAMPLE_FILE="$<TARGET_FILE_NAME:qorsample>"
    QOR_SERVICES_FILE="$<TARGET_FILE_NAME:qorservices>")
  add_dependencies(${name} qorreg qorsample qorservices)
endfunction()

qor_add_qorreg_test(tools_qorreg_arguments_test tools/qorreg_arguments_test.cpp)
qor_add_qorreg_test(tools_qorreg_publish_test tools/qorreg_publish_test.cpp)
qor_add_qorreg_test(tools_qorreg_check_test tools/qorreg_check_test.cpp)
qor_add_qorreg_test(tools_qorreg_transfer_test tools/qorreg_transfer_test.cpp)
if(NOT WIN32)
  # Store files the platform cannot read or may not write: the POSIX store's own faults.
  qor_add_qorreg_test(tools_qorreg_store_test tools/qorreg_store_test.cpp)
endif()
# The store in use, and --registry, as each platform has them.
if(WIN32)
  qor_add_qorreg_test(tools_qorreg_where_test tools/qorreg_where_win32_test.cpp)
else()
  qor_add_qorreg_test(tools_qorreg_where_test tools/qorreg_where_test.cpp)
endif()

# qorreg sync: a table of drop-in folders changed between syncs, on both builds; natively also
# the sync stopped at each of its writes, by a library preloaded into the program.
qor_add_qorreg_test(tools_qorreg_sync_test tools/qorreg_sync_test.cpp tools/sync_fixture.cpp)
if(NOT WIN32)
  add_library(qortest_stop_at_write MODULE tools/stop_at_write.cpp)
  target_link_libraries(qortest_stop_at_write PRIVATE qorplatform_headers qor_warnings ${CMAKE_DL_LIBS})
  qor_add_qorreg_test(tools_qorreg_sync_stop_test tools/qorreg_sync_stop_test.cpp tools/sync_fixture.cpp)
  target_compile_definitions(tools_qorreg_sync_stop_test PRIVATE QOR_STOP_AT_WRITE_LIBRARY="$<TARGET_FILE:qortest_stop_at_write>")
  add_dependencies(tools_qorreg_sync_stop_test qortest_stop_at_write)
endif()
