#!/usr/bin/env bash
# Every whole-program ratio from one run, on the demo site's plain pages and on
# its heavier page set: the reading and analysis passes of a full-country
# local-files run ("plumora /D") against one iconv pass over the same pages,
# total CPU on every core and wall on 2 and 8 cores; the XMLTV import through
# the real binary against `xmllint --stream --noout` at 16 and 64 days; the
# start-up to the first painted listing against a bare Qt window program; the
# periodic scan as a whole process ("plumora /A") against the program's own
# search of the same keywords. Each
# figure is the median of ROUNDS rounds, program and baseline taken in turn.
# Usage: [ROUNDS=5] [AREAS=47] bench/ratios.sh [build-folder]
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
export ROUNDS=${ROUNDS:-5}
echo "ratios: $(nproc) cores online; load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
for set in demo rich; do
  echo "-- reading and analysis passes against iconv, $set pages"
  PAGES=$set CORES="all 2 8" bash "$here/compare_run.sh" "$build"
done
for set in demo rich; do
  echo "-- XMLTV import against xmllint, $set pages"
  PAGES=$set bash "$here/xmltv_import.sh" "$build"
done
echo "-- start-up against a bare Qt window"
bash "$here/startup.sh" "$build"
echo "-- the periodic scan, whole process, against the program's search"
"$build/bench/bench_scan" --whole-process 2>/dev/null
echo "ratios: load average $(cut -d' ' -f1-3 /proc/loadavg) at end"
