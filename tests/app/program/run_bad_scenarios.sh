#!/bin/sh
# run_bad_scenarios.sh <quorvelin> <assets dir>
# Scenarios that cannot be loaded, at start-up and at run time, on a private Xvfb server:
#   - "A\b.QVLM" (a whole scenario whose name holds a backslash), an empty "Empty.QVLM" and
#     a FIFO "Fifo.QVLM", listed first, are skipped at start-up, each with a box that says
#     what was found (no "FINAL FAIL"), and the demonstration starts;
#   - a right-click during the demonstration (next scenario) onto "Truncated.QVLM" (the
#     sandbox cut to 90 % of its bytes) shows its box and goes on to the sandbox, with the
#     demonstration running; the next right-click passes over the first three files again,
#     without a box (each is told once), and comes back to the demonstration;
#   - "Empty.QVLM" is changed (to a text), and two more right-clicks pass over both broken
#     files again: only the changed one is told again;
#   - the program then quits with status 0 (two Escape taps), and no damaged file was
#     written; the boxes, never dismissed, close with it.
# QV_SCREENSHOT is the program's test-only control (app/main.cpp): each SIGUSR1 writes a line
# with the object count and whether the demonstration runs and the GUI shows.
set -eu
program=$1
assets=$2
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool xwininfo
mkdir "$tmp/work"
cp -r "$assets/." "$tmp/work/"
: >"$tmp/work/Empty.QVLM"
cp "$tmp/work/QuorvelinDemo.QVLM" "$tmp/work/A\\b.QVLM"
mkfifo "$tmp/work/Fifo.QVLM"
size=$(wc -c <"$tmp/work/UserScenario.qvlm")
head -c $((size * 9 / 10)) "$tmp/work/UserScenario.qvlm" >"$tmp/work/Truncated.QVLM"
(cd "$tmp/work" && md5sum 'A\b.QVLM' Truncated.QVLM) >"$tmp/sums"

start_xvfb
start_program "$program"

# skipped NAME: the number of "Scenario skipped" boxes naming NAME
skipped() { grep -c "^MessageBox \[Scenario skipped\]: Unable to load scenario:$1 " "$tmp/err" || true; }
skipped_at_least() { [ "$(skipped "$1")" -ge "$2" ]; }
# await_skipped NAME N: waits for the N-th such box
await_skipped() { await_running "no box for $1" skipped_at_least "$1" "$2"; }

# opened NAME END: the number of "Unable to open file:" boxes for NAME ending in END
opened() { grep -cF "MessageBox [Scenario skipped]: Unable to open file:$1 $2" "$tmp/err" || true; }
# told: every box line so far
told() { grep -c '^MessageBox' "$tmp/err" || true; }
# await_agents N: status lines until one has N agents (that scenario loaded)
await_agents() { await_status " agents=$1 demo=1 gui=0"; }

status
case "$line" in *" demo=1 gui=0") ;; *) fail "the program did not open in the demonstration: $line" ;; esac
[ "$(skipped Empty.QVLM)" -eq 1 ] || fail "no box for the empty scenario at start-up"
[ "$(opened 'A\b.QVLM' 'Its name holds a backslash')" -eq 1 ] || fail "no box saying that A\\b.QVLM's name holds a backslash"
[ "$(opened Fifo.QVLM 'It is a FIFO (a named pipe), not a file.')" -eq 1 ] || fail "no box saying that Fifo.QVLM is a FIFO"
if grep -q 'FINAL FAIL' "$tmp/err"; then fail "a FINAL FAIL box for a file that is there"; fi
[ "$(told)" -eq 3 ] || fail "$(told) boxes at start-up, expected 3"
demo_agents=$(field agents "$line")
echo "started: $line"

# The switch shows the box, then loads the sandbox, all in one frame: the next answer comes
# after it.
# Boxes stand in the middle of the screen, over the window's middle: the pointer goes to its
# lower left, clear of them.
xdotool mousemove --window "$wid" 100 650 click 3
await_skipped Truncated.QVLM 1
status
echo "after the switch past the cut file: $line"
case "$line" in *" demo=1 gui=0") ;; *) fail "the demonstration did not go on after the switch: $line" ;; esac
sandbox_agents=$(field agents "$line")
[ "$sandbox_agents" -ne "$demo_agents" ] || fail "still the demonstration's scenario: $line"

xdotool click 3
await_agents "$demo_agents"
echo "after the switch past the first three files: $line"
[ "$(told)" -eq 4 ] || fail "files told again unchanged: $(told) boxes, expected 4"

echo "not a scenario" >"$tmp/work/Empty.QVLM"
xdotool click 3
await_agents "$sandbox_agents"
xdotool click 3
await_skipped Empty.QVLM 2
await_agents "$demo_agents"
echo "after two more switches past both broken files, one changed: $line"
[ "$(told)" -eq 5 ] || fail "$(told) boxes, expected 5: only the changed file told again"

# The processes SDL shows the five boxes from.
five_boxes() { boxes=$(ps -o pid= --ppid "$program_pid" || true) && [ "$(echo "$boxes" | grep -c .)" -ge 5 ]; }
await_running "not 5 box processes" five_boxes
xdotool key Escape
await_status " demo=0 gui=1"
xdotool key Escape
wait_for_exit "two Escape taps"
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0"
boxes_ended "the Escape quit" $boxes
# The X server takes a box's window away once it has seen the box's process go.
no_box_shown() { ! xwininfo -root -children | grep -q '"Scenario skipped"'; }
await "a box is still on screen after the quit" no_box_shown
(cd "$tmp/work" && md5sum -c --quiet "$tmp/sums") || fail "a damaged scenario file was written"
[ "$(cat "$tmp/work/Empty.QVLM")" = "not a scenario" ] || fail "the changed file was written"
echo "bad scenarios run passed"
