# Checks of what ships beside the program: the manual page lints clean under man-db and under
# mandoc. A checker that is not installed makes its check skip, with the reason.
set(VOZUDO_MANUAL ${CMAKE_SOURCE_DIR}/doc/vozudo.1)
set(VOZUDO_SKIPPED 77)

# A check that passes when `command` (which sends what it has to say to its standard output) prints
# nothing and exits 0; `package` is where its program comes from.
function(vozudo_manual_check name program package command)
  string(TOUPPER "${program}_PROGRAM" found)
  find_program(${found} ${program})
  if(${found})
    add_test(NAME ${name}
      COMMAND sh -c "out=$(${command}); status=$?; [ -z \"$out\" ] && [ $status -eq 0 ] && exit 0; printf '%s\\n' \"$out\" \"exit status $status\"; exit 1"
              ${${found}} ${VOZUDO_MANUAL})
  else()
    message(STATUS "${program} not found: ${name} will skip (apt-get install ${package})")
    add_test(NAME ${name}
      COMMAND sh -c "echo 'skipped: ${program} is not installed (apt-get install ${package})'; exit ${VOZUDO_SKIPPED}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${VOZUDO_SKIPPED})
  endif()
endfunction()

# In sh -c, $0 is the checker and $1 the page.
vozudo_manual_check(ManualPage.LintsClean man man-db
  "LC_ALL=C.UTF-8 MANWIDTH=80 \"$0\" --warnings -E UTF-8 -l \"$1\" 2>&1 >/dev/null")
vozudo_manual_check(ManualPage.MandocLintsClean mandoc mandoc "\"$0\" -Tlint \"$1\" 2>&1")
