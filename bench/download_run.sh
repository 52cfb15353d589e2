#!/usr/bin/env bash
# Whole-program timing of the download run ("plumora /D") in local-files mode
# (reading and analysis passes) over 1, 8 and 47 areas of 15 days × 9
# generated pages, against one iconv pass (ISO-2022-JP to CP932) over the same
# page files, with peak memory. The fetch pass: bench/fetch_run.sh.
# Usage: bench/download_run.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
plumora=$build/plumora
demosite=$build/demosite
for p in "$plumora" "$demosite"; do
  [ -x "$p" ] || { echo "missing $p (build it first)" >&2; exit 1; }
done
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plumora-bench-XXXXXX")
# The per-user runtime folder is a memory file system on a desktop (/run/user/<uid>);
# /dev/shm stands in for it here when it exists.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then runtime=$(mktemp -d /dev/shm/plumora-bench-run-XXXXXX)
else runtime=$work/home/run; fi
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work" "$runtime"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$runtime XDG_CACHE_HOME=$work/home/.cache QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/plumora" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

now() { date +%s.%N; }
# The registry file the run reads: every value up to "No DLL", in the order they are loaded.
write_settings() { # data url nodll areas-count
  local data=$1 url=$2 nodll=$3 count=$4 i
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\r\n'
    printf '"Data Path"="%s"\r\n"URL"="%s"\r\n"Proxy"=""\r\n' "$data" "$url"
    printf '"Proxy Port"=dword:00000050\r\n"File Skip"=dword:00000000\r\n"Over Write"=dword:00000001\r\n'
    printf '"Search Days"=dword:0000000e\r\n"Save Type"=dword:00000000\r\n"Csv FileName"="plumora.csv"\r\n'
    printf '"is Alarm"=dword:00000001\r\n"Alarm Time"=dword:00000005\r\n"Time Out"=dword:0000003c\r\n'
    printf '"DLL Weeks"=dword:00000002\r\n'
    for i in $(seq 0 47); do
      if [ "$i" -lt "$count" ]; then printf '"TV Area %d"=dword:00000001\r\n' "$i"
      else printf '"TV Area %d"=dword:00000000\r\n' "$i"; fi
    done
    printf '"Show TV Area"=dword:0000000c\r\n'
    for i in 0 1 2 3 4 5; do printf '"Col Width %d"=hex:00,00,00,00,00,00,31,40\r\n' "$i"; done
    printf '"Auto DLL Days"=dword:00000004\r\n"Auto DLL Time"=hex:ab,aa,aa,aa,aa,aa,ee,3f\r\n'
    printf '"No DLL"=dword:%08x\r\n' "$nodll"
  } > "$XDG_CONFIG_HOME/plumora/registry.reg"
}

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
