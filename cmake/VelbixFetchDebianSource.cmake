# Fetches and unpacks a Debian source package for the Windows faces' static
# libraries (libjpeg-turbo, zlib):
#   cmake -DPACKAGE=<name> -DMARKER=<file in the tree> -DDEST=<dir> -DWORK=<dir> -P VelbixFetchDebianSource.cmake
# Needs dpkg-dev and deb-src entries in the apt sources (scripts/setup-debian.sh
# --all adds them). The source is never kept in the repository.
if(NOT PACKAGE OR NOT MARKER OR NOT DEST OR NOT WORK)
  message(FATAL_ERROR "VelbixFetchDebianSource.cmake needs -DPACKAGE -DMARKER -DDEST -DWORK")
endif()
find_program(APT_GET apt-get)
if(NOT APT_GET)
  message(FATAL_ERROR "apt-get is needed to fetch ${PACKAGE}'s source package "
                      "(or point the build at an unpacked source tree)")
endif()

function(_vx_try_source spec result)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  execute_process(COMMAND "${APT_GET}" source "${spec}"
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc TIMEOUT 900)
  set(${result} ${rc} PARENT_SCOPE)
endfunction()

_vx_try_source("${PACKAGE}" rc)
if(NOT rc EQUAL 0)
  # The newest version's source is not on every mirror (a security update's
  # source may be missing); any version the sources list offers will do.
  execute_process(COMMAND apt-cache showsrc "${PACKAGE}" OUTPUT_VARIABLE showsrc)
  string(REGEX MATCHALL "\nVersion: [^\n]+" versions "\n${showsrc}")
  list(REMOVE_DUPLICATES versions)
  foreach(v IN LISTS versions)
    string(REGEX REPLACE "^\nVersion: " "" v "${v}")
    _vx_try_source("${PACKAGE}=${v}" rc)
    if(rc EQUAL 0)
      break()
    endif()
  endforeach()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "`apt-get source ${PACKAGE}` failed (${rc}). It needs dpkg-dev and a "
                      "deb-src entry in the apt sources, followed by `apt-get update`.")
endif()

file(GLOB candidates LIST_DIRECTORIES true "${WORK}/*")
set(unpacked "")
foreach(c IN LISTS candidates)
  if(IS_DIRECTORY "${c}" AND EXISTS "${c}/${MARKER}")
    set(unpacked "${c}")
  endif()
endforeach()
if(NOT unpacked)
  message(FATAL_ERROR "apt-get source left no ${PACKAGE} source tree in ${WORK}")
endif()
file(REMOVE_RECURSE "${DEST}")
file(RENAME "${unpacked}" "${DEST}")
file(REMOVE_RECURSE "${WORK}")
