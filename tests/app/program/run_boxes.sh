#!/bin/sh
# run_boxes.sh <quorvelin> <assets dir>
# Boxes raised while start-up looks for a scenario are seen, a lost X server never hangs the
# program, and no box outlives it. On private Xvfb servers without a window manager:
#   - window: two files that are no scenarios listed before the demonstration: once the
#     window is up, both "Scenario skipped" boxes are on screen, over it. The X server is then
#     killed: the program (status 1) and its boxes' processes end;
#   - nothing loads (the two bad files, a folder and a link to nothing named like scenarios):
#     the four boxes and the "No scenario loaded" box come up and the program waits for them:
#     dismissed with Return, one after the other, it ends only after the last, status 255;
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

# await_boxes N: waits for N visible "Scenario skipped" boxes; their ids in $boxes.
boxes_shown() { boxes=$(shown) && [ "$(echo "$boxes" | grep -c .)" -ge "$1" ]; }
await_boxes() { await_running "not $1 boxes on screen" boxes_shown "$1"; }

# start_bare: the program in $tmp/work without waiting for a window.
start_bare() {
  (cd "$tmp/work" && exec "$program" >"$tmp/out" 2>"$tmp/err") &
  program_pid=$!
}

# gone_after_x_killed STATUS: the X server is killed; the program ends with STATUS and none
# of its boxes' processes is left.
gone_after_x_killed() {
  children=$(ps -o pid= --ppid "$program_pid" || true)
  [ -n "$children" ] || fail "no box process found"
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  wait_for_exit "the X server's end"
  [ "$rc" -eq "$1" ] || fail "exit status $rc after the X server's end, expected $1"
  boxes_ended "the X server's end" $children
}

# box_processes: the processes the program's boxes are shown from (SDL forks them).
box_processes() {
  children=$(ps -o pid= --ppid "$program_pid" || true)
  [ -n "$children" ] || fail "no box process found"
}

# boxes_closed WHAT: once the program has ended, its boxes' processes (from box_processes)
# end, and the X server then takes their boxes off the screen.
no_box_shown() { [ -z "$(shown)" ]; }
boxes_closed() {
  boxes_ended "$1" $children
  await "a box is still on screen after $1" no_box_shown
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
start_xvfb
start_bare
await_boxes 2
# The folder and the link are told in boxes of that caption too; the last one says why nothing
# loaded.
five_on_top() { [ "$(on_top | grep -c .)" -ge 5 ]; }
await_running "not 5 boxes on screen" five_on_top
xwininfo -root -children | grep -q '"No scenario loaded"' || fail "no box saying why nothing loaded"
# Each box is dismissed in turn (the topmost box's corner is its own) while the program
# waits for the rest: it ends only once the last has gone.
dismissed=0
box_gone() { ! on_top | grep -qx "$box"; }
while box=$(on_top | head -n 1) && [ -n "$box" ]; do
  kill -0 "$program_pid" 2>/dev/null ||
    fail "the program ended with $(on_top | grep -c .) of its boxes not dismissed: it did not wait for them"
  xdotool mousemove --window "$box" 5 5 key Return 2>/dev/null || true
  await "a box could not be dismissed" box_gone
  dismissed=$((dismissed + 1))
done
[ "$dismissed" -eq 5 ] || fail "$dismissed boxes dismissed before the program ended, expected 5"
wait_for_exit "dismissing every box"
[ "$rc" -eq 255 ] || fail "exit status $rc after the boxes, expected 255"
echo "nothing loads: all five boxes waited for, status 255"

for signal in HUP INT; do
  start_bare
  await_boxes 2
  box_processes
  kill -"$signal" "$program_pid"
  wait_for_exit "SIG$signal"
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
start_xvfb
start_wm
start_program "$program"
await_boxes 2
box_processes
# The boxes stand in the middle of the screen, the window's corner is clear of them. The
# window manager closes the window that has the keyboard (WM_DELETE_WINDOW, as the close
# button sends), which it gives to the window the pointer enters.
# The pointer leaves and enters again until the window manager has seen it come in.
enter() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && return 0
  xdotool mousemove 0 0 sleep 0.05 mousemove --window "$wid" 20 20
  return 1
}
await_running "the window never got the keyboard" enter
xdotool key ctrl+alt+Escape
wait_for_exit "the window manager's close"
[ "$rc" -eq 0 ] || fail "exit status $rc after the window manager's close, expected 0"
boxes_closed "the window manager's close"
echo "window: the close quit, status 0, and the boxes closed with the program"
echo "boxes run passed"
