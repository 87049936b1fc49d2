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
