#!/bin/sh
# run_terrain_memory.sh <quorvelin> <make_big_scenario> <hide_memory_limits library> <assets dir>
# Memory that runs out while a map is made, with the program held to an address space its
# estimate is not told of (the preloaded library hides the limit, so the map is not refused
# beforehand): "A.QVLM", the demonstration's scenario made 2048 x 2048 cells, loads, then its
# terrain cannot be made under 1300 MB. Headless and on a private Xvfb server:
#   - what was half made is given back and told: the box's line, and on the display the box;
#   - with "QuorvelinDemo.QVLM" beside it the program goes on with that one;
#   - alone, the program ends as when no scenario is left (status 3), on the display once
#     its box has been dismissed.
# The program runs on one processor: the renderer then has one thread, and the memory it
# takes is the same on every machine. Every wait is for something the program does.
set -eu
program=$1
make_big=$2
hide=$3
assets=$4
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool xwininfo taskset
# A sanitized program reserves terabytes of address space: it cannot start under a limit.
if ldd "$program" 2>/dev/null | grep -q libasan; then
  echo "not run: the program is built with AddressSanitizer"
  exit 0
fi

mkdir "$tmp/made"
(cd "$tmp/made" && cp -r "$assets/Assets" . && "$make_big" "$assets/QuorvelinDemo.QVLM" 2048 A.QVLM) ||
  fail "the large scenario could not be made"

told='^MessageBox \[Scenario skipped\]: Unable to load scenario:A\.QVLM Its map of 2048 x 2048 cells needs about [0-9.]* [GM]B of memory, and memory ran out while it was made\. It was skipped and left as it is\.$'

# shown: the ids of the "Scenario skipped" boxes on screen.
shown() { xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Scenario skipped".*/\1/p'; }

# launch SECOND: the program in a fresh $tmp/work holding A.QVLM, and QuorvelinDemo.QVLM when
# SECOND is 1.
launch() {
  rm -rf "$tmp/work"
  mkdir "$tmp/work"
  cp -r "$assets/Assets" "$tmp/work/"
  cp "$tmp/made/A.QVLM" "$tmp/work/"
  [ "$1" -eq 0 ] || cp "$assets/QuorvelinDemo.QVLM" "$tmp/work/"
  : >"$tmp/err"
  shots=0
  (cd "$tmp/work" && ulimit -v 1331200 &&
    exec env LD_PRELOAD="$hide" QV_SCREENSHOT="$tmp/shot.png" taskset -c 0 "$program" >"$tmp/out" 2>"$tmp/err") &
  program_pid=$!
}

# told: the box's line is on standard error (the program makes the map first).
told_line() { grep -q "$told" "$tmp/err"; }
await_told() { await_running "memory that ran out was not told" told_line; }

# await_box: a "Scenario skipped" box on the display; its id in $box.
box_shown() { box=$(shown | head -n 1) && [ -n "$box" ]; }
await_box() { await_running "no box on the display" box_shown; }

# goes_on: the program shows the demonstration's scenario (its status line) and ends on SIGTERM.
goes_on() {
  status
  case "$line" in *" demo=1 "*) ;; *) fail "the demonstration did not go on after the map: $line" ;; esac
  kill -TERM "$program_pid"
  wait_for_exit "SIGTERM"
  [ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM, expected 0"
  [ "$(grep -c '^MessageBox' "$tmp/err")" -eq 1 ] || fail "more than the one box: $(grep '^MessageBox' "$tmp/err")"
}

# ---- Headless ----
export DISPLAY=
launch 1
await_told
goes_on
echo "headless: told, and the next scenario shown"

launch 0
await_told
wait_for_exit "memory that ran out"
[ "$rc" -eq 3 ] || fail "exit status $rc with no other scenario, expected 3"
echo "headless, alone: told, status 3"

# ---- On a display ----
start_xvfb
launch 1
await_told
await_box
goes_on
echo "display: told in a box, and the next scenario shown"

launch 0
await_told
await_box
kill -0 "$program_pid" 2>/dev/null || fail "the program did not wait for its box"
# The program's window had the focus and is gone: the box is given it (no window manager here),
# and the program waits until it is dismissed.
# A key the box took before it had the focus is pressed again until the box is gone.
dismissed() {
  shown | grep -qx "$box" || return 0
  xdotool windowfocus "$box" key Return 2>/dev/null || true
  return 1
}
while box=$(shown | head -n 1) && [ -n "$box" ]; do
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its box was dismissed"
  await "the box could not be dismissed" dismissed
done
wait_for_exit "dismissing the box"
[ "$rc" -eq 3 ] || fail "exit status $rc with no other scenario, expected 3"
echo "display, alone: told in a box, status 3 once it was dismissed"
echo "terrain memory run passed"
