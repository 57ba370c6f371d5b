# cmake -D VERSION=<debian version> -D UPSTREAM_VERSION=<version> -D CHANGELOG=<file>
#       -D METAINFO=<file> -D MANPAGE=<file> -P CheckVersions.cmake
# Fails unless the changelog's newest entry is VERSION, and the newest AppStream release and the
# manual page's title name UPSTREAM_VERSION: a version raised in one place only would ship a
# package whose files disagree about what it is.
set(problems)

file(STRINGS ${CHANGELOG} firstLine LIMIT_COUNT 1)
if(NOT firstLine MATCHES "^corvane \\(([^)]+)\\) ")
  list(APPEND problems "${CHANGELOG}: the first line is not a changelog entry: ${firstLine}")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  list(APPEND problems "${CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, the build makes ${VERSION}")
endif()

file(READ ${METAINFO} metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\"")
  list(APPEND problems "${METAINFO}: no release")
elseif(NOT CMAKE_MATCH_1 STREQUAL UPSTREAM_VERSION)
  list(APPEND problems "${METAINFO}: the newest release is ${CMAKE_MATCH_1}, the build makes ${UPSTREAM_VERSION}")
endif()

file(STRINGS ${MANPAGE} title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT title MATCHES "\"Corvane ([^\"]+)\"")
  list(APPEND problems "${MANPAGE}: the title names no version: ${title}")
elseif(NOT CMAKE_MATCH_1 STREQUAL UPSTREAM_VERSION)
  list(APPEND problems "${MANPAGE}: the title names ${CMAKE_MATCH_1}, the build makes ${UPSTREAM_VERSION}")
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
