#!/usr/bin/env bash
# Whole-process benchmark. Scrambles 64 MB of real Russian text and, in the
# same rounds, times the two floors no implementation can beat: copying the
# file through 256-byte reads and writes (dd bs=256) and running the fastest
# regeneration kernel once for every draw the program makes (mt_floor).
# Also measures peak memory on the 64 MB text and on a 1 MB one, and runs the
# Google Benchmark suite (kernels, encodeFile MB/s, the million-letter word).
#
# Usage: bench/run.sh [ROUNDS]   (default 5; the ratio is the median of the rounds)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
work=build/bench/data
program=build/bench/frontend/slovotasovalka
floor=build/bench/bench/mt_floor
count=build/bench/bench/count_draws
suite=build/bench/bench/benchmarks

# --- tools ------------------------------------------------------------------
# Nothing is installed behind the user's back: .ci/install names what is missing.
bash .ci/install --check build bench

# --- build ------------------------------------------------------------------
echo "== building the bench preset"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null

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
draws=$("$count" "$text64")
bytes=$(stat -c %s "$text64")

# --- whole process ----------------------------------------------------------
echo "== whole process: $rounds rounds of program, dd bs=256 and mt_floor $draws"
: >"$work/rounds.csv"
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs 3 --style none --export-csv "$work/round.csv" \
    -n program "$program $text64 $work/scrambled.cp1251" \
    -n dd "dd if=$text64 of=$work/copied.cp1251 bs=256 status=none" \
    -n mt_floor "$floor $draws" >/dev/null
  # Columns: command,mean,stddev,median,user,system,min,max
  awk -F, -v round="$round" 'NR > 1 { median[$1] = $4 }
    END { printf "%d,%.4f,%.4f,%.4f,%.4f\n", round, median["program"], median["dd"], median["mt_floor"],
          median["program"] / (median["dd"] + median["mt_floor"]) }' "$work/round.csv" >>"$work/rounds.csv"
  IFS=, read -r _ p d f r < <(tail -n 1 "$work/rounds.csv")
  printf '   round %d: program %.3f s, dd %.3f s, mt_floor %.3f s, ratio %.3f\n' "$round" "$p" "$d" "$f" "$r"
done
# The round with the median ratio stands for the run. The machine may be
# shared: a round in which a neighbour loads the core slows the program more
# than the floors, so the best round is shown beside it.
IFS=, read -r _ program_s dd_s floor_s ratio < <(sort -t, -k5,5g "$work/rounds.csv" | sed -n "$(( (rounds + 1) / 2 ))p")
best_ratio=$(sort -t, -k5,5g "$work/rounds.csv" | head -n 1 | cut -d, -f5)
worst_ratio=$(sort -t, -k5,5g "$work/rounds.csv" | tail -n 1 | cut -d, -f5)

# --- memory -----------------------------------------------------------------
peak_kb() {
  /usr/bin/time -v "$program" "$1" "$work/scrambled.cp1251" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
rss64=$(peak_kb "$text64")
rss1=$(peak_kb "$text1")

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
draw_ns=$(value draw real_time)
mb_s=$(value encodeFile/real_time MB)
word_ms=$(value shuffleWord/million_letters real_time)
word_draws_ms=$(value draws/million_letters real_time)
word_ratio=$(awk -v a="$word_ms" -v b="$word_draws_ms" 'BEGIN { printf "%.2f", a / b }')
picker=$(awk '$1 == "\"name\":" { name = $2 }
  $1 == "\"label\":" && /chosen/ && name ~ /picks\/million_letters\/.*_median/ {
    gsub(/[",]/, "", name); sub(/.*\//, "", name); sub(/_median/, "", name); print name; exit }' "$work/benchmarks.json")
picks_ms=$(value "picks/million_letters/${picker:-none}" real_time)
picks_ms=${picks_ms:-0}

# --- summary ----------------------------------------------------------------
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
machine=$(lscpu | awk -F: '/Model name/ { gsub(/^ +/, "", $2); print $2; exit }')
cat <<EOF

== summary
machine               $machine, $(nproc) cores
kernel chosen         $kernel, $(printf '%.1f' "$kernel_ns") ns per regeneration ($(printf '%.1f' "$draw_ns") ns per whole draw)
text                  $bytes bytes of fortunes-ru in CP1251, $draws draws
encodeFile            $(printf '%.1f' "$mb_s") MB/s
program               $program_s s (median round)
dd bs=256             $dd_s s
mt_floor $draws  $floor_s s
ratio                 $ratio (median round; best $best_ratio, worst $worst_ratio)   target <= 1.25: $(verdict "$ratio <= 1.25")
peak RSS 64 MB text   $rss64 kB   target < 4096 kB: $(verdict "$rss64 < 4096")
peak RSS 1 MB text    $rss1 kB   target < 4096 kB: $(verdict "$rss1 < 4096")
million-letter word   $(printf '%.1f' "$word_ms") ms vs $(printf '%.1f' "$word_draws_ms") ms for its draws = ${word_ratio}x   target <= 1.5: $(verdict "$word_ratio <= 1.5")
  its picks alone     $(printf '%.1f' "$picks_ms") ms with the ${picker:-(no chosen)} walk
EOF
