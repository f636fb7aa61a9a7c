#!/usr/bin/env bash
# Runs every test of a build directory; non-zero on any failure.
set -euo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
cd "$build"
ctest --output-on-failure -j"$jobs"
