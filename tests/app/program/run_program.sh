#!/bin/sh
# run_program.sh offscreen|noscenario|xvfb <quorvelin> <assets dir> [screenshot copy]
# Runs the whole program from a scratch copy of its content and checks what it reports:
#   offscreen   headless (SDL's offscreen driver): the demo scenario loads, the self-running
#               demonstration runs with the GUI hidden, N frames pass, exit status 0;
#   noscenario  a working directory without scenario files, then one whose only scenario
#               names are a folder and a link to nothing: exit status -1 (255), no window,
#               and a "No scenario loaded" line on stderr naming the folder, what it holds
#               and the run command (the program sits in its build tree); in the second, each
#               name also gets its "Unable to open file:" line saying what is there;
#   readonly    headless, from a fully write-protected copy (every file 0444, every directory
#               0555) with "UserScenario.qvlm" current: it loads, N frames pass, exit status
#               0, and not one file or name in the copy changed;
#   xvfb        a private X server and xdotool: with "UserScenario.qvlm" current, the first
#               Escape stops the demonstration and shows the GUI (saving the user scenario),
#               a screenshot is taken, the second Escape quits with status 0 after saving it
#               again. The screenshot is copied to the optional fourth argument.
# QV_EXIT_AFTER_FRAMES and QV_SCREENSHOT are the program's test-only controls (app/main.cpp).
set -eu
mode=$1
program=$2
assets=$3
shot_copy=${4:-}
. "$(dirname "$0")/program_lib.sh"

mkdir "$tmp/work"
copy_content() {
  cp -r "$assets/." "$tmp/work/"
}

if [ "$mode" = noscenario ]; then
  folder=$(cd "$tmp/work" && pwd -P)
  # The run command beside the build tree the program sits in.
  source=$(cd "$(dirname "$program")/../.." && pwd -P)
  [ -f "$source/scripts/run.sh" ] || fail "the program is not in a build tree beside scripts/run.sh"
  # run_without FOUND: a run that loads nothing and says why; FOUND is what it says is there.
  run_without() {
    set +e
    (cd "$tmp/work" && SDL_VIDEODRIVER=offscreen QV_EXIT_AFTER_FRAMES=5 timeout "$patience" "$program" >"$tmp/out" 2>"$tmp/err")
    rc=$?
    set -e
    [ "$rc" -eq 255 ] || fail "exit status $rc, expected 255 (-1) without a scenario"
    if grep -q "frames=" "$tmp/err"; then fail "a frame ran without a scenario"; fi
    why=$(grep '^MessageBox \[No scenario loaded\]: ' "$tmp/err" || true)
    [ "$(echo "$why" | grep -c .)" -eq 1 ] || fail "not one line saying why nothing loaded"
    for part in " in the folder it is started in: $folder $1 " " $source/scripts/run.sh "; do
      case "$why" in *"$part"*) ;; *) fail "the line saying why nothing loaded lacks '$part'" ;; esac
    done
  }
  run_without "That folder holds none."
  [ "$(grep -c '^MessageBox' "$tmp/err")" -eq 1 ] || fail "boxes other than the one saying why"

  mkdir "$tmp/work/Dir.QVLM"
  ln -s nowhere.QVLM "$tmp/work/Gone.QVLM"
  run_without "None of those found there could be loaded (each one's box says why): Dir.QVLM Gone.QVLM To start"
  grep -qxF "MessageBox [Scenario skipped]: Unable to open file:Dir.QVLM It is a folder, not a file." "$tmp/err" ||
    fail "the folder named like a scenario was not told"
  grep -qxF "MessageBox [Scenario skipped]: Unable to open file:Gone.QVLM It is a link to nothing." "$tmp/err" ||
    fail "the link to nothing named like a scenario was not told"
  [ "$(grep -c '^MessageBox' "$tmp/err")" -eq 3 ] || fail "$(grep -c '^MessageBox' "$tmp/err") boxes, expected 3"
  echo "no-scenario run passed"
  exit 0
fi

# Every file's name, mode, size, inode (a save replaces its file) and contents, for a
# before/after comparison.
snapshot() {
  (cd "$tmp/work" && find . -printf '%p %M %s %i\n' | sort && find . -type f -exec md5sum {} + | sort)
}

if [ "$mode" = offscreen ]; then
  copy_content
  snapshot >"$tmp/before"
  set +e
  (cd "$tmp/work" && SDL_VIDEODRIVER=offscreen QV_EXIT_AFTER_FRAMES=40 QV_SCREENSHOT="$tmp/shot.png" \
     timeout "$patience" "$program" -switch "two words" >"$tmp/out" 2>"$tmp/err")
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || fail "exit status $rc, expected 0"
  grep -Eq "^quorvelin: exit frames=40 .* demo=1 gui=0$" "$tmp/err" ||
    fail "expected 40 frames with the demonstration running and the GUI hidden"
  [ -s "$tmp/shot.png" ] || fail "no screenshot written"
  # Nothing is written into the content by a run that never leaves or saves a scenario.
  snapshot >"$tmp/after"
  diff "$tmp/before" "$tmp/after" >&2 || fail "the content changed"
  grep -E "^quorvelin: exit" "$tmp/err"
  echo "offscreen run passed"
  exit 0
fi

if [ "$mode" = readonly ]; then
  copy_content
  mv "$tmp/work/QuorvelinDemo.QVLM" "$tmp/work/UserScenario.qvlm"
  chmod -R a-w "$tmp/work"
  snapshot >"$tmp/before"
  set +e
  (cd "$tmp/work" && SDL_VIDEODRIVER=offscreen QV_EXIT_AFTER_FRAMES=40 timeout "$patience" "$program" >"$tmp/out" 2>"$tmp/err")
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || fail "exit status $rc, expected 0 from write-protected scenarios"
  grep -Eq "^quorvelin: exit frames=40 " "$tmp/err" || fail "expected 40 frames"
  if grep -q "^MessageBox" "$tmp/err"; then fail "a box was shown"; fi
  snapshot >"$tmp/after"
  diff "$tmp/before" "$tmp/after" >&2 || fail "the write-protected copy changed"
  grep -E "^quorvelin: exit" "$tmp/err"
  echo "read-only run passed"
  exit 0
fi

[ "$mode" = xvfb ] || fail "unknown mode $mode"
need_tools Xvfb xdotool
copy_content
# The user scenario is the only one, so it is current from the start.
mv "$tmp/work/QuorvelinDemo.QVLM" "$tmp/work/UserScenario.qvlm"
size_before=$(wc -c <"$tmp/work/UserScenario.qvlm")

start_xvfb

start_program "$program"
status
case "$line" in *" demo=1 gui=0") ;; *) fail "the program did not open in the demonstration: $line" ;; esac

# saved_since WHAT: the user scenario was written (a save replaces the file) since $tmp/inode.
saved_since() {
  [ "$(stat -c %i "$tmp/work/UserScenario.qvlm")" != "$(cat "$tmp/inode")" ] || fail "$1 did not save the user scenario"
  stat -c %i "$tmp/work/UserScenario.qvlm" >"$tmp/inode"
}
stat -c %i "$tmp/work/UserScenario.qvlm" >"$tmp/inode"

# Escape is held as a user holds it: over whole frames (the program samples keys once a
# frame); it acts when let go.
xdotool mousemove --window "$wid" 512 384 keydown Escape
settle
xdotool keyup Escape
await_status " demo=0 gui=1"
saved_since "the first Escape"
[ -n "$shot_copy" ] && cp "$tmp/shot.png" "$shot_copy"

xdotool keydown Escape
settle
xdotool keyup Escape
wait_for_exit "the second Escape"
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0 after Escape"
saved_since "quitting"
size_after=$(wc -c <"$tmp/work/UserScenario.qvlm")
[ "$size_after" -gt 1000 ] || fail "the saved user scenario is too small ($size_before -> $size_after bytes)"
if ls "$tmp/work" | grep -qi '\.tmp$'; then fail "a temporary file was left behind"; fi
echo "xvfb run passed (user scenario $size_before -> $size_after bytes)"
