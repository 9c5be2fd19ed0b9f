#!/bin/sh
# run_quit_paths.sh <quorvelin> <assets dir>
# Every way out of the program keeps the sandbox. With "UserScenario.qvlm" current (the only
# scenario), on a private Xvfb server with a window manager:
#   - close: Escape stops the demonstration, "None Passable" edits the sandbox, "KRN website"
#     is pressed three times (a stand-in opener notes the address and ends at once: each is
#     waited for, none is left a zombie), then the window manager's close (WM_DELETE_WINDOW,
#     as its close button sends) quits with status 0;
#   - term: the program starts again on what the close saved, without a box (it loads
#     whole), the same edit, then SIGTERM, and a second once the program is seen saving:
#     status 0, and what it saved loads whole in a headless run (no box).
# Each leaves a newer user scenario, changed by the edit, and no temporary file. (SIGHUP and
# SIGINT are caught by the same handler: run_boxes.sh.)
# QV_SCREENSHOT is the program's test-only control (app/main.cpp): each SIGUSR1 writes a line
# with the object count and whether the demonstration runs and the GUI shows.
set -eu
program=$1
assets=$2
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool xprop evilwm

# fresh_work: the content with the sandbox as its only scenario.
fresh_work() {
  rm -rf "$tmp/work"
  mkdir "$tmp/work"
  cp -r "$assets/." "$tmp/work/"
  mv "$tmp/work/QuorvelinDemo.QVLM" "$tmp/work/UserScenario.qvlm"
  shots=0
}

# mark: notes the sandbox as it is now (a save replaces the file: a new inode).
mark() { stat -c %i "$tmp/work/UserScenario.qvlm" >"$tmp/inode"; }

# saved WHAT: the sandbox was written since the mark, differs from $tmp/before (the edit is
# in it) and left no temporary file.
saved() {
  [ "$(stat -c %i "$tmp/work/UserScenario.qvlm")" != "$(cat "$tmp/inode")" ] || fail "$1 did not save the user scenario"
  if cmp -s "$tmp/before" "$tmp/work/UserScenario.qvlm"; then fail "$1 saved the user scenario without its edit"; fi
  if ls "$tmp/work" | grep -qi '\.tmp$'; then fail "$1 left a temporary file"; fi
}

# focused: the window manager has given the program's window the keyboard.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ]; }

# edit: Escape stops the demonstration (and saves); then "None Passable" changes the sandbox,
# and the program has taken the click.
edit() {
  await_status " demo=1 gui=0"
  # The window manager gives the window the keyboard once the pointer is in it.
  xdotool mousemove --window "$wid" 512 384
  await_running "the window never got the keyboard" focused
  xdotool key Escape
  await_status " demo=0 gui=1"
  cp "$tmp/work/UserScenario.qvlm" "$tmp/before"
  mark
  xdotool mousemove --window "$wid" 70 545 click 1
  settle
}

start_xvfb
start_wm

# ---- The window manager's close, after the web page button ----
fresh_work
mkdir "$tmp/bin"
printf '#!/bin/sh\necho "$1" >>"%s/opened"\n' "$tmp" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
system_path=$PATH
PATH="$tmp/bin:$PATH"
start_program "$program"
PATH=$system_path
edit
for i in 1 2 3; do
  xdotool mousemove --window "$wid" 70 113 click 1
  settle
done
# Each opener notes the address and ends; the program waits for each (no zombie is left).
openers_done() {
  [ "$(grep -c . "$tmp/opened" 2>/dev/null || true)" -ge 3 ] &&
    [ "$(ps -o stat= --ppid "$program_pid" | grep -c '^Z' || true)" -eq 0 ]
}
await_running "web page openers: not 3 ran and were waited for" openers_done
xdotool mousemove --window "$wid" 512 384 key ctrl+alt+Escape
wait_for_exit "the window manager's close"
[ "$rc" -eq 0 ] || fail "exit status $rc after the window manager's close, expected 0"
saved "the window manager's close"
echo "close: saved and quit with status 0; 3 web page openers, no zombie"

# ---- SIGTERM, twice, on what the close saved ----
cp "$tmp/work/UserScenario.qvlm" "$tmp/closed"
fresh_work
cp "$tmp/closed" "$tmp/work/UserScenario.qvlm"
: >"$tmp/err"
start_program "$program"
edit
if grep -q '^MessageBox' "$tmp/err"; then fail "what the close saved loads with a box: $(cat "$tmp/err")"; fi
# The second SIGTERM is sent once the first has the program saving.
saves=$(lines '^quorvelin: saving .*UserScenario\.qvlm$')
kill -TERM "$program_pid"
await_running "SIGTERM did not save" has_lines $((saves + 1)) '^quorvelin: saving .*UserScenario\.qvlm$'
kill -TERM "$program_pid" 2>/dev/null || true
wait_for_exit "SIGTERM"
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM, expected 0"
saved "SIGTERM"
mkdir "$tmp/check"
cp -r "$assets/Assets" "$tmp/work/UserScenario.qvlm" "$tmp/check/"
set +e
(cd "$tmp/check" && SDL_VIDEODRIVER=offscreen QV_EXIT_AFTER_FRAMES=2 timeout "$patience" "$program" >/dev/null 2>"$tmp/check.err")
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "what SIGTERM saved did not load (status $rc): $(cat "$tmp/check.err")"
if grep -q '^MessageBox' "$tmp/check.err"; then fail "what SIGTERM saved loads with a box: $(cat "$tmp/check.err")"; fi
echo "SIGTERM: saved (it loads whole) and quit with status 0"
echo "quit paths run passed"
