#!/bin/sh
# run_probe.sh offscreen <probe>
# run_probe.sh xvfb <probe> <x11_close_window>
# Runs the framework probe and checks its log: the right messages in the right order, the
# device events around resets and shutdown, and the exit code the main loop reports.
set -eu
mode=$1
probe=$2
closer=${3:-}
tmp=$(mktemp -d)
xvfb_pid=""
probe_pid=""

cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "---- probe log"
  cat "$tmp/log" 2>/dev/null || true
  echo "---- probe stderr"
  cat "$tmp/err" 2>/dev/null || true
  exit 1
}

# expect_in_order PATTERN...: each extended regular expression matches a whole log line,
# later patterns on later lines.
expect_in_order() {
  awk -v pats="$(printf '%s\n' "$@")" '
    BEGIN { n = split(pats, p, "\n"); i = 1 }
    i <= n && $0 ~ ("^" p[i] "$") { i++ }
    END { if (i <= n) { print "missing (in order): " p[i]; exit 1 } }' "$tmp/log" ||
    fail "log lines out of order or missing"
}

expect_none() {
  if grep -Eq "^$1\$" "$tmp/log"; then fail "unexpected line: $1"; fi
}

# await_line N PATTERN: waits for the N-th log line that matches PATTERN (an extended regular
# expression for a whole line). Every wait ends on a line the probe logs, never after a time;
# it gives up only after $patience seconds, a bound for a probe that hangs.
patience=${QV_TEST_PATIENCE:-300}
await_line() {
  tries=$((patience * 20))
  while [ "$(grep -Ec "^$2\$" "$tmp/log" 2>/dev/null || true)" -lt "$1" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "no line '$2' (the $1-th)"
    if [ -n "$probe_pid" ] && ! kill -0 "$probe_pid" 2>/dev/null; then fail "probe ended early"; fi
    sleep 0.05
  done
}

if [ "$mode" = offscreen ]; then
  set +e
  SDL_VIDEODRIVER=offscreen "$probe" --scripted --timeout "$patience" >"$tmp/log" 2>"$tmp/err"
  rc=$?
  set -e
  [ "$rc" -eq 5 ] || fail "exit status $rc, expected 5 (DXUTShutdown(5))"
  expect_in_order \
    "acceptable\? adapter=22 backbuffer=21 windowed=1" "modify backbuffer=21" \
    "created 1024x768" "reset 1024x768" \
    "device=1 backbuffer=1024x768 format=21 vs=[1-9]\.[0-9] ps=[1-9]\.[0-9] fogvertex=1" "ready text=1 shapes=1" \
    "WM_MOUSEMOVE x=100 y=120 mk=00" \
    "WM_KEYDOWN vk=10 rep=0 shift=1 ctrl=0 alt=0" "WM_KEYDOWN vk=41 rep=0 shift=1 ctrl=0 alt=0" \
    "WM_CHAR ch=41" "WM_KEYDOWN vk=41 rep=1 shift=1 ctrl=0 alt=0" \
    "WM_KEYUP vk=41 shift=1" "WM_KEYUP vk=10 shift=0" \
    "WM_KEYDOWN vk=1B rep=0 shift=0 ctrl=0 alt=0" "WM_CHAR ch=1B" "WM_KEYUP vk=1B shift=0" \
    "WM_LBUTTONDOWN x=200 y=150 mk=01" "WM_LBUTTONUP x=200 y=150 mk=00" \
    "WM_LBUTTONDBLCLK x=200 y=150 mk=01" "WM_LBUTTONUP x=200 y=150 mk=00" \
    "WM_MOUSEWHEEL delta=120 mk=00" "WM_MOUSEWHEEL delta=-240 mk=00" \
    "WM_MOUSELEAVE" "WM_CLOSE" "close consumed" \
    "WM_KEYDOWN vk=7A rep=0 shift=0 ctrl=0 alt=0" "toggle ok" "lost" "reset [0-9]+x[0-9]+" \
    "WM_KEYDOWN vk=7A rep=0 shift=0 ctrl=0 alt=0" "toggle ok" "lost" "reset 1024x768" \
    "WM_KEYDOWN vk=51 rep=0 shift=0 ctrl=0 alt=0" "lost" "destroyed" "shutdown returned device=0" \
    "loop ended frames=[0-9]+" "exit code 5"
  expect_none "render after shutdown"
  expect_none "timeout"
  echo "offscreen probe passed"
  exit 0
fi

[ "$mode" = xvfb ] || fail "unknown mode $mode"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/setup.sh installs it)"
done

# A private server on a display number it picks itself, so parallel runs cannot collide.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
give_up=$(($(date +%s) + patience))
while [ ! -s "$tmp/display" ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  [ "$(date +%s)" -lt "$give_up" ] || fail "Xvfb did not start"
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$tmp/display")"
export DISPLAY
unset SDL_VIDEODRIVER WAYLAND_DISPLAY || true

"$probe" --timeout "$patience" >"$tmp/log" 2>"$tmp/err" &
probe_pid=$!
await_line 1 "ready.*"
wid=$(xdotool search --name '^QV DXUT probe$' | head -n 1)
[ -n "$wid" ] || fail "probe window not found"

# Each input is sent once the probe has logged what the one before it did.
xdotool mousemove --window "$wid" 100 120
await_line 1 "WM_MOUSEMOVE x=100 y=120 mk=00"
xdotool keydown shift
await_line 1 "WM_KEYDOWN vk=10 .*"
xdotool keydown a
await_line 1 "WM_CHAR ch=41"
xdotool keyup a
await_line 1 "WM_KEYUP vk=41 .*"
xdotool keyup shift
await_line 1 "WM_KEYUP vk=10 .*"
xdotool key Escape
await_line 1 "WM_KEYUP vk=1B .*"
# Left is held until the server's auto-repeat has repeated it.
xdotool keydown Left
await_line 1 "WM_KEYDOWN vk=25 rep=1 .*"
xdotool keyup Left
await_line 1 "WM_KEYUP vk=25 .*"
xdotool keydown ctrl
await_line 1 "WM_KEYDOWN vk=11 .*"
xdotool key z
await_line 1 "WM_CHAR ch=1A"
xdotool keyup ctrl
await_line 1 "WM_KEYUP vk=11 .*"
xdotool mousemove --window "$wid" 200 150 mousedown 1
await_line 1 "WM_LBUTTONDOWN x=200 y=150 mk=01"
xdotool mouseup 1
await_line 1 "WM_LBUTTONUP x=200 y=150 mk=00"
xdotool mousedown 3 mouseup 3 click 4 click 5
await_line 1 "WM_MOUSEWHEEL delta=-120 mk=00"
# Full screen and back. Without a window manager the window keeps its size, and the back
# buffer must keep it too (SDL alone takes the screen's size as granted).
xdotool key F11
await_line 2 "reset 1024x768"
xdotool key F11
await_line 3 "reset 1024x768"
xdotool mousemove 1250 1000  # off the window
await_line 1 "WM_MOUSELEAVE"
xdotool windowsize "$wid" 800 600
await_line 1 "reset 800x600"
"$closer" "$wid" || fail "could not send the close request"

give_up=$(($(date +%s) + patience))
while kill -0 "$probe_pid" 2>/dev/null; do
  [ "$(date +%s)" -lt "$give_up" ] || fail "probe did not end after the close request"
  sleep 0.05
done
set +e
wait "$probe_pid"
rc=$?
set -e
probe_pid=""
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0 after a window close"
expect_in_order \
  "created 1024x768" "reset 1024x768" "ready text=1 shapes=1" \
  "WM_MOUSEMOVE x=100 y=120 mk=00" \
  "WM_KEYDOWN vk=10 rep=0 shift=1 ctrl=0 alt=0" "WM_KEYDOWN vk=41 rep=0 shift=1 ctrl=0 alt=0" \
  "WM_CHAR ch=41" "WM_KEYUP vk=41 shift=1" "WM_KEYUP vk=10 shift=0" \
  "WM_KEYDOWN vk=1B rep=0 shift=0 ctrl=0 alt=0" "WM_CHAR ch=1B" "WM_KEYUP vk=1B shift=0" \
  "WM_KEYDOWN vk=25 rep=0 shift=0 ctrl=0 alt=0" "WM_KEYDOWN vk=25 rep=1 shift=0 ctrl=0 alt=0" \
  "WM_KEYUP vk=25 shift=0" \
  "WM_KEYDOWN vk=11 rep=0 shift=0 ctrl=1 alt=0" "WM_KEYDOWN vk=5A rep=0 shift=0 ctrl=1 alt=0" \
  "WM_CHAR ch=1A" "WM_KEYUP vk=11 shift=0" \
  "WM_LBUTTONDOWN x=200 y=150 mk=01" "WM_LBUTTONUP x=200 y=150 mk=00" \
  "WM_RBUTTONDOWN x=200 y=150 mk=02" "WM_RBUTTONUP x=200 y=150 mk=00" \
  "WM_MOUSEWHEEL delta=120 mk=00" "WM_MOUSEWHEEL delta=-120 mk=00" \
  "WM_KEYDOWN vk=7A rep=0 shift=0 ctrl=0 alt=0" "toggle ok" "lost" "reset 1024x768" \
  "WM_KEYDOWN vk=7A rep=0 shift=0 ctrl=0 alt=0" "toggle ok" "lost" "reset 1024x768" \
  "WM_MOUSELEAVE" "lost" "reset 800x600" \
  "WM_CLOSE" "loop ended frames=[0-9]+" "exit code 0" "lost" "destroyed"
expect_none "WM_LBUTTONDBLCLK.*"
expect_none "timeout"
# Every back buffer had the window's size: never the screen's.
if grep -E '^reset ' "$tmp/log" | grep -Evq '^reset (1024x768|800x600)$'; then
  fail "a back buffer of another size than the window's"
fi
[ -n "${PROBE_SHOW_LOG:-}" ] && cat "$tmp/log"
echo "xvfb probe passed"
