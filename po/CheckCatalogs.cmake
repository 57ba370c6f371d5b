# Extracts the texts of the sources afresh and checks that every catalog translates each of them.
# Run by ctest; see CMakeLists.txt for the variables.
set(template ${WORK_DIR}/corvane-current.pot)
execute_process(
  COMMAND ${XGETTEXT} ${OPTIONS} -o ${template} ${SOURCES}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
foreach(language IN LISTS LANGUAGES)
  execute_process(
    COMMAND ${MSGCMP} ${PO_DIR}/${language}.po ${template}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "po/${language}.po lacks translations of texts in the sources")
  endif()
endforeach()
