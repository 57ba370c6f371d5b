# cmake -D MSGFMT=<msgfmt> -D PO_DIR=<po folder> -D LANGUAGES=<languages> -D WORK_DIR=<folder>
#       -D MODE=desktop|xml -D TEMPLATE=<file> -D OUTPUT=<file> -P TranslateFiles.cmake
# Writes TEMPLATE, a desktop entry or an AppStream file, to OUTPUT with the translations of
# every catalog added beside its texts. msgfmt's bulk mode reads the languages from a LINGUAS
# file beside the catalogs, which the catalogs' folder does not keep: its .po files are the list.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE ";" "\n" linguas "${LANGUAGES}")
file(WRITE ${WORK_DIR}/LINGUAS "${linguas}\n")
foreach(language IN LISTS LANGUAGES)
  file(COPY ${PO_DIR}/${language}.po DESTINATION ${WORK_DIR})
endforeach()
get_filename_component(outputDir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${outputDir})
execute_process(
  COMMAND ${MSGFMT} --${MODE} --template=${TEMPLATE} -d ${WORK_DIR} -o ${OUTPUT}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "msgfmt --${MODE} failed for ${TEMPLATE}:\n${errors}")
endif()
