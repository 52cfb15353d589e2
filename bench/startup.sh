#!/usr/bin/env bash
# Start-up to the first painted listing: the real plumora (PLUMORA_PAINT_PROBE set,
# so it prints the wall clock at the first paint of its filled grid and ends)
# against bench/bare_window, a separate bare Qt 6 window program; both started
# the same way, in turn, ROUNDS rounds each; the time is from just before the
# start to the printed paint. The profile shows Tokyo, whose day file of today
# (and of tomorrow, for the merge) holds LINES lines of a real-looking listing
# day: 05:00 to 29:00 on every station. Prints the medians and their ratio for
# each size (aims: 1.5 or less at 267 lines, 2 or less at 10,634). With BASE set to
# another build of the program (the landed one, say), it runs in the same rounds too
# and its median and ratio are printed beside.
# Usage: [ROUNDS=5] [SIZES="267 10634"] [BASE=program] bench/startup.sh [build-folder]
set -euo pipefail
build=${1:-build}
label=startup
here=$(dirname "$0")
# shellcheck source=bench/common.bash
. "$here/common.bash"
bare=$build/bench/bare_window
[ -x "$bare" ] || { echo "missing $bare (build it first)" >&2; exit 1; }
rounds=${ROUNDS:-5}
base=${BASE:-}
[ -z "$base" ] || [ -x "$base" ] || { echo "BASE $base is not a program" >&2; exit 1; }
sizes=${SIZES:-267 10634}
data=$work/data/
write_settings "$data" "http://127.0.0.1:9/" 1 13

# A listing day: each station's programmes follow one another from 05:00 to
# 29:00, lengths on a 5-minute grid; the file is in start then station order.
make_days() { # lines stations
  python3 - "$data" "$1" "$2" <<'PY'
import datetime, os, random, sys
data, lines, stations = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
jst = datetime.timezone(datetime.timedelta(hours=9))
now = datetime.datetime.now(jst)
day = (now - datetime.timedelta(hours=2)).date()
kinds = ["ニュース", "天気予報", "連続ドラマ", "映画", "アニメ", "バラエティ", "スポーツ中継", "ドキュメンタリー", "料理", "音楽"]
names = ["ＮＨＫ総合", "ＮＨＫ教育", "日本テレビ", "ＴＢＳ", "フジテレビ", "テレビ朝日", "テレビ東京", "ＴＯＫＹＯ　ＭＸ",
         "ＮＨＫ　ＢＳ", "ＢＳ日テレ", "ＢＳ朝日", "ＢＳ－ＴＢＳ", "ＢＳテレ東", "ＢＳフジ", "ＷＯＷＯＷ"]
rng = random.Random(lines)
os.makedirs(data + "tokyo", exist_ok=True)
for d in (day, day + datetime.timedelta(days=1)):
    base = datetime.datetime.combine(d, datetime.time(5, 0))
    rows = []
    for s in range(stations):
        name = names[s] if s < len(names) else "ＣＳ%03dチャンネル" % s
        count = lines // stations + (1 if s < lines % stations else 0)
        cuts = sorted(rng.sample(range(1, 288), count - 1))
        edges = [0] + cuts + [288]
        for k in range(count):
            a = base + datetime.timedelta(minutes=5 * edges[k])
            b = base + datetime.timedelta(minutes=5 * edges[k + 1])
            kind = rng.choice(kinds)
            title = "%s「第%d回　%s」" % (kind, rng.randint(1, 200), rng.choice(kinds))
            detail = "%sの%s。出演者ほか、見どころを紹介する。" % (name, kind) * rng.randint(1, 4)
            rows.append((a, name, b, title, detail))
    rows.sort(key=lambda r: (r[0], r[1].encode("cp932")))
    with open(data + "tokyo/" + d.strftime("%m%d") + ".csv", "wb") as f:
        for i, (a, name, b, title, detail) in enumerate(rows):
            line = "%s,%s,%s,%s,%s,%06d\r\n" % (name, a.strftime("%Y/%m/%d %H:%M"), b.strftime("%Y/%m/%d %H:%M"),
                                                 title, detail, i + 1)
            f.write(line.encode("cp932"))
PY
}

# One start: wall clock before it, the paint the program prints; milliseconds.
start_ms() { # program...
  local t0 out
  t0=$(date +%s%N)
  out=$("$@" </dev/null 2>/dev/null | grep -m1 '^first-paint ' || true)
  [ -n "$out" ] || { echo "no first paint from $1" >&2; exit 1; }
  echo "scale=2; (${out#first-paint } - $t0) / 1000000" | bc
}
median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.2f\n", (v[NR/2]+v[NR/2+1])/2}'; }

for lines in $sizes; do
  stations=15
  [ "$lines" -gt 1000 ] && stations=150
  make_days "$lines" "$stations"
  # One start of each first, to warm the file cache and the font cache.
  PLUMORA_PAINT_PROBE=1 start_ms "$plumora" >/dev/null
  start_ms "$bare" >/dev/null
  [ -z "$base" ] || PLUMORA_PAINT_PROBE=1 start_ms "$base" >/dev/null
  : > "$work/main.ms"; : > "$work/bare.ms"; : > "$work/base.ms"
  for _ in $(seq "$rounds"); do
    start_ms "$bare" >> "$work/bare.ms"
    PLUMORA_PAINT_PROBE=1 start_ms "$plumora" >> "$work/main.ms"
    [ -z "$base" ] || PLUMORA_PAINT_PROBE=1 start_ms "$base" >> "$work/base.ms"
  done
  m=$(median < "$work/main.ms"); b=$(median < "$work/bare.ms")
  extra=
  if [ -n "$base" ]; then
    o=$(median < "$work/base.ms")
    extra=$(printf '; base %s ms, ratio %.2f' "$o" "$(echo "scale=4; $o / $b" | bc)")
  fi
  printf 'start-up, day file of %d lines (%d stations): plumora %s ms, bare Qt window %s ms, ratio %.2f%s (median of %d)\n' \
    "$lines" "$stations" "$m" "$b" "$(echo "scale=4; $m / $b" | bc)" "$extra" "$rounds"
done
