# Checks the translation catalogs; run by ctest, see CMakeLists.txt for the variables.
#   CHECK=sources   every text the sources look up (extracted afresh) is translated in every catalog
#   CHECK=template  every catalog passes `msgfmt --check`, translates every message of the
#                   template (neither missing, empty nor fuzzy), and has the Plural-Forms of
#                   gettext's own table where that table knows the language
# Every problem of every catalog is reported before the check fails.
set(problems "")

if(CHECK STREQUAL "sources")
  set(template ${WORK_DIR}/corvane-current.pot)
  execute_process(
    COMMAND ${XGETTEXT} ${OPTIONS} -o ${template} ${SOURCES}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "xgettext failed")
  endif()
elseif(CHECK STREQUAL "template")
  set(template ${TEMPLATE})
else()
  message(FATAL_ERROR "CHECK must be sources or template")
endif()

# The one-line value of `header` in `catalog`, however its lines are wrapped; empty when absent.
function(header_of catalog header out)
  execute_process(
    COMMAND ${MSGCAT} --no-wrap ${catalog}
    OUTPUT_VARIABLE text
    RESULT_VARIABLE result)
  set(value "")
  if(result EQUAL 0 AND text MATCHES "\"${header}: ([^\"]*)\\\\n\"")
    set(value "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(language IN LISTS LANGUAGES)
  set(catalog ${PO_DIR}/${language}.po)
  # msgcmp counts only translated, non-fuzzy entries of the catalog.
  execute_process(
    COMMAND ${MSGCMP} ${catalog} ${template}
    RESULT_VARIABLE result
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(APPEND problems "${language}.po lacks translations of texts of ${template}:\n${output}")
  endif()
  if(CHECK STREQUAL "sources")
    continue()
  endif()

  execute_process(
    COMMAND ${MSGFMT} --check -o ${WORK_DIR}/check-${language}.mo ${catalog}
    RESULT_VARIABLE result
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(APPEND problems "${language}.po fails msgfmt --check:\n${output}")
  endif()

  header_of(${catalog} Plural-Forms plural)
  if(plural STREQUAL "")
    string(APPEND problems "${language}.po has no Plural-Forms header\n")
  endif()
  # msginit writes the Plural-Forms of gettext's table for the languages it lists, none otherwise.
  set(reference ${WORK_DIR}/reference-${language}.po)
  execute_process(
    COMMAND ${MSGINIT} --no-translator --locale=${language}.UTF-8 --input=${template}
            --output-file=${reference}
    RESULT_VARIABLE result
    OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    header_of(${reference} Plural-Forms standard)
    if(NOT standard STREQUAL "" AND NOT plural STREQUAL standard)
      string(APPEND problems "${language}.po has Plural-Forms \"${plural}\"; gettext's table says \"${standard}\"\n")
    endif()
  endif()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${problems}")
endif()
