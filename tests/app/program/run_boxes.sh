#!/bin/sh
# run_boxes.sh <quorvelin> <assets dir>
# Boxes raised while start-up looks for a scenario are seen, a lost X server never hangs the
# program, and no box outlives it. On private Xvfb servers without a window manager:
#   - window: two files that are no scenarios listed before the demonstration: once the
#     window is up, both "Scenario skipped" boxes are on screen, over it. The X server is then
#     killed: the program (status 1) and its boxes' processes are gone within 5 s;
#   - nothing loads (the two bad files, a folder and a link to nothing named like scenarios):
#     the four boxes and the "No scenario loaded" box come up and the program waits for them;
#     dismissed with Return, one after the other, it ends with status 255;
#   - nothing loads, SIGHUP, then SIGINT, while the boxes are up: each ends it, status 255,
#     and its boxes close with it;
#   - nothing loads, the X server killed while the boxes are up: it ends, status 255;
# and on one with a window manager:
#   - window: the two boxes over it; the window's close button quits (status 0), and the
#     boxes close with the program.
set -eu
program=$1
assets=$2
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool xwininfo xprop evilwm

bad_files() {
  : >"$tmp/work/AAA.QVLM"
  echo "no scenario" >"$tmp/work/AAB.QVLM"
}

# shown: the ids of the "Scenario skipped" boxes on screen, in a window manager's frames too
# (SDL names them in UTF-8, which xdotool's search does not read).
shown() { xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Scenario skipped".*/\1/p'; }
# on_top: every window of a server without a window manager, from the top down.
on_top() { xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'; }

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

# box_processes: the processes the program's boxes are shown from (SDL forks them).
box_processes() {
  children=$(ps -o pid= --ppid "$program_pid" || true)
  [ -n "$children" ] || fail "no box process found"
}

# boxes_closed WHAT: once the program has ended, its boxes' processes (from box_processes)
# are gone within 2 s, and no box is on screen.
boxes_closed() {
  boxes_ended "$1" $children
  [ -z "$(shown)" ] || fail "a box is still on screen after $1"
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
mkdir "$tmp/work/Dir.QVLM"
ln -s nowhere.QVLM "$tmp/work/Gone.QVLM"
rm "$tmp/display"
start_xvfb
start_bare
await_boxes 2
# The folder and the link are told in boxes of that caption too; the last one says why nothing
# loaded.
i=0
until [ "$(on_top | grep -c .)" -ge 5 ]; do
  i=$((i + 1))
  [ "$i" -gt 100 ] && fail "$(on_top | grep -c .) of 5 boxes on screen"
  sleep 0.1
done
xwininfo -root -children | grep -q '"No scenario loaded"' || fail "no box saying why nothing loaded"
sleep 0.5
kill -0 "$program_pid" 2>/dev/null || fail "the program did not wait for its boxes"
# The topmost box's corner is its own.
i=0
while box=$(on_top | head -n 1) && [ -n "$box" ] && kill -0 "$program_pid" 2>/dev/null; do
  i=$((i + 1))
  [ "$i" -gt 20 ] && fail "the boxes could not be dismissed"
  xdotool mousemove --window "$box" 5 5 key Return 2>/dev/null || true
  sleep 0.3
done
wait_for_exit 50 "dismissing every box"
[ "$rc" -eq 255 ] || fail "exit status $rc after the boxes, expected 255"
echo "nothing loads: all five boxes waited for, status 255"

for signal in HUP INT; do
  start_bare
  await_boxes 2
  box_processes
  kill -"$signal" "$program_pid"
  wait_for_exit 30 "SIG$signal"
  [ "$rc" -eq 255 ] || fail "exit status $rc after SIG$signal, expected 255"
  boxes_closed "SIG$signal"
  echo "nothing loads: SIG$signal ended the wait and the boxes, status 255"
done

start_bare
await_boxes 2
gone_after_x_killed 255
echo "nothing loads: the X server's end ended the wait, status 255"

# ---- Boxes over the window, which the window manager's close quits ----
rm -rf "$tmp/work"
mkdir "$tmp/work"
cp -r "$assets/." "$tmp/work/"
bad_files
rm "$tmp/display"
start_xvfb
start_wm
start_program "$program"
await_boxes 2
box_processes
# The boxes stand in the middle of the screen, the window's corner is clear of them. The
# window manager closes the window that has the keyboard (WM_DELETE_WINDOW, as the close
# button sends), which it gives to the window the pointer enters.
i=0
until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ]; do
  i=$((i + 1))
  [ "$i" -gt 50 ] && fail "the window never got the keyboard"
  xdotool mousemove 0 0 sleep 0.05 mousemove --window "$wid" 20 20
  sleep 0.05
done
xdotool key ctrl+alt+Escape
wait_for_exit 100 "the window manager's close"
[ "$rc" -eq 0 ] || fail "exit status $rc after the window manager's close, expected 0"
boxes_closed "the window manager's close"
echo "window: the close quit, status 0, and the boxes closed with the program"
echo "boxes run passed"
