# The whole show's headless run, once per test run, for the tests that only read what it leaves
# (WholeShowRun.*): its standard output and error, its trace, and its exit status. The run's
# status is left for those tests to judge, so this step fails only when it cannot write.
# cmake -DPROGRAM=... -DDATA_DIR=... -DOUT_DIR=... -P whole_show.cmake
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
execute_process(COMMAND "${PROGRAM}" --headless --trace "${OUT_DIR}/trace.txt"
  WORKING_DIRECTORY "${DATA_DIR}"
  INPUT_FILE /dev/null
  OUTPUT_FILE "${OUT_DIR}/out.txt"
  ERROR_FILE "${OUT_DIR}/err.txt"
  RESULT_VARIABLE status)
file(WRITE "${OUT_DIR}/status.txt" "${status}\n")
