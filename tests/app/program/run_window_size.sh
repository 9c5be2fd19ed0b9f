#!/bin/sh
# run_window_size.sh <quorvelin> <assets dir>
# The whole program on a private X server without a window manager, driven by xdotool: the
# back buffer (the screenshot's size) must equal the window's size as the X server has it
# after "Toggle Full Screen" (the window keeps its size: nothing grants the screen's), after
# toggling back and after a resize; the controls answer clicks where they are drawn, and
# "Quit" ends the program with status 0.
# QV_SCREENSHOT is the program's test-only control (app/main.cpp).
set -eu
program=$1
assets=$2
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool od
mkdir "$tmp/work"
cp -r "$assets/." "$tmp/work/"

start_xvfb

start_program "$program"

screenshot() { status; }  # the back buffer as it is now, with the program's state line
frames() {  # frames N: N more frames have been drawn (a screenshot each)
  n=0
  while [ "$n" -lt "$1" ]; do
    screenshot
    n=$((n + 1))
  done
}
# Input is held for whole frames, whatever the frame rate: the program samples buttons and
# keys once a frame.
click() {  # click X Y: the left button at a window point
  xdotool mousemove --window "$wid" "$1" "$2"
  frames 1
  xdotool mousedown 1
  frames 2
  xdotool mouseup 1
  frames 2
}
key() {  # key NAME
  xdotool keydown "$1"
  frames 2
  xdotool keyup "$1"
  frames 2
}
window_size() {  # the window's size as the X server has it, WxH
  xdotool getwindowgeometry "$wid" | sed -n 's/^ *Geometry: \([0-9]*x[0-9]*\).*/\1/p'
}
shot_size() {  # the PNG's width and height (header bytes 16-23, big-endian), WxH
  od -An -tu1 -j16 -N8 "$tmp/shot.png" |
    awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}
# check_size WHEN [WxH]: the back buffer has the window's size (and that size, if given).
check_size() {
  screenshot
  window=$(window_size)
  drawn=$(shot_size)
  echo "$1: window $window, back buffer $drawn"
  [ -n "$window" ] || fail "$1: no window size from xdotool"
  [ "$drawn" = "$window" ] || fail "$1: a $drawn back buffer in a $window window"
  [ -z "${2:-}" ] || [ "$window" = "$2" ] || fail "$1: the window is $window, expected $2"
}
state() {  # the last state line's demo and GUI flags
  grep '^quorvelin: screenshot' "$tmp/err" | tail -n 1 | sed 's/.* \(demo=[01] gui=[01]\)$/\1/'
}

check_size "at the start"
start_size=$window
[ "$(state)" = "demo=1 gui=0" ] || fail "the program did not open in the demonstration"

xdotool mousemove --window "$wid" 512 384
key Escape
check_size "with the GUI shown" "$start_size"
[ "$(state)" = "demo=0 gui=1" ] || fail "Escape did not stop the demonstration and show the GUI"

# "Toggle Full Screen" on the demonstration panel, left, 10-138 x 149-173.
click 74 161
check_size "after Toggle Full Screen" "$start_size"
click 74 161
check_size "after toggling back" "$start_size"

xdotool windowsize "$wid" 900 700
frames 2
check_size "after a resize" 900x700

# "Start Demo" (77-101; it hides the GUI) and, once Escape has stopped it again, "Quit"
# (653-677, near the bottom of the resized window).
click 74 89
[ "$(state)" = "demo=1 gui=0" ] || fail "the click on Start Demo did not start the demonstration ($(state))"
key Escape
[ "$(state)" = "demo=0 gui=1" ] || fail "Escape did not stop the demonstration again ($(state))"
xdotool mousemove --window "$wid" 74 665
frames 1
xdotool mousedown 1
frames 2
xdotool mouseup 1
wait_for_exit "the click on Quit"
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0 after Quit"
echo "window size run passed"
