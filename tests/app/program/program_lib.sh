# Sourced by the whole-program test scripts: a scratch folder, a private X server, the
# program started in a copy of its content, and the wait for its exit.
# Sets tmp, xvfb_pid, program_pid; the caller sets `set -eu` first.
tmp=$(mktemp -d)
xvfb_pid=""
program_pid=""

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

# start_xvfb [WxH]: a private X server without a window manager, 1280x1024 unless given;
# exports its DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  i=0
  while [ ! -s "$tmp/display" ]; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
    sleep 0.1
  done
  DISPLAY=":$(head -n 1 "$tmp/display")"
  export DISPLAY
  unset SDL_VIDEODRIVER WAYLAND_DISPLAY || true
}

# start_wm: a small window manager on that server (its Ctrl+Alt+Escape closes the window
# under the pointer as a close button does: WM_DELETE_WINDOW).
start_wm() {
  evilwm -fn fixed >"$tmp/wm.log" 2>&1 &
  wm_pid=$!
  i=0
  tries=1
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && fail "the window manager did not start: $(cat "$tmp/wm.log")"
    # On a loaded machine a just started server may refuse its first client: try again.
    if ! kill -0 "$wm_pid" 2>/dev/null && [ "$tries" -lt 5 ]; then
      tries=$((tries + 1))
      evilwm -fn fixed >"$tmp/wm.log" 2>&1 &
      wm_pid=$!
    fi
    sleep 0.05
  done
}

# start_program PROGRAM: runs it in $tmp/work with screenshots to $tmp/shot.png and puts
# its window's id in $wid.
start_program() {
  (cd "$tmp/work" && exec env QV_SCREENSHOT="$tmp/shot.png" "$1" >"$tmp/out" 2>"$tmp/err") &
  program_pid=$!
  wid=$(timeout 30 xdotool search --sync --name '^Kestrune Games \(tm\)$' | head -n 1)
  [ -n "$wid" ] || fail "program window not found"
}

# wait_for_exit TENTHS WHAT: waits up to TENTHS tenths of a second for the program to end,
# failing with "WHAT did not end the program"; its exit status goes to $rc.
wait_for_exit() {
  i=0
  while kill -0 "$program_pid" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -gt "$1" ] && fail "$2 did not end the program"
    sleep 0.1
  done
  set +e
  wait "$program_pid"
  rc=$?
  set -e
  program_pid=""
}

# boxes_ended WHAT PID...: once the program has ended, the processes its boxes were shown from
# end within 2 s (a zombie left for init to reap counts as ended).
boxes_ended() {
  what=$1
  shift
  i=0
  for box in "$@"; do
    while [ -n "$(ps -o stat= -p "$box" | grep -v '^Z' || true)" ]; do
      i=$((i + 1))
      [ "$i" -gt 20 ] && fail "a box's process ($box) outlived the program after $what"
      sleep 0.1
    done
  done
}

# status: ask the running program for a screenshot (SIGUSR1) and put its line in $line.
shots=0
line=""
status() {
  shots=$((shots + 1))
  kill -USR1 "$program_pid"
  i=0
  while [ "$(grep -c '^quorvelin: screenshot' "$tmp/err" 2>/dev/null || true)" -lt "$shots" ]; do
    i=$((i + 1))
    [ "$i" -gt 150 ] && fail "no screenshot after SIGUSR1"
    kill -0 "$program_pid" 2>/dev/null || fail "program ended early"
    sleep 0.1
  done
  line=$(grep '^quorvelin: screenshot' "$tmp/err" | tail -n 1)
}
# field NAME LINE: the value of NAME=... in a status line
field() {  # field NAME LINE
  echo "$2" | sed -n "s/.* $1=\([^ ]*\).*/\1/p"
}
