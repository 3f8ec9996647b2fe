add_test([=[ApiPlaceholder.Links]=]  /work/main/build/native/tests/velbix_api_tests [==[--gtest_filter=ApiPlaceholder.Links]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ApiPlaceholder.Links]=]  PROPERTIES WORKING_DIRECTORY /work/main/build/native/tests SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==])
set(  velbix_api_tests_TESTS ApiPlaceholder.Links)
