#!/bin/sh
# Starts the one X server the GUI test suites share: Xvfb picks a free
# display itself (-displayfd) and we keep its number and pid in DIR.
# -noreset: by default the server resets when its last client leaves, and a
# window opened right after another one closed is refused while it does.
set -eu
dir=$1
mkdir -p "$dir"
"$(dirname "$0")/stop.sh" "$dir"
rm -f "$dir/display" "$dir/displayfd"
setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1600x1000x24 \
  3>"$dir/displayfd" </dev/null >"$dir/xvfb.log" 2>&1 &
echo $! >"$dir/pid"
# Xvfb writes the number once it accepts clients: wait for it, 30 s at most.
i=0
while [ ! -s "$dir/displayfd" ]; do
  if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    echo "Xvfb exited:"; cat "$dir/xvfb.log"; exit 1
  fi
  i=$((i + 1))
  if [ "$i" -gt 300 ]; then echo "Xvfb gave no display in 30 s"; exit 1; fi
  sleep 0.1
done
echo ":$(tr -d '\n' <"$dir/displayfd")" >"$dir/display"
echo "Xvfb on $(cat "$dir/display"), pid $(cat "$dir/pid")"
