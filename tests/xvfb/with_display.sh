#!/bin/sh
# Runs a command on the X server start.sh left in DIR.
set -eu
dir=$1
shift
if [ ! -s "$dir/display" ]; then echo "no X server in $dir (the xvfb fixture did not start)"; exit 1; fi
DISPLAY=$(cat "$dir/display")
export DISPLAY
exec "$@"
