#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: a release build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the browser build in headless
# Chromium.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc)"
"$here/scripts/setup.sh" "$here/build"
"$here/scripts/setup.sh" "$here/build-sanitize" -DZELKMIRL_SANITIZE=ON -DZELKMIRL_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Window tests need a display: a virtual one.
for dir in build build-sanitize; do
  echo "== tests ($dir)"
  (cd "$here/$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" \
     ctest --output-on-failure -j"$jobs" --timeout 900)
done
echo "== browser build and test (build-web)"
"$here/scripts/web-build.sh" --test "$here/build" "$here/build-web"
