# qorreg's tests, included from tests/CMakeLists.txt: its pieces built in, and the real program
# run against the registries (under Wine the machine's, so those tests hold both key paths' locks).
qor_add_test(tools_qorreg_units_test SOURCES tools/qorreg_units_test.cpp LIBS qorregcore)

# The kit's text and the registries' layout, with nothing of the system linked; and a translation
# unit with nothing but those two headers, built as C++17 with the tree's warnings (and with clang
# where the machine has it), as a tool or module author builds against them.
qor_add_test(tools_text_contract_test SOURCES tools/text_contract_test.cpp)
add_library(tools_text_contract_cxx17 OBJECT tools/text_contract_cxx17.cpp)
set_target_properties(tools_text_contract_cxx17 PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_link_libraries(tools_text_contract_cxx17 PRIVATE qorplatform_headers qor_warnings)
if(NOT CMAKE_CROSSCOMPILING AND QOR_CLANGXX)
  add_test(NAME tools_text_contract_clang_cxx17_test
    COMMAND ${QOR_CLANGXX} -std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Werror -fsyntax-only
            -I${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/tools/text_contract_cxx17.cpp)
endif()

# Service modules with a fatal fault in their entry point: one ends its process, one never returns.
foreach(kind crashing hanging)
  add_library(qorreg_fixture_${kind} MODULE tools/broken_module.cpp)
  target_link_libraries(qorreg_fixture_${kind} PRIVATE qorplatform_headers qor_warnings)
  if(WIN32)
    set_target_properties(qorreg_fixture_${kind} PROPERTIES PREFIX "")
  endif()
  qor_undecorated_exports(qorreg_fixture_${kind})
endforeach()
target_compile_definitions(qorreg_fixture_hanging PRIVATE QOR_BROKEN_HANG)

# Service modules that do not load, for the loader's reason: one needs a library that lives where
# no loader looks (a folder of its own, and natively no run path), one natively needs a symbol no
# library defines.
add_library(qorreg_fixture_dependency SHARED tools/dependency_library.cpp)
target_link_libraries(qorreg_fixture_dependency PRIVATE qorplatform_headers qor_warnings)
set_target_properties(qorreg_fixture_dependency PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qorreg-link-only
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qorreg-link-only
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qorreg-link-only)
add_library(qorreg_fixture_dependent MODULE tools/dependent_module.cpp)
target_link_libraries(qorreg_fixture_dependent PRIVATE qorplatform_headers qorreg_fixture_dependency qor_warnings)
set_target_properties(qorreg_fixture_dependent PROPERTIES SKIP_BUILD_RPATH ON)
set(QOR_QORREG_LOAD_FIXTURES qorreg_fixture_dependent)
if(NOT WIN32)
  add_library(qorreg_fixture_unresolved MODULE tools/dependent_module.cpp)
  target_link_libraries(qorreg_fixture_unresolved PRIVATE qorplatform_headers qor_warnings)
  target_compile_definitions(qorreg_fixture_unresolved PRIVATE QOR_UNRESOLVED_SYMBOL)
  list(APPEND QOR_QORREG_LOAD_FIXTURES qorreg_fixture_unresolved)
endif()
foreach(fixture ${QOR_QORREG_LOAD_FIXTURES})
  if(WIN32)
    set_target_properties(${fixture} PROPERTIES PREFIX "")
  endif()
  qor_undecorated_exports(${fixture})
endforeach()

# Processes started together and killed, and what the loader says, in each build's way.
if(WIN32)
  set(QOR_QORREG_PROCESSES tools/qorreg_processes_win32.cpp)
  set(QOR_LOADER_REASONS tools/loader_reasons_win32.cpp)
else()
  set(QOR_QORREG_PROCESSES tools/qorreg_processes_posix.cpp)
  set(QOR_LOADER_REASONS tools/loader_reasons_posix.cpp)
endif()

set(QOR_QORREG_RUN_LOCKS sysmgr-registry sysobj-registry)
function(qor_add_qorreg_test name)
  qor_add_test(${name} SOURCES ${ARGN} tools/qorreg_harness.cpp ${QOR_LOADER_REASONS}
    LIBS qorregistrysupport qorprogramsupport qorfixtures qorregcore qormgr qor_version LOCKS ${QOR_QORREG_RUN_LOCKS})
  target_compile_definitions(${name} PRIVATE
    QOR_REG_FILE="$<TARGET_FILE_NAME:qorreg>"
    QOR_SAMPLE_FILE="$<TARGET_FILE_NAME:qorsample>"
    QOR_SERVICES_FILE="$<TARGET_FILE_NAME:qorservices>"
    QOR_CRASHING_FILE="$<TARGET_FILE_NAME:qorreg_fixture_crashing>"
    QOR_HANGING_FILE="$<TARGET_FILE_NAME:qorreg_fixture_hanging>"
    QOR_DEPENDENT_FILE="$<TARGET_FILE_NAME:qorreg_fixture_dependent>"
    QOR_DEPENDENCY_FILE="$<TARGET_FILE_NAME:qorreg_fixture_dependency>"
    QOR_MODULE_SUFFIX="${CMAKE_SHARED_MODULE_SUFFIX}")
  add_dependencies(${name} qorreg qorsample qorservices qorreg_fixture_crashing qorreg_fixture_hanging ${QOR_QORREG_LOAD_FIXTURES})
  if(NOT WIN32)
    target_compile_definitions(${name} PRIVATE QOR_UNRESOLVED_FILE="$<TARGET_FILE_NAME:qorreg_fixture_unresolved>")
  endif()
endfunction()

qor_add_qorreg_test(tools_qorreg_arguments_test tools/qorreg_arguments_test.cpp)
qor_add_qorreg_test(tools_qorreg_publish_test tools/qorreg_publish_test.cpp)
qor_add_qorreg_test(tools_qorreg_check_test tools/qorreg_check_test.cpp)
qor_add_qorreg_test(tools_qorreg_output_test tools/qorreg_output_test.cpp)
qor_add_qorreg_test(tools_qorreg_transfer_test tools/qorreg_transfer_test.cpp)
# Kills, processes at once, and input no export makes.
qor_add_qorreg_test(tools_qorreg_faults_test
  tools/qorreg_unfinished_import_test.cpp tools/qorreg_concurrency_test.cpp tools/qorreg_import_input_test.cpp
  ${QOR_QORREG_PROCESSES})
if(NOT WIN32)
  # Store files the platform cannot read or may not write: the POSIX store's own faults.
  qor_add_qorreg_test(tools_qorreg_store_test tools/qorreg_store_test.cpp)
  # A full device, kills, a small file system full to the brim, and qorreg's own files beside the
  # store that are not what it made.
  qor_add_qorreg_test(tools_qorreg_faults_posix_test tools/qorreg_faults_posix_test.cpp ${QOR_QORREG_PROCESSES})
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
