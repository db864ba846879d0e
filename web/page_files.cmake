# Writes the page's two made files into PAGE_DIR: index.html from WEB_DIR/index.html (chapters
# from CHAPTERS, by default PAGE_DIR/chapters.txt, the thumbnails' layout from STORYBOARD, by
# default PAGE_DIR/storyboard.json, and the sizes of the files the page loads),
# then sw.js from WEB_DIR/sw.js with every file's size and SHA-256 and a version made of them.
# A file is rewritten only when its content changes.
# PAGE_URL, when set, is the page's public address: link previews then get it in full.
# Usage: cmake -DPAGE_DIR=... -DWEB_DIR=... [-DCHAPTERS=...] [-DPAGE_URL=...] -P page_files.cmake
if(NOT CHAPTERS)
  set(CHAPTERS "${PAGE_DIR}/chapters.txt")
endif()
if(NOT STORYBOARD)
  set(STORYBOARD "${PAGE_DIR}/storyboard.json")
endif()

set(title_opening "Picture echoes")
set(title_objects "Objects over a tunnel")
set(title_tree "The growing tree")
set(title_slideshow "Slideshow")
set(title_disc "Polar disc")
set(title_greetings "Greetings")
set(title_scroller "Text scroller")

file(STRINGS "${CHAPTERS}" chapter_lines)
set(PAGE_CHAPTERS "")
set(PAGE_SCENES "")
set(scenes 0)
foreach(line IN LISTS chapter_lines)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 scene)
  list(GET fields 1 seconds)
  string(REGEX REPLACE "\\..*" "" whole "${seconds}")
  if(scene STREQUAL "end")
    set(show_seconds ${whole})
    set(end_seconds ${seconds})
    continue()
  endif()
  math(EXPR minutes "${whole} / 60")
  math(EXPR rest "${whole} % 60")
  if(rest LESS 10)
    set(rest "0${rest}")
  endif()
  set(title "${title_${scene}}")
  if(NOT title)
    set(title "${scene}")
  endif()
  if(PAGE_CHAPTERS)
    string(APPEND PAGE_CHAPTERS "\n")
  endif()
  string(APPEND PAGE_CHAPTERS
    "      <li><a href=\"?scene=${scene}\" data-scene=\"${scene}\" data-title=\"${title}\">"
    "<span class=\"time\">${minutes}:${rest}</span> ${title}</a></li>")
  if(PAGE_SCENES)
    string(APPEND PAGE_SCENES ", ")
  endif()
  string(APPEND PAGE_SCENES "{\"name\": \"${scene}\", \"title\": \"${title}\", \"start\": ${seconds}}")
  math(EXPR scenes "${scenes} + 1")
endforeach()

# The show's length as the seek bar shows it, and what the page script needs of the scenes and the
# storyboard.
math(EXPR minutes "${show_seconds} / 60")
math(EXPR rest "${show_seconds} % 60")
if(rest LESS 10)
  set(rest "0${rest}")
endif()
set(PAGE_SHOW_TIME "${minutes}:${rest}")
set(PAGE_SHOW_SECONDS "${end_seconds}")
file(READ "${STORYBOARD}" storyboard)
string(STRIP "${storyboard}" storyboard)
set(PAGE_SCENES "{\"scenes\": [${PAGE_SCENES}], \"end\": ${end_seconds}, \"storyboard\": ${storyboard}}")

# Link previews: the page's address only where the build knows it (a guess would be wrong on
# every other host); the picture's address then in full, else beside the page.
set(PAGE_CANONICAL "")
if(PAGE_URL)
  set(PAGE_CANONICAL "<link rel=\"canonical\" href=\"${PAGE_URL}\">\n<meta property=\"og:url\" content=\"${PAGE_URL}\">\n")
endif()

set(words zero one two three four five six seven eight nine ten eleven twelve)
math(EXPR show_minutes "(${show_seconds} + 30) / 60")
list(LENGTH words known)
if(show_minutes LESS known)
  list(GET words ${show_minutes} show_minutes)
endif()
if(scenes LESS known)
  list(GET words ${scenes} scenes)
endif()
set(PAGE_ABOUT "A real-time audiovisual show in 320x200 and 256 colours: ${scenes} scenes, two "
               "modules, about ${show_minutes} minutes.")
string(CONCAT PAGE_ABOUT ${PAGE_ABOUT})

set(PAGE_SIZES "")
foreach(name zelkmirl.js zelkmirl.wasm zelkmirl.dat.gz zelkmirl.dat mirl-kob.s3m mirl-vut.s3m)
  file(SIZE "${PAGE_DIR}/${name}" size)
  if(PAGE_SIZES)
    string(APPEND PAGE_SIZES ", ")
  endif()
  string(APPEND PAGE_SIZES "\"${name}\": ${size}")
endforeach()
set(PAGE_SIZES "{${PAGE_SIZES}}")
file(READ "${WEB_DIR}/index.html" template)
file(CONFIGURE OUTPUT "${PAGE_DIR}/index.html" CONTENT "${template}" @ONLY)

# The worker's list: everything the page may load; the plain data file only when a browser that
# cannot unpack asks for it.
set(PAGE_FILE_LIST "")
foreach(name index.html page.css player.js controls.js loader.js manifest.webmanifest poster.png
             icon-192.png icon-512.png icon-180.png icon-maskable-512.png storyboard.jpg
             zelkmirl.js zelkmirl.wasm zelkmirl.dat.gz mirl-kob.s3m mirl-vut.s3m zelkmirl.dat)
  file(SIZE "${PAGE_DIR}/${name}" size)
  file(SHA256 "${PAGE_DIR}/${name}" digest)
  if(name STREQUAL "zelkmirl.dat")
    set(at_install false)
  else()
    set(at_install true)
  endif()
  if(PAGE_FILE_LIST)
    string(APPEND PAGE_FILE_LIST ",\n")
  endif()
  string(APPEND PAGE_FILE_LIST "  ['${name}', ${size}, '${digest}', ${at_install}]")
endforeach()
string(SHA256 version "${PAGE_FILE_LIST}")
string(SUBSTRING "${version}" 0 16 PAGE_VERSION)
set(PAGE_FILE_LIST "[\n${PAGE_FILE_LIST},\n]")
file(READ "${WEB_DIR}/sw.js" template)
file(CONFIGURE OUTPUT "${PAGE_DIR}/sw.js" CONTENT "${template}" @ONLY)
