#!/usr/bin/env bash
# Builds the browser version into build-web/ (the page, the program, the data and the modules):
# installs Emscripten from Debian when missing, fetches libopenmpt's Debian source (apt-get with a
# source list of its own in the build folder) and builds it with emcc (once), then builds the
# show. The data and modules come from the native build. With --test, then runs the browser test
# (installs Chromium and the test's Python modules). /etc/apt is left as it was: checked at the end.
# Usage: scripts/web-build.sh [--test] [NATIVE_BUILD_DIR] [WEB_BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
run_test=0
if [ "${1:-}" = "--test" ]; then
  run_test=1
  shift
fi
native_dir="$(realpath -m "${1:-$here/build}")"
web_dir="$(realpath -m "${2:-$here/build-web}")"
jobs="$(nproc)"
source "$here/scripts/packages.sh"
install_missing emscripten dpkg-dev debian-archive-keyring python3
if ((run_test)); then
  install_missing chromium firefox-esr python3-websockets python3-pil python3-numpy
fi

# What the machine's apt configuration holds (names, modes, contents): the build leaves it so.
apt_config_state() {
  (cd /etc/apt && find . -printf '%p %y %m\n' | sort &&
   find . -type f -print0 | sort -z | xargs -0r sha256sum)
}
apt_config_before="$(apt_config_state)"

# Debian's Emscripten finds its JavaScript modules in Debian's node path only.
export NODE_PATH=/usr/share/nodejs

# The data file and the modules: made by the native build.
"$here/scripts/setup.sh" "$native_dir"

mkdir -p "$web_dir"
log="$web_dir/build.log"
: >"$log"
openmpt_dir="$web_dir/openmpt"
openmpt_prefix="$openmpt_dir/prefix"

# apt-get with a source list of its own in the build folder: Debian's source lines for this release,
# its package lists and cache live there, so the machine's apt configuration is only read.
apt_dir="$openmpt_dir/apt"
private_apt=(-o Dir::Etc::SourceList="$apt_dir/sources.list"
             -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
             -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
             -o Dir::Cache::pkgcache="" -o Dir::Cache::srcpkgcache=""
             # Root's downloads run as _apt, which may not reach the build folder.
             -o APT::Sandbox::User="$(id -un)")

fetch_openmpt_source() {
  local codename keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  for suite in "$codename" "$codename-updates"; do
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
  done >"$apt_dir/sources.list"
  apt-get "${private_apt[@]}" update -qq >>"$log" 2>&1
  rm -rf "$openmpt_dir/source"
  mkdir -p "$openmpt_dir/source"
  (cd "$openmpt_dir/source" && apt-get "${private_apt[@]}" source -qq libopenmpt) >>"$log" 2>&1
}

build_openmpt() {
  local src
  src="$(find "$openmpt_dir/source" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -1)"
  # Cross-compiled for the browser: the library alone, every optional codec and program off.
  (cd "$src" &&
   emconfigure ./configure --host=wasm32-unknown-none --prefix="$openmpt_prefix" \
     --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
     --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
     --without-vorbisfile --without-portaudio --without-portaudiocpp --without-pulseaudio \
     --without-sdl2 --without-sndfile --without-flac CXXFLAGS="-O2" CFLAGS="-O2" &&
   # Every source of the library starts with the same large header: precompiled once with the
   # library's own flags, it takes a third off the compile time.
   printf '%s\n' 'openmpt.pch: common/stdafx.h' \
     $'\t$(CXX) $(DEFS) $(DEFAULT_INCLUDES) $(INCLUDES) $(libopenmpt_la_CPPFLAGS) $(CPPFLAGS) $(libopenmpt_la_CXXFLAGS) $(CXXFLAGS) -x c++-header $< -o $@' \
     >pch.mk &&
   emmake make -f Makefile -f pch.mk openmpt.pch &&
   emmake make -j"$jobs" CXXFLAGS="$(sed -n 's/^CXXFLAGS = //p' Makefile) -include-pch $PWD/openmpt.pch" \
     install-libLTLIBRARIES install-nobase_includeHEADERS)
}

fail() {
  tail -n 40 "$log"
  echo "The browser build failed ($1); the whole log is in $log" >&2
  exit 1
}

start=$(date +%s)
if [ ! -f "$openmpt_prefix/lib/libopenmpt.a" ]; then
  echo "Building libopenmpt for the browser from Debian's source (once; log: $log)"
  fetch_openmpt_source || fail "apt-get source libopenmpt"
  build_openmpt >>"$log" 2>&1 || fail "libopenmpt"
fi
echo "Building the browser version in $web_dir (log: $log)"
{ emcmake cmake -S "$here" -B "$web_dir" -DCMAKE_BUILD_TYPE=Release \
    -DZELKMIRL_OPENMPT_PREFIX="$openmpt_prefix" -DZELKMIRL_NATIVE_DATA_DIR="$native_dir/data" &&
  cmake --build "$web_dir" -j"$jobs"; } >>"$log" 2>&1 || fail "the show"
echo "Browser build done in $(($(date +%s) - start)) s"

if ((run_test)); then
  # Debian's Python, where Debian's modules are.
  /usr/bin/python3 "$here/web/browser_test.py" "$native_dir" "$web_dir"
fi

if [ "$(apt_config_state)" != "$apt_config_before" ]; then
  echo "The browser build changed /etc/apt; it must leave the machine's apt configuration alone:" >&2
  diff <(echo "$apt_config_before") <(apt_config_state) >&2 || true
  exit 1
fi
