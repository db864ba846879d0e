# The seek bar's thumbnails: a whole headless run's frames, one every STEP seconds of show time
# (the frame on the screen at that moment), shrunk to WIDTHxHEIGHT and tiled COLUMNS to a row in
# one JPEG by ffmpeg; storyboard.json tells the page where each one is.
# Usage: cmake -DPROGRAM=... -DDATA_DIR=... -DOUT_DIR=... -DFFMPEG=... -DSTEP=3 -DWIDTH=96
#        -DHEIGHT=72 -DCOLUMNS=12 -P storyboard.cmake
set(frames "${OUT_DIR}/storyboard-frames")
file(REMOVE_RECURSE "${frames}")
execute_process(COMMAND "${PROGRAM}" --headless --frames "${frames}"
                WORKING_DIRECTORY "${DATA_DIR}" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --headless --frames ended with status ${status}")
endif()

# The index's lines: "frame time_s position row scene"; a frame stays on the screen until the
# next one's time.
function(frame_file frame out)
  set(number "000000${frame}")
  string(LENGTH "${number}" length)
  math(EXPR from "${length} - 6")
  string(SUBSTRING "${number}" ${from} 6 number)
  set(${out} "file '${frames}/frame-${number}.png'\nduration 1\n" PARENT_SCOPE)
endfunction()
file(STRINGS "${frames}/index.txt" lines REGEX "^[0-9]")
set(list "ffconcat version 1.0\n")
set(count 0)
set(next_ms 0)
set(previous 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9]+)\t([0-9]+)\\.([0-9][0-9][0-9])")
    continue()
  endif()
  math(EXPR ms "${CMAKE_MATCH_2} * 1000 + 1${CMAKE_MATCH_3} - 1000")
  # Each moment passed before this frame shows the frame before it (the first: this one).
  while(ms GREATER next_ms)
    if(previous EQUAL 0)
      frame_file(${CMAKE_MATCH_1} entry)
    else()
      frame_file(${previous} entry)
    endif()
    string(APPEND list "${entry}")
    math(EXPR count "${count} + 1")
    math(EXPR next_ms "${count} * ${STEP} * 1000")
  endwhile()
  set(previous ${CMAKE_MATCH_1})
endforeach()
# The last frame stays on the screen to the end.
frame_file(${previous} entry)
string(APPEND list "${entry}")
math(EXPR count "${count} + 1")
file(WRITE "${frames}/list.txt" "${list}")

math(EXPR rows "(${count} + ${COLUMNS} - 1) / ${COLUMNS}")
execute_process(COMMAND "${FFMPEG}" -loglevel error -y -f concat -safe 0 -i "${frames}/list.txt"
                        -vf "scale=${WIDTH}:${HEIGHT}:flags=area,tile=${COLUMNS}x${rows}"
                        -frames:v 1 -q:v 8 "${OUT_DIR}/storyboard.jpg"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not make the storyboard (status ${status})")
endif()
file(WRITE "${OUT_DIR}/storyboard.json"
     "{\"step\": ${STEP}, \"count\": ${count}, \"columns\": ${COLUMNS}, \"width\": ${WIDTH}, "
     "\"height\": ${HEIGHT}}\n")
file(REMOVE_RECURSE "${frames}")
