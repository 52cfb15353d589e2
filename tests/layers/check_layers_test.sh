#!/usr/bin/env bash
# The layer check on a copy of the tree: the tree passes as it is, and each
# kind of include it exists to refuse makes it fail, naming the file.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "layer check test: $*" >&2; exit 1; }

(cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$work")
cd "$work"
git init -q .

scripts/check-layers >/dev/null || fail "the tree as it is was refused"

# Each case: a file, the line added to it, and whether the check must refuse it.
cases=(
  "search/PeriodicScan.cpp|#include <QWidget>|refuse"
  "search/PeriodicScan.cpp|#include <QtWidgets/QPushButton>|refuse"
  "download/DownloadRun.cpp|#include <QtGui>|refuse"
  "export/SaveProgramme.cpp|#include <qpainter.h>|refuse"
  "view/Listing.cpp|#include <QGuiApplication>|refuse"
  "data/CsvFile.h|#include \"ui/WindowKit.h\"|refuse"
  "view/MainCommands.cpp|#include \"view/frmMain.h\"|refuse"
  "tests/data/AreasTest.cpp|#include <QWidget>|refuse"
  "download/DownloadRun.cpp|#include \"search/PeriodicList.h\"|refuse"
  "search/PeriodicScan.cpp|#include <QtNetwork/QNetworkReply>|pass"
  "search/PeriodicScan.cpp|#include <QtCore/QString>|pass"
  "view/frmMain.cpp|#include <QPainter>|pass"
  "tests/view/StrCGridTest.cpp|#include <QPainter>|pass"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  cp "$file" "$file.orig"
  printf '%s\n' "$line" >>"$file"
  if out=$(scripts/check-layers 2>&1); then got=pass; else got=refuse; fi
  mv "$file.orig" "$file"
  [ "$got" = "$want" ] || fail "$file with '$line': expected $want, got $got: $out"
  if [ "$want" = refuse ] && ! grep -qF "$file" <<<"$out"; then
    fail "$file with '$line' was refused without naming the file: $out"
  fi
done
echo "layer check test: ${#cases[@]} cases ok"
