# The Windows program (cross-built by ./windows.sh): one static zelkmirl.exe, a console program
# (the show prints to its console and takes keys there). The content tools and the data are the
# native build's: the data is the same on every system.

# Every windows.h the per-system files include: no min and max macros, the lean header.
target_compile_definitions(zelkmirl_core PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN SDL_MAIN_HANDLED)
# ncurses linked static: its header must not look for a DLL.
target_compile_definitions(zelkmirl_core PUBLIC NCURSES_STATIC)

# The libraries are static: their private dependencies too, and no -mwindows (which would make
# the program one without a console).
foreach(lib SDL2 PNG OPENMPT NCURSES)
  set(flags ${${lib}_STATIC_LDFLAGS})
  list(FILTER flags EXCLUDE REGEX "^-mwindows$")
  set_property(TARGET PkgConfig::${lib} PROPERTY INTERFACE_LINK_OPTIONS "")
  set_property(TARGET PkgConfig::${lib} PROPERTY INTERFACE_LINK_LIBRARIES "")
  set_property(TARGET PkgConfig::${lib} PROPERTY INTERFACE_LINK_DIRECTORIES "")
  target_link_libraries(zelkmirl_core PUBLIC ${flags})
endforeach()
target_link_options(zelkmirl PRIVATE -static -static-libgcc -static-libstdc++ -s)

# The recorder's check (scripts/windows-check.sh) runs this stand-in as ffmpeg.exe.
add_executable(ffmpeg-standin tests/windows/ffmpeg_standin.cpp)
set_target_properties(ffmpeg-standin PROPERTIES OUTPUT_NAME ffmpeg
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
target_link_options(ffmpeg-standin PRIVATE -static)
