add_test([=[Placeholder.Builds]=]  /work/main/build/native/tests/velbix_unit_tests [==[--gtest_filter=Placeholder.Builds]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Placeholder.Builds]=]  PROPERTIES WORKING_DIRECTORY /work/main/build/native/tests SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==] ENVIRONMENT [==[VELBIX_TEST_TMP=/work/main/build/native/tests/tmp]==])
set(  velbix_unit_tests_TESTS Placeholder.Builds)
