#!/usr/bin/env bash
# Whole-program timings of the download run ("plumora /D"):
#  1. local-files mode (reading and analysis passes) over 1, 8 and 47 areas of
#     15 days × 9 generated pages, against one iconv pass (ISO-2022-JP to
#     CP932) over the same page files, with peak memory;
#  2. the fetch pass against the loopback demo site, against curl fetching the
#     same addresses one after another over one connection.
# Usage: bench/download_run.sh [build-folder]   (LOCAL_ONLY=1 leaves out part 2)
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

[ "${LOCAL_ONLY:-0}" = 1 ] && exit 0

echo
echo "fetch pass against the loopback demo site (4 areas x 15 days x 9 pages)"
count=4
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$demosite" --port "$port" --seed 1 > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q 'listing site at' "$work/server.log" 2>/dev/null && break; sleep 0.05; done
url=http://127.0.0.1:$port/

# The same addresses the run asks for, in its order.
first=$(python3 -c '
import datetime
t = datetime.date.today()
print((t - datetime.timedelta(days=(t.isoweekday() % 7) + 1)).isoformat())')
addresses=$work/addresses.txt
python3 - "$first" "$url" "$count" > "$addresses" <<'EOF'
import datetime, sys
first = datetime.date.fromisoformat(sys.argv[1]); url = sys.argv[2]; count = int(sys.argv[3])
codes = ["hokk", "aomori", "iwate", "miya", "fuku", "akita", "yamagata", "tochigi"][:count]
for code in codes:
    for d in range(15):
        day = first + datetime.timedelta(days=d)
        for band in ["01", "04", "07", "10", "13", "16", "19", "21", "23"]:
            print(f"{url}{code}/table/{day:%m%d}{band}tb.htm")
EOF
pages=$(wc -l < "$addresses")

# Reading and analysis of the same pages, to take out of the whole run's time.
data=$work/fetch-local/
"$demosite" --write "$data" --areas "$(areas_list "$count")" --days 15 --seed 1 --from "${first//-//}" >/dev/null
write_settings "$data" "$url" 1 "$count"
run_plumora
local_wall=$run_wall

data=$work/fetch/
write_settings "$data" "$url" 0 "$count"
run_plumora
fetch_run_wall=$run_wall
got=$(find "$data" -name '*tb.htm' | wc -l)
[ "$got" -eq "$pages" ] || { echo "fetched $got of $pages pages" >&2; exit 1; }
fetch_wall=$(echo "$fetch_run_wall - $local_wall" | bc -l)

curl_args=()
while read -r a; do curl_args+=(-o /dev/null "$a"); done < "$addresses"
t0=$(now)
curl -s -A 'Mozilla/3.0 (compatible)' "${curl_args[@]}"
t1=$(now)
curl_wall=$(echo "$t1 - $t0" | bc -l)

printf '%8s %12s %12s %12s %14s %14s %8s\n' pages run_s local_s fetch_s plumora_pg/s curl_pg/s ratio
printf '%8d %12.2f %12.2f %12.2f %14.0f %14.0f %8.2f\n' "$pages" "$fetch_run_wall" "$local_wall" "$fetch_wall" \
  "$(echo "$pages / $fetch_wall" | bc -l)" "$(echo "$pages / $curl_wall" | bc -l)" \
  "$(echo "($pages / $fetch_wall) / ($pages / $curl_wall)" | bc -l)"
