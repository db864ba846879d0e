# The page's extra icons, from the program's own 512x512 one, on black: icon-180.png for phones'
# home screens (they round the corners themselves) and icon-maskable-512.png, the icon at 80 % so
# that any mask a launcher cuts keeps all of it.
# Usage: cmake -DICON=... -DOUT_DIR=... -DFFMPEG=... -P icons.cmake
foreach(job "icon-180.png;180;180" "icon-maskable-512.png;512;410")
  list(GET job 0 name)
  list(GET job 1 size)
  list(GET job 2 inner)
  execute_process(COMMAND "${FFMPEG}" -loglevel error -y -i "${ICON}" -filter_complex
                          "color=black:s=${size}x${size}[back];[0:v]scale=${inner}:${inner}:flags=lanczos[icon];[back][icon]overlay=(W-w)/2:(H-h)/2:format=auto,format=rgb24"
                          -frames:v 1 "${OUT_DIR}/${name}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not make ${name} (status ${status})")
  endif()
endforeach()
