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
# await_skipped NAME N: waits up to 30 s for the N-th such box
await_skipped() {
  i=0
  while [ "$(skipped "$1")" -lt "$2" ]; do
    i=$((i + 1))
    [ "$i" -gt 300 ] && fail "no box for $1"
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended at the switch past $1"
    sleep 0.1
  done
}

# opened NAME END: the number of "Unable to open file:" boxes for NAME ending in END
opened() { grep -cF "MessageBox [Scenario skipped]: Unable to open file:$1 $2" "$tmp/err" || true; }
# told: every box line so far
told() { grep -c '^MessageBox' "$tmp/err" || true; }
# await_agents N: status lines until one has N agents (the demonstration's scenario again)
await_agents() {
  i=0
  while :; do
    status
    [ "$(field agents "$line")" -eq "$1" ] && return 0
    i=$((i + 1))
    [ "$i" -gt 100 ] && fail "not back at the demonstration: $line"
    sleep 0.2
  done
}

status
case "$line" in *" demo=1 gui=0") ;; *) fail "the program did not open in the demonstration: $line" ;; esac
[ "$(skipped Empty.QVLM)" -eq 1 ] || fail "no box for the empty scenario at start-up"
[ "$(opened 'A\b.QVLM' 'Its name holds a backslash')" -eq 1 ] || fail "no box saying that A\\b.QVLM's name holds a backslash"
[ "$(opened Fifo.QVLM 'It is a FIFO (a named pipe), not a file.')" -eq 1 ] || fail "no box saying that Fifo.QVLM is a FIFO"
if grep -q 'FINAL FAIL' "$tmp/err"; then fail "a FINAL FAIL box for a file that is there"; fi
[ "$(told)" -eq 3 ] || fail "$(told) boxes at start-up, expected 3"
demo_agents=$(field agents "$line")
echo "started: $line"

xdotool mousemove --window "$wid" 512 384 click 3
await_skipped Truncated.QVLM 1
sleep 0.5
status
echo "after the switch past the cut file: $line"
case "$line" in *" demo=1 gui=0") ;; *) fail "the demonstration did not go on after the switch: $line" ;; esac
[ "$(field agents "$line")" -ne "$demo_agents" ] || fail "still the demonstration's scenario: $line"

xdotool click 3
await_agents "$demo_agents"
echo "after the switch past the first three files: $line"
[ "$(told)" -eq 4 ] || fail "files told again unchanged: $(told) boxes, expected 4"

echo "not a scenario" >"$tmp/work/Empty.QVLM"
xdotool click 3
await_skipped Truncated.QVLM 1
sleep 0.5
xdotool click 3
await_skipped Empty.QVLM 2
await_agents "$demo_agents"
echo "after two more switches past both broken files, one changed: $line"
[ "$(told)" -eq 5 ] || fail "$(told) boxes, expected 5: only the changed file told again"

# The processes SDL shows the five boxes from.
i=0
while boxes=$(ps -o pid= --ppid "$program_pid" || true) && [ "$(echo "$boxes" | grep -c .)" -lt 5 ]; do
  i=$((i + 1))
  [ "$i" -gt 30 ] && fail "$(echo "$boxes" | grep -c .) box processes, expected 5"
  sleep 0.1
done
xdotool key Escape
sleep 0.5
xdotool key Escape
wait_for_exit 300 "two Escape taps"
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0"
boxes_ended "the Escape quit" $boxes
if xwininfo -root -children | grep -q '"Scenario skipped"'; then fail "a box is still on screen after the quit"; fi
(cd "$tmp/work" && md5sum -c --quiet "$tmp/sums") || fail "a damaged scenario file was written"
[ "$(cat "$tmp/work/Empty.QVLM")" = "not a scenario" ] || fail "the changed file was written"
echo "bad scenarios run passed"
