# Installs the build tree (stripped) into a scratch prefix, then builds and
# runs a tiny consumer through find_package(Velbix) and through pkg-config,
# against the shared library and, where it was built, the static one.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(f include/velbix.h include/velbix_portable.h bin/velbix share/man/man1/velbix.1)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
file(GLOB pcs ${prefix}/lib*/pkgconfig/velbix.pc ${prefix}/lib/*/pkgconfig/velbix.pc)
if(NOT pcs)
  message(FATAL_ERROR "missing after install: velbix.pc")
endif()
file(GLOB shared_libs ${prefix}/lib*/libvelbix.so.* ${prefix}/lib/*/libvelbix.so.*)
list(FILTER shared_libs EXCLUDE REGEX "\\.so\\.[0-9]+$")
if(NOT shared_libs)
  message(FATAL_ERROR "missing after install: libvelbix.so")
endif()
# An installed library carries no debugging sections (install --strip).
foreach(f IN LISTS shared_libs ITEMS ${prefix}/bin/velbix)
  execute_process(COMMAND readelf -S ${f} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR sections MATCHES "\\.debug_info" OR sections MATCHES "\\.symtab")
    message(FATAL_ERROR "${f} is not stripped after install --strip")
  endif()
endforeach()
file(GLOB static_libs ${prefix}/lib*/libvelbix.a ${prefix}/lib/*/libvelbix.a)
if(EXPECT_STATIC AND NOT static_libs)
  message(FATAL_ERROR "missing after install: libvelbix.a")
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
if(static_libs)
  file(APPEND ${WORK_DIR}/src/CMakeLists.txt [=[
add_executable(consumer_static main.c)
target_link_libraries(consumer_static PRIVATE Velbix::velbix_static)
]=])
endif()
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

if(static_libs)
  execute_process(COMMAND ${WORK_DIR}/build/consumer_static ${sample} OUTPUT_VARIABLE dims RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dims STREQUAL "80 60\n")
    message(FATAL_ERROR "static consumer printed '${dims}' (rc ${rc}), wanted '80 60'")
  endif()
  execute_process(COMMAND readelf -d ${WORK_DIR}/build/consumer_static OUTPUT_VARIABLE dynamic)
  if(dynamic MATCHES "libvelbix")
    message(FATAL_ERROR "the static consumer still needs libvelbix.so")
  endif()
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
# Plain paths: the prefix the files went to, no "..", no doubled slashes.
execute_process(COMMAND pkg-config --variable=libdir velbix OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND pkg-config --variable=includedir velbix OUTPUT_VARIABLE pc_includedir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_libdir STREQUAL libdir OR NOT pc_includedir STREQUAL "${prefix}/include")
  message(FATAL_ERROR "velbix.pc names '${pc_libdir}' and '${pc_includedir}', wanted '${libdir}' and '${prefix}/include'")
endif()
execute_process(COMMAND cc ${WORK_DIR}/src/main.c -o ${WORK_DIR}/consumer_pc ${flags} -Wl,-rpath,${libdir}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config consumer build failed")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer_pc ${sample} OUTPUT_VARIABLE dims RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dims STREQUAL "80 60\n")
  message(FATAL_ERROR "pkg-config consumer printed '${dims}'")
endif()
if(static_libs)
  # As a host writes it: the flags exactly as pkg-config --static gives them.
  execute_process(COMMAND pkg-config --cflags --static --libs velbix OUTPUT_VARIABLE static_flags RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --static does not know velbix")
  endif()
  separate_arguments(static_flags UNIX_COMMAND "${static_flags}")
  execute_process(COMMAND cc ${WORK_DIR}/src/main.c -o ${WORK_DIR}/consumer_pc_static ${static_flags}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config static consumer build failed")
  endif()
  execute_process(COMMAND ${WORK_DIR}/consumer_pc_static ${sample} OUTPUT_VARIABLE dims RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dims STREQUAL "80 60\n")
    message(FATAL_ERROR "pkg-config static consumer printed '${dims}'")
  endif()
  # What the loader would have to find: no libvelbix.so, wherever it lies.
  foreach(consumer consumer_pc_static build/consumer_static)
    execute_process(COMMAND ldd ${WORK_DIR}/${consumer} OUTPUT_VARIABLE needed RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR needed MATCHES "libvelbix")
      message(FATAL_ERROR "${consumer} still needs the shared library:\n${needed}")
    endif()
  endforeach()
  # The shared route is unchanged by the archive beside it.
  execute_process(COMMAND ldd ${WORK_DIR}/consumer_pc OUTPUT_VARIABLE needed)
  if(NOT needed MATCHES "libvelbix\\.so\\.1 => ${libdir}/libvelbix\\.so\\.1")
    message(FATAL_ERROR "the pkg-config consumer does not load ${libdir}/libvelbix.so.1:\n${needed}")
  endif()
endif()
message(STATUS "install consumer ok")
