#!/bin/sh
# run_boxes.sh <quorvelin> <assets dir>
# Boxes raised while start-up looks for a scenario are seen, and a lost X server never hangs
# the program. On private Xvfb servers without a window manager:
#   - window: two files that are no scenarios listed before the demonstration: once the
#     window is up, both "Scenario skipped" boxes are on screen, over it. The X server is then
#     killed: the program (status 1) and its boxes' processes are gone within 5 s;
#   - nothing loads (only the two bad files): both boxes come up and the program waits for
#     them; dismissed with Return, one after the other, it ends with status 255;
#   - nothing loads, SIGHUP, then SIGINT, while the boxes are up: each ends it, status 255;
#   - nothing loads, the X server killed while the boxes are up: it ends, status 255.
set -eu
program=$1
assets=$2
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool xwininfo

bad_files() {
  : >"$tmp/work/AAA.QVLM"
  echo "no scenario" >"$tmp/work/AAB.QVLM"
}

# shown: the ids of the "Scenario skipped" boxes on screen (SDL names them in UTF-8, which
# xdotool's search does not read).
shown() { xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) "Scenario skipped".*/\1/p'; }

# await_boxes N: waits up to 15 s for N visible "Scenario skipped" boxes; their ids in $boxes.
await_boxes() {
  i=0
  while :; do
    boxes=$(shown)
    [ "$(echo "$boxes" | grep -c .)" -ge "$1" ] && return 0
    i=$((i + 1))
    [ "$i" -gt 150 ] && fail "$(echo "$boxes" | grep -c .) of $1 boxes on screen"
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its boxes were seen"
    sleep 0.1
  done
}

# start_bare: the program in $tmp/work without waiting for a window.
start_bare() {
  (cd "$tmp/work" && exec "$program" >"$tmp/out" 2>"$tmp/err") &
  program_pid=$!
}

# gone_after_x_killed STATUS: the X server is killed; the program ends with STATUS within 5 s
# and none of its boxes' processes is left.
gone_after_x_killed() {
  children=$(ps -o pid= --ppid "$program_pid" || true)
  [ -n "$children" ] || fail "no box process found"
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  wait_for_exit 50 "the X server's end"
  [ "$rc" -eq "$1" ] || fail "exit status $rc after the X server's end, expected $1"
  i=0
  for child in $children; do
    while kill -0 "$child" 2>/dev/null; do
      i=$((i + 1))
      [ "$i" -gt 50 ] && fail "a box's process ($child) outlived the X server"
      sleep 0.1
    done
  done
}

# ---- Boxes over the window, then the X server killed ----
mkdir "$tmp/work"
cp -r "$assets/." "$tmp/work/"
bad_files
start_xvfb
start_program "$program"
await_boxes 2
# xwininfo lists the top-level windows from the top down.
order=$(xwininfo -root -children | grep -E '"(Scenario skipped|Kestrune Games \(tm\))"' | sed 's/^[^"]*"\([^"]*\)".*/\1/' | tr '\n' '|')
[ "$order" = "Scenario skipped|Scenario skipped|Kestrune Games (tm)|" ] || fail "the boxes are not over the window: $order"
gone_after_x_killed 1
echo "window: both boxes over it; the X server's end ended the program and its boxes"

# ---- Nothing loads: the boxes are shown and waited for ----
rm -rf "$tmp/work"
mkdir "$tmp/work"
bad_files
rm "$tmp/display"
start_xvfb
start_bare
await_boxes 2
sleep 0.5
kill -0 "$program_pid" 2>/dev/null || fail "the program did not wait for its boxes"
for box in $boxes; do
  xdotool mousemove --window "$box" 5 5 key Return
  sleep 0.3
done
wait_for_exit 50 "dismissing both boxes"
[ "$rc" -eq 255 ] || fail "exit status $rc after the boxes, expected 255"
echo "nothing loads: both boxes waited for, status 255"

for signal in HUP INT; do
  up=$(shown | grep -c . || true)
  start_bare
  await_boxes $((up + 2))
  kill -"$signal" "$program_pid"
  wait_for_exit 30 "SIG$signal"
  [ "$rc" -eq 255 ] || fail "exit status $rc after SIG$signal, expected 255"
  # Its boxes' processes, forked before the signal, stay up; they go with the server.
  echo "nothing loads: SIG$signal ended the wait, status 255"
done

up=$(shown | grep -c . || true)
start_bare
await_boxes $((up + 2))
gone_after_x_killed 255
echo "nothing loads: the X server's end ended the wait, status 255"
echo "boxes run passed"
