#!/bin/sh
# quick_input.sh <quorvelin> <assets dir>
# Instant key taps and clicks (xdotool's press and release with no pause between them, so
# both fall between two frames at the program's frame rate) on a private Xvfb server:
#   - one Escape tap stops the self-running demonstration and shows the GUI;
#   - with "Create Agent", four instant clicks on four tiles place four agents;
#   - after "Start Demo", two Escape taps in one go stop the demonstration and then quit
#     with status 0.
# QV_SCREENSHOT is the program's test-only control (app/main.cpp): each SIGUSR1 writes a
# line with the object count and whether the demonstration runs and the GUI shows.
set -eu
program=$1
assets=$2
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool
mkdir "$tmp/work"
cp -r "$assets/." "$tmp/work/"

start_xvfb

start_program "$program"

# click X Y: an instant click at a window pixel
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

status
echo "running: $line"
case "$line" in *" demo=1 gui=0") ;; *) fail "the program did not open in the demonstration" ;; esac

xdotool mousemove --window "$wid" 512 384 key Escape
await_status " demo=0 gui=1"
echo "after one Escape tap: $line"
before=$(field agents "$line")

# The demo panel's "Reset Camera" (a known view of the map) and "Create Agent", then four
# clicks on open ground, all in one go.
click 70 185
settle  # the new view is drawn
click 70 377
settle
xdotool mousemove --window "$wid" 560 420 click 1 mousemove --window "$wid" 640 420 click 1 \
  mousemove --window "$wid" 720 420 click 1 mousemove --window "$wid" 640 500 click 1
# Every click has been taken: each placed one unit, its release found the tile taken.
settle
after=$(field agents "$line")
echo "after four instant clicks with Create Agent: $line ($before -> $after objects)"
[ "$after" -eq $((before + 4)) ] || fail "four instant clicks placed $((after - before)) agents, expected 4"

click 70 89  # "Start Demo"
await_status " demo=1 gui=0"
echo "after Start Demo: $line"

xdotool key Escape key Escape
wait_for_exit "two Escape taps"
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0 after two Escape taps"
echo "quick input run passed"
