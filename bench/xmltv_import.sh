#!/usr/bin/env bash
# Whole-program timing of an XMLTV import ("plumora /D" with an XMLTV file as
# the listing source) of a document of a real-world shape: 60 channels × 16
# days (the programme count is printed beside each size), against
# `xmllint --stream --noout` over the same file, the two taken in turn for
# ROUNDS rounds and each given as its median; then the same import of a
# document four times as long (64 days, the extra days outside the download
# span) to show that memory stays flat in the document's size.
# Both of the demo site's page sets are measured, the plain one and the heavier
# one (longer cells, more quirks); PAGES=demo or PAGES=rich takes one of them.
# Usage: [ROUNDS=5] [PAGES="demo rich"] bench/xmltv_import.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
label=xmltv
# shellcheck source=bench/common.bash
source "$(dirname "$0")/common.bash"
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "missing xmllint (Debian package libxml2-utils)" >&2; exit 1; }
rounds=${ROUNDS:-5}
pagesets=${PAGES:-demo rich}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
maxof() { printf '%s\n' "$@" | sort -g | tail -1; }

# Runs a command under /usr/bin/time; sets wall (s) and rss (KiB).
timed() {
  local log=$work/time.log t0 t1
  t0=$(now)
  "$TIME" -v "$@" 2> "$log" >/dev/null || { cat "$log" >&2; exit 1; }
  t1=$(now)
  wall=$(echo "$t1 - $t0" | bc -l)
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$log")
}

saturday=$(date -d "$(date +%Y-%m-%d) -$(( $(date +%w) + 1 )) days" +%Y/%m/%d)
[ "$(date +%w)" = 6 ] && saturday=$(date -d "-7 days" +%Y/%m/%d)
# The first eight areas have 60 stations between them: 60 channels.
areas=0,1,2,3,4,5,6,7
echo "machine: $(nproc) cores online; load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "medians of $rounds rounds taken in turn"
printf '%6s %6s %8s %11s %9s %10s %9s %10s %11s\n' pages days MiB programmes plumora_s xmllint_s ratio peak_MiB \
  xmllint_MiB
for pageset in $pagesets; do
for days in 16 64; do
  doc=$work/guide-$pageset-$days.xml
  "$demosite" --write-xmltv "$doc" --areas "$areas" --from "$saturday" --days "$days" --seed 1 \
    --pages "$pageset" >/dev/null
  bytes=$(stat -c %s "$doc")
  programmes=$(grep -c '<programme ' "$doc")
  data=$work/data-$pageset-$days/
  mkdir -p "$data"
  write_settings "$data" "http://127.0.0.1:9/" 0 13
  printf '"Listing Source"=dword:00000001\r\n"XMLTV Source"="%s"\r\n"XMLTV Area"=dword:0000000c\r\n' "$doc" \
    >> "$XDG_CONFIG_HOME/plumora/registry.reg"
  pw=() pr=() xw=() xr=()
  for _ in $(seq "$rounds"); do
    rm -rf "$data" && mkdir -p "$data"
    timed "$plumora" /D
    pw+=("$wall") pr+=("$rss")
    written=$(find "$data" -name '*.csv' | wc -l)
    [ "$written" -ge 15 ] || { echo "only $written day files written" >&2; exit 1; }
    timed xmllint --stream --noout "$doc"
    xw+=("$wall") xr+=("$rss")
  done
  plumora_wall=$(median "${pw[@]}") wall=$(median "${xw[@]}")
  printf '%6s %6d %8.1f %11d %9.3f %10.3f %9.2f %10.1f %11.1f\n' "$pageset" "$days" \
    "$(echo "$bytes / 1048576" | bc -l)" \
    "$programmes" "$plumora_wall" "$wall" "$(echo "$plumora_wall / $wall" | bc -l)" \
    "$(echo "$(maxof "${pr[@]}") / 1024" | bc -l)" "$(echo "$(maxof "${xr[@]}") / 1024" | bc -l)"
done
done
grep -c '<channel ' "$(ls "$work"/guide-*-16.xml | head -1)" | sed 's/^/channels: /'
# The program's own start and end around the import: the same run with every day file kept
# (File Skip), which reads no document.
sed -i 's/"File Skip"=dword:00000000/"File Skip"=dword:00000001/' "$XDG_CONFIG_HOME/plumora/registry.reg"
timed "$plumora" /D
printf 'start-up and end of plumora /D alone: %.3f s, peak %.1f MiB\n' "$wall" "$(echo "$rss / 1024" | bc -l)"
