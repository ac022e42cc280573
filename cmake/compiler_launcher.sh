#!/bin/sh
# Runs a compile through ccache, except the making of a precompiled header:
# ccache's list of the files such a header includes can miss some, and a
# cached header older than the sources it holds then breaks the build.
ccache="$1"
shift
case " $* " in
  *" -x c++-header "* | *" -x c-header "*) exec "$@" ;;
esac
exec "$ccache" "$@"
