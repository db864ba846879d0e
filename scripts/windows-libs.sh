#!/usr/bin/env bash
# Builds the libraries the Windows program links (SDL2, libopenmpt, libpng, ncurses) from Debian's
# own source packages, static and with only what the show uses, into a cache folder, once:
#   ${XDG_CACHE_HOME:-~/.cache}/zelkmirl/windows-libs-<recipe>/prefix
# where <recipe> is a hash of the build steps below, the toolchain file and the compiler version, so
# a changed recipe builds afresh and an unchanged one is reused (delete the folder to rebuild).
# zlib is Debian's own build for Windows (libz-mingw-w64-dev). apt-get fetches the sources with a
# source list of its own in the cache folder; /etc/apt is only read.
# Prints the prefix on standard output; the build's messages go to standard error.
# Usage: scripts/windows-libs.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/packages.sh"
install_missing g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev debian-archive-keyring \
  cmake make pkg-config >&2
jobs="${ZELKMIRL_JOBS:-$(nproc)}"
host=x86_64-w64-mingw32
toolchain="$here/cmake/toolchain-$host.cmake"
# -O1: a quarter less compiling than -O2 on a cold machine; the show's sound and pictures come
# out the same (no fast maths, no fused multiply-adds on x86-64), only a little slower.
optimise="-O1"

# Debian's sources with apt-get, through a source list of its own: Debian's source lines for this
# release, its package lists and cache in the cache folder.
fetch_sources() {
  local apt_dir="$cache/apt" codename keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local private_apt=(-o Dir::Etc::SourceList="$apt_dir/sources.list"
                     -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
                     -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
                     -o Dir::Cache::pkgcache="" -o Dir::Cache::srcpkgcache=""
                     # Root's downloads run as _apt, which may not reach the cache folder.
                     -o APT::Sandbox::User="$(id -un)")
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  for suite in "$codename" "$codename-updates"; do
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
  done >"$apt_dir/sources.list"
  apt-get "${private_apt[@]}" update -qq
  (cd "$cache/source" && apt-get "${private_apt[@]}" source -qq libsdl2 libopenmpt libpng1.6 ncurses)
  (cd "$cache/source" && ls -1 ./*.dsc) >"$prefix/versions.txt"
}
source_dir() {
  find "$cache/source" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1
}

# SDL2: video (with its renderer and events), audio, threads and timers; no joystick, haptic,
# sensors and the rest the show never opens.
build_sdl2() {
  local src build="$cache/build-sdl2"
  src="$(source_dir libsdl2)"
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$optimise -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF \
    -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF \
    -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF -DSDL_RENDER_D3D=ON
  cmake --build "$build" -j"$jobs"
  cmake --install "$build"
  cp "$src/LICENSE.txt" "$prefix/licences/SDL2.txt"
}

# libopenmpt: the library alone, as the browser build has it (no player, examples or codecs).
build_openmpt() {
  local src
  src="$(source_dir libopenmpt)"
  (cd "$src" &&
   ./configure --host="$host" --prefix="$prefix" "${cross_env[@]}" \
     --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
     --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
     --without-vorbisfile --without-portaudio --without-portaudiocpp --without-pulseaudio \
     --without-sdl2 --without-sndfile --without-flac &&
   make -j"$jobs" install-libLTLIBRARIES install-nobase_includeHEADERS install-pkgconfigDATA)
  cp "$src/LICENSE" "$prefix/licences/libopenmpt.txt"
}

# libpng on Debian's zlib for Windows.
build_png() {
  local src
  src="$(source_dir libpng1.6)"
  (cd "$src" &&
   ./configure --host="$host" --prefix="$prefix" "${cross_env[@]}" --disable-shared \
     --enable-static --disable-tools &&
   make -j"$jobs" install-libLTLIBRARIES install-pkgincludeHEADERS \
     install-nodist_pkgincludeHEADERS install-pkgconfigDATA &&
   make install-header-links install-library-links &&
   ln -sf libpng16.pc "$prefix/lib/pkgconfig/libpng.pc")
  cp "$src/LICENSE" "$prefix/licences/libpng.txt"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licences/zlib.txt"
}

# ncurses with its Windows console driver (for the sound setup screen), the library alone.
build_ncurses() {
  local src
  src="$(source_dir ncurses)"
  (cd "$src" &&
   ./configure --host="$host" --prefix="$prefix" "${cross_env[@]}" --with-build-cc=gcc \
     --without-shared --with-normal --without-debug --without-ada --without-cxx \
     --without-cxx-binding --without-progs --without-tests --without-manpages \
     --disable-db-install --disable-home-terminfo --enable-term-driver --enable-sp-funcs \
     --enable-pc-files --with-pkg-config-libdir="$prefix/lib/pkgconfig" \
     --disable-termcap --without-libtool &&
   make -j"$jobs" -C include && make -j"$jobs" -C ncurses &&
   make -C include install && make -C ncurses install && make -C misc install.libs)
  cp "$src/COPYING" "$prefix/licences/ncurses.txt"
}

# The recipe: the steps below (without their comments), the toolchain file, the compiler.
recipe_text() {
  declare -f fetch_sources build_sdl2 build_openmpt build_png build_ncurses
  echo "$optimise"
  cat "$toolchain"
  "$host-g++-posix" --version | head -1
}
recipe="$(recipe_text | sha256sum | cut -c1-12)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/zelkmirl/windows-libs-$recipe"
prefix="$cache/prefix"
if [ -f "$prefix/complete" ]; then
  echo "$prefix"
  exit 0
fi

export ZELKMIRL_WINDOWS_PREFIX="$prefix"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
cross_env=(CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
           CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" CFLAGS="$optimise" CXXFLAGS="$optimise")

log="$cache/build.log"
rm -rf "$cache"
mkdir -p "$cache/source" "$prefix/licences"
: >"$log"
fail() {
  tail -n 40 "$log" >&2
  echo "The Windows libraries did not build ($1); the whole log is in $log" >&2
  exit 1
}
step() {
  local name="$1" start
  shift
  start=$(date +%s)
  echo "  $name" >&2
  "$@" >>"$log" 2>&1 || fail "$name"
  echo "  $name: $(($(date +%s) - start)) s" >>"$cache/times.txt"
}

start=$(date +%s)
echo "Building the Windows libraries from Debian's sources (once, into $cache; log: $log)" >&2
step "fetching the sources" fetch_sources
step "SDL2" build_sdl2
step "libopenmpt" build_openmpt
step "libpng" build_png
step "ncurses" build_ncurses
echo "  all: $(($(date +%s) - start)) s" >>"$cache/times.txt"
echo "The Windows libraries took $(($(date +%s) - start)) s" >&2
rm -rf "$cache"/build-* "$cache/source" "$cache/apt"
touch "$prefix/complete"
echo "$prefix"
