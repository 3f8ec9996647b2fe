# The velbix command-line tool, run as a user runs it: a child process per
# command, checked by its exit status, its output and the files it leaves.
if(TARGET velbix_tool)
  file(GLOB VELBIX_TOOL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  add_executable(velbix_tool_tests ${VELBIX_TOOL_TEST_SOURCES})
  add_dependencies(velbix_tool_tests velbix_tool)
  target_include_directories(velbix_tool_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_LIST_DIR}/../api)
  target_link_libraries(velbix_tool_tests PRIVATE velbix GTest::gtest GTest::gtest_main)
  target_compile_definitions(velbix_tool_tests PRIVATE
    VELBIX_TOOL="$<TARGET_FILE:velbix_tool>"
    VELBIX_PROJECT_VERSION="${PROJECT_VERSION}"
    VELBIX_MAN_PAGE="${PROJECT_SOURCE_DIR}/docs/velbix.1"
    VELBIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELBIX_SAMPLES_DIR="${VELBIX_SAMPLES_DIR}")
  gtest_discover_tests(velbix_tool_tests DISCOVERY_TIMEOUT 60)
endif()
