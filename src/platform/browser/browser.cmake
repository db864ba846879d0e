# The browser build (Emscripten): the show and the platform core, with the browser front end in
# place of the desktop one and of the recording tools. Configure with emcmake and point
# ZELKMIRL_OPENMPT_PREFIX at libopenmpt cross-built with emcc (scripts/web-build.sh does both).
set(ZELKMIRL_OPENMPT_PREFIX "" CACHE PATH "libopenmpt built with emcc (include/ and lib/)")
if(NOT EXISTS "${ZELKMIRL_OPENMPT_PREFIX}/lib/libopenmpt.a")
  message(FATAL_ERROR "libopenmpt for the browser is missing: build it with scripts/web-build.sh")
endif()

# Debian's Emscripten finds its JavaScript modules in Debian's node path only.
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

file(GLOB ZELKMIRL_WEB_SOURCES CONFIGURE_DEPENDS
  src/control/*.cpp src/assets/*.cpp src/screen/*.cpp src/engine3d/*.cpp
  src/effects/*.cpp src/scenes/*.cpp src/platform/machine/*.cpp src/platform/audio/*.cpp
  src/platform/browser/*.cpp src/platform/display/*.cpp src/main.cpp)
# The system's audio output is the page's Web Audio output here, and the console the page's;
# the page has no other system's files and no fork.
list(FILTER ZELKMIRL_WEB_SOURCES EXCLUDE REGEX "/(audio_sdl|console_posix|fork_handlers_posix)\\.cpp$")
list(FILTER ZELKMIRL_WEB_SOURCES EXCLUDE REGEX "_windows\\.cpp$")

add_executable(zelkmirl ${ZELKMIRL_WEB_SOURCES})
target_include_directories(zelkmirl PRIVATE src "${ZELKMIRL_OPENMPT_PREFIX}/include")
target_compile_definitions(zelkmirl PRIVATE ZELKMIRL_VERSION="${PROJECT_VERSION}")
target_link_libraries(zelkmirl PRIVATE "${ZELKMIRL_OPENMPT_PREFIX}/lib/libopenmpt.a")
set(ZELKMIRL_WEB_EXPORTS
  _main _web_key _web_present _web_audio_pump _web_toggle_pause _web_overlay_text
  _web_console_line _web_frame_number _web_scene _malloc _free)
list(JOIN ZELKMIRL_WEB_EXPORTS "," ZELKMIRL_WEB_EXPORT_LIST)
set(ZELKMIRL_WEB_REPORTS ${PROJECT_SOURCE_DIR}/src/platform/browser/web_reports.js)
set_property(TARGET zelkmirl APPEND PROPERTY LINK_DEPENDS ${ZELKMIRL_WEB_REPORTS})
target_link_options(zelkmirl PRIVATE
  --pre-js ${ZELKMIRL_WEB_REPORTS}
  -sASYNCIFY -sASYNCIFY_IMPORTS=[web_nap_js] -sASYNCIFY_STACK_SIZE=65536
  # The module player never waits: its code needs no unwinding (a third of the program's size).
  "-sASYNCIFY_REMOVE=[\"OpenMPT::*\",\"openmpt::*\",\"mpt::*\"]"
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sEXIT_RUNTIME=1 -sINVOKE_RUN=0
  -sFORCE_FILESYSTEM=1 -sENVIRONMENT=web
  "-sEXPORTED_FUNCTIONS=[${ZELKMIRL_WEB_EXPORT_LIST}]"
  "-sEXPORTED_RUNTIME_METHODS=[callMain,FS,UTF8ToString,stringToUTF8,lengthBytesUTF8,HEAPU8,HEAPF32]")

# The page beside the program: the data file and the two modules come from the native build.
set(ZELKMIRL_NATIVE_DATA_DIR "" CACHE PATH "The native build's data folder (made by its build)")
include(web/page.cmake)
if(ZELKMIRL_NATIVE_DATA_DIR)
  add_custom_command(TARGET zelkmirl POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
      ${ZELKMIRL_NATIVE_DATA_DIR}/zelkmirl.dat ${ZELKMIRL_NATIVE_DATA_DIR}/mirl-kob.s3m
      ${ZELKMIRL_NATIVE_DATA_DIR}/mirl-vut.s3m ${CMAKE_BINARY_DIR}
    # The data file shrinks to a tenth; the page unpacks it (and falls back to the plain one).
    COMMAND gzip -9 -n -k -f ${CMAKE_BINARY_DIR}/zelkmirl.dat)
endif()
