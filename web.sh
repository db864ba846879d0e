#!/usr/bin/env bash
# Builds the show for the browser (first time: installs Emscripten, builds libopenmpt from
# Debian's source) and serves the page from build-web/ on this machine.
# Usage: ./web.sh [PORT]   (default 8080)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
port="${1:-8080}"
"$here/scripts/web-build.sh" "$here/build" "$here/build-web"
echo "The show is at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$here/build-web" "$port"
