#!/bin/sh
# run_bad_scenarios.sh <quorvelin> <assets dir>
# Scenarios that cannot be loaded, at start-up and at run time, on a private Xvfb server:
#   - an empty "Empty.QVLM", listed first, is skipped at start-up with its box, and the
#     demonstration starts;
#   - a right-click during the demonstration (next scenario) onto "Truncated.QVLM" (the
#     sandbox cut to 90 % of its bytes) shows its box and goes on to the sandbox, with the
#     demonstration running; the next right-click passes over the empty file again and comes
#     back to the demonstration;
#   - the program then quits with status 0, and neither damaged file was written.
# QV_SCREENSHOT is the program's test-only control (app/main.cpp): each SIGUSR1 writes a line
# with the object count and whether the demonstration runs and the GUI shows.
set -eu
program=$1
assets=$2
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool
mkdir "$tmp/work"
cp -r "$assets/." "$tmp/work/"
: >"$tmp/work/Empty.QVLM"
size=$(wc -c <"$tmp/work/UserScenario.qvlm")
head -c $((size * 9 / 10)) "$tmp/work/UserScenario.qvlm" >"$tmp/work/Truncated.QVLM"
(cd "$tmp/work" && md5sum Empty.QVLM Truncated.QVLM) >"$tmp/sums"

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

status
case "$line" in *" demo=1 gui=0") ;; *) fail "the program did not open in the demonstration: $line" ;; esac
[ "$(skipped Empty.QVLM)" -eq 1 ] || fail "no box for the empty scenario at start-up"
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
await_skipped Empty.QVLM 2
sleep 0.5
status
echo "after the switch past the empty file: $line"
[ "$(field agents "$line")" -eq "$demo_agents" ] || fail "not back at the demonstration: $line"

xdotool key Escape
sleep 0.5
xdotool key Escape
wait_for_exit 300 "two Escape taps"
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0"
(cd "$tmp/work" && md5sum -c --quiet "$tmp/sums") || fail "a damaged scenario file was written"
echo "bad scenarios run passed"
