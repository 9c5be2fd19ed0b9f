#!/usr/bin/env bash
# work_copy.sh <assets dir> <work dir>: brings the program's working copy of its content up to
# date, so the program never writes into the checkout. The work directory is made when missing
# and kept between runs: shipped files missing there, or newer than the copy there, are copied
# in; "UserScenario.qvlm" only while the work directory has no user scenario (any case), so the
# user's saved sandbox stays; path timing files are never touched.
set -euo pipefail
assets=$1
work=$2
mkdir -p "$work"
has_user_scenario() {
  find "$work" -maxdepth 1 -iname 'UserScenario.qvlm' | grep -q .
}
(cd "$assets" && find . -type f -print0) | while IFS= read -r -d '' file; do
  name=${file#./}
  case "$name" in
    *[Pp][Aa][Tt][Hh][Tt][Ii][Mm][Ii][Nn][Gg]*) continue ;;
  esac
  if [ "$(echo "$name" | tr '[:upper:]' '[:lower:]')" = userscenario.qvlm ]; then
    has_user_scenario && continue
  elif [ -e "$work/$name" ] && ! [ "$assets/$name" -nt "$work/$name" ]; then
    continue
  fi
  mkdir -p "$(dirname "$work/$name")"
  # A copy beside the old one, renamed over it: a program reading the old file meanwhile keeps
  # reading whole bytes, and an interrupted copy leaves the old file as it was.
  copy=$(dirname "$work/$name")/.work_copy.$$.tmp
  trap 'rm -f "$copy"' EXIT
  cp -p "$assets/$name" "$copy"
  mv -f "$copy" "$work/$name"
done
