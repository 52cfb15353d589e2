#!/usr/bin/env bash
# Start-up to the first painted listing (a profile with today's 1,000-line day
# file) against a bare Qt window started the same way: fresh processes of
# bench_startup's probes, offscreen unless a platform is set. Prints the mean
# of each and their ratio (aim: 2 or less).
set -euo pipefail
build=${1:-build}
exec "$build/bench/bench_startup" --benchmark_counters_tabular=true --benchmark_filter=BM_StartupToFirstPaint
