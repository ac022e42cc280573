#!/bin/sh
# Stops the X server start.sh left in DIR, if it still runs.
dir=$1
if [ -f "$dir/pid" ]; then
  kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -f "$dir/pid" "$dir/display"
fi
exit 0
