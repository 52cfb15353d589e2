#!/usr/bin/env bash
# Whole-program timing of the download run ("plumora /D") in local-files mode
# (reading and analysis passes) over 1, 8 and 47 areas of 15 days × 9
# generated pages, against one iconv pass (ISO-2022-JP to CP932) over the same
# page files, with peak memory. The fetch pass: bench/fetch_run.sh.
# Usage: bench/download_run.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
label=bench
# shellcheck source=bench/common.bash
source "$(dirname "$0")/common.bash"
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

# Runs plumora /D under /usr/bin/time; sets run_wall (s) and run_rss (KiB).
run_plumora() {
  local log=$work/time.log t0 t1
  t0=$(now)
  "$TIME" -v "$plumora" /D 2> "$log" >/dev/null || { cat "$log" >&2; exit 1; }
  t1=$(now)
  run_wall=$(echo "$t1 - $t0" | bc -l)
  run_rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$log")
}

areas_list() { seq -s, 0 $(($1 - 1)); }

echo "local-files mode: reading and analysis passes, 15 days x 9 pages per area"
printf '%6s %7s %10s %9s %9s %8s %10s %9s\n' areas pages MiB plumora_s iconv_s ratio ms/page peak_MiB
for count in 1 8 47; do
  data=$work/data-$count/
  "$demosite" --write "$data" --areas "$(areas_list "$count")" --days 15 --seed 1 >/dev/null
  pages=$(find "$data" -name '*tb.htm' | wc -l)
  bytes=$(find "$data" -name '*tb.htm' -print0 | du -cb --files0-from=- | tail -1 | cut -f1)
  write_settings "$data" "http://127.0.0.1:9/" 1 "$count"
  run_plumora
  t0=$(now)
  find "$data" -name '*tb.htm' -print0 | sort -z | xargs -0 cat | iconv -f ISO-2022-JP -t CP932 > /dev/null
  t1=$(now)
  iconv_wall=$(echo "$t1 - $t0" | bc -l)
  days=$(find "$data" -name '*.csv' | wc -l)
  [ "$days" -eq $((count * 15)) ] || { echo "expected $((count * 15)) day files, found $days" >&2; exit 1; }
  printf '%6d %7d %10.1f %9.2f %9.2f %8.2f %10.3f %9.1f\n' "$count" "$pages" "$(echo "$bytes / 1048576" | bc -l)" \
    "$run_wall" "$iconv_wall" "$(echo "$run_wall / $iconv_wall" | bc -l)" \
    "$(echo "$run_wall * 1000 / $pages" | bc -l)" "$(echo "$run_rss / 1024" | bc -l)"
  [ "$count" = 47 ] || rm -rf "$data"
done

# The fetch pass is timed by bench/fetch_run.sh, against curl on the same warmed site.
