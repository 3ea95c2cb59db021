# Checks of what ships beside the program: the manual page lints clean.
find_program(MAN_PROGRAM man)
if(MAN_PROGRAM)
  add_test(NAME ManualPage.LintsClean
    COMMAND sh -c "out=$(LC_ALL=C.UTF-8 MANWIDTH=80 \"$0\" --warnings -E UTF-8 -l \"$1\" 2>&1 >/dev/null); [ -z \"$out\" ] || { printf '%s\\n' \"$out\"; exit 1; }"
            ${MAN_PROGRAM} ${CMAKE_SOURCE_DIR}/doc/vozudo.1)
endif()
