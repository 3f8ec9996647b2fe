# Runs the README's quick start and the build commands of examples/README.md
# as they are written, in a scratch git repository holding the project's
# .gitignore, examples/ and bindings/, and fails when they leave a file that
# git would offer to commit.
#   -DSOURCE_DIR=<repository> -DLIBRARY=<libvelbix.so> -DTOOL=<the velbix tool>
#   -DWORK_DIR=<scratch folder, emptied first>
file(REMOVE_RECURSE ${WORK_DIR})
set(repo ${WORK_DIR}/repo)
file(MAKE_DIRECTORY ${repo})
get_filename_component(lib_dir ${LIBRARY} DIRECTORY)

function(need var program package)
  find_program(${var} ${program})
  if(NOT ${var})
    message(FATAL_ERROR "${program} is missing (Debian package ${package}): the commands cannot be run")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${repo} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

need(GIT git git)
need(FPC fpc fpc)
need(MCS mcs mono-mcs)
need(MINGW32 i686-w64-mingw32-gcc g++-mingw-w64-i686)
need(MINGW64 x86_64-w64-mingw32-gcc g++-mingw-w64-x86-64)
need(DLLTOOL32 i686-w64-mingw32-dlltool binutils-mingw-w64)
need(DLLTOOL64 x86_64-w64-mingw32-dlltool binutils-mingw-w64)

file(COPY ${SOURCE_DIR}/.gitignore ${SOURCE_DIR}/examples ${SOURCE_DIR}/bindings DESTINATION ${repo})
# A host's own sources, as the examples' commands expect them beside the tree.
file(WRITE ${repo}/viewer.pas [=[
program viewer;
uses Velbix;
begin
  WriteLn(VXGetVersion);
end.
]=])
file(WRITE ${repo}/Viewer.cs [=[
class Viewer { static void Main() { System.Console.WriteLine(Velbix.Vx.VXGetVersion()); } }
]=])
set(git ${GIT} -c user.name=velbix-test -c user.email=test@velbix.invalid -c init.defaultBranch=main)
run("git init" ${git} init -q)
run("git add" ${git} add -A)
run("git commit" ${git} commit -q -m "the tree before the commands")

# What the commands need from a build: the tool, and build/win32 and
# build/win64 as the DLL builds leave them (the header and the import library).
foreach(face win32:i686:${DLLTOOL32}:Velbix.def win64:x86_64:${DLLTOOL64}:Velbix64.def)
  string(REPLACE ":" ";" face "${face}")
  list(GET face 0 preset)
  list(GET face 2 dlltool)
  list(GET face 3 def)
  file(MAKE_DIRECTORY ${repo}/build/${preset}/include)
  file(COPY ${SOURCE_DIR}/include/velbix.h DESTINATION ${repo}/build/${preset}/include)
  run("dlltool for ${preset}" ${dlltool} --kill-at --dllname Velbix.dll --input-def ${SOURCE_DIR}/src/Velbix/${def}
      --output-lib ${repo}/build/${preset}/Velbix.lib)
endforeach()

# The commands, from the repository's root, as the READMEs give them.
run("the quick start's conversion" ${TOOL} convert examples/wheel.jpg wheel.tga)
run("the 32-bit viewer" ${MINGW32} -O2 -mwindows -Ibuild/win32/include examples/viewer.c build/win32/Velbix.lib
    -o viewer.exe)
run("the 64-bit viewer" ${MINGW64} -O2 -mwindows -Ibuild/win64/include examples/viewer.c build/win64/Velbix.lib
    -o viewer64.exe)
run("the batch example" cc -O2 examples/batch.c -I${SOURCE_DIR}/include -L${lib_dir} -lvelbix -o batch)
run("the Pascal viewer" ${FPC} -Fubindings/pascal -Fl${lib_dir} viewer.pas)
run("the C# viewer" ${MCS} -out:Viewer.exe bindings/csharp/Velbix.cs Viewer.cs)
file(COPY_FILE ${repo}/bindings/csharp/Velbix.config ${repo}/Viewer.exe.config)

# They did leave something (else the check below proves nothing) ...
foreach(f wheel.tga viewer.exe viewer64.exe batch viewer viewer.o Viewer.exe Viewer.exe.config)
  if(NOT EXISTS ${repo}/${f})
    message(FATAL_ERROR "the commands did not make ${f}")
  endif()
endforeach()
file(GLOB units ${repo}/bindings/pascal/*.ppu ${repo}/bindings/pascal/*.o)
if(NOT units)
  message(FATAL_ERROR "fpc left no compiled unit beside bindings/pascal/Velbix.pas")
endif()
# ... and git offers none of it.
execute_process(COMMAND ${git} status --porcelain --untracked-files=all WORKING_DIRECTORY ${repo}
                OUTPUT_VARIABLE status RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT status STREQUAL "")
  message(FATAL_ERROR ".gitignore misses what the quick start and the examples leave:\n${status}")
endif()
message(STATUS "everything the commands left is ignored")
