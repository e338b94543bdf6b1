#!/bin/sh
# Runs the Windows build's programs under Wine, in a prefix of the build's own.
#   wine.sh PREFIX start   makes the prefix if it is new and leaves a server running
#   wine.sh PREFIX stop    ends the server and every program of the prefix
#   wine.sh PREFIX run PROGRAM [ARGUMENT...]
set -eu
prefix=$1
command=$2
shift 2
# Wine's own errors about placing a new process in memory stay on (see
# below); everything else it could say would drown the tests' output.
export WINEPREFIX="$prefix" WINEDEBUG=-all,err+virtual
# No Mono or Gecko to offer, and no windows to open.
export WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
# With address-space randomisation on, Wine now and then cannot place a new
# process's shared user data page ("err:virtual:virtual_alloc_first_teb"),
# and CreateProcess fails with 1359: about 4 starts in 9,000. Without it,
# none in 12,000. The setting passes to every process Wine starts from here.
norandom="setarch $(uname -m) -R"
case $command in
run)
  exec $norandom wine "$@" ;;
start)
  # The first start in a prefix launches services that would inherit the
  # starter's pipes and keep them open (a test runner waits on those for
  # ever). They are started here with none of the caller's, and a server that
  # stays up keeps them for the tests.
  mkdir -p "$prefix"
  {
    if [ ! -f "$prefix/system.reg" ]; then
      $norandom wineboot -i
      wineserver -w
    fi
    wineserver -p || true
    $norandom wine cmd.exe /c exit
  } </dev/null >>"$prefix.log" 2>&1 ;;
stop)
  wineserver -k </dev/null >>"$prefix.log" 2>&1 || true ;;
*)
  echo "wine.sh: unknown command $command" >&2
  exit 2 ;;
esac
