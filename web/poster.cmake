# Runs the native program twice: a whole headless run whose trace gives each scene's start
# (chapters.txt: "scene seconds" lines, then "end seconds"), and a run of POSTER_SCENE that stops
# just after POSTER_FRAME, which becomes poster.png.
# Usage: cmake -DPROGRAM=... -DDATA_DIR=... -DOUT_DIR=... -DPOSTER_SCENE=... -DPOSTER_FRAME=N
#        -P poster.cmake
set(trace "${OUT_DIR}/show-trace.txt")
execute_process(COMMAND "${PROGRAM}" --headless --trace "${trace}"
                WORKING_DIRECTORY "${DATA_DIR}" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --headless ended with status ${status}")
endif()
file(STRINGS "${trace}" lines)
set(chapters "")
set(end_time 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9.]+)\tscene_start\t([a-z]+)\t")
    string(APPEND chapters "${CMAKE_MATCH_2} ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^([0-9.]+)\t")
    set(end_time "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${OUT_DIR}/chapters.txt" "${chapters}end ${end_time}\n")

# The poster frame: the show at the frame clock's 70 Hz stops half a second after it.
set(frames "${OUT_DIR}/poster-frames")
file(REMOVE_RECURSE "${frames}")
math(EXPR stop_ms "${POSTER_FRAME} * 1000 / 70 + 500")
execute_process(COMMAND "${PROGRAM}" --headless --scene "${POSTER_SCENE}"
                        --keys "${stop_ms}e-3:esc" --frames "${frames}"
                WORKING_DIRECTORY "${DATA_DIR}" OUTPUT_QUIET)
set(number "000000${POSTER_FRAME}")
string(LENGTH "${number}" length)
math(EXPR from "${length} - 6")
string(SUBSTRING "${number}" ${from} 6 number)
set(frame "${frames}/frame-${number}.png")
if(NOT EXISTS "${frame}")
  message(FATAL_ERROR "the ${POSTER_SCENE} scene shows no frame ${POSTER_FRAME}")
endif()
file(COPY_FILE "${frame}" "${OUT_DIR}/poster.png")
file(REMOVE_RECURSE "${frames}")

