# cmake -D BUILD_DIR=<build> -D STAGING=<folder> -D BUNDLE=<installed application folder>
#       -D IDENTIFIER=<id> -P CheckInstall.cmake
# Installs BUILD_DIR as a packager would (prefix /usr, DESTDIR STAGING) and checks what the
# desktop and the program need to find there.
set(problems)
function(expect_path path)
  if(NOT EXISTS ${STAGING}${path})
    set(problems ${problems} "no ${path}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${STAGING})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGING}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(bundle ${STAGING}${BUNDLE})
execute_process(COMMAND test -x ${bundle}/corvane RESULT_VARIABLE notExecutable)
if(NOT notExecutable EQUAL 0)
  list(APPEND problems "no executable ${BUNDLE}/corvane")
endif()
expect_path(${BUNDLE}/Info.ini)
execute_process(COMMAND test -x ${bundle}/corvane-meter RESULT_VARIABLE meterNotExecutable)
if(NOT meterNotExecutable EQUAL 0)
  list(APPEND problems "no executable ${BUNDLE}/corvane-meter")
endif()
# Loaded from the program's own folder at the first network fetch.
expect_path(${BUNDLE}/libcorvane_feed_transfer.so)

# Each command on the PATH is a link to the program in the bundle.
foreach(command corvane corvane-meter)
  set(link ${STAGING}/usr/bin/${command})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} target)
    if(NOT target STREQUAL "${BUNDLE}/${command}")
      list(APPEND problems "/usr/bin/${command} leads to ${target}")
    endif()
  else()
    list(APPEND problems "/usr/bin/${command} is not a link")
  endif()
endforeach()

file(GLOB_RECURSE simulators LIST_DIRECTORIES true RELATIVE ${STAGING} ${STAGING}/*)
list(FILTER simulators INCLUDE REGEX "corvane-simulated")
if(simulators)
  list(APPEND problems "installed: ${simulators}")
endif()

file(GLOB catalogs RELATIVE ${BUILD_DIR}/share/locale
  ${BUILD_DIR}/share/locale/*/LC_MESSAGES/corvane.mo)
if(NOT catalogs)
  list(APPEND problems "the build has no catalogs")
endif()
foreach(catalog IN LISTS catalogs)
  expect_path(${BUNDLE}/share/locale/${catalog})
endforeach()

set(entry /usr/share/applications/${IDENTIFIER}.desktop)
if(EXISTS ${STAGING}${entry})
  file(STRINGS ${STAGING}${entry} icon REGEX "^Icon=")
  string(REPLACE "Icon=" "" icon "${icon}")
  expect_path(/usr/share/icons/hicolor/scalable/apps/${icon}.svg)
else()
  list(APPEND problems "no menu entry ${entry}")
endif()
foreach(file metainfo/${IDENTIFIER}.metainfo.xml man/man1/corvane.1.gz doc/corvane/copyright
             doc/corvane/changelog.Debian.gz)
  expect_path(/usr/share/${file})
endforeach()
expect_path(/usr/share/man/man1/corvane-meter.1.gz)

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
