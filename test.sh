#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: a release build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the package, the arm64 build under
# qemu-user against the native run, then the browser build in headless Chromium, then the
# Windows build under Wine against the native run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc)"
# Each stage says how long it took, and the closing lines list them all.
times=()
suite_start=$(date +%s)
stage_start=$suite_start
stage_done() {
  local now
  now=$(date +%s)
  times+=("$(printf '%-28s %5d s' "$1" $((now - stage_start)))")
  echo "== $1: $((now - stage_start)) s"
  stage_start=$now
}
stage_times() {
  printf '%s\n' "${times[@]}"
  printf '%-28s %5d s\n' "total" $(($(date +%s) - suite_start))
}
# The tests are stated on, so a build folder cached without them cannot pass with none.
"$here/scripts/setup.sh" "$here/build" -DZELKMIRL_TESTS=ON
stage_done "release build"
# The other builds take the release build's content tools and data (the same bytes) instead of
# making them again, and line tables are all their reports' stacks need.
reuse=(-DZELKMIRL_CONTENT_FROM="$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
"$here/scripts/setup.sh" "$here/build-sanitize" -DZELKMIRL_TESTS=ON -DZELKMIRL_SANITIZE=ON \
  -DZELKMIRL_BENCH=OFF "${reuse[@]}"
stage_done "sanitizer build"
# The fuzz targets (clang, libFuzzer): only they and their seeds are built there, and their
# runs are that folder's tests.
echo "Building the fuzz targets in build-fuzz (log: $here/build-fuzz/build.log)"
mkdir -p "$here/build-fuzz"
if ! { CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -DZELKMIRL_FUZZ=ON \
         -DZELKMIRL_TESTS=OFF -DZELKMIRL_BENCH=OFF "${reuse[@]}" &&
       cmake --build "$here/build-fuzz" -j"$jobs" --target fuzz_targets; } \
     >"$here/build-fuzz/build.log" 2>&1; then
  tail -n 40 "$here/build-fuzz/build.log"
  exit 1
fi
stage_done "fuzz build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every ctest result counts in the closing line: a skip is reported, not passed off as a pass,
# and fails the run.
passed=0 failed=0 skipped=0
summary() {
  stage_times
  echo "$passed passed, $failed failed, $skipped skipped"
}
# Window tests need a display: a virtual one.
for dir in build build-sanitize build-fuzz; do
  echo "== tests ($dir)"
  log="$here/$dir/ctest.log"
  status=0
  (cd "$here/$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" \
     ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900) 2>&1 | tee "$log" ||
    status=$?
  results="$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" || true)"
  passed=$((passed + $(grep -c ' Passed ' <<<"$results" || true)))
  skipped=$((skipped + $(grep -cE '\*\*\*(Skipped|Not Run \(Disabled\))' <<<"$results" || true)))
  failed=$((failed + $(grep -v -E '\*\*\*(Skipped|Not Run \(Disabled\))' <<<"$results" |
                        grep -c '\*\*\*' || true)))
  if ((status != 0)); then
    ((failed > 0)) || failed=1 # ctest itself failed (no tests, a broken test list)
    summary
    exit 1
  fi
  stage_done "tests ($dir)"
done
# Everything a test needs is installed above and the display is virtual: a skip hides a gap.
if ((skipped > 0)); then
  echo "A test was skipped (listed above as ***Skipped): here every test must run" >&2
  summary
  exit 1
fi
"$here/scripts/package-test.sh" "$here/build"
stage_done "package"
"$here/scripts/cross-check.sh" arm64 "$here/build" "$here/build-arm64"
stage_done "arm64 build and check"
echo "== browser build and test (build-web)"
"$here/scripts/web-build.sh" --test "$here/build" "$here/build-web"
stage_done "browser build and test"
# The libraries for Windows come from the cache folder once built (scripts/windows-libs.sh).
echo "== Windows build and check under Wine (build-windows)"
"$here/scripts/windows-check.sh" "$here/build" "$here/build-windows"
stage_done "Windows build and check"
summary
