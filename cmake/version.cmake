# Writes the header that names the program's version and the git commit it
# was built from. Run at every build; the header changes only when the
# description does, so nothing else is rebuilt.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUT=... -P version.cmake
set(description "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --tags
    OUTPUT_VARIABLE description OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0)
    set(description "")
  endif()
endif()
if(description STREQUAL "")
  set(description "built outside a git checkout")
else()
  set(description "git ${description}")
endif()
set(text "#pragma once\n#define PLEMA_VERSION \"${VERSION}\"\n#define PLEMA_GIT_DESCRIPTION \"${description}\"\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
