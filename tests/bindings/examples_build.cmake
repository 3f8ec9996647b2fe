# The examples and the bindings compile without a warning, warnings as errors,
# for every target a host builds them for:
#   - the C examples natively (as C and as C++) against the libvelbix.so just
#     built, and the batch example run: with the message turned off a missing
#     file gives its own line and no other;
#   - the C examples with both mingw-w64 compilers, linked against an import
#     library made from the DLL's .def file (so the 32-bit link also proves
#     that velbix.h declares every function __stdcall, as the DLL exports it);
#   - the C# binding for x86, x64 and any CPU;
#   - the Pascal unit for Linux and its Windows declarations (MSWINDOWS).
# A missing compiler fails the test: it never skips.
#   -DSOURCE_DIR=<repository> -DLIBRARY=<libvelbix.so> -DSAMPLES=<sample pictures>
#   -DWORK_DIR=<scratch folder, emptied first>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(lib_dir ${LIBRARY} DIRECTORY)
set(warnings -Wall -Wextra -Werror)

function(need var program package)
  find_program(${var} ${program})
  if(NOT ${var})
    message(FATAL_ERROR "${program} is missing (Debian package ${package}): the examples cannot be checked")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  if(NOT "${out}${err}" STREQUAL "")
    message("${what}:\n${out}${err}")
  endif()
endfunction()

# ---- natively ------------------------------------------------------------------
need(CC cc gcc)
need(CXX c++ g++)
foreach(language c c++)
  set(compiler ${CC})
  if(language STREQUAL "c++")
    set(compiler ${CXX})
  endif()
  run("batch.c as ${language}" ${compiler} ${warnings} -x ${language} -I${SOURCE_DIR}/include
      ${SOURCE_DIR}/examples/batch.c -x none -L${lib_dir} -lvelbix -Wl,-rpath,${lib_dir}
      -o ${WORK_DIR}/batch_${language})
endforeach()

set(sample ${SAMPLES}/bmp_rgb24_wheel.bmp)
set(missing ${WORK_DIR}/missing.bmp)
execute_process(COMMAND ${WORK_DIR}/batch_c ${sample} ${WORK_DIR}/wheel.tga RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "${sample} -> ${WORK_DIR}/wheel.tga (80 x 60)\n" OR NOT err STREQUAL ""
   OR NOT EXISTS ${WORK_DIR}/wheel.tga)
  message(FATAL_ERROR "batch of a sample: exit ${rc}, output '${out}', errors '${err}'")
endif()
execute_process(COMMAND ${WORK_DIR}/batch_c++ ${missing} ${WORK_DIR}/none.tga ${sample} ${WORK_DIR}/w.bmp
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "batch: ${missing}: not converted\n"
   OR NOT out STREQUAL "${sample} -> ${WORK_DIR}/w.bmp (80 x 60)\n" OR EXISTS ${WORK_DIR}/none.tga)
  message(FATAL_ERROR "batch with a missing file: exit ${rc}, output '${out}', errors '${err}' "
                      "(wanted 1, the sample's line and only the program's own error line)")
endif()

# ---- both Windows compilers ----------------------------------------------------
foreach(arch i686 x86_64)
  set(triple ${arch}-w64-mingw32)
  need(MINGW_${arch} ${triple}-gcc g++-mingw-w64-${arch})
  need(DLLTOOL_${arch} ${triple}-dlltool binutils-mingw-w64)
  set(def ${SOURCE_DIR}/src/Velbix/Velbix.def)
  if(arch STREQUAL "x86_64")
    set(def ${SOURCE_DIR}/src/Velbix/Velbix64.def)
  endif()
  set(implib ${WORK_DIR}/${arch}/Velbix.lib)
  file(MAKE_DIRECTORY ${WORK_DIR}/${arch})
  run("dlltool ${arch}" ${DLLTOOL_${arch}} --kill-at --dllname Velbix.dll --input-def ${def} --output-lib ${implib})
  run("viewer.c for ${arch}" ${MINGW_${arch}} ${warnings} -O2 -mwindows -I${SOURCE_DIR}/include
      ${SOURCE_DIR}/examples/viewer.c ${implib} -o ${WORK_DIR}/${arch}/viewer.exe)
  run("batch.c for ${arch}" ${MINGW_${arch}} ${warnings} -O2 -I${SOURCE_DIR}/include
      ${SOURCE_DIR}/examples/batch.c ${implib} -o ${WORK_DIR}/${arch}/batch.exe)
endforeach()

# ---- the bindings -----------------------------------------------------------------
need(MCS mcs mono-mcs)
foreach(platform x86 x64 anycpu)
  run("Velbix.cs for ${platform}" ${MCS} -nologo -warn:4 -warnaserror -target:library -platform:${platform}
      -out:${WORK_DIR}/Velbix_${platform}.dll ${SOURCE_DIR}/bindings/csharp/Velbix.cs)
endforeach()
need(FPC fpc fpc)
foreach(face linux windows)
  set(define)
  if(face STREQUAL "windows")
    set(define -dMSWINDOWS)
  endif()
  file(MAKE_DIRECTORY ${WORK_DIR}/pascal_${face})
  run("Velbix.pas, ${face} declarations" ${FPC} -vw -Sew ${define} -FU${WORK_DIR}/pascal_${face}
      ${SOURCE_DIR}/bindings/pascal/Velbix.pas)
endforeach()
message(STATUS "examples and bindings built without a warning")
