#!/bin/sh
# run_big_maps.sh <quorvelin> <make_big_scenario> <assets dir>
# Large maps, on a private Xvfb server. "UserScenario.qvlm" is the demonstration's scenario
# made 2048 x 2048 cells (made here; it takes the program far longer to load and draw than
# the test takes to see a line and send a signal, on any machine):
#   - a signal while it loads ends the program, with status 0, before the load is done, and
#     writes nothing (it would save the user scenario at any other end). Each is sent once
#     the program is seen in that load: SIGTERM once it reads the file at start-up (the
#     window never shows), SIGINT once the window shows (the first frame builds its
#     terrain), SIGHUP once a right-click during the demonstration ("QuorvelinDemo.QVLM",
#     listed first) has it reading the large map;
#   - under an address space of 2 GB (ulimit -v) a map of 3000 x 3000 cells (it needs more
#     than that alone, whatever else the program holds, on any number of cores) cannot be
#     held: at start-up its box names its size and the memory it needs, the demonstration
#     starts, a right-click passes over it (to the demonstration again) without a second box,
#     and the file stays as it was; so is a file whose map is 32767 x 32767 cells, here with
#     no limit. (Both hold only their grid, its cells a hole in the file: no disk taken.)
# QV_SCREENSHOT is the program's test-only control (app/main.cpp): each SIGUSR1 writes a line
# with the object count and whether the demonstration runs and the GUI shows (a program busy
# loading answers none), and lines mark each file it starts to read and its window shown.
set -eu
program=$1
make_big=$2
assets=$3
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool

mkdir "$tmp/made"
(cd "$tmp/made" && cp -r "$assets/Assets" . && "$make_big" "$assets/QuorvelinDemo.QVLM" 2048 UserScenario.qvlm) ||
  fail "the large scenario could not be made"
"$make_big" - 3000 "$tmp/made/Big.QVLM" || fail "the scenario too large for 2 GB could not be made"
"$make_big" - 32767 "$tmp/made/Huge.QVLM" || fail "the huge scenario could not be made"

# listing: every entry of the folder with its size, time and inode (a save replaces its file).
listing() { (cd "$tmp/work" && ls -a && stat -c '%n %s %y %i' ./*); }

# fresh_work FILE...: the content's "Assets" and the named files of $tmp/made and $assets.
fresh_work() {
  rm -rf "$tmp/work"
  mkdir "$tmp/work"
  cp -r "$assets/Assets" "$tmp/work/"
  for file in "$@"; do
    if [ -e "$tmp/made/$file" ]; then cp --sparse=always "$tmp/made/$file" "$tmp/work/"; else cp "$assets/$file" "$tmp/work/"; fi
  done
  shots=0
  : >"$tmp/err"
  listing >"$tmp/before"
}

# launch [ULIMIT_KB]: the program in $tmp/work, its address space limited when given.
launch() {
  (cd "$tmp/work" && { [ -z "${1:-}" ] || ulimit -v "$1"; } &&
    exec env QV_SCREENSHOT="$tmp/shot.png" "$program" >"$tmp/out" 2>"$tmp/err") &
  program_pid=$!
}

# end_by SIGNAL WHAT: sends the signal and waits for the end: status 0, nothing written in
# the folder.
end_by() {
  kill -"$1" "$program_pid"
  wait_for_exit "$1 $2"
  [ "$rc" -eq 0 ] || fail "exit status $rc after $1 $2, expected 0"
  listing >"$tmp/after"
  cmp -s "$tmp/before" "$tmp/after" || fail "$1 $2 wrote in the folder: $(diff "$tmp/before" "$tmp/after" || true)"
  echo "$1 $2: status 0, nothing written"
}

# reading NAME: the program has started to read that scenario's bytes (N times: reading N NAME).
reading() { has_lines "${2:-1}" "^quorvelin: reading (.*/)?$1\$"; }
window_shown() { has_lines 1 '^quorvelin: window shown$'; }

start_xvfb

# ---- Signals while the large map loads ----
fresh_work UserScenario.qvlm
launch
await_running "the large map was not read at start-up" reading 'UserScenario\.qvlm'
end_by TERM "while the large map was read at start-up"
reading 'UserScenario\.qvlm' || fail "SIGTERM came before the large map was read"
if window_shown; then fail "the window showed after SIGTERM during the load: the load was not cut"; fi

fresh_work UserScenario.qvlm
launch
await_running "the window did not show past the large map" window_shown
end_by INT "once the window showed, before its terrain was drawn"

fresh_work QuorvelinDemo.QVLM UserScenario.qvlm
start_program "$program"
status
case "$line" in *" demo=1 gui=0") ;; *) fail "the program did not open in the demonstration: $line" ;; esac
if reading 'UserScenario\.qvlm'; then fail "the large map was read before the switch to it"; fi
xdotool mousemove --window "$wid" 100 650 click 3
await_running "the right-click did not switch to the large map" reading 'UserScenario\.qvlm'
end_by HUP "while the demonstration switched to it"

# ---- Maps the program cannot hold ----
# A sanitized program reserves terabytes of address space: it cannot start under a limit.
if ldd "$program" 2>/dev/null | grep -q libasan; then
  echo "under 2 GB: not run (the program is built with AddressSanitizer)"
else
  fresh_work Big.QVLM QuorvelinDemo.QVLM
  launch 2097152
  await_running "program window not found under 2 GB" window_up
  status
  case "$line" in *" demo=1 gui=0") ;; *) fail "the demonstration did not start past the large map: $line" ;; esac
  grep -q '^MessageBox \[Scenario skipped\]: Unable to load scenario:Big.QVLM Its map of 3000 x 3000 cells needs about [0-9.]* GB of memory, more than the program can have (about [0-9.]* [GM]B)\. It was skipped and left as it is\.$' "$tmp/err" ||
    fail "no box naming the large map's size and the memory it needs"
  # The switch passes over the large map and, with no other, loads the demonstration again.
  # Boxes stand in the middle of the screen, over the window's middle: the pointer goes to
  # the window's lower left, clear of them.
  xdotool mousemove --window "$wid" 100 650 click 3
  await_running "the right-click did not switch past the large map" reading 'QuorvelinDemo\.QVLM' 2
  status
  [ "$(grep -c '^MessageBox' "$tmp/err")" -eq 1 ] || fail "the large map was told again, or something else: $(grep '^MessageBox' "$tmp/err")"
  [ "$(field demo "$line")" -eq 1 ] || fail "the demonstration did not go on: $line"
  end_by TERM "under 2 GB"
  echo "under 2 GB: the 3000 x 3000 map was told once and passed over"
fi

fresh_work Huge.QVLM QuorvelinDemo.QVLM
start_program "$program"
status
case "$line" in *" demo=1 gui=0") ;; *) fail "the demonstration did not start past the huge map: $line" ;; esac
grep -q '^MessageBox \[Scenario skipped\]: Unable to load scenario:Huge.QVLM Its map of 32767 x 32767 cells needs about [0-9.]* GB of memory, more than the program can have' "$tmp/err" ||
  fail "no box naming the huge map's size and the memory it needs: $(grep '^MessageBox' "$tmp/err" || true)"
end_by TERM "with the huge map passed over"
echo "big maps run passed"
