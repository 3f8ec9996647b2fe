# The host-language bindings in bindings/, each used by a real client:
# the C# file compiled with Mono's mcs and run by mono, the Pascal unit
# compiled with Free Pascal, both against the libvelbix.so just built, and the
# Visual Basic module (which cannot run here) checked against velbix.h.
# A missing compiler or runtime fails the test: it never skips.
#
# A client program cannot load a sanitized library, so the clients run in
# plain builds only; the Declare check runs everywhere.
if(NOT VELBIX_SANITIZE AND NOT VELBIX_TSAN)
  foreach(language csharp pascal)
    add_test(NAME velbix_binding_${language}
             COMMAND ${CMAKE_COMMAND} -DLANGUAGE=${language} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                     -DLIBRARY=$<TARGET_FILE:velbix> -DSAMPLES=${VELBIX_SAMPLES_DIR} -DVERSION=${PROJECT_VERSION}
                     -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/bindings/${language}
                     -P ${CMAKE_CURRENT_LIST_DIR}/run_client.cmake)
  endforeach()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME velbix_binding_vb_declares
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_vb_declares.py --self-test
                 ${PROJECT_SOURCE_DIR}/include/velbix.h ${PROJECT_SOURCE_DIR}/bindings/vb/Velbix.bas)
