# Hostile files: each fixture of tests/data/hostile goes through the loading
# exports in a child process of its own, whose CPU time and peak memory are
# bounded (generous bounds of a test, not benchmark figures).
add_executable(velbix_hostile_load ${CMAKE_CURRENT_LIST_DIR}/hostile_load.cpp)
target_link_libraries(velbix_hostile_load PRIVATE velbix)

add_executable(velbix_hostile_tests ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp)
target_link_libraries(velbix_hostile_tests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(velbix_hostile_tests PRIVATE
  VELBIX_HOSTILE_DIR="${CMAKE_CURRENT_LIST_DIR}/../data/hostile"
  VELBIX_HOSTILE_LOAD="$<TARGET_FILE:velbix_hostile_load>"
  $<$<BOOL:${VELBIX_SANITIZE}>:VELBIX_HOSTILE_SANITIZED=1>)
add_dependencies(velbix_hostile_tests velbix_hostile_load)
gtest_discover_tests(velbix_hostile_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS hostile)
