#!/usr/bin/env bash
# Builds the show for 64-bit Windows and makes dist/zelkmirl-<version>-windows-x64.zip: one static
# zelkmirl.exe (no DLLs), the data file and the modules in data\ beside it, README.txt for
# Windows users and the libraries' licences. Installs Debian's mingw-w64 cross compiler when
# missing; the libraries are built from Debian's sources once into a cache folder
# (scripts/windows-libs.sh); the data comes from the native build.
# Usage: ./windows.sh [NATIVE_BUILD_DIR] [WINDOWS_BUILD_DIR]   (default build/ and build-windows/)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
native_dir="$(realpath -m "${1:-$here/build}")"
win_dir="$(realpath -m "${2:-$here/build-windows}")"
jobs="${ZELKMIRL_JOBS:-$(nproc)}"
source "$here/scripts/packages.sh"
install_missing g++-mingw-w64-x86-64-posix cmake

timed() {
  local name="$1" start
  shift
  start=$(date +%s)
  "$@"
  echo "$name: $(($(date +%s) - start)) s"
}

# The data file and the modules: made by the native build.
timed "Native build" "$here/scripts/setup.sh" "$native_dir"
start=$(date +%s)
prefix="$("$here/scripts/windows-libs.sh")"
echo "Windows libraries: $(($(date +%s) - start)) s"

mkdir -p "$win_dir"
log="$win_dir/build.log"
# CMake keeps what pkg-config said: libraries from another cache folder need a new configuration.
if [ "$(cat "$win_dir/libraries.txt" 2>/dev/null)" != "$prefix" ]; then
  rm -rf "$win_dir/CMakeCache.txt" "$win_dir/CMakeFiles"
  echo "$prefix" >"$win_dir/libraries.txt"
fi
build_program() {
  cmake -S "$here" -B "$win_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-x86_64-w64-mingw32.cmake" \
    -DZELKMIRL_WINDOWS_PREFIX="$prefix" &&
  cmake --build "$win_dir" -j"$jobs"
}
echo "Building zelkmirl.exe in $win_dir (log: $log)"
if ! timed "Windows program" build_program >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The Windows build failed; the whole log is in $log" >&2
  exit 1
fi
grep '^Windows program:' "$log"
# A build folder that runs like the native one: the data beside the program.
mkdir -p "$win_dir/data"
cp "$native_dir"/data/{zelkmirl.dat,mirl-kob.s3m,mirl-vut.s3m} "$win_dir/data/"

version="$(sed -n 's/^project(zelkmirl VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
name="zelkmirl-$version-windows-x64"
stage="$win_dir/package/$name"
rm -rf "$win_dir/package"
mkdir -p "$stage/data" "$stage/licences" "$here/dist"
cp "$win_dir/zelkmirl.exe" "$stage/"
cp "$win_dir"/data/* "$stage/data/"
cp "$prefix"/licences/* "$stage/licences/"
# The C runtime, threads and GCC's runtime linked into the program.
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$stage/licences/gcc-runtime.txt"
# Text files with Windows line ends, for Notepad and the console.
sed 's/$/\r/' "$here/desktop/windows-README.txt" >"$stage/README.txt"
for f in "$stage"/licences/*; do sed -i 's/\r*$/\r/' "$f"; done
# The same zip from the same files: fixed times, names in order.
find "$stage" -exec touch -h -d "@$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)" {} +
rm -f "$here/dist/$name.zip"
(cd "$win_dir/package" &&
 find "$name" -type f | LC_ALL=C sort >files.txt &&
 cmake -E tar cf "$here/dist/$name.zip" --format=zip --files-from=files.txt)
echo "Made dist/$name.zip ($(du -k "$here/dist/$name.zip" | cut -f1) KB)"
