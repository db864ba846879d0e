#!/usr/bin/env bash
# Sets everything up (first time only) and runs the show in a window, with sound.
# Without a display, records the show to a video file in the current directory instead.
# Any options are handed to the program (see: ./run.sh --help).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh" "$here/build"
out_dir="$PWD"
cd "$here/build/data"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "No display found: recording the show to $out_dir/zelkmirl-show.mp4 instead."
  exec "$here/build/zelkmirl" --record "$out_dir/zelkmirl-show.mp4"
fi
exec "$here/build/zelkmirl" "$@"
