#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for
# FUZZ_SECONDS (default 60) from its seed corpus in fuzz/corpus/<target>/.
# Non-zero when a target crashes, leaks, hangs or trips a sanitizer; the
# input that did it is left in build-fuzz/artifacts/<target>/.
#
#   FUZZ_SECONDS  time per target
#   FUZZ_TARGETS  which targets (default: all six)
#   FUZZ_ARGS     extra libFuzzer options, e.g. "-max_len=65536"
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"reply_reader pasv_reply dir_list mlsd_list connections_file secret_store"}
jobs=${JOBS:-$(nproc)}

# The fuzzer runtime is a package of its own next to the compiler.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1; then
  bash "$top/scripts/install-deps.sh" clang libclang-rt-14-dev || exit 1
fi

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_FUZZ=ON \
  -DKESTREL_BUILD_UI=OFF -DBUILD_TESTING=OFF >/dev/null || exit 1
if ! cmake --build "$build" -j"$jobs" --target kestrel_fuzzers >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log"
  exit 1
fi

# Each target runs in its own process, all at once: the targets share
# nothing, and the wall time stays one FUZZ_SECONDS.
rm -rf "$build/tmp"
pids=()
for t in $targets; do
  work="$build/corpus/$t" artifacts="$build/artifacts/$t/" tmp="$build/tmp/$t"
  mkdir -p "$work" "$artifacts" "$tmp"
  # New inputs go to the work corpus; the seeds in the repository stay as
  # they are.
  # shellcheck disable=SC2086 # FUZZ_ARGS holds several options
  (cd "$build" && TMPDIR="$tmp" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts" ${FUZZ_ARGS:-} "$work" "$top/fuzz/corpus/$t" \
      >"$build/$t.log" 2>&1) &
  pids+=("$!:$t")
done

status=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*} t=${entry#*:}
  if wait "$pid"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$')
    echo "fuzz $t: clean, ${runs:-?} inputs in ${seconds}s"
  else
    status=1
    echo "fuzz $t: FAILED (log: $build/$t.log, input in $build/artifacts/$t/)"
    grep -E 'ERROR: |SUMMARY: |runtime error|check failed' "$build/$t.log" | head -5 | sed 's/^/  /'
  fi
done
exit $status
