# One man page from a program's own --help and --version (help2man), so the page never
# drifts from the program. Run at build time:
#   cmake -DHELP2MAN=... -DPROGRAM=... -DSUMMARY=text -DINCLUDES=a.h2m;b.h2m
#         [-DCOMMANDS=ON] -DWORK=dir -DOUTPUT=page.1.gz -P ManPage.cmake
# COMMANDS: the program lists commands under "Commands:" in its --help; each command's own
# --help becomes a part of the section COMMANDS.

foreach(var HELP2MAN PROGRAM SUMMARY WORK OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: ${var} is not set")
  endif()
endforeach()
get_filename_component(name ${PROGRAM} NAME)
file(MAKE_DIRECTORY ${WORK})

# Text as roff takes it verbatim: backslashes escaped, no line read as a request, and
# dashes as minus signs so that options copied from the page still work.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(include_options)
foreach(include ${INCLUDES})
  list(APPEND include_options --include=${include})
endforeach()

if(COMMANDS)
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
  endif()
  string(REGEX REPLACE ".*\nCommands:\n" "" list "${help}")
  string(REPLACE ";" "," list "${list}")
  string(REPLACE "\n" ";" lines "${list}")
  set(names)
  foreach(line ${lines})
    if(line MATCHES "^  ([a-z][a-z0-9-]*)  ")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(section "[COMMANDS]\n")
  foreach(command ${names})
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE usage RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${rc})")
    endif()
    roff_verbatim("${usage}" usage)
    string(APPEND section ".SS \"${command}\"\n.nf\n${usage}.fi\n")
  endforeach()
  file(WRITE ${WORK}/${name}-commands.h2m "${section}")
  list(APPEND include_options --include=${WORK}/${name}-commands.h2m)
endif()

set(page ${WORK}/${name}.1)
# UTF-8: some texts the pages quote from the program are Russian.
execute_process(
  COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --name=${SUMMARY} --version-option=--version
          --help-option=--help ${include_options} --output=${page} ${PROGRAM}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${rc})")
endif()
# -n: no name or time in the header, so the same page packs to the same bytes.
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
file(RENAME ${page}.gz ${OUTPUT})
