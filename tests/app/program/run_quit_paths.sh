#!/bin/sh
# run_quit_paths.sh <quorvelin> <assets dir>
# Every way out of the program keeps the sandbox. With "UserScenario.qvlm" current (the only
# scenario), on a private Xvfb server with a window manager:
#   - close: Escape stops the demonstration, "None Passable" edits the sandbox, "KRN website"
#     is pressed three times (a stand-in opener notes the address and ends at once: each is
#     waited for, none is left a zombie), then the window manager's close (WM_DELETE_WINDOW,
#     as its close button sends) quits with status 0;
#   - term: the program starts again on what the close saved, without a box (it loads
#     whole), the same edit, then two SIGTERMs at once (the second comes during the quit's
#     save): status 0, and what it saved loads whole in a headless run (no box).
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

# await TEXT: status lines until one ends in TEXT (30 s at most).
await() {
  t0=$(date +%s)
  while :; do
    status
    case "$line" in *"$1") return 0 ;; esac
    [ $(($(date +%s) - t0)) -gt 30 ] && fail "no status ending in '$1': $line"
    sleep 0.2
  done
}

# saved WHAT: the sandbox was written after $tmp/stamp, differs from $tmp/before (the edit
# is in it) and left no temporary file.
saved() {
  [ "$tmp/work/UserScenario.qvlm" -nt "$tmp/stamp" ] || fail "$1 did not save the user scenario"
  if cmp -s "$tmp/before" "$tmp/work/UserScenario.qvlm"; then fail "$1 saved the user scenario without its edit"; fi
  if ls "$tmp/work" | grep -qi '\.tmp$'; then fail "$1 left a temporary file"; fi
}

# edit: Escape stops the demonstration (and saves); then "None Passable" changes the sandbox.
edit() {
  await " demo=1 gui=0"
  # The window manager gives the window the keyboard once the pointer is in it.
  xdotool mousemove --window "$wid" 512 384
  i=0
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ]; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && fail "the window never got the keyboard"
    sleep 0.05
  done
  xdotool key Escape
  await " demo=0 gui=1"
  cp "$tmp/work/UserScenario.qvlm" "$tmp/before"
  xdotool mousemove --window "$wid" 70 545 click 1
  status
  sleep 0.2
  touch "$tmp/stamp"
  sleep 0.01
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
  status
done
i=0
while [ "$(grep -c . "$tmp/opened" 2>/dev/null || true)" -lt 3 ] ||
  [ "$(ps -o stat= --ppid "$program_pid" | grep -c '^Z' || true)" -gt 0 ]; do
  i=$((i + 1))
  [ "$i" -gt 50 ] && fail "web page openers: $(grep -c . "$tmp/opened" 2>/dev/null || echo 0) of 3 ran, $(ps -o stat= --ppid "$program_pid" | grep -c '^Z' || true) left zombies"
  sleep 0.1
done
xdotool mousemove --window "$wid" 512 384 key ctrl+alt+Escape
wait_for_exit 100 "the window manager's close"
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
kill -TERM "$program_pid"
kill -TERM "$program_pid"
wait_for_exit 100 "SIGTERM"
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM, expected 0"
saved "SIGTERM"
mkdir "$tmp/check"
cp -r "$assets/Assets" "$tmp/work/UserScenario.qvlm" "$tmp/check/"
set +e
(cd "$tmp/check" && SDL_VIDEODRIVER=offscreen QV_EXIT_AFTER_FRAMES=2 timeout 60 "$program" >/dev/null 2>"$tmp/check.err")
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "what SIGTERM saved did not load (status $rc): $(cat "$tmp/check.err")"
if grep -q '^MessageBox' "$tmp/check.err"; then fail "what SIGTERM saved loads with a box: $(cat "$tmp/check.err")"; fi
echo "SIGTERM: saved (it loads whole) and quit with status 0"
echo "quit paths run passed"
