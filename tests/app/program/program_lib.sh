# Sourced by the whole-program test scripts: a scratch folder, a private X server, the
# program started in a copy of its content, and waits for what it shows and writes.
# Sets tmp, xvfb_pid, program_pid; the caller sets `set -eu` first.
#
# Every wait ends on an event the test can see (a line the program writes, its answer to
# SIGUSR1, a window, a process's end), never after a time: a fast idle machine and a slow
# busy one take the same steps. Each gives up only after $patience seconds, a bound for a
# program that hangs, far beyond the pace of any machine that runs the tests.
tmp=$(mktemp -d)
xvfb_pid=""
program_pid=""
patience=${QV_TEST_PATIENCE:-300}

wm_pid=""

cleanup() {
  # A program whose X server went first may not answer TERM: never leave one running.
  [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

fail() {
  echo "FAIL: $*"
  echo "---- program stderr"
  cat "$tmp/err" 2>/dev/null || true
  exit 1
}

# need_tools TOOL...: fails unless every tool is installed.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/setup.sh installs it)"
  done
}

# await WHY COMMAND...: runs COMMAND until it succeeds, every 0.05 s (a light poll: on a busy
# machine the program needs the time more); fails with WHY if it has not after $patience
# seconds (or more: the tries are counted).
await() {
  why=$1
  shift
  tries=$((patience * 20))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "$why"
    sleep 0.05
  done
}

# await_running WHY COMMAND...: as await, and fails at once if the program ends meanwhile.
await_running() {
  why=$1
  shift
  tries=$((patience * 20))
  until "$@"; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      "$@" && break  # it did, then ended
      fail "the program ended early: $why"
    fi
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "$why"
    sleep 0.05
  done
}

# lines PATTERN: the number of lines of the program's stderr that match PATTERN (grep -E).
lines() { grep -Ec -- "$1" "$tmp/err" 2>/dev/null || true; }
# has_lines N PATTERN: at least N such lines.
has_lines() { [ "$(lines "$2")" -ge "$1" ]; }
# ended PID: the process is gone, or a zombie left for its parent to reap.
ended() { [ -z "$(ps -o stat= -p "$1" | grep -v '^Z' || true)" ]; }
not_running() { ! kill -0 "$program_pid" 2>/dev/null; }

xvfb_up() {
  [ -s "$tmp/display" ] && return 0
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  return 1
}
# start_xvfb [WxH]: a private X server without a window manager, 1280x1024 unless given;
# exports its DISPLAY.
start_xvfb() {
  rm -f "$tmp/display"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  await "Xvfb did not start" xvfb_up
  DISPLAY=":$(head -n 1 "$tmp/display")"
  export DISPLAY
  unset SDL_VIDEODRIVER WAYLAND_DISPLAY || true
}

# start_wm: a small window manager on that server (its Ctrl+Alt+Escape closes the window
# under the pointer as a close button does: WM_DELETE_WINDOW).
wm_tries=0
wm_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
  kill -0 "$wm_pid" 2>/dev/null && return 1
  [ "$wm_tries" -lt 5 ] || fail "the window manager did not start: $(cat "$tmp/wm.log")"
  # A just started server may refuse its first client: start it again.
  wm_tries=$((wm_tries + 1))
  evilwm -fn fixed >"$tmp/wm.log" 2>&1 &
  wm_pid=$!
  return 1
}
start_wm() {
  evilwm -fn fixed >"$tmp/wm.log" 2>&1 &
  wm_pid=$!
  wm_tries=1
  await "the window manager did not start" wm_up
}

# window_id: the program's window, once shown.
window_id() { xdotool search --onlyvisible --name '^Kestrune Games \(tm\)$' 2>/dev/null | head -n 1; }
window_up() { wid=$(window_id) && [ -n "$wid" ]; }

# start_program PROGRAM: runs it in $tmp/work with screenshots to $tmp/shot.png and puts
# its window's id in $wid once the window shows.
start_program() {
  shots=0
  (cd "$tmp/work" && exec env QV_SCREENSHOT="$tmp/shot.png" "$1" >"$tmp/out" 2>"$tmp/err") &
  program_pid=$!
  await_running "program window not found" window_up
}

# wait_for_exit WHAT: waits for the program to end, failing with "WHAT did not end the
# program"; its exit status goes to $rc.
wait_for_exit() {
  await "$1 did not end the program" not_running
  set +e
  wait "$program_pid"
  rc=$?
  set -e
  program_pid=""
}

# boxes_ended WHAT PID...: once the program has ended, the processes its boxes were shown
# from end too.
boxes_ended() {
  what=$1
  shift
  for box in "$@"; do
    await "a box's process ($box) outlived the program after $what" ended "$box"
  done
}

# status: ask the running program for a screenshot (SIGUSR1) and put its line in $line. The
# answer comes at the end of a frame: of one begun after the previous answer.
shots=0
line=""
answered() { has_lines "$shots" '^quorvelin: screenshot'; }
status() {
  shots=$((shots + 1))
  kill -USR1 "$program_pid"
  await_running "no screenshot after SIGUSR1" answered
  line=$(grep '^quorvelin: screenshot' "$tmp/err" | tail -n 1)
}
# field NAME LINE: the value of NAME=... in a status line
field() {  # field NAME LINE
  echo "$2" | sed -n "s/.* $1=\([^ ]*\).*/\1/p"
}

# settle: all input sent so far has been acted on. xdotool has ended: the X server has put
# its events to the program, and a frame begun after the first answer reads them all; the
# input messages held back for later frames are then replayed one frame after another.
settle() {
  status
  status
  while [ "$(field held "$line")" -ne 0 ]; do status; done
}

# await_status TEXT: status lines until one ends in TEXT.
await_status() {
  give_up=$(($(date +%s) + patience))
  while :; do
    status
    case "$line" in *"$1") return 0 ;; esac
    [ "$(date +%s)" -lt "$give_up" ] || fail "no status ending in '$1': $line"
  done
}
