# CMake generated Testfile for 
# Source directory: /work/main/tests
# Build directory: /work/main/build/native/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/native/tests/velbix_unit_tests[1]_include.cmake")
include("/work/main/build/native/tests/velbix_api_tests[1]_include.cmake")
add_test([=[velbix_exported_symbols]=] "/usr/bin/cmake" "-DLIB=/work/main/build/native/libvelbix.so.1.0.0" "-P" "/work/main/tests/install/check_exports.cmake")
set_tests_properties([=[velbix_exported_symbols]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/main/tests/CMakeLists.txt;27;add_test;/work/main/tests/CMakeLists.txt;0;")
add_test([=[velbix_install_consumer]=] "/usr/bin/cmake" "-DSOURCE_DIR=/work/main" "-DBUILD_DIR=/work/main/build/native" "-DWORK_DIR=/work/main/build/native/tests/install_consumer" "-DSAMPLES=/work/main/../shared/samples" "-P" "/work/main/tests/install/consumer_test.cmake")
set_tests_properties([=[velbix_install_consumer]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/main/tests/CMakeLists.txt;31;add_test;/work/main/tests/CMakeLists.txt;0;")
