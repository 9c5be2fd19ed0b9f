#!/bin/sh
# work_copy_test.sh <source dir>
# The rules of scripts/work_copy.sh, which scripts/run.sh uses to run the program in a kept
# working copy of assets/, over a small stand-in for assets/: the copy is made when missing;
# later runs bring in shipped files that are missing or newer, keep the user's scenario and
# timing files and anything the user saved later; the shipped directory is never written.
set -eu
script=$1/scripts/work_copy.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
assets=$tmp/assets
work=$tmp/build/work
mkdir -p "$assets/Assets/Textures"
echo demo >"$assets/QuorvelinDemo.QVLM"
echo sandbox >"$assets/UserScenario.qvlm"
echo grass >"$assets/Assets/Textures/grass0.png"
echo stray >"$assets/PathTiming000.csv"  # left by a run from assets/ by hand
touch -d '2020-01-01' "$assets/QuorvelinDemo.QVLM" "$assets/UserScenario.qvlm" "$assets/Assets/Textures/grass0.png"
shipped_state() { (cd "$assets" && find . -type f -exec ls -l --time-style=+%s {} + | sort && cat ./*.* ./Assets/Textures/*); }
before=$(shipped_state)

# First run: everything but timing files is copied into a new work directory.
bash "$script" "$assets" "$work"
for f in QuorvelinDemo.QVLM UserScenario.qvlm Assets/Textures/grass0.png; do
  cmp -s "$assets/$f" "$work/$f" || fail "first run did not copy $f"
done
[ ! -e "$work/PathTiming000.csv" ] || fail "a timing file was copied"

# The user saves the sandbox, a timing file and the default scenario, and loses a texture.
echo mine >"$work/UserScenario.qvlm"
echo timing >"$work/PathTiming001.csv"
echo saved >"$work/QuorvelinDemo.QVLM"
rm "$work/Assets/Textures/grass0.png"
bash "$script" "$assets" "$work"
[ "$(cat "$work/UserScenario.qvlm")" = mine ] || fail "the user's sandbox was replaced"
[ "$(cat "$work/PathTiming001.csv")" = timing ] || fail "a timing file was touched"
[ "$(cat "$work/QuorvelinDemo.QVLM")" = saved ] || fail "a file saved after the shipped one was replaced"
cmp -s "$assets/Assets/Textures/grass0.png" "$work/Assets/Textures/grass0.png" || fail "a missing file was not restored"

[ "$(shipped_state)" = "$before" ] || fail "the shipped directory changed"

# A newer shipped scenario replaces the copy; the sandbox stays while the copy has one in
# any case, and comes back once it has none.
echo "demo 2" >"$assets/QuorvelinDemo.QVLM"
echo "sandbox 2" >"$assets/UserScenario.qvlm"
touch -d '2030-01-01' "$assets/QuorvelinDemo.QVLM" "$assets/UserScenario.qvlm"
before=$(shipped_state)
mv "$work/UserScenario.qvlm" "$work/userscenario.QVLM"
ln "$work/QuorvelinDemo.QVLM" "$tmp/held"  # the old file, as a program reading it has it
bash "$script" "$assets" "$work"
[ "$(cat "$work/QuorvelinDemo.QVLM")" = "demo 2" ] || fail "a newer shipped file was not copied"
[ "$(cat "$tmp/held")" = saved ] || fail "the newer file was written into the old one in place"
[ -z "$(find "$work" -name '.work_copy.*')" ] || fail "a temporary copy was left behind"
[ ! -e "$work/UserScenario.qvlm" ] || fail "the sandbox was copied beside the user's"
rm "$work/userscenario.QVLM"
bash "$script" "$assets" "$work"
[ "$(cat "$work/UserScenario.qvlm")" = "sandbox 2" ] || fail "the sandbox did not come back"

[ "$(shipped_state)" = "$before" ] || fail "the shipped directory changed"
echo "work copy rules hold"
