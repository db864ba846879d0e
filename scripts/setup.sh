#!/usr/bin/env bash
# Installs what the show needs on Debian 12 (when missing), configures and builds it.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libopenmpt-dev
          help2man googletest libgtest-dev libgmock-dev libbenchmark-dev ffmpeg xvfb xauth libxmp-dev xmp libncurses-dev
          pachi-data clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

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
