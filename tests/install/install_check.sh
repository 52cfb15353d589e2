#!/usr/bin/env bash
# Installs the build into a temporary prefix (once plainly, once under DESTDIR)
# and checks what the desktop needs: the binary, the menu entry and the
# metainfo that their validators accept, the icon in the hicolor theme, the
# font alias the program reads, the user's manual (the very file of the source
# tree) and the manual page that names where it is, a manual page that man
# renders, and the systemd user units, their services starting the installed
# binary; the modules where the installed binary looks for them, and a binary
# that does not load at start what they load.
set -euo pipefail
build=$1
app_id=$2
module_dir=$3 # seen from the binary's folder
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

check_tree() {
  local root=$1 prefix=$2
  local share=$root$prefix/share
  [ -x "$root$prefix/bin/plumora" ] || fail "no binary in $root$prefix/bin"
  check_modules "$root$prefix/bin"
  local entry=$share/applications/$app_id.desktop
  [ -f "$entry" ] || fail "no desktop entry"
  desktop-file-validate "$entry" || fail "desktop entry refused"
  grep -q "^Icon=$app_id\$" "$entry" || fail "the entry names another icon"
  local meta=$share/metainfo/$app_id.metainfo.xml
  [ -f "$meta" ] || fail "no metainfo"
  appstreamcli validate --no-net "$meta" || fail "metainfo refused"
  grep -q 'xml:lang="ja"' "$meta" || fail "no Japanese description"
  grep -q '<screenshot type="default">' "$meta" || fail "no screenshot"
  [ -f "$share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
  for size in 16 32 48 64 128 256; do
    local png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not $size x $size"
  done
  [ -f "$share/plumora/fonts/plumora-fonts.conf" ] || fail "no font alias"
  xmllint --noout "$share/plumora/fonts/plumora-fonts.conf" || fail "font alias is not XML"
  local manual=$share/plumora/manual/ja/plumora.html
  [ -f "$manual" ] || fail "no manual at $manual"
  cmp -s "$manual" "$source/docs/manual/ja/plumora.html" || fail "the installed manual is not the source's"
  local page=$share/man/man1/plumora.1
  [ -f "$page" ] || fail "no manual page"
  local text
  text=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err") || fail "man -l failed"
  [ ! -s "$work/man.err" ] || fail "man warns: $(cat "$work/man.err")"
  for word in /D /A /XMLTV registry.reg plumora.ini "$prefix/share/plumora/fonts" \
    "$prefix/share/plumora/manual/ja/plumora.html"; do
    grep -qF -- "$word" <<<"$text" || fail "manual page does not mention $word"
  done
  check_units "$root" "$prefix"
}

check_modules() {
  local bin=$1 module entry syms
  # Whole outputs first: grep -q ending a pipe early would fail it under pipefail.
  for module in plumora_net:plumora_net_create plumora_calendar:plumora_calendar_create \
    plumora_print:plumora_print_create; do
    entry=${module#*:}
    module=$bin/$module_dir/${module%%:*}.so
    [ -f "$module" ] || fail "no module at $module"
    syms=$(readelf --dyn-syms -W "$module") || fail "$module is not a shared object"
    for sym in plumora_module_version "$entry"; do
      grep -qw "$sym" <<<"$syms" || fail "$module does not export $sym"
    done
  done
  local needed
  needed=$(readelf -d "$bin/plumora") || fail "cannot read $bin/plumora"
  ! grep -qE 'NEEDED.*(libQt6Network|libical|libQt6PrintSupport)' <<<"$needed" ||
    fail "the binary loads at start a library only its modules need"
}

# The units under lib/systemd/user; the services name the binary by its path under the
# prefix, which under DESTDIR is not yet where it will run.
check_units() {
  local root=$1 prefix=$2
  local units=$root$prefix/lib/systemd/user
  local unit
  for unit in plumora-download.service plumora-download.timer plumora-scan.service plumora-scan.timer; do
    [ -f "$units/$unit" ] || fail "no $unit in $units"
  done
  grep -qxF "ExecStart=$prefix/bin/plumora /D" "$units/plumora-download.service" ||
    fail "the download service does not start $prefix/bin/plumora /D"
  grep -qxF "ExecStart=$prefix/bin/plumora /A" "$units/plumora-scan.service" ||
    fail "the scan service does not start $prefix/bin/plumora /A"
  ! grep -q '@' "$units"/plumora-*.service || fail "a unit keeps a template placeholder"
}

# systemd-analyze needs a runtime folder for its user manager, and some containers
# refuse it even then: a unit that is surely right tells whether it works here.
verify_units() {
  local prefix=$1
  local runtime=$work/runtime probe=$work/probe
  mkdir -p "$runtime" "$probe"
  chmod 700 "$runtime"
  printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$probe/plumora-probe.service"
  if ! command -v systemd-analyze >/dev/null ||
    ! XDG_RUNTIME_DIR=$runtime systemd-analyze verify --user --man=no "$probe/plumora-probe.service" \
      >"$work/probe.log" 2>&1; then
    echo "install check: systemd-analyze verify --user does not run here, units not verified:" \
      "$(head -n 1 "$work/probe.log" 2>/dev/null)"
    return 0
  fi
  # The manual page the units name is the installed one.
  (cd "$prefix/lib/systemd/user" &&
    XDG_RUNTIME_DIR=$runtime MANPATH=$prefix/share/man \
      systemd-analyze verify --user plumora-download.service plumora-download.timer \
      plumora-scan.service plumora-scan.timer) >"$work/verify.log" 2>&1 ||
    fail "systemd-analyze refuses the units: $(cat "$work/verify.log")"
  [ ! -s "$work/verify.log" ] || fail "systemd-analyze warns: $(cat "$work/verify.log")"
  echo "install check: systemd-analyze verify --user accepts the units"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "" "$work/prefix"
verify_units "$work/prefix"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/stage" /usr
[ ! -e /usr/share/applications/"$app_id".desktop ] || [ -e "$work/stage/usr/share/applications/$app_id.desktop" ]
echo "install check: ok"
