# Cross builds for arm64 with Debian's cross toolchain (crossbuild-essential-arm64) and the
# multiarch libraries (libsdl2-dev:arm64 and the others, under /usr/lib/aarch64-linux-gnu).
# The content tools run at build time under qemu-user, so the arm64 build makes its own data.
# Usage: cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Only the arm64 libraries' .pc files: the host's would link amd64 libraries into arm64 code.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Programs the build runs (the content tools, help2man's program) run through qemu-user with
# the multiarch loader and C library (libc6:arm64). Not -L /usr/aarch64-linux-gnu: that loader
# comes from the cross toolchain's own C library, and with the multiarch libc.so of another
# Debian revision beside it, the first thread a program starts hangs in pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
