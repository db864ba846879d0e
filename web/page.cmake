# The page around the program: index.html, its scripts and style, the offline worker, the app
# manifest and a poster drawn by the show itself, written beside the program in the build folder.
if(NOT ZELKMIRL_NATIVE_DATA_DIR)
  message(FATAL_ERROR "The page needs the native build: set ZELKMIRL_NATIVE_DATA_DIR to its data "
                      "folder (scripts/web-build.sh does)")
endif()
set(ZELKMIRL_NATIVE_PROGRAM "${ZELKMIRL_NATIVE_DATA_DIR}/../zelkmirl" CACHE FILEPATH
    "The native build's program (it draws the poster and times the chapters)")

foreach(page_file page.css player.js controls.js loader.js manifest.webmanifest)
  configure_file(web/${page_file} ${CMAKE_BINARY_DIR}/${page_file} COPYONLY)
endforeach()

# The poster: the logo over the tunnel, as the objects scene shows it; the chapters: each
# scene's start in a whole run of the show.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/poster.png ${CMAKE_BINARY_DIR}/chapters.txt
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${ZELKMIRL_NATIVE_PROGRAM}
          -DDATA_DIR=${ZELKMIRL_NATIVE_DATA_DIR} -DOUT_DIR=${CMAKE_BINARY_DIR}
          -DPOSTER_SCENE=objects -DPOSTER_FRAME=5040 -P ${CMAKE_SOURCE_DIR}/web/poster.cmake
  DEPENDS ${ZELKMIRL_NATIVE_PROGRAM} ${ZELKMIRL_NATIVE_DATA_DIR}/zelkmirl.dat
          ${ZELKMIRL_NATIVE_DATA_DIR}/mirl-kob.s3m ${ZELKMIRL_NATIVE_DATA_DIR}/mirl-vut.s3m
          ${CMAKE_SOURCE_DIR}/web/poster.cmake
  COMMENT "Drawing the page's poster and timing its chapters with the native program"
  VERBATIM)

# The seek bar's thumbnails: one frame every three seconds of a whole run, in one picture.
find_program(ZELKMIRL_FFMPEG ffmpeg REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/storyboard.jpg ${CMAKE_BINARY_DIR}/storyboard.json
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${ZELKMIRL_NATIVE_PROGRAM}
          -DDATA_DIR=${ZELKMIRL_NATIVE_DATA_DIR} -DOUT_DIR=${CMAKE_BINARY_DIR}
          -DFFMPEG=${ZELKMIRL_FFMPEG} -DSTEP=3 -DWIDTH=96 -DHEIGHT=72 -DCOLUMNS=12
          -P ${CMAKE_SOURCE_DIR}/web/storyboard.cmake
  DEPENDS ${ZELKMIRL_NATIVE_PROGRAM} ${ZELKMIRL_NATIVE_DATA_DIR}/zelkmirl.dat
          ${ZELKMIRL_NATIVE_DATA_DIR}/mirl-kob.s3m ${ZELKMIRL_NATIVE_DATA_DIR}/mirl-vut.s3m
          ${CMAKE_SOURCE_DIR}/web/storyboard.cmake
  COMMENT "Making the seek bar's thumbnails with the native program"
  VERBATIM)

# The app icons: the program's own, drawn by the native build.
set(page_icons "")
foreach(size 192 512)
  set(icon ${ZELKMIRL_NATIVE_DATA_DIR}/../icons/hicolor/${size}x${size}/apps/zelkmirl.png)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icon-${size}.png
    COMMAND ${CMAKE_COMMAND} -E copy ${icon} ${CMAKE_BINARY_DIR}/icon-${size}.png
    DEPENDS ${icon} VERBATIM)
  list(APPEND page_icons ${CMAKE_BINARY_DIR}/icon-${size}.png)
endforeach()
set(icon ${ZELKMIRL_NATIVE_DATA_DIR}/../icons/hicolor/512x512/apps/zelkmirl.png)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/icon-180.png ${CMAKE_BINARY_DIR}/icon-maskable-512.png
  COMMAND ${CMAKE_COMMAND} -DICON=${icon} -DOUT_DIR=${CMAKE_BINARY_DIR} -DFFMPEG=${ZELKMIRL_FFMPEG}
          -P ${CMAKE_SOURCE_DIR}/web/icons.cmake
  DEPENDS ${icon} ${CMAKE_SOURCE_DIR}/web/icons.cmake VERBATIM)
list(APPEND page_icons ${CMAKE_BINARY_DIR}/icon-180.png ${CMAKE_BINARY_DIR}/icon-maskable-512.png)

# Where the page will live, when known: link previews then name it and its picture in full.
set(ZELKMIRL_PAGE_URL "" CACHE STRING
    "The page's public address, ending in / (e.g. https://example.org/zelkmirl/); optional")

# index.html (chapters, file sizes) and sw.js (this build's files and their digest), once every
# file of the page is in place.
add_custom_target(zelkmirl_page ALL
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${CMAKE_BINARY_DIR} -DWEB_DIR=${CMAKE_SOURCE_DIR}/web
          -DPAGE_URL=${ZELKMIRL_PAGE_URL} -P ${CMAKE_SOURCE_DIR}/web/page_files.cmake
  DEPENDS ${CMAKE_BINARY_DIR}/poster.png ${CMAKE_BINARY_DIR}/chapters.txt ${page_icons}
          ${CMAKE_BINARY_DIR}/storyboard.jpg ${CMAKE_BINARY_DIR}/storyboard.json
          ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/sw.js
          ${CMAKE_SOURCE_DIR}/web/page_files.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js
  VERBATIM)
add_dependencies(zelkmirl_page zelkmirl)
