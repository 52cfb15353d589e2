#!/usr/bin/env bash
# Installs the build into a temporary prefix (once plainly, once under DESTDIR)
# and checks what the desktop needs: the binary, the menu entry and the
# metainfo that their validators accept, the icon in the hicolor theme, the
# font alias the program reads, and a manual page that man renders.
set -euo pipefail
build=$1
app_id=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

check_tree() {
  local root=$1 prefix=$2
  local share=$root$prefix/share
  [ -x "$root$prefix/bin/plumora" ] || fail "no binary in $root$prefix/bin"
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
  local page=$share/man/man1/plumora.1
  [ -f "$page" ] || fail "no manual page"
  local text
  text=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err") || fail "man -l failed"
  [ ! -s "$work/man.err" ] || fail "man warns: $(cat "$work/man.err")"
  for word in /D /A registry.reg plumora.ini "$prefix/share/plumora/fonts"; do
    grep -qF -- "$word" <<<"$text" || fail "manual page does not mention $word"
  done
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "" "$work/prefix"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/stage" /usr
[ ! -e /usr/share/applications/"$app_id".desktop ] || [ -e "$work/stage/usr/share/applications/$app_id.desktop" ]
echo "install check: ok"
