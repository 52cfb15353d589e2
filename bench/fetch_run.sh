#!/usr/bin/env bash
# Whole-program timing of the download run's fetch pass ("plumora /D") against
# the loopback demo site (4 areas x 15 days x 9 pages = 540 pages), against ONE
# curl process fetching the same addresses one after another into files (so
# curl, like the run, keeps its connection when the site does). The site is
# warmed first (every page made once) so both meet the same server. Both are
# timed the same way: from the first file finished to the last (file times),
# scaled to all pages, which leaves out start-up and the run's later passes;
# curl's whole wall time is shown too. Seven rounds in turn; medians. A second
# plumora binary (BASE=path) is timed beside it when given, in the same rounds.
# Usage: [BASE=plumora] bench/fetch_run.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
label=fetch
# shellcheck source=bench/common.bash
source "$(dirname "$0")/common.bash"
timed_plumora() { # binary; sets wall
  local t0 t1
  t0=$(now)
  "$1" /D >/dev/null 2>"$work/plumora.err" || { cat "$work/plumora.err" >&2; exit 1; }
  t1=$(now)
  wall=$(echo "$t1 - $t0" | bc -l)
}

count=4
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$demosite" --port "$port" --seed 1 > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q 'listing site at' "$work/server.log" 2>/dev/null && break; sleep 0.05; done
url=http://127.0.0.1:$port/

first=$(python3 -c '
import datetime
t = datetime.date.today()
print((t - datetime.timedelta(days=(t.isoweekday() % 7) + 1)).isoformat())')
addresses=$work/addresses.txt
python3 - "$first" "$url" "$count" > "$addresses" <<'PY'
import datetime, sys
first = datetime.date.fromisoformat(sys.argv[1]); url = sys.argv[2]; count = int(sys.argv[3])
codes = ["hokk", "aomori", "iwate", "miya", "fuku", "akita", "yamagata", "tochigi"][:count]
for code in codes:
    for d in range(15):
        day = first + datetime.timedelta(days=d)
        for band in ["01", "04", "07", "10", "13", "16", "19", "21", "23"]:
            print(f"{url}{code}/table/{day:%m%d}{band}tb.htm")
PY
pages=$(wc -l < "$addresses")
run_curl() { # into-folder
  local args=() n=0 a
  while read -r a; do args+=(-o "$1/$n.htm" "$a"); n=$((n + 1)); done < "$addresses"
  curl -s -A 'Mozilla/3.0 (compatible)' "${args[@]}"
}
mkdir -p "$work/curl"
run_curl "$work/curl" # warms the site: every page made once
got=$(find "$work/curl" -name '*.htm' -size +65c | wc -l)
[ "$got" -eq "$pages" ] || { echo "curl fetched $got of $pages pages" >&2; exit 1; }

# Pages per second from the times the files were finished: (n - 1) / (last - first).
rate_of() { find "$1" -type f -name "$2" -printf '%T@\n' | sort -g |
  awk 'NR == 1 { a = $1 } { b = $1 } END { if (b > a) printf "%.1f\n", (NR - 1) / (b - a); else print 0 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
runs=() bases=() curls=() curl_walls=()
fetch_rate() { # binary; prints pages per second
  data=$work/fetch-$round/
  write_settings "$data" "$url" 0 "$count"
  timed_plumora "$1"
  got=$(find "$data" -name '*tb.htm' | wc -l)
  [ "$got" -eq "$pages" ] || { echo "fetched $got of $pages pages" >&2; exit 1; }
  rate_of "$data" '*tb.htm'
  rm -rf "$data"
}
for round in 1 2 3 4 5 6 7; do
  runs+=("$(fetch_rate "$plumora")")
  [ -n "${BASE:-}" ] && bases+=("$(fetch_rate "$BASE")")

  rm -rf "$work/curl" && mkdir -p "$work/curl"
  t0=$(now)
  run_curl "$work/curl"
  t1=$(now)
  curls+=("$(rate_of "$work/curl" '*.htm')")
  curl_walls+=("$(echo "$pages / ($t1 - $t0)" | bc -l)")
done
plumora_rate=$(median "${runs[@]}")
curl_rate=$(median "${curls[@]}")
curl_wall_rate=$(median "${curl_walls[@]}")

echo "fetch pass against the loopback demo site (kept-alive connections), median of 7 rounds, $(nproc) cores"
printf '%8s %14s %12s %8s %16s\n' pages plumora_pg/s curl_pg/s ratio curl_wall_pg/s
printf '%8d %14.0f %12.0f %8.2f %16.0f\n' "$pages" "$plumora_rate" "$curl_rate" \
  "$(echo "$plumora_rate / $curl_rate" | bc -l)" "$curl_wall_rate"
if [ -n "${BASE:-}" ]; then
  base_rate=$(median "${bases[@]}")
  printf 'base: %.0f pages/s, ratio to curl %.2f\n' "$base_rate" "$(echo "$base_rate / $curl_rate" | bc -l)"
fi
