#!/usr/bin/env bash
# Whole-process benchmark. Scrambles 64 MB and 1 MB of real Russian text and,
# in the same rounds, times the rule's own floor (mt_floor: one clock reading
# and one regeneration with the fastest kernel per draw the program makes),
# a copy of the file through 64 KiB reads and writes (dd bs=64K), and the
# program built from another commit (BASE, main by default), so that every
# figure is paired with its neighbours in time. With a free second processor
# the program's wall time is set against the floor; on one processor
# (taskset -c 0) its processor time (user + system) against the floor's and
# the copy's together. Also measures peak memory, and runs the Google
# Benchmark suite (kernels, draws with and without the worker thread, the
# text's words shuffled, encodeFile MB/s, the million-letter word). The
# companion, slovotasovalka-utf8, scrambles the 64 MB text in UTF-8 in rounds
# of its own, paired on one processor with the program on the text in CP1251.
#
# Usage: bench/run.sh [ROUNDS [BASE]]   (default 5 and main; each ratio is
# the median of the rounds)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
base=${2:-main}
work=build/bench/data
program=build/bench/frontend/slovotasovalka
companion=build/bench/frontend/slovotasovalka-utf8
baseProgram=build/bench/base/build/frontend/slovotasovalka
floor=build/bench/bench/mt_floor
count=build/bench/bench/count_draws
suite=build/bench/bench/benchmarks

# --- tools ------------------------------------------------------------------
# Nothing is installed behind the user's back: .ci/install names what is missing.
bash .ci/install --check build bench

# --- build ------------------------------------------------------------------
echo "== building the bench preset, and the program at $base"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
rm -rf build/bench/base
mkdir -p build/bench/base/source
git archive "$base" | tar -x -C build/bench/base/source
cmake -S build/bench/base/source -B build/bench/base/build -DCMAKE_BUILD_TYPE=Release -DSLOVO_TESTS=OFF >/dev/null
cmake --build build/bench/base/build --target slovotasovalka -j "$(nproc)" >/dev/null

# --- texts ------------------------------------------------------------------
mkdir -p "$work"
text64=$work/fortunes-64m.cp1251
text1=$work/fortunes-1m.cp1251
if [ ! -s "$text64" ]; then
  echo "== preparing the texts"
  # The fortune files themselves, not their .dat indexes nor the .u8 links.
  find /usr/share/games/fortunes/ru -type f ! -name '*.dat' -print0 | sort -z |
    xargs -0 cat | iconv -c -f UTF-8 -t CP1251 >"$work/fortunes.cp1251"
  base_size=$(stat -c %s "$work/fortunes.cp1251")
  copies=$(( (64 * 1024 * 1024 + base_size - 1) / base_size ))
  : >"$text64"
  for _ in $(seq "$copies"); do cat "$work/fortunes.cp1251" >>"$text64"; done
  truncate -s $((64 * 1024 * 1024)) "$text64"
  cp "$work/fortunes.cp1251" "$text1"
  truncate -s $((1024 * 1024)) "$text1"
fi
text64utf8=$work/fortunes-64m.utf8
[ -s "$text64utf8" ] || iconv -f CP1251 -t UTF-8 "$text64" >"$text64utf8"
draws=$("$count" "$text64")
bytes=$(stat -c %s "$text64")

# --- whole process ----------------------------------------------------------
# whole_process NAME TEXT RUNS: ROUNDS rounds of RUNS runs each; one line per
# round in $work/rounds-NAME.csv: the program's wall / the floor's, its
# one-processor processor time / (the floor's + the copy's), the same two
# for BASE's program, the program's wall / BASE's, its one-processor
# processor time / BASE's, and the program's wall and the floor's.
whole_process() {
  local name=$1 text=$2 runs=$3 text_draws csv round
  text_draws=$("$count" "$text")
  csv=$work/rounds-$name.csv
  : >"$csv"
  echo "== $name: $rounds rounds of the program and $base's, free and on one processor, dd bs=64K and mt_floor $text_draws"
  for round in $(seq "$rounds"); do
    hyperfine -N --warmup 1 --runs "$runs" --style none --export-csv "$work/round.csv" \
      -n program "$program $text $work/scrambled.cp1251" \
      -n base "$baseProgram $text $work/scrambled.cp1251" \
      -n one "taskset -c 0 $program $text $work/scrambled.cp1251" \
      -n base_one "taskset -c 0 $baseProgram $text $work/scrambled.cp1251" \
      -n dd "dd if=$text of=$work/copied.cp1251 bs=64K status=none" \
      -n floor "$floor $text_draws" >/dev/null
    # Columns: command,mean,stddev,median,user,system,min,max
    awk -F, 'NR > 1 { wall[$1] = $4; cpu[$1] = $5 + $6 }
      END {
        alone = cpu["floor"] + cpu["dd"]
        printf "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.4f,%.4f\n", wall["program"] / wall["floor"], cpu["one"] / alone,
               wall["base"] / wall["floor"], cpu["base_one"] / alone, wall["program"] / wall["base"],
               cpu["one"] / cpu["base_one"], wall["program"], wall["floor"]
      }' "$work/round.csv" >>"$csv"
    IFS=, read -r w o bw bo pw po ws fs < <(tail -n 1 "$csv")
    printf '   round %d: wall %.3f s = %.3f x the floor (%.3f s; %s %.3f x); one processor %.3f x floor + copy (%s %.3f x); against %s: wall %.3f x, one processor %.3f x\n' \
      "$round" "$ws" "$w" "$fs" "$base" "$bw" "$o" "$base" "$bo" "$base" "$pw" "$po"
  done
}
# median FILE COLUMN, and the lowest and highest: the machine may be shared,
# and a round in which a neighbour loads a core slows the program more than
# the floors.
median() { cut -d, -f"$2" "$1" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p"; }
spread() { cut -d, -f"$2" "$1" | sort -g | sed -n '1p;$p' | paste -sd- -; }

whole_process 64m "$text64" 3
whole_process 1m "$text1" 20

# The companion on the same words in UTF-8 against the program on them in
# CP1251, one processor each: one line per round in $work/rounds-utf8.csv,
# the companion's processor time / the program's.
utf8_csv=$work/rounds-utf8.csv
: >"$utf8_csv"
echo "== the companion on the 64 MB text in UTF-8: $rounds rounds against the program on it in CP1251, one processor"
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs 3 --style none --export-csv "$work/round.csv" \
    -n one "taskset -c 0 $program $text64 $work/scrambled.cp1251" \
    -n utf8_one "taskset -c 0 $companion $text64utf8 $work/scrambled.utf8" >/dev/null
  awk -F, 'NR > 1 { cpu[$1] = $5 + $6 } END { printf "%.3f\n", cpu["utf8_one"] / cpu["one"] }' "$work/round.csv" >>"$utf8_csv"
  printf '   round %d: %.3f x\n' "$round" "$(tail -n 1 "$utf8_csv")"
done

# --- memory -----------------------------------------------------------------
peak_kb() {
  /usr/bin/time -v "$program" "$1" "$work/scrambled.cp1251" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
rss64=$(peak_kb "$text64")
rss1=$(peak_kb "$text1")
rssUtf8=$(/usr/bin/time -v "$companion" "$text64utf8" "$work/scrambled.utf8" 2>&1 >/dev/null |
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')

# --- Google Benchmark -------------------------------------------------------
echo "== Google Benchmark suite"
"$suite" "$text64" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/benchmarks.json" --benchmark_out_format=json
value() {  # value NAME FIELD: the field of the benchmark's median
  awk -v name="\"$1_median\"," -v field="\"$2\":" '
    $1 == "\"name\":" { current = $2 }
    current == name && $1 == field { sub(/,$/, "", $2); print $2; exit }' "$work/benchmarks.json"
}
kernel=$("$floor" 0 | cut -d' ' -f1)
kernel_ns=$(value "regenerate/$kernel" real_time)
draw_ns=$(value draw/in_turn/real_time real_time)
worker_draw_ns=$(value draw/with_worker/real_time real_time)
words_in_turn=$(value shuffleWord/text/in_turn draws)
words_with_worker=$(value shuffleWord/text/with_worker draws)
mb_s=$(value encodeFile/real_time MB)
word_ms=$(value shuffleWord/million_letters real_time)
word_draws_ms=$(value draws/million_letters real_time)
word_ratio=$(awk -v a="$word_ms" -v b="$word_draws_ms" 'BEGIN { printf "%.2f", a / b }')
picks_ms=$(value picks/million_letters real_time)

# --- summary ----------------------------------------------------------------
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
machine=$(lscpu | awk -F: '/Model name/ { gsub(/^ +/, "", $2); print $2; exit }')
r64=$work/rounds-64m.csv
r1=$work/rounds-1m.csv
cat <<EOF

== summary
machine               $machine, $(nproc) cores
kernel chosen         $kernel, $(printf '%.1f' "$kernel_ns") ns per regeneration
whole draw            $(printf '%.1f' "$draw_ns") ns in turn, $(printf '%.1f' "$worker_draw_ns") ns with the worker thread
text                  $bytes bytes of fortunes-ru in CP1251, $draws draws
text's words          $(awk -v r="$words_in_turn" 'BEGIN { printf "%.1f", 1e9 / r }') ns of processor time per draw in turn, $(awk -v r="$words_with_worker" 'BEGIN { printf "%.1f", 1e9 / r }') ns on the main thread with the worker
encodeFile            $(printf '%.1f' "$mb_s") MB/s
64 MB wall            $(median "$r64" 1) x the floor (rounds $(spread "$r64" 1); $base $(median "$r64" 3))   target <= 1.15: $(verdict "$(median "$r64" 1) <= 1.15")
64 MB one processor   $(median "$r64" 2) x floor + copy, processor time (rounds $(spread "$r64" 2); $base $(median "$r64" 4))   target <= 1.15: $(verdict "$(median "$r64" 2) <= 1.15")
64 MB against $base   wall $(median "$r64" 5) x (rounds $(spread "$r64" 5)), one processor $(median "$r64" 6) x (rounds $(spread "$r64" 6))
1 MB wall             $(median "$r1" 1) x the floor (rounds $(spread "$r1" 1))
1 MB one processor    $(median "$r1" 2) x floor + copy (rounds $(spread "$r1" 2))
1 MB against $base    wall $(median "$r1" 5) x, one processor $(median "$r1" 6) x
peak RSS 64 MB text   $rss64 kB   target < 4096 kB: $(verdict "$rss64 < 4096")
peak RSS 1 MB text    $rss1 kB   target < 4096 kB: $(verdict "$rss1 < 4096")
UTF-8 companion       $(median "$utf8_csv" 1) x the program's processor time, one processor (rounds $(spread "$utf8_csv" 1))   target <= 1.10: $(verdict "$(median "$utf8_csv" 1) <= 1.10")
  its peak RSS        $rssUtf8 kB on the 64 MB text in UTF-8   target < 4096 kB: $(verdict "$rssUtf8 < 4096")
million-letter word   $(printf '%.1f' "$word_ms") ms vs $(printf '%.1f' "$word_draws_ms") ms for its draws = ${word_ratio}x   target <= 3: $(verdict "$word_ratio <= 3")
  its picks alone     $(printf '%.1f' "$picks_ms") ms
EOF
