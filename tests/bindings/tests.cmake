# The host-language bindings in bindings/ and the examples in examples/.
#
# The bindings, each used by a real client:
# the C# file compiled with Mono's mcs and run by mono, the Pascal unit
# compiled with Free Pascal, both against the libvelbix.so just built, and the
# Visual Basic module (which cannot run here) checked against velbix.h.
# A missing compiler or runtime fails the test: it never skips.
#
# A sanitized library needs its sanitizer runtimes loaded first in a program
# that was not built with them: the clients run with them preloaded (Mono's
# own allocations are not ours to leak-check). ThreadSanitizer's runtime
# cannot be preloaded into Mono, so a TSan build checks only the Declare lines.
set(velbix_binding_clients ON)
set(velbix_binding_preload "")
if(VELBIX_TSAN)
  set(velbix_binding_clients OFF)
elseif(VELBIX_SANITIZE)
  foreach(runtime libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(STATUS "Binding clients left out: ${CMAKE_CXX_COMPILER} names no ${runtime} to preload")
      set(velbix_binding_clients OFF)
    endif()
    list(APPEND velbix_binding_preload ${path})
  endforeach()
  string(REPLACE ";" ":" velbix_binding_preload "${velbix_binding_preload}")
endif()

if(velbix_binding_clients)
  foreach(language csharp pascal)
    add_test(NAME velbix_binding_${language}
             COMMAND ${CMAKE_COMMAND} -DLANGUAGE=${language} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                     -DLIBRARY=$<TARGET_FILE:velbix> -DSAMPLES=${VELBIX_SAMPLES_DIR} -DVERSION=${PROJECT_VERSION}
                     -DPRELOAD=${velbix_binding_preload}
                     -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/bindings/${language}
                     -P ${CMAKE_CURRENT_LIST_DIR}/run_client.cmake)
  endforeach()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME velbix_binding_vb_declares
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_vb_declares.py --self-test
                 ${PROJECT_SOURCE_DIR}/include/velbix.h ${PROJECT_SOURCE_DIR}/bindings/vb/Velbix.bas)

# The examples and bindings compile without a warning for every target, and
# what the documented commands leave in the tree is ignored by git. Plain
# builds only: a sanitized library cannot be linked into a plain program.
if(NOT VELBIX_SANITIZE AND NOT VELBIX_TSAN)
  add_test(NAME velbix_examples_without_warnings
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DLIBRARY=$<TARGET_FILE:velbix>
                   -DSAMPLES=${VELBIX_SAMPLES_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/examples_build
                   -P ${CMAKE_CURRENT_LIST_DIR}/examples_build.cmake)
  if(TARGET velbix_tool)
    add_test(NAME velbix_documented_commands_leave_nothing_to_commit
             COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DLIBRARY=$<TARGET_FILE:velbix>
                     -DTOOL=$<TARGET_FILE:velbix_tool> -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/ignored_outputs
                     -P ${CMAKE_CURRENT_LIST_DIR}/ignored_outputs.cmake)
  endif()
endif()
