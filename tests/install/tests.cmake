# Packaging and set-up: the manual page's environment, the set-up script
# beside another apt. (The install consumer and the exported symbols are
# registered in tests/CMakeLists.txt.)
add_test(NAME velbix_manual_environment
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_LIST_DIR}/environment_documented.cmake)
add_test(NAME velbix_setup_waits_for_the_package_lock
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/setup_lock_test.sh ${PROJECT_SOURCE_DIR})
