#!/bin/sh
# run_window_place.sh <quorvelin> <assets dir> <screen WxH>
# The whole program on a private X server of that size without a window manager (so nothing
# but the program places its window): once shown, the window lies wholly on the screen and is
# centred at its own size (at 0,0 when it fills the screen); on a smaller screen it starts at
# the top left.
set -eu
program=$1
assets=$2
screen=$3
. "$(dirname "$0")/program_lib.sh"

need_tools Xvfb xdotool xwininfo
mkdir "$tmp/work"
cp -r "$assets/." "$tmp/work/"

start_xvfb "$screen"
start_program "$program"

# The window is made hidden and placed before it is shown: read it once it can be seen.
viewable() { xwininfo -id "$wid" >"$tmp/info" 2>/dev/null && grep -q 'Map State: IsViewable' "$tmp/info"; }
await_running "the window was never shown" viewable
field() { sed -n "s/^ *$1: *\(-\{0,1\}[0-9]*\).*/\1/p" "$tmp/info"; }
x=$(field 'Absolute upper-left X')
y=$(field 'Absolute upper-left Y')
w=$(field 'Width')
h=$(field 'Height')
sw=${screen%x*}
sh=${screen#*x}
echo "screen $screen: window ${w}x$h at ($x, $y)"
[ -n "$x" ] && [ -n "$y" ] && [ -n "$w" ] && [ -n "$h" ] || fail "no geometry from xwininfo"
if [ "$w" -le "$sw" ] && [ "$h" -le "$sh" ]; then
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$sw" ] && [ $((y + h)) -le "$sh" ] ||
    fail "the window is not wholly on the screen"
  [ "$x" -eq $(((sw - w) / 2)) ] && [ "$y" -eq $(((sh - h) / 2)) ] || fail "the window is not centred"
else
  # Too large for the screen: its top left (title, controls) stays on it.
  [ "$x" -eq 0 ] && [ "$y" -eq 0 ] || fail "a window larger than the screen does not start at its top left"
fi
echo "window place run passed"
