# Installs the build tree into a scratch prefix, then builds and runs a tiny
# consumer through find_package(Velbix) and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(f include/velbix.h include/velbix_portable.h bin/velbix)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
file(GLOB pcs ${prefix}/lib*/pkgconfig/velbix.pc ${prefix}/lib/*/pkgconfig/velbix.pc)
if(NOT pcs)
  message(FATAL_ERROR "missing after install: velbix.pc")
endif()

file(WRITE ${WORK_DIR}/src/main.c [=[
#include <stdio.h>
#include <velbix.h>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int32_t packed = VXGetDimensions(argv[1], NULL);
  if (packed == VX_FAILED) return 1;
  printf("%d %d\n", packed & 0xFFFF, (packed >> 16) & 0xFFFF);
  return 0;
}
]=])
file(WRITE ${WORK_DIR}/src/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.22)
project(consumer C)
find_package(Velbix 1.0 REQUIRED)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE Velbix::velbix)
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/src -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed")
endif()
set(sample ${SAMPLES}/bmp_rgb24_wheel.bmp)
execute_process(COMMAND ${WORK_DIR}/build/consumer ${sample} OUTPUT_VARIABLE dims RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dims STREQUAL "80 60\n")
  message(FATAL_ERROR "consumer printed '${dims}' (rc ${rc}), wanted '80 60'")
endif()

# pkg-config route
list(GET pcs 0 pc)
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs velbix OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know velbix")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
get_filename_component(libdir ${pcdir} DIRECTORY)
execute_process(COMMAND cc ${WORK_DIR}/src/main.c -o ${WORK_DIR}/consumer_pc ${flags} -Wl,-rpath,${libdir}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config consumer build failed")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer_pc ${sample} OUTPUT_VARIABLE dims RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dims STREQUAL "80 60\n")
  message(FATAL_ERROR "pkg-config consumer printed '${dims}'")
endif()
message(STATUS "install consumer ok")
