# The library under many threads at once: the core's process-wide state, then
# every export and the portable host calls from eight threads, and the tool's
# batch mode as a child process. In the ThreadSanitizer build (preset tsan) a
# single report ends the process with exit code 66 and so fails the test.
find_package(Threads REQUIRED)
set(VELBIX_THREADS_TEST_ENV "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1")

add_executable(velbix_threads_core_tests ${CMAKE_CURRENT_LIST_DIR}/core_threads_test.cpp)
target_include_directories(velbix_threads_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(velbix_threads_core_tests PRIVATE velbix_internal GTest::gtest GTest::gtest_main Threads::Threads)
gtest_discover_tests(velbix_threads_core_tests DISCOVERY_TIMEOUT 120
                     PROPERTIES LABELS threads TIMEOUT 300 ENVIRONMENT "${VELBIX_THREADS_TEST_ENV}")

# A host program: the shared library through its public headers only.
add_executable(velbix_threads_exports_tests ${CMAKE_CURRENT_LIST_DIR}/exports_threads_test.cpp)
target_include_directories(velbix_threads_exports_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(velbix_threads_exports_tests PRIVATE velbix GTest::gtest GTest::gtest_main Threads::Threads)
target_compile_definitions(velbix_threads_exports_tests PRIVATE VELBIX_SAMPLES_DIR="${VELBIX_SAMPLES_DIR}")
if(TARGET velbix_tool)
  target_compile_definitions(velbix_threads_exports_tests PRIVATE VELBIX_TOOL="$<TARGET_FILE:velbix_tool>")
  add_dependencies(velbix_threads_exports_tests velbix_tool)
endif()
gtest_discover_tests(velbix_threads_exports_tests DISCOVERY_TIMEOUT 120
                     PROPERTIES LABELS threads TIMEOUT 300 ENVIRONMENT "${VELBIX_THREADS_TEST_ENV}")
