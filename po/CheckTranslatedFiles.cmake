# cmake -D LANGUAGES=<languages> -D DESKTOP_ENTRY=<file> -D METAINFO=<file>
#       -P CheckTranslatedFiles.cmake
# Fails unless the built menu entry has GenericName, Comment and Keywords in every language, and
# the built AppStream file has, in every language, as many summaries, paragraphs, list items and
# keywords as in English. Every missing translation is reported before the check fails.
set(problems)

file(STRINGS ${DESKTOP_ENTRY} entryLines ENCODING UTF-8)
foreach(key GenericName Comment Keywords)
  foreach(language IN LISTS LANGUAGES)
    set(found FALSE)
    foreach(line IN LISTS entryLines)
      if(line MATCHES "^${key}\\[${language}\\]=.")
        set(found TRUE)
        break()
      endif()
    endforeach()
    if(NOT found)
      list(APPEND problems "${DESKTOP_ENTRY}: no ${key}[${language}]")
    endif()
  endforeach()
endforeach()

file(READ ${METAINFO} metainfo)
# The number of times `pattern` occurs in the metadata.
function(count_of pattern out)
  string(REGEX MATCHALL "${pattern}" matches "${metainfo}")
  list(LENGTH matches count)
  set(${out} ${count} PARENT_SCOPE)
endfunction()
foreach(element summary p li keyword)
  count_of("<${element}>" english)
  if(english EQUAL 0)
    list(APPEND problems "${METAINFO}: no <${element}> in English")
  endif()
  foreach(language IN LISTS LANGUAGES)
    count_of("<${element} xml:lang=\"${language}\">" translated)
    if(NOT translated EQUAL english)
      list(APPEND problems
        "${METAINFO}: ${translated} of ${english} <${element}> in ${language}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
