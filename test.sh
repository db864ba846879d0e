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
# The fuzz targets (clang, libFuzzer): only they and their seeds are built there.
echo "Building the fuzz targets in build-fuzz (log: $here/build-fuzz/build.log)"
mkdir -p "$here/build-fuzz"
if ! { CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -DZELKMIRL_FUZZ=ON \
         -DZELKMIRL_TESTS=OFF -DZELKMIRL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$here/build-fuzz" -j"$jobs" --target fuzz_targets; } \
     >"$here/build-fuzz/build.log" 2>&1; then
  tail -n 40 "$here/build-fuzz/build.log"
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Window tests need a display: a virtual one.
for dir in build build-sanitize build-fuzz; do
  echo "== tests ($dir)"
  (cd "$here/$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" \
     ctest --output-on-failure -j"$jobs" --timeout 900)
done
"$here/scripts/package-test.sh" "$here/build"
echo "== browser build and test (build-web)"
"$here/scripts/web-build.sh" --test "$here/build" "$here/build-web"
