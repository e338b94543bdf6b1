#!/bin/sh
# Runs the Windows build's programs under Wine, in a prefix of the build's own.
#   wine.sh PREFIX start   makes the prefix if it is new and leaves a server running
#   wine.sh PREFIX stop    ends the server and every program of the prefix
#   wine.sh PREFIX run PROGRAM [ARGUMENT...]
set -eu
prefix=$1
command=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko to offer, and no windows to open.
export WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
case $command in
run)
  exec wine "$@" ;;
start)
  # The first start in a prefix launches services that would inherit the
  # starter's pipes and keep them open (a test runner waits on those for
  # ever). They are started here with none of the caller's, and a server that
  # stays up keeps them for the tests.
  mkdir -p "$prefix"
  {
    if [ ! -f "$prefix/system.reg" ]; then
      wineboot -i
      wineserver -w
    fi
    wineserver -p || true
    wine cmd.exe /c exit
  } </dev/null >>"$prefix.log" 2>&1 ;;
stop)
  wineserver -k </dev/null >>"$prefix.log" 2>&1 || true ;;
*)
  echo "wine.sh: unknown command $command" >&2
  exit 2 ;;
esac
