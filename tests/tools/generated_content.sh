#!/bin/sh
# generated_content.sh <make_demo_scenario> <source dir>
# Regenerates the shipped content into a scratch directory and compares it byte for byte
# with assets/: the textures (tools/make_textures.py; skipped where python3 is missing) and
# the two scenarios (tools/make_demo_scenario). The effect files are written by hand and
# copied in, as the scenarios name them.
set -eu
generator=$1
source=$2
assets=$source/assets
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

mkdir -p "$tmp/Assets"
cp -r "$assets/Assets/Effects" "$tmp/Assets/Effects"
if command -v python3 >/dev/null 2>&1; then
  python3 "$source/tools/make_textures.py" "$tmp/Assets/Textures" >/dev/null
  made=$(cd "$tmp/Assets/Textures" && ls | sort)
  shipped=$(cd "$assets/Assets/Textures" && ls | sort)
  if [ "$made" != "$shipped" ]; then
    echo "FAIL: the texture generator makes other files than assets/Assets/Textures holds"
    echo "made:    $(echo $made)"
    echo "shipped: $(echo $shipped)"
    failed=1
  fi
  for name in $made; do
    if ! cmp -s "$tmp/Assets/Textures/$name" "$assets/Assets/Textures/$name"; then
      echo "FAIL: Assets/Textures/$name differs from what tools/make_textures.py makes"
      failed=1
    fi
  done
else
  echo "python3 missing: the textures are not compared"
  cp -r "$assets/Assets/Textures" "$tmp/Assets/Textures"
fi

"$generator" "$tmp"
for name in QuorvelinDemo.QVLM UserScenario.qvlm; do
  if ! cmp -s "$tmp/$name" "$assets/$name"; then
    echo "FAIL: $name differs from what tools/make_demo_scenario makes"
    failed=1
  fi
done
left=$(cd "$tmp" && ls -A | grep -v -x -e Assets -e QuorvelinDemo.QVLM -e UserScenario.qvlm || true)
if [ -n "$left" ]; then
  echo "FAIL: the generator left other files behind: $left"
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "generated content matches assets/"
