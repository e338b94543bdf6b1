# Runs the program on the sample text and shows its console output and the
# scrambled text converted for a UTF-8 terminal. The files keep the program's
# own bytes; iconv converts only what is shown.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(scrambled "${WORK_DIR}/scrambled.txt")

execute_process(COMMAND "${PROGRAM}" "${SAMPLE}" "${scrambled}"
                OUTPUT_FILE "${WORK_DIR}/console.txt"
                RESULT_VARIABLE status)
message("---- console (code page 866, shown as UTF-8), exit status ${status} ----")
execute_process(COMMAND iconv -f CP866 -t UTF-8 "${WORK_DIR}/console.txt")
message("---- ${scrambled} (code page 1251, shown as UTF-8) ----")
execute_process(COMMAND iconv -f CP1251 -t UTF-8 "${scrambled}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the program ended with exit status ${status}")
endif()
