#!/bin/sh
# run_big_maps.sh <quorvelin> <make_big_scenario> <assets dir>
# Large maps, on a private Xvfb server. "UserScenario.qvlm" is the demonstration's scenario
# made 2048 x 2048 cells (made here, in a second or so; it takes the program several seconds
# to load and draw):
#   - a signal while it loads ends the program within moments, with status 0, and writes
#     nothing (it would save the user scenario at any other end): SIGTERM before the window
#     shows (the file is read, the map made), SIGINT once the window shows (its terrain is
#     built), SIGHUP while a right-click during the demonstration ("QuorvelinDemo.QVLM",
#     listed first) switches to it;
#   - under an address space of 1 GB (ulimit -v), on one processor (the renderer's threads take
#     address space, one for each processor), it cannot be held: at start-up its box names
#     its size and the memory it needs, the demonstration starts, a right-click passes over it
#     without a second box, and the file stays as it was; so is a file whose map is
#     32767 x 32767 cells (its cells a hole in the file: no disk taken), here with no limit.
# QV_SCREENSHOT is the program's test-only control (app/main.cpp): each SIGUSR1 writes a line
# with the object count and whether the demonstration runs and the GUI shows; a program busy
# loading answers none.
set -eu
program=$1
make_big=$2
assets=$3
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool taskset

# Seconds a signal may take to end the program (it takes under one when idle; machines that
# run the tests are not).
limit=5

mkdir "$tmp/made"
(cd "$tmp/made" && cp -r "$assets/Assets" . && "$make_big" "$assets/QuorvelinDemo.QVLM" 2048 UserScenario.qvlm) ||
  fail "the large scenario could not be made"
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

# launch [ULIMIT_KB]: the program in $tmp/work; when given, its address space limited and the
# program held to one processor, so that its renderer's share is the same on every machine.
launch() {
  if [ -z "${1:-}" ]; then
    (cd "$tmp/work" && exec env QV_SCREENSHOT="$tmp/shot.png" "$program" >"$tmp/out" 2>"$tmp/err") &
  else
    (cd "$tmp/work" && ulimit -v "$1" &&
      exec env QV_SCREENSHOT="$tmp/shot.png" taskset -c 0 "$program" >"$tmp/out" 2>"$tmp/err") &
  fi
  program_pid=$!
}

# end_by SIGNAL WHAT: sends the signal and waits for the end: status 0 within $limit seconds,
# nothing written in the folder.
end_by() {
  start=$(date +%s%3N)
  kill -"$1" "$program_pid"
  wait_for_exit $((limit * 10 + 100)) "$1 $2"
  ms=$(($(date +%s%3N) - start))
  took=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
  [ "$rc" -eq 0 ] || fail "exit status $rc after $1 $2, expected 0"
  [ "$ms" -le $((limit * 1000)) ] || fail "$1 $2 took $took s to end the program"
  listing >"$tmp/after"
  cmp -s "$tmp/before" "$tmp/after" || fail "$1 $2 wrote in the folder: $(diff "$tmp/before" "$tmp/after" || true)"
  echo "$1 $2: status 0 after $took s, nothing written"
}

window() { xdotool search --name '^Kestrune Games \(tm\)$' 2>/dev/null | head -n 1 || true; }

# busy: true once the program answers a SIGUSR1 no more within half a second (it is loading);
# false when it still answers after 5 s.
busy() {
  n=0
  while [ "$n" -lt 10 ]; do
    n=$((n + 1))
    seen=$(grep -c '^quorvelin: screenshot' "$tmp/err" 2>/dev/null || true)
    kill -USR1 "$program_pid"
    sleep 0.5
    [ "$(grep -c '^quorvelin: screenshot' "$tmp/err" 2>/dev/null || true)" -gt "$seen" ] || return 0
  done
  return 1
}

start_xvfb

# ---- Signals while the large map loads ----
fresh_work UserScenario.qvlm
launch
sleep 0.3
[ -z "$(window)" ] || fail "the window showed before the large map could have been read"
end_by TERM "before the window showed"

fresh_work UserScenario.qvlm
launch
wid=$(timeout 60 xdotool search --sync --name '^Kestrune Games \(tm\)$' | head -n 1)
[ -n "$wid" ] || fail "program window not found"
busy || fail "the large map was drawn before the signal: its terrain was not being built"
end_by INT "once the window showed"

fresh_work QuorvelinDemo.QVLM UserScenario.qvlm
start_program "$program"
status
case "$line" in *" demo=1 gui=0") ;; *) fail "the program did not open in the demonstration: $line" ;; esac
xdotool mousemove --window "$wid" 512 384 click 3
busy || fail "the right-click did not switch to the large map"
end_by HUP "while the demonstration switched to it"

# ---- Maps the program cannot hold ----
# A sanitized program reserves terabytes of address space: it cannot start under a limit.
if ldd "$program" 2>/dev/null | grep -q libasan; then
  echo "under 1 GB: not run (the program is built with AddressSanitizer)"
else
  fresh_work UserScenario.qvlm QuorvelinDemo.QVLM
  mv "$tmp/work/UserScenario.qvlm" "$tmp/work/Big.QVLM"
  listing >"$tmp/before"
  launch 1048576
  wid=$(timeout 60 xdotool search --sync --name '^Kestrune Games \(tm\)$' | head -n 1)
  [ -n "$wid" ] || fail "program window not found under 1 GB"
  status
  case "$line" in *" demo=1 gui=0") ;; *) fail "the demonstration did not start past the large map: $line" ;; esac
  grep -q '^MessageBox \[Scenario skipped\]: Unable to load scenario:Big.QVLM Its map of 2048 x 2048 cells needs about [0-9.]* [GM]B of memory, more than the program can have (about [0-9.]* [GM]B)\. It was skipped and left as it is\.$' "$tmp/err" ||
    fail "no box naming the large map's size and the memory it needs"
  xdotool mousemove --window "$wid" 512 384 click 3
  sleep 1
  status
  [ "$(grep -c '^MessageBox' "$tmp/err")" -eq 1 ] || fail "the large map was told again, or something else: $(grep '^MessageBox' "$tmp/err")"
  [ "$(field demo "$line")" -eq 1 ] || fail "the demonstration did not go on: $line"
  end_by TERM "under 1 GB"
  echo "under 1 GB: the 2048 x 2048 map was told once and passed over"
fi

fresh_work Huge.QVLM QuorvelinDemo.QVLM
start_program "$program"
status
case "$line" in *" demo=1 gui=0") ;; *) fail "the demonstration did not start past the huge map: $line" ;; esac
grep -q '^MessageBox \[Scenario skipped\]: Unable to load scenario:Huge.QVLM Its map of 32767 x 32767 cells needs about [0-9.]* GB of memory, more than the program can have' "$tmp/err" ||
  fail "no box naming the huge map's size and the memory it needs: $(grep '^MessageBox' "$tmp/err" || true)"
end_by TERM "with the huge map passed over"
echo "big maps run passed"
