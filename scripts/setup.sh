#!/usr/bin/env bash
# Installs what the show needs on Debian 12 (when missing), configures and builds it.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libopenmpt-dev
          help2man googletest libgtest-dev libgmock-dev libbenchmark-dev ffmpeg xvfb xauth libxmp-dev xmp libncurses-dev
          pachi-data clang libclang-rt-14-dev)
source scripts/packages.sh
install_missing "${packages[@]}"

build_dir="$1"
shift
mkdir -p "$build_dir"
log="$build_dir/build.log"
echo "Building in $build_dir (the first time takes a few minutes; log: $log)"
if ! { cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" &&
       cmake --build "$build_dir" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
