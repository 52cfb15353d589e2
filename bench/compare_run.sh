#!/usr/bin/env bash
# One run, the same files: the download run in local-files mode ("plumora /D",
# reading and analysis passes) over AREAS areas of 15 days x 9 generated pages
# against one iconv pass (ISO-2022-JP to CP932) over the same page files, each
# pinned to the first 1, 2, 8 and all cores (taskset). Wall and CPU time
# (user + system) are medians of ROUNDS rounds taken in turn; the ratios are
# plumora over iconv, so the gain of more cores shows apart from the total
# work. Peak memory is the largest of the rounds. A second plumora binary
# (BASE=path) is timed beside it when given, on the same files, the two taking
# turns within each round.
# The files live under TMPDIR (default /tmp); the file system is named in the heading.
# PAGES=rich reads the demo site's heavier page set instead of its plain pages.
# Usage: [AREAS=47] [ROUNDS=3] [CORES="1 2 8 all"] [PAGES=demo|rich] [BASE=plumora] [TMPDIR=folder]
#        bench/compare_run.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
label=compare
# shellcheck source=bench/common.bash
source "$(dirname "$0")/common.bash"
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }
areas=${AREAS:-47}
rounds=${ROUNDS:-3}
all=$(nproc)
cores_list=${CORES:-"1 2 8 all"}
pageset=${PAGES:-demo}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
maxof() { printf '%s\n' "$@" | sort -g | tail -1; }
# timed CPUS CMD...: sets t_wall, t_cpu (s) and t_rss (KiB)
timed() {
  local cpus=$1 log=$work/time.log
  shift
  "$TIME" -f '%e %U %S %M' -o "$log" taskset -c "$cpus" "$@" >/dev/null 2>"$work/err.log" ||
    { cat "$work/err.log" >&2; exit 1; }
  read -r t_wall u s t_rss < "$log"
  t_cpu=$(echo "$u + $s" | bc -l)
}

data=$work/data/
"$demosite" --write "$data" --areas "$(seq -s, 0 $((areas - 1)))" --days 15 --seed 1 --pages "$pageset" >/dev/null
pages=$(find "$data" -name '*tb.htm' | wc -l)
mib=$(find "$data" -name '*tb.htm' -print0 | du -cb --files0-from=- | tail -1 | cut -f1)
write_settings "$data" "http://127.0.0.1:9/" 1 "$areas"
iconv_pass() { find "$data" -name '*tb.htm' -print0 | sort -z | xargs -0 cat | iconv -f ISO-2022-JP -t CP932; }
export -f iconv_pass
export data

echo "machine: $all cores online; load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
# An ext4 without a journal skips every inode freed in the last minutes when it
# makes a file, walking past each one: the day files of each round then cost
# more the more files were deleted just before (earlier rounds, earlier runs).
fs=$(stat -f -c %T "$data")
dev=$(basename "$(df --output=source "$data" | tail -1)")
journal=
[ -r "/sys/fs/ext4/$dev/journal_task" ] && [ "$(cat "/sys/fs/ext4/$dev/journal_task")" = "<none>" ] &&
  journal=" (ext4 without a journal: set TMPDIR to compare on another file system)"
echo "data folder: $data on $fs$journal"
printf 'local-files mode, %s pages: %d areas, %d pages, %.1f MiB; medians of %d rounds\n' "$pageset" "$areas" \
  "$pages" "$(echo "$mib / 1048576" | bc -l)" "$rounds"
printf '%-8s %5s %9s %9s %9s %9s %8s %8s %9s\n' program cores wall_s cpu_s iconv_w iconv_cpu wall_x cpu_x peak_MiB
for c in $cores_list; do
  [ "$c" = all ] && c=$all
  [ "$c" -gt "$all" ] && continue
  cpus=0-$((c - 1))
  progs="plumora ${BASE:+base}"
  declare -A walls=() cpus_t=() iw=() ic=() rss=()
  # The programs take turns within each round, each followed by its own iconv pass, so that a
  # change in the machine's load or the file system's state falls on both alike.
  for _ in $(seq "$rounds"); do
    for prog in $progs; do
      bin=$plumora
      [ "$prog" = base ] && bin=$BASE
      timed "$cpus" "$bin" /D
      walls[$prog]+="$t_wall " cpus_t[$prog]+="$t_cpu " rss[$prog]+="$t_rss "
      days=$(find "$data" -name '*.csv' | wc -l)
      [ "$days" -eq $((areas * 15)) ] || { echo "expected $((areas * 15)) day files, found $days" >&2; exit 1; }
      timed "$cpus" bash -c iconv_pass
      iw[$prog]+="$t_wall " ic[$prog]+="$t_cpu "
    done
  done
  for prog in $progs; do
    # shellcheck disable=SC2086 # the lists are words
    w=$(median ${walls[$prog]}) u=$(median ${cpus_t[$prog]}) a=$(median ${iw[$prog]}) b=$(median ${ic[$prog]})
    # shellcheck disable=SC2086
    printf '%-8s %5d %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %9.1f\n' "$prog" "$c" "$w" "$u" "$a" "$b" \
      "$(echo "$w / $a" | bc -l)" "$(echo "$u / $b" | bc -l)" "$(echo "$(maxof ${rss[$prog]}) / 1024" | bc -l)"
  done
  unset walls cpus_t iw ic rss
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at end"
