#!/usr/bin/env bash
# Runs every test: the normal build, then the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer. Non-zero on any failure.
set -uo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize_build=${KESTREL_SANITIZE_BUILD:-build-asan}
status=0
run_started=$SECONDS

# What the tests take from outside the work tree (FTP servers, Double
# Commander, the Windows toolchain and prefix), made once before they start.
echo "== prepare: the pieces the tests use from the cache"
case $build in /*) build_dir=$build ;; *) build_dir=$top/$build ;; esac
bash "$top/scripts/prepare-tests.sh" "$build_dir/prepare-logs" || exit 1
echo "== prepare took $((SECONDS - run_started)) s"

stage_started=$SECONDS
echo "== tests: $build"
# The Windows tests ("windows") run in their own stage below.
(cd "$build" && ctest --output-on-failure -j"$jobs" -LE windows) || status=1
echo "== tests of $build took $((SECONDS - stage_started)) s"

if [ "${KESTREL_SKIP_SANITIZERS:-0}" != 1 ]; then
  stage_started=$SECONDS
  echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer: $sanitize_build"
  cmake -S "$top" -B "$top/$sanitize_build" -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON \
    -DKESTREL_BUILD_UI=OFF >/dev/null || status=1
  cmake --build "$top/$sanitize_build" -j"$jobs" || status=1
  # Real-host and screen tests run in the normal build only: the toolkits
  # they load are not built with the sanitizers; the script tests have
  # nothing compiled in them.
  #
  # intercept_tls_get_addr=0: with it on, about one test process in a few
  # hundred that loads the plugin died at exit with "Tracer caught signal 11"
  # while the leak check scanned a loaded library's thread-local block at a range
  # like 0x2ea-0x18000013ec (LSAN_OPTIONS=verbosity=1 shows it): GCC 12's
  # runtime guesses that block's bounds from the bytes before it, a layout
  # of older glibc. Off, the block is still scanned as the heap block it is,
  # and a leak in the plugin is still reported.
  (cd "$top/$sanitize_build" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:intercept_tls_get_addr=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j"$jobs" -LE 'doublecmd|ui|windows|bench|scripts') || status=1
  echo "== AddressSanitizer stage (build and tests) took $((SECONDS - stage_started)) s"
fi
if [ "${KESTREL_SKIP_SANITIZERS:-0}" != 1 ]; then
  # The tests that run the plugin on several threads at once (background
  # transfers beside browsing, the keep-alive, a host that marshals its
  # workers' reports, Disconnect and the unload during a worker's transfer),
  # under ThreadSanitizer: about two minutes.
  stage_started=$SECONDS
  echo "== thread tests under ThreadSanitizer: build-tsan"
  cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TSAN=ON \
    -DKESTREL_BUILD_UI=OFF >/dev/null || status=1
  cmake --build "$top/build-tsan" -j"$jobs" --target kestrel_plugin e2e_background_test e2e_keepalive_test \
    e2e_connect_failure_test e2e_reentry_test e2e_one_login_test plugin_one_login_test plugin_unit_test \
    plugin_keepalive_test plugin_prompt_test plugin_worker_end_test log_test || status=1
  (cd "$top/build-tsan" && TSAN_OPTIONS=halt_on_error=1 \
    ctest --output-on-failure --no-tests=error -j"$jobs" \
      -R '^([A-Za-z]+/)?(Background|KeepAliveTest|KeepAliveEndTest|ConnectFailure|Reentry|OneLogin|OneLoginWait|SessionLock|KeepAliveYields|CancelledPrompt|DisconnectDuringWorkerTransfer|UnloadDuringWorkerDownload|WorkerThreadEnd|MarshalledWorker|ProcessLogTest)\.') \
    || status=1
  echo "== ThreadSanitizer stage (build and tests) took $((SECONDS - stage_started)) s"
fi
# --- Windows stage --------------------------------------------------------
# The Windows x64 plugin under Wine (scripts/windows/, tests/windows/). Always
# runs: the toolchain and the dependency prefix were made by the prepare
# step above, and a Windows test that cannot run is a failure, never a skip.
windows_started=$SECONDS
echo "== tests: Windows x64 under Wine: build-win"
if bash "$top/scripts/windows/build.sh" build-win "$jobs"; then
  # Windows-side programs (build-win's ctest runs them under wine64).
  (cd "$top/build-win" && env -u DISPLAY ctest --output-on-failure --no-tests=error -j"$jobs" -L windows) || status=1
  # Linux-side drivers: exports check, kestrel.exe against vsftpd, dialogs on Xvfb.
  (cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs" -L windows) || status=1
else
  echo "== Windows build failed"
  status=1
fi
echo "== Windows stage took $((SECONDS - windows_started)) s"
echo "== all tests took $((SECONDS - run_started)) s"
exit $status
