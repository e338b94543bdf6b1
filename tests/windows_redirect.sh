#!/bin/sh
# The Windows build run under Wine with its standard streams redirected by a
# Unix shell, as a user runs it. Such handles carry no share mode, so only
# the program's own check of file identities keeps a run from emptying the
# file it reads or reading the file it writes.
#   windows_redirect.sh PROGRAM RUNNER...
# Each run is handed, as a standard stream, a file it is also named: that is
# the case under test, not a slip.
# shellcheck disable=SC2094
set -u
program=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# One console line in code page 866, as the program writes it.
line() { printf '%s\r\n' "$1" | iconv -f UTF-8 -t CP866; }
ends_with() { # FILE EXPECTED-FILE
  size=$(wc -c <"$2")
  tail -c "$size" "$1" | cmp -s - "$2"
}

printf 'Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n' | iconv -f UTF-8 -t CP1251 >text
cp text f.txt

# The destination is standard input's file.
"$@" "$program" "" f.txt <f.txt >out 2>/dev/null
status=$?
line "Невозможно открыть файл f.txt для записи" >expected
[ "$status" = 1 ] || fail '"" f.txt < f.txt: exit status '"$status"
cmp -s f.txt text || fail '"" f.txt < f.txt: f.txt changed'
ends_with out expected || fail '"" f.txt < f.txt: no refusal of the destination'

# In place, the file being standard input, which no stream reads.
"$@" "$program" f.txt <f.txt >out 2>/dev/null
status=$?
[ "$status" = 0 ] || fail 'f.txt < f.txt: exit status '"$status"
cmp -s f.txt.bak text || fail 'f.txt < f.txt: the backup is not the text'
[ "$(wc -c <f.txt)" = "$(wc -c <text)" ] || fail 'f.txt < f.txt: f.txt is not the whole text'
cp text f.txt
rm -f f.txt.bak

# Standard error's file, which the program never writes.
"$@" "$program" f.txt o.txt 2>>f.txt >out
status=$?
[ "$status" = 0 ] || fail 'f.txt o.txt 2>> f.txt: exit status '"$status"
[ "$(wc -c <o.txt)" = "$(wc -c <text)" ] || fail 'f.txt o.txt 2>> f.txt: o.txt is not the whole text'
head -c "$(wc -c <text)" f.txt | cmp -s - text || fail 'f.txt o.txt 2>> f.txt: the text changed'
rm -f o.txt

# The source is the file that standard output appends to.
"$@" "$program" f.txt "" >>f.txt 2>/dev/null
status=$?
line "Ошибка открытия файла. Файл f.txt не существует." >expected
[ "$status" = 1 ] || fail 'f.txt "" >> f.txt: exit status '"$status"
ends_with f.txt expected || fail 'f.txt "" >> f.txt: no refusal of the source'
head -c "$(wc -c <text)" f.txt | cmp -s - text || fail 'f.txt "" >> f.txt: the text changed'
cp text f.txt

# Standard input's file as a source, while no stream reads standard input.
"$@" "$program" f.txt out.txt <f.txt >out 2>/dev/null
status=$?
[ "$status" = 0 ] || fail 'f.txt out.txt < f.txt: exit status '"$status"
[ "$(wc -c <out.txt)" = "$(wc -c <text)" ] || fail 'f.txt out.txt < f.txt: out.txt is not the whole text'
cmp -s f.txt text || fail 'f.txt out.txt < f.txt: f.txt changed'

# Two tmpfs mounts (SLOVO_TWIN_DISKS, when the test set them up), whose
# files Wine gives no volume serial: an existing destination on one with the
# number of standard output's file on the other is another file.
twins=${SLOVO_TWIN_DISKS:-}
if [ -n "$twins" ] && mountpoint -q "$twins/a" && mountpoint -q "$twins/b"; then
  log=$twins/b/log.txt
  dst=$twins/a/dst.txt
  : >"$log"
  : >"$dst"
  made=0
  while [ "$(stat -c %i "$log")" != "$(stat -c %i "$dst")" ] && [ "$made" -lt 200 ]; do
    if [ "$(stat -c %i "$log")" -lt "$(stat -c %i "$dst")" ]; then behind=$log; else behind=$dst; fi
    rm -f "$behind"
    : >"$behind"
    made=$((made + 1))
  done
  if [ "$(stat -c %i "$log")" = "$(stat -c %i "$dst")" ]; then
    echo older >"$dst"
    "$@" "$program" f.txt "Z:$dst" >"$log" 2>/dev/null
    status=$?
    [ "$status" = 0 ] || fail 'f.txt on the other volume: exit status '"$status"
    [ "$(wc -c <"$dst")" = "$(wc -c <text)" ] || fail 'f.txt on the other volume: the destination is not the whole text'
    # Standard output's own file stays refused.
    "$@" "$program" f.txt "Z:$log" >"$log" 2>/dev/null
    status=$?
    [ "$status" = 1 ] || fail 'f.txt onto standard output'"'"'s file: exit status '"$status"
  else
    echo "no two files with one number on the twin disks: that case was not run"
  fi
  rm -f "$log" "$dst"
fi

[ "$failures" = 0 ]
