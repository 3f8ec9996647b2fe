# Builds and runs one binding's client against the library.
#   -DLANGUAGE=csharp|pascal -DSOURCE_DIR=<repository> -DLIBRARY=<libvelbix.so>
#   -DSAMPLES=<sample pictures> -DWORK_DIR=<scratch folder, emptied first>
#   -DVERSION=<the version the library was built as>
#   -DPRELOAD=<sanitizer runtimes to preload into the client, ':'-separated; empty for a plain build>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(lib_dir ${LIBRARY} DIRECTORY)
set(tests ${SOURCE_DIR}/tests/bindings)

function(need var program package)
  find_program(${var} ${program})
  if(NOT ${var})
    message(FATAL_ERROR "${program} is missing (Debian package ${package}): the ${LANGUAGE} binding cannot be tested")
  endif()
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc})")
  endif()
endfunction()

# Preloaded into the client only, never into the compilers.
set(client_env)
if(PRELOAD)
  set(client_env LD_PRELOAD=${PRELOAD})
  if(LANGUAGE STREQUAL "csharp")
    list(APPEND client_env ASAN_OPTIONS=detect_leaks=0)
  endif()
endif()

if(LANGUAGE STREQUAL "csharp")
  need(MCS mcs mono-mcs)
  need(MONO mono mono-runtime)
  run("mcs" ${MCS} -nologo -warnaserror -out:${WORK_DIR}/Client.exe
      ${SOURCE_DIR}/bindings/csharp/Velbix.cs ${tests}/csharp/Client.cs)
  # The shipped dllmap, as a host ships it: named after the assembly. The
  # loader finds libvelbix.so.1 through LD_LIBRARY_PATH.
  configure_file(${SOURCE_DIR}/bindings/csharp/Velbix.config ${WORK_DIR}/Client.exe.config COPYONLY)
  run("the C# client" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${client_env}
      ${MONO} ${WORK_DIR}/Client.exe ${SAMPLES} ${WORK_DIR}/scratch ${VERSION})
elseif(LANGUAGE STREQUAL "pascal")
  need(FPC fpc fpc)
  # The unit's external 'velbix' links libvelbix.so from -Fl; the rpath finds
  # it at run time.
  run("fpc" ${FPC} -vw -Sew -FU${WORK_DIR} -FE${WORK_DIR} -Fu${SOURCE_DIR}/bindings/pascal -Fl${lib_dir}
      -k-rpath=${lib_dir} -oclient ${tests}/pascal/client.pas)
  run("the Pascal client" ${CMAKE_COMMAND} -E env ${client_env} ${WORK_DIR}/client ${SAMPLES} ${WORK_DIR}/scratch ${VERSION})
else()
  message(FATAL_ERROR "unknown LANGUAGE '${LANGUAGE}'")
endif()
